// A load keeps only what the state format has, so that whatever the
// plug-in accepted it saves again small enough to load back.
#include <gtest/gtest.h>

#include <string>

#include "ProcessorFixture.h"
#include "StateBlock.h"
#include "StateGuard.h"

namespace {

using plugin_test::block;
using plugin_test::load;
using plugin_test::save;

class StateFormat : public plugin_test::ProcessorTest {
protected:
    // Loads text, saves, and loads the saved block into a fresh processor:
    // both loads must succeed and agree on every value, both slots and the
    // root properties. Returns the saved block.
    juce::MemoryBlock roundTrip(const std::string& text) {
        load(*proc, block(text));
        EXPECT_EQ(proc->loadCount, 1) << "the stored state was refused";
        const juce::MemoryBlock saved = save(*proc);
        EXPECT_TRUE(dravo::state::blockIsSafe(saved.getData(), static_cast<int>(saved.getSize())));
        TarvelProcessor again;
        load(again, saved);
        EXPECT_EQ(again.loadCount, 1) << "the saved state was refused";
        const auto& a = proc->getParameters();
        const auto& b = again.getParameters();
        for (int i = 0; i < a.size(); ++i) EXPECT_EQ(a[i]->getValue(), b[i]->getValue()) << i;
        EXPECT_TRUE(TarvelProcessor::sameStep(proc->step(), again.step()));
        EXPECT_TRUE(proc->apvts.state.isEquivalentTo(again.apvts.state));
        return saved;
    }

    static std::unique_ptr<juce::XmlElement> xmlOf(const juce::MemoryBlock& b) {
        return juce::AudioProcessor::getXmlFromBinary(b.getData(), static_cast<int>(b.getSize()));
    }
};

std::string repeated(const std::string& piece, size_t count) {
    std::string s;
    s.reserve(piece.size() * count);
    for (size_t i = 0; i < count; ++i) s += piece;
    return s;
}

// States that load but, saved with what they carried besides the format,
// would grow past the size a load accepts.
TEST_F(StateFormat, WhatLoadsSavesSmallAndLoadsBack) {
    const std::string param = R"(<PARAM id="l_lf_boost" value="3.5"/>)";
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        // Escaped as "&gt;" on saving, 300 000 ">" would become 1.2 MB.
        {"an unknown root attribute", "<TarvelEQ junk=\"" + std::string(300000, '>') + "\">" + param + "</TarvelEQ>"},
        {"repeated parameters", "<TarvelEQ>" + repeated(param, 1000000 / param.size() - 1) + "</TarvelEQ>"},
        {"a long preset name", "<TarvelEQ preset=\"" + std::string(200000, 'x') + "\">" + param + "<ABOTHER preset=\"" +
                                   repeated("&quot;", 100000) + "\"/></TarvelEQ>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.text.size(), dravo::state::kMaxText);
        proc = std::make_unique<TarvelProcessor>();
        const juce::MemoryBlock saved = roundTrip(c.text);
        EXPECT_LT(saved.getSize(), 64u * 1024u);
        EXPECT_FLOAT_EQ(proc->apvts.getRawParameterValue("l_lf_boost")->load(), 3.5f);
    }
}

TEST_F(StateFormat, ALoadKeepsTheFormatsPartsOnly) {
    // View settings are numbers; a text that is none, or one out of range,
    // is dropped (the framework's reader would overflow on that exponent).
    const juce::MemoryBlock saved =
        roundTrip(R"(<TarvelEQ preset="Warm" uiScale="0.5" dots="1" dbRange="1e9820023775" steps="yes" colour="red">)"
                  R"(<PARAM id="l_dip" value="0.19E9820023775101"/>)"
                  R"(<PARAM id="l_low_cut" value="2" extra="x"><CHILD/></PARAM>)"
                  R"(<Knob id="l_low_cut" value="4"/>)"  // the last child with an "id" counts, whatever its tag
                  R"(<PARAM id="r_lf_boost"/>)"          // no value: the default
                  R"(<PARAM id="no_such" value="1"/><NOTE text="hello"/>)"
                  R"(<ABOTHER slot="1" preset="Other" note="x"><PARAM id="l_low_cut" value="7"/><EXTRA/></ABOTHER>)"
                  R"(</TarvelEQ>)");
    const auto xml = xmlOf(saved);
    ASSERT_NE(xml, nullptr);

    juce::StringArray rootAttributes;
    for (int i = 0; i < xml->getNumAttributes(); ++i) rootAttributes.add(xml->getAttributeName(i));
    EXPECT_EQ(rootAttributes, juce::StringArray({"preset", "uiScale", "dots"}));
    EXPECT_EQ(xml->getStringAttribute("preset"), "Warm");

    int params = 0;
    for (const auto* child : xml->getChildIterator()) {
        if (child->hasTagName("ABOTHER")) continue;
        ++params;
        EXPECT_TRUE(child->hasTagName("PARAM"));
        EXPECT_EQ(child->getNumAttributes(), 2) << child->getStringAttribute("id");
        EXPECT_EQ(child->getNumChildElements(), 0);
    }
    EXPECT_EQ(params, proc->getParameters().size());
    EXPECT_EQ(proc->apvts.getRawParameterValue("l_low_cut")->load(), 4.0f);
    EXPECT_EQ(proc->apvts.getRawParameterValue("r_lf_boost")->load(), 0.0f);
    EXPECT_EQ(proc->apvts.getRawParameterValue("l_dip")->load(), 0.0f);
    EXPECT_EQ(proc->rootProperty("uiScale").toString(), "0.5");

    const auto* other = xml->getChildByName("ABOTHER");
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->getNumAttributes(), 2);
    EXPECT_EQ(other->getStringAttribute("preset"), "Other");
    EXPECT_EQ(other->getNumChildElements(), static_cast<int>(proc->soundParams.size()));
    EXPECT_EQ(proc->slot, 1);
}

TEST_F(StateFormat, PresetNamesAreCutToTwoHundredFiftySixCharacters) {
    // Characters, not bytes: a name of three-byte characters is cut whole.
    const juce::String name = juce::String::repeatedString(juce::CharPointer_UTF8("\xe2\x82\xac"), 300);
    roundTrip("<TarvelEQ preset=\"" + name.toStdString() + "\"><ABOTHER preset=\"" + std::string(300, 'b') +
              "\"/></TarvelEQ>");
    EXPECT_EQ(proc->rootProperty("preset").toString(), name.substring(0, 256));
    EXPECT_EQ(proc->step().other.preset, juce::String::repeatedString("b", 256));
}

}  // namespace
