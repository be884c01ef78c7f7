/*
 * Tests saving and loading of the processor's state. A save is a binary block holding a
 * single-line XML tree, with each parameter as a PARAM child and the inactive slot as a last
 * ABOTHER child of 101 values. Loads must bring switches back exactly and give defaults, with
 * notification, for missing or unusable values. They must also derive the high switch from the
 * shelf switch in both slots, match the root tag without regard to case, read the stored slot, and
 * drop undo history. The last test saves on a second thread while the tree changes, and every save
 * must parse whole.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "Migration.h"
#include "ProcessorFixture.h"
#include "StateBlock.h"

namespace {

using plugin_test::block;
using plugin_test::load;
using plugin_test::param;
using plugin_test::ProcessorTest;
using plugin_test::save;

// Root properties besides preset that are saved as root attributes; the block test sets each to 2
// and reads it back.
const char* const kUiProperties[] = {"uiScale", "analyzer", "dbRange", "dots", "steps", "unlinkMode"};

// Choice and bool parameters have discrete positions and are compared exactly; all others within a
// tolerance.
bool stepped(const juce::RangedAudioParameter& p) {
    return dynamic_cast<const juce::AudioParameterChoice*>(&p) != nullptr ||
           dynamic_cast<const juce::AudioParameterBool*>(&p) != nullptr;
}

class State : public ProcessorTest {
protected:
    // A fixed seed gives the same random parameter values on each run.
    std::mt19937 rng{20241215};

    juce::RangedAudioParameter& parameter(const juce::String& id) { return *proc->apvts.getParameter(id); }
    float plain(TarvelProcessor& p, const juce::String& id) { return p.apvts.getRawParameterValue(id)->load(); }
    float plain(const juce::String& id) { return plain(*proc, id); }
    // The default as a plain value, converted from the parameter's normalised default.
    float defaultPlain(const juce::String& id) {
        const auto& p = parameter(id);
        return p.convertFrom0to1(p.getDefaultValue());
    }

    // Sets every parameter to a uniform random normalised value through the host-notifying setter.
    void randomise(TarvelProcessor& p) {
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        for (auto* param : p.getParameters()) param->setValueNotifyingHost(u(rng));
    }

    static std::unique_ptr<juce::XmlElement> xmlOf(const juce::MemoryBlock& b) {
        return juce::AudioProcessor::getXmlFromBinary(b.getData(), static_cast<int>(b.getSize()));
    }

    // Every parameter of both processors agrees: switch and choice
    // positions exactly, continuous values within 1e-7 normalised.
    void expectSameValues(TarvelProcessor& a, TarvelProcessor& b) {
        const auto& pa = a.getParameters();
        const auto& pb = b.getParameters();
        ASSERT_EQ(pa.size(), pb.size());
        for (int i = 0; i < pa.size(); ++i) {
            // Stepped parameters compare plain values, so two normalised values in the same
            // position count as equal.
            const auto& p = *dynamic_cast<juce::RangedAudioParameter*>(pa[i]);
            const juce::String& id = p.getParameterID();
            if (stepped(p))
                EXPECT_EQ(plain(a, id), plain(b, id)) << id;
            else
                EXPECT_NEAR(pa[i]->getValue(), pb[i]->getValue(), 1e-7) << id;
        }
    }
};

TEST_F(State, BlockHoldsTheTreeAndTheOtherSlotLast) {
    for (const char* name : kUiProperties) proc->setRootProperty(name, 2);
    proc->setRootProperty("preset", "Warm Bus");
    set("l_low_cut", 3.0f);
    set("out_db", -4.5f);

    const juce::MemoryBlock b = save(*proc);
    const auto* bytes = static_cast<const unsigned char*>(b.getData());
    // The block must hold more than the 8-byte header and the trailing zero byte, so the text is
    // not empty.
    ASSERT_GT(b.getSize(), 9u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes), 4), "VC2!");
    // Bytes 4 to 7 hold the text length, lowest byte first; it excludes the 8-byte header and the
    // zero byte, so a 1000-byte block declares 991. Byte 7 is widened to 32 bits before its shift
    // of 24.
    const std::uint32_t length = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | static_cast<std::uint32_t>(bytes[7]) << 24;
    EXPECT_EQ(length, b.getSize() - 9);
    EXPECT_EQ(bytes[b.getSize() - 1], 0);
    const std::string text = plugin_test::text(b);
    // The text starts with the XML declaration and has no newline, so the tree is written on one
    // line.
    EXPECT_EQ(text.rfind("<?xml", 0), 0u);
    EXPECT_EQ(text.find('\n'), std::string::npos);

    const auto xml = xmlOf(b);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "TarvelEQ");
    EXPECT_EQ(xml->getStringAttribute("preset"), "Warm Bus");
    for (const char* name : kUiProperties) EXPECT_EQ(xml->getIntAttribute(name), 2) << name;
    for (auto* p : proc->getParameters()) {
        const auto& ranged = *dynamic_cast<juce::RangedAudioParameter*>(p);
        const auto* child = param(*xml, ranged.getParameterID());
        ASSERT_NE(child, nullptr) << ranged.getParameterID();
        EXPECT_EQ(child->getTagName(), "PARAM");
        // The saved value is the plain value, not the normalised one.
        EXPECT_FLOAT_EQ(static_cast<float>(child->getDoubleAttribute("value")), plain(ranged.getParameterID()));
    }

    // The other slot comes after all the live slot's PARAM children.
    const auto* ab = xml->getChildElement(xml->getNumChildElements() - 1);
    ASSERT_EQ(ab->getTagName(), "ABOTHER");
    // Nothing switched the slot, so slot 0 is live.
    EXPECT_EQ(ab->getStringAttribute("slot"), "0");
    EXPECT_TRUE(ab->hasAttribute("preset"));
    ASSERT_EQ(ab->getNumChildElements(), 101);
    for (int i = 0; i < 101; ++i) {
        const auto* child = ab->getChildElement(i);
        const auto* p = proc->soundParams[static_cast<size_t>(i)];
        EXPECT_EQ(child->getTagName(), "PARAM");
        EXPECT_EQ(child->getStringAttribute("id"), p->getParameterID());
        // The inactive slot still holds the defaults of construction, as
        // the framework's own double text.
        juce::XmlElement expected("X");
        expected.setAttribute("value", static_cast<double>(p->convertFrom0to1(p->getDefaultValue())));
        // Compares with the text an XmlElement writes for the same double, which checks how the
        // number is written as well as its value.
        EXPECT_EQ(child->getStringAttribute("value"), expected.getStringAttribute("value"));
    }
}

// A switch written between its states saves the state it holds and comes
// back to exactly that, whatever was written in between: a host compares
// what it reads before saving with what it reads after restoring.
TEST_F(State, SwitchesComeBackExactlyAfterWritesBetweenTheirStates) {
    // Each case: the normalised value written to every switch, a value written after saving, and
    // the state held. Written 0.41 holds 0 and 0.6 holds 1; the later writes must not survive the
    // load.
    const struct {
        float written, between, held;
    } cases[] = {
        {0.41f, 0.2f, 0.0f}, {0.41f, 0.8f, 0.0f}, {0.6f, 0.55f, 1.0f},
        {0.6f, 0.3f, 1.0f},  {0.0f, 0.45f, 0.0f}, {1.0f, 0.5f, 1.0f},
    };
    std::vector<juce::AudioProcessorParameter*> switches;
    for (auto* p : proc->getParameters())
        if (dynamic_cast<juce::AudioParameterBool*>(p) != nullptr) switches.push_back(p);
    ASSERT_FALSE(switches.empty());
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "written " << c.written << ", then " << c.between);
        for (auto* p : switches) p->setValueNotifyingHost(c.written);
        const juce::MemoryBlock saved = save(*proc);
        const auto xml = xmlOf(saved);
        ASSERT_NE(xml, nullptr);
        for (auto* p : switches) {
            const auto& id = dynamic_cast<juce::RangedAudioParameter*>(p)->getParameterID();
            // Right after saving, the switch reads the held state and the saved text has the same
            // value.
            EXPECT_EQ(p->getValue(), c.held) << id;
            EXPECT_EQ(param(*xml, id)->getDoubleAttribute("value", -1.0), c.held) << id;
        }
        // The in-between write makes the load restore the held state rather than leave the last
        // write.
        for (auto* p : switches) p->setValueNotifyingHost(c.between);
        load(*proc, saved);
        for (auto* p : switches) EXPECT_EQ(p->getValue(), c.held) << p->getName(64);
    }
}

TEST_F(State, RoundTripRestoresValuesPropertiesAndBothSlots) {
    randomise(*proc);
    proc->setRootProperty("preset", "First");
    // The first random sound, named First, goes to the inactive slot; the live one then becomes a
    // second random sound named Second.
    proc->copyToOther();
    randomise(*proc);
    proc->setRootProperty("preset", "Second");
    proc->setRootProperty("uiScale", 0.85);
    proc->abSelect(1);  // live: the first sound, inactive: the second
    ASSERT_EQ(proc->slot, 1);

    const juce::MemoryBlock first = save(*proc);
    auto fresh = std::make_unique<TarvelProcessor>();
    load(*fresh, first);
    EXPECT_EQ(fresh->loadCount, 1);
    expectSameValues(*proc, *fresh);
    EXPECT_EQ(fresh->slot, 1);
    EXPECT_EQ(fresh->sound().preset, "First");
    EXPECT_EQ(fresh->rootProperty("uiScale").toString(), "0.85");

    // step() holds the other slot as normalised values; stepped ones are compared at their plain
    // positions.
    const auto a = proc->step();
    const auto b = fresh->step();
    EXPECT_EQ(b.other.preset, "Second");
    ASSERT_EQ(a.other.values.size(), b.other.values.size());
    for (size_t i = 0; i < a.other.values.size(); ++i) {
        const auto* p = proc->soundParams[i];
        if (stepped(*p))
            EXPECT_EQ(p->convertFrom0to1(a.other.values[i]), p->convertFrom0to1(b.other.values[i])) << i;
        else
            EXPECT_NEAR(a.other.values[i], b.other.values[i], 1e-7) << i;
    }

    // Saving the restored state gives the same values again.
    const auto x1 = xmlOf(first);
    // Saving the restored processor must give the first save's values again.
    const auto x2 = xmlOf(save(*fresh));
    ASSERT_NE(x2, nullptr);
    for (const auto* root : {x1.get(), x2.get()})
        ASSERT_EQ(root->getChildByName("ABOTHER")->getNumChildElements(), 101);
    for (auto* p : proc->getParameters()) {
        const auto& r = *dynamic_cast<juce::RangedAudioParameter*>(p);
        const float v1 =
            r.convertTo0to1(static_cast<float>(param(*x1, r.getParameterID())->getDoubleAttribute("value")));
        const float v2 =
            r.convertTo0to1(static_cast<float>(param(*x2, r.getParameterID())->getDoubleAttribute("value")));
        EXPECT_NEAR(v1, v2, 1e-7) << r.getParameterID();
    }
    EXPECT_EQ(x2->getChildByName("ABOTHER")->getStringAttribute("preset"), "Second");
    EXPECT_EQ(x2->getChildByName("ABOTHER")->getIntAttribute("slot"), 1);
}

TEST_F(State, MissingParametersTakeTheirDefaultsWithNotification) {
    // Counts change callbacks of the bypass parameter only, to see that the load notifies when a
    // missing parameter returns to its default.
    struct Counter final : juce::AudioProcessorListener {
        int bypassChanges = 0;
        int bypassIndex = -1;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override {
            if (index == bypassIndex) ++bypassChanges;
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    } counter;
    counter.bypassIndex = proc->getBypassParameter()->getParameterIndex();
    set("l_low_cut", 3.0f);
    set("r_fet_mix", 40.0f);
    set("bypass", 1.0f);
    // Attached only around the load, so the set calls above are not counted.
    proc->addListener(&counter);
    load(*proc, block(R"(<TarvelEQ><PARAM id="l_high_cut" value="2"/></TarvelEQ>)"));
    proc->removeListener(&counter);

    // Only l_high_cut is in the text; the three values set above fall back to their defaults of 0,
    // 100 and 0.
    EXPECT_EQ(plain("l_high_cut"), 2.0f);
    EXPECT_EQ(plain("l_low_cut"), 0.0f);
    EXPECT_EQ(plain("r_fet_mix"), 100.0f);
    EXPECT_EQ(plain("bypass"), 0.0f);
    EXPECT_GE(counter.bypassChanges, 1);
    EXPECT_FALSE(in().loading);
}

// States with only the shelf switch gain the high switch from it, and a high switch given in the
// text keeps its own value, as the second case shows.
TEST_F(State, OldStatesGainTheHighSwitchFromTheShelfSwitch) {
    const struct {
        const char* params;
        float lHigh, rHigh;
    } cases[] = {
        {R"(<PARAM id="l_in_shelf" value="0"/><PARAM id="r_in_shelf" value="1"/>)", 0.0f, 1.0f},
        {R"(<PARAM id="l_in_shelf" value="0"/><PARAM id="l_in_high" value="1"/><PARAM id="r_in_shelf" value="0"/>)",
         1.0f, 0.0f},
        {R"(<PARAM id="l_in_shelf" value="1"/>)", 1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        set("l_in_high", 1.0f - c.lHigh);  // the opposite of what the load must give
        set("r_in_high", 1.0f - c.rHigh);
        load(*proc, block(std::string("<TarvelEQ>") + c.params + "</TarvelEQ>"));
        EXPECT_EQ(plain("l_in_high"), c.lHigh) << c.params;
        EXPECT_EQ(plain("r_in_high"), c.rHigh) << c.params;
    }

    // The inactive slot migrates too.
    load(*proc, block(R"(<TarvelEQ><ABOTHER slot="0"><PARAM id="l_in_shelf" value="0"/></ABOTHER></TarvelEQ>)"));
    const auto other = proc->step().other;
    // Finds an inactive-slot value by parameter id; -1 means the id is not a sound parameter.
    const auto at = [&](const char* id) {
        for (size_t i = 0; i < proc->soundParams.size(); ++i)
            if (proc->soundParams[i]->getParameterID() == id) return other.values[i];
        return -1.0f;
    };
    // l_in_high follows the given l_in_shelf of 0; r_in_high, with neither right switch in the
    // text, is 1.
    EXPECT_EQ(at("l_in_high"), 0.0f);
    EXPECT_EQ(at("r_in_high"), 1.0f);
}

// A high child is appended for each shelf child without one, carrying the shelf's value text as
// written: empty when absent, "0.0" unchanged. The appended order is l then r, though the shelf
// children come r first; a second call appends nothing.
TEST(Migration, AppendsTheHighSwitchWithTheShelfText) {
    auto xml = juce::parseXML(R"(<P><PARAM id="r_in_shelf" value="0.0"/><PARAM id="l_in_shelf"/></P>)");
    dravo::tp::addHighInFromOld(*xml);
    ASSERT_EQ(xml->getNumChildElements(), 4);
    EXPECT_EQ(xml->getChildElement(2)->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()),
              R"(<PARAM id="l_in_high" value=""/>)");
    EXPECT_EQ(xml->getChildElement(3)->toString(juce::XmlElement::TextFormat().singleLine().withoutHeader()),
              R"(<PARAM id="r_in_high" value="0.0"/>)");
    dravo::tp::addHighInFromOld(*xml);
    EXPECT_EQ(xml->getNumChildElements(), 4);
}

// NaN, both infinities and 1e39, beyond float range, load as defaults whether the tag is PARAM,
// param or Knob, and the unknown id is ignored.
TEST_F(State, UnusableValuesLoadAsDefaultsWhateverTheTag) {
    set("l_fet_input", 0.9f);
    set("r_lf_boost", 7.0f);
    set("r_fet_scf_hz", 500.0f);
    set("l_fet_mix", 10.0f);
    load(*proc, block(R"(<TarvelEQ><PARAM id="l_fet_input" value="nan"/><param id="r_lf_boost" value="inf"/>)"
                      R"(<Knob id="r_fet_scf_hz" value="-inf"/><PARAM id="l_fet_mix" value="1e39"/>)"
                      R"(<PARAM id="no_such" value="nan"/></TarvelEQ>)"));
    for (const char* id : {"l_fet_input", "r_lf_boost", "r_fet_scf_hz", "l_fet_mix"}) {
        EXPECT_EQ(plain(id), defaultPlain(id)) << id;
        EXPECT_TRUE(std::isfinite(parameter(id).getValue())) << id;
    }

    // The repaired text is the framework's own double text; children that
    // name no parameter are not kept.
    const auto xml = xmlOf(save(*proc));
    // Checks the repaired value's text against the text an XmlElement writes for the default.
    juce::XmlElement expected("X");
    expected.setAttribute("value", static_cast<double>(defaultPlain("l_fet_input")));
    EXPECT_EQ(param(*xml, "l_fet_input")->getStringAttribute("value"), expected.getStringAttribute("value"));
    EXPECT_EQ(param(*xml, "no_such"), nullptr);
}

// Two marks leave a step to undo, so the test can see the refused load keeps the history.
TEST_F(State, OnlyTheTreesOwnRootTagLoads) {
    set("l_low_cut", 2.0f);
    proc->abMark();
    set("l_low_cut", 3.0f);
    proc->abMark();
    // A root tag other than the tree's is refused: the value, loadCount and undo step stay.
    load(*proc, block(R"(<Other><PARAM id="l_low_cut" value="5"/></Other>)"));
    EXPECT_EQ(plain("l_low_cut"), 3.0f);
    EXPECT_EQ(proc->loadCount, 0);
    EXPECT_TRUE(proc->canUndo());

    // The root tag matches without regard to case, and the tree keeps its own type after the load.
    load(*proc, block(R"(<tarveleq><PARAM id="l_low_cut" value="5"/></tarveleq>)"));
    EXPECT_EQ(plain("l_low_cut"), 5.0f);
    EXPECT_EQ(proc->loadCount, 1);
    EXPECT_EQ(proc->apvts.state.getType().toString(), "TarvelEQ");
}

// Only slot "1" makes slot 1 live; "2", a letter, no attribute or "0" give slot 0.
TEST_F(State, TheStoredSlotIsOneOnlyForOne) {
    const struct {
        const char* attribute;
        int slot;
    } cases[] = {{R"(slot="1")", 1}, {R"(slot="2")", 0}, {R"(slot="B")", 0}, {"", 0}, {R"(slot="0")", 0}};
    for (const auto& c : cases) {
        load(*proc, block(std::string("<TarvelEQ><ABOTHER ") + c.attribute + R"( preset="Other">)" +
                          R"(<PARAM id="l_lf_boost" value="nan"/><PARAM id="l_dip" value="4"/></ABOTHER></TarvelEQ>)"));
        EXPECT_EQ(proc->slot, c.slot) << c.attribute;
    }
    // Missing and unusable values of the inactive slot are its defaults.
    const auto other = proc->step().other;
    EXPECT_EQ(other.preset, "Other");
    for (size_t i = 0; i < proc->soundParams.size(); ++i) {
        const auto* p = proc->soundParams[i];
        const float expected = p->getParameterID() == "l_dip" ? p->convertTo0to1(4.0f) : p->getDefaultValue();
        EXPECT_EQ(other.values[i], expected) << p->getParameterID();
    }
}

// A state without ABOTHER makes slot 0 live, even after slot 1 was selected, and puts the loaded
// sound and preset in both slots.
TEST_F(State, WithoutTheOtherSlotBothSlotsHoldTheLoadedSound) {
    proc->abSelect(1);
    load(*proc, block(R"(<TarvelEQ preset="Loaded"><PARAM id="l_dip" value="6"/></TarvelEQ>)"));
    EXPECT_EQ(proc->slot, 0);
    const auto before = proc->sound();
    EXPECT_EQ(before.preset, "Loaded");
    proc->abSelect(1);
    EXPECT_EQ(proc->slot, 1);
    EXPECT_EQ(proc->sound().values, before.values);
    EXPECT_EQ(proc->sound().preset, "Loaded");
}

TEST_F(State, ALoadDropsTheUndoSteps) {
    set("l_dip", 2.0f);
    proc->abMark();
    set("l_dip", 3.0f);
    proc->abMark();
    // After one undo there is a step to redo; the load of the processor's own save must clear both
    // ways.
    proc->undo();
    ASSERT_TRUE(proc->canRedo());
    load(*proc, save(*proc));
    EXPECT_FALSE(proc->canUndo());
    EXPECT_FALSE(proc->canRedo());
    // The next mark starts a history of one step, at index 0 and equal to the current step.
    proc->abMark();
    ASSERT_EQ(proc->history.size(), 1u);
    EXPECT_EQ(in().historyIndex, 0);
    EXPECT_TRUE(TarvelProcessor::sameStep(proc->history[0], proc->step()));
}

TEST_F(State, SavingOnAnotherThreadWhileTheTreeChanges) {
    std::atomic<bool> stop{false};
    std::atomic<int> saves{0};
    std::atomic<int> parsed{0};
    // The host thread saves and parses in a loop; each parse must find the root tag and the other
    // slot.
    std::thread host([&] {
        while (!stop) {
            const auto xml = xmlOf(save(*proc));
            if (xml != nullptr && xml->hasTagName("TarvelEQ") && xml->getChildByName("ABOTHER") != nullptr) ++parsed;
            ++saves;
        }
    });
    // Saved once before the loop, to be loaded again while the host thread saves.
    const juce::MemoryBlock saved = save(*proc);
    // Keep changing the tree until the other thread has saved a good number
    // of times, however the two threads happen to be scheduled.
    for (int i = 0; i < 300 || saves < 20; ++i) {
        proc->setRootProperty("preset", juce::String(i));
        proc->setRootProperty("dots", i % 2);
        proc->abSelect(i % 2);
        // Every 50th change also loads the earlier save, replacing the tree while the other thread
        // may be saving it.
        if (i % 50 == 0) load(*proc, saved);
    }
    stop = true;
    host.join();
    EXPECT_GE(saves.load(), 20);
    EXPECT_EQ(parsed.load(), saves.load());  // every state saved mid-change is whole
}

}  // namespace
