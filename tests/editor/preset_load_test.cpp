/*
 * Checks how presets load into the processor. loadItem takes a box id, 1 to 31 for the factory
 * list and 1000 upward for the given user files, and loadFile reads one user file. A load sets
 * every named sound parameter, puts every other sound parameter at its default, leaves the five
 * global parameters alone and stores the preset name, all as one undo step. The tests also check
 * how unusable values are ignored or limited, which identifiers count, and that refused files and
 * ids change nothing.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>

#include <sys/stat.h>

#include "PresetFixture.h"

namespace {

using dravo::tp_presets::list;
using dravo::tp_presets::loadItem;
using preset_test::document;

// These are global parameters outside the sound, and loads must leave them as they are.
const char* const kNotSound[] = {"bypass", "match", "delta", "listen", "solo"};

class Load : public preset_test::PresetTest {
protected:
    // The factory box id of the entry named name.
    static int idOf(const char* name) {
        // Box ids are list positions plus one, so the first entry, Default, is id 1.
        for (size_t i = 0; i < list().size(); ++i)
            if (juce::String(list()[i].name) == name) return static_cast<int>(i) + 1;
        // An unknown name fails the test and returns 0, an id that loads nothing.
        ADD_FAILURE() << name;
        return 0;
    }
    // Every sound parameter but those in `set` is at its default.
    void expectDefaultsBut(const std::set<juce::String>& set) {
        for (const auto* p : proc->soundParams) {
            if (set.count(p->getParameterID()) == 0) {
                // Normalized values are compared exactly, so a parameter that only comes near its
                // default fails.
                EXPECT_EQ(p->getValue(), p->getDefaultValue()) << p->getParameterID();
            }
        }
    }
};

TEST_F(Load, DefaultResetsTheSoundAndKeepsTheFiveGlobals) {
    // Every sound parameter moves to the same normalized position, 0.37, and every global switch
    // is turned on, so the load has something to reset or keep on each.
    for (const auto* p : proc->soundParams) set(p->getParameterID(), p->convertFrom0to1(0.37f));
    for (const char* id : kNotSound) set(id, 1.0f);
    proc->setRootProperty("preset", "Before");
    // Default names no values, so all it does is reset the sound and set the name.
    ASSERT_TRUE(loadItem(*proc, idOf("Default"), {}));
    expectDefaultsBut({});
    for (const char* id : kNotSound) EXPECT_EQ(plain(id), 1.0f) << id;
    EXPECT_EQ(preset(), "Default");
}

TEST_F(Load, MidSideWideAirSetsItsValuesAndDefaultsTheRest) {
    set("l_lf_boost", 7.0f);
    set("r_dip", 3.0f);
    set("fet_pre", 1.0f);
    set("out_db", -6.0f);
    // The four values set above belong to parameters this entry does not name, so each must fall
    // back to its default.
    ASSERT_TRUE(loadItem(*proc, idOf("Mid/Side Wide Air"), {}));
    EXPECT_EQ(plain("mode"), 2.0f);
    EXPECT_EQ(plain("r_low_cut"), 4.0f);
    EXPECT_EQ(plain("r_hf_freq"), 5.0f);
    EXPECT_FLOAT_EQ(plain("r_hf_boost"), 4.0f);
    EXPECT_FLOAT_EQ(plain("r_hf_bw"), 7.0f);
    expectDefaultsBut({"mode", "r_low_cut", "r_hf_freq", "r_hf_boost", "r_hf_bw"});
    EXPECT_EQ(preset(), "Mid/Side Wide Air");
}

TEST_F(Load, EveryFactoryEntryLandsOnItsValues) {
    for (size_t i = 0; i < list().size(); ++i) {
        ASSERT_TRUE(loadItem(*proc, static_cast<int>(i) + 1, {}));
        std::set<juce::String> named;
        for (const auto& pair : dravo::tp_presets::pairsOf(list()[i])) {
            named.insert(pair.id);
            // The tolerance is relative: for a value of 2000 it allows 0.02, and for values up to
            // 1 it allows 1e-5.
            EXPECT_NEAR(plain(pair.id), pair.value, 1e-5 * std::max(1.0f, std::abs(pair.value)))
                << list()[i].name << ": " << pair.id;
        }
        expectDefaultsBut(named);
        EXPECT_EQ(preset(), list()[i].name);
    }
}

TEST_F(Load, AFactoryLoadIsOneUndoStep) {
    auto& dip = *proc->apvts.getParameter("l_dip");
    // The edit is wrapped in a gesture so it is recorded as a change of its own.
    dip.beginChangeGesture();
    dip.setValueNotifyingHost(dip.convertTo0to1(6.0f));
    dip.endChangeGesture();
    proc->setRootProperty("preset", "Mine");
    const auto before = proc->sound();
    // Both history counts are taken right after flushMark, so the difference of one counts only
    // the load.
    proc->flushMark();
    const size_t steps = proc->history.size();

    ASSERT_TRUE(loadItem(*proc, idOf("Snare Crack"), {}));
    proc->flushMark();
    EXPECT_EQ(proc->history.size(), steps + 1);
    const auto loaded = proc->sound();

    proc->undo();
    // Undo gives back both the values and the name Mine, and redo restores the loaded sound and
    // its name.
    EXPECT_EQ(proc->sound().values, before.values);
    EXPECT_EQ(preset(), "Mine");
    proc->redo();
    EXPECT_EQ(proc->sound().values, loaded.values);
    EXPECT_EQ(preset(), "Snare Crack");
}

TEST_F(Load, LoadingOnAFreshInstanceThenUndoReturnsToTheDefaults) {
    const auto before = proc->sound();
    ASSERT_TRUE(loadItem(*proc, idOf("Telephone"), {}));
    // Two steps are recorded: the fresh instance's state, then the loaded one.
    EXPECT_EQ(proc->history.size(), 2u);
    proc->undo();
    EXPECT_EQ(proc->sound().values, before.values);
    EXPECT_EQ(preset(), "");  // the name the fresh instance had: none
    // Only one undo was possible, because the starting state is the oldest step.
    EXPECT_FALSE(proc->canUndo());
}

TEST_F(Load, AUserFileWithAnyRootLoadsItsParamChildren) {
    // The root tag is neither checked nor required; only its PARAM children count.
    const auto f =
        write("Old Take.xml", document({{"l_dip", "4.5"}, {"mode", "1"}, {"r_fet_scf_hz", "1234.5"}}, "SomethingElse"));
    ASSERT_TRUE(loadFile(f));
    EXPECT_FLOAT_EQ(plain("l_dip"), 4.5f);
    EXPECT_EQ(plain("mode"), 1.0f);
    EXPECT_NEAR(plain("r_fet_scf_hz"), 1234.5f, 0.01f);
    expectDefaultsBut({"l_dip", "mode", "r_fet_scf_hz"});
    // The name is the file name without .xml.
    EXPECT_EQ(preset(), "Old Take");
}

TEST_F(Load, OldFilesGetTheHighShelfSwitchOfTheirLowShelf) {
    // The file has the low-shelf switches but no l_in_high or r_in_high.
    const auto f = write("old.xml", document({{"l_in_shelf", "0"}, {"r_in_shelf", "1"}}));
    set("l_in_high", 1.0f);
    // l_in_high was set to 1 beforehand, so reading 0 shows it was taken from l_in_shelf rather
    // than left alone.
    ASSERT_TRUE(loadFile(f));
    EXPECT_EQ(plain("l_in_shelf"), 0.0f);
    EXPECT_EQ(plain("l_in_high"), 0.0f);
    EXPECT_EQ(plain("r_in_high"), 1.0f);
    // A file that has the switch keeps it.
    ASSERT_TRUE(loadFile(write("new.xml", document({{"l_in_shelf", "0"}, {"l_in_high", "1"}}))));
    EXPECT_EQ(plain("l_in_high"), 1.0f);
}

// Settings that cannot be used as they stand: ignored (the parameter takes
// its default, as when the file does not mention it) or limited to the
// parameter's range; the rest of the file loads.
TEST_F(Load, UnusableValuesAreIgnoredOrLimited) {
    // One identifier, the text written for it, and the plain value expected after loading.
    struct Case {
        const char* id;
        const char* value;
        float expected;  // plain
    };
    // For example, 1e39 is past the largest float and is ignored, leaving the default 200. 1e30
    // fits in a float and is limited to the top of the range, 2000, while 0 and -5 are limited to
    // the bottom, 20.
    const Case cases[] = {
        {"l_fet_scf_hz", "nan", 200.0f},
        {"l_fet_scf_hz", "inf", 200.0f},
        {"l_fet_scf_hz", "-inf", 200.0f},
        {"l_fet_scf_hz", "1e39", 200.0f},
        {"l_fet_scf_hz", "-1e39", 200.0f},
        {"l_fet_scf_hz", "0", 20.0f},
        {"l_fet_scf_hz", "-5", 20.0f},
        {"l_fet_scf_hz", "1e30", 2000.0f},
        {"l_fet_key_bl_q", "0", 0.3f},
        {"l_lf_boost", "25", 10.0f},
        {"l_lf_boost", "-1", 0.0f},
        {"l_low_cut", "-3", 0.0f},
        {"l_low_cut", "99", 10.0f},
        {"mode", "7", 2.0f},
        {"out_db", "-1e30", -24.0f},
        {"l_in_fet", "5", 1.0f},
        {"l_fet_mix", "not a number", 0.0f},
        {"l_fet_mix", "", 0.0f},
        // An exponent of ten digits overflows the framework's own number reader.
        {"l_fet_scf_hz", "7.184E219837188721", 200.0f},
    };
    // Each case rewrites bad.xml with r_dip at 4 beside the bad value. Setting r_dip to 1 first
    // makes the 4 show that the rest of the file still loaded.
    for (const auto& c : cases) {
        set("r_dip", 1.0f);
        const auto f = write("bad.xml", document({{"r_dip", "4"}, {c.id, c.value}}));
        ASSERT_TRUE(loadFile(f)) << c.id << " " << c.value;
        // The tolerance is 1e-4 scaled by the value, giving a window of 0.2 at 2000.
        EXPECT_NEAR(plain(c.id), c.expected, 1e-4 * std::max(1.0f, std::abs(c.expected))) << c.id << " " << c.value;
        EXPECT_FLOAT_EQ(plain("r_dip"), 4.0f);
        // No case may leave a non-finite normalized value in any sound parameter.
        for (const auto* p : proc->soundParams) EXPECT_TRUE(std::isfinite(p->getValue())) << p->getParameterID();
    }
}

TEST_F(Load, OnlyExactIdentifiersOfSoundParametersCountAndTheLastOneWins) {
    set("bypass", 0.0f);
    // The identifier must match a sound parameter exactly and the tag must be PARAM. So l_nothing,
    // bypass, L_DIP, the lower-case param tag and the VALUE tag are all skipped.
    const auto f = write("ids.xml",
                         "<P><PARAM id=\"l_nothing\" value=\"3\"/><PARAM id=\"bypass\" value=\"1\"/>"
                         "<PARAM id=\"L_DIP\" value=\"5\"/><param id=\"r_dip\" value=\"2\"/>"
                         "<PARAM id=\"r_dip\" value=\"6\"/><PARAM id=\"r_dip\" value=\"nan\"/>"
                         "<VALUE id=\"l_hm_peak\" value=\"3\"/><PARAM id=\"l_lm_peak\"/></P>");
    set("l_lm_peak", 5.0f);
    ASSERT_TRUE(loadFile(f));
    EXPECT_EQ(plain("bypass"), 0.0f);
    EXPECT_EQ(plain("l_dip"), 0.0f);
    // Of r_dip's entries, 2 sits under a param tag and nan is unusable, so 6 is the last that
    // counts.
    EXPECT_FLOAT_EQ(plain("r_dip"), 6.0f);
    EXPECT_EQ(plain("l_hm_peak"), 0.0f);
    EXPECT_EQ(plain("l_lm_peak"), 0.0f);  // no value reads 0
    // Everything but r_dip is at its default, including l_lm_peak, which was set to 5 before the
    // load.
    expectDefaultsBut({"r_dip"});
}

// A file that cannot be read, or that a parser must not see, changes
// nothing: no parameter, no name, no undo step.
TEST_F(Load, RefusedFilesChangeNothing) {
    // A fixed seed makes the 4096 bytes of noise the same on every run.
    std::mt19937 rng(18);
    std::string noise(4096, '\0');
    for (auto& c : noise) c = static_cast<char>(rng());
    std::vector<std::pair<std::string, std::string>> all;
    // A document naming every sound parameter, used whole at the end and cut in half for the
    // truncated case.
    for (const auto* p : proc->soundParams) all.push_back({p->getParameterID().toStdString(), "1"});
    const std::string whole = document(all);
    std::string big = document({{"l_dip", "3"}});
    // 20u << 20 is 20 MiB of spaces, inserted 20 characters before the end of the document.
    big.insert(big.size() - 20, std::string(20u << 20, ' '));
    // Entities are defined in terms of one another, each level repeating the one below ten times.
    const std::string laughs =
        "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">"
        "<!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">"
        "<!ENTITY lol3 \"&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;\">]>"
        "<TARVELEQ_PRESET><PARAM id=\"l_dip\" value=\"&lol3;\"/></TARVELEQ_PRESET>";
    std::string nested;
    // 100000 opening tags, followed by as many closing tags.
    for (int i = 0; i < 100000; ++i) nested += "<a>";
    for (int i = 0; i < 100000; ++i) nested += "</a>";
    const std::string deeper = "<P><PARAM id=\"l_dip\" value=\"3\"><x></x></PARAM></P>";

    std::vector<std::pair<std::string, juce::File>> files = {
        {"empty", write("empty.xml", "")},
        {"noise", write("noise.xml", noise)},
        {"truncated", write("truncated.xml", whole.substr(0, whole.size() / 2))},
        {"20 MB", write("big.xml", big)},
        {"billion laughs", write("laughs.xml", laughs)},
        {"100 000 nested", write("nested.xml", nested)},
        {"child of a PARAM", write("deeper.xml", deeper)},
        {"missing", dir.getChildFile("missing.xml")},
        {"no file", juce::File()},
    };
    const auto folder = dir.getChildFile("x.xml");
    ASSERT_TRUE(folder.createDirectory());
    files.push_back({"directory", folder});
    const auto toDevice = dir.getChildFile("device.xml");
    // A link to a device, a link to a directory and a named pipe follow, each with an .xml name.
    ASSERT_TRUE(juce::File("/dev/zero").createSymbolicLink(toDevice, true));
    files.push_back({"link to a device", toDevice});
    const auto toFolder = dir.getChildFile("folder link.xml");
    ASSERT_TRUE(folder.createSymbolicLink(toFolder, true));
    files.push_back({"link to a directory", toFolder});
    const auto pipe = dir.getChildFile("pipe.xml");
    // mkfifo returns 0 on success, and 0600 gives read and write to the owner only.
    ASSERT_EQ(mkfifo(pipe.getFullPathName().toRawUTF8(), 0600), 0);
    files.push_back({"pipe", pipe});

    set("l_lf_boost", 3.0f);
    // A factory load, an edit and a name give a state with history to compare against.
    ASSERT_TRUE(loadItem(*proc, 2, {}));
    set("r_dip", 2.0f);
    proc->setRootProperty("preset", "Kept");
    // step() captures the whole current undo step, which is compared with sameStep alongside the
    // sound values and history size.
    const auto before = proc->step();
    const size_t steps = proc->history.size();
    for (const auto& [what, f] : files) {
        EXPECT_FALSE(loadFile(f)) << what;
        EXPECT_TRUE(TarvelProcessor::sameStep(proc->step(), before)) << what;
        EXPECT_EQ(proc->sound().values, before.sound.values) << what;
        EXPECT_EQ(preset(), "Kept") << what;
        EXPECT_EQ(proc->history.size(), steps) << what;
    }
    // The same text in full does load: the refusals above are the file's.
    EXPECT_TRUE(loadFile(write("whole.xml", whole)));
}

TEST_F(Load, IdsThatNameNothingChangeNothing) {
    set("l_dip", 2.0f);
    const auto before = proc->sound();
    const juce::Array<juce::File> files{write("one.xml", document({{"l_dip", "5"}}))};
    // -1 and 0 lie below the factory ids, 32 is just past the 31 entries, 999 is below the user
    // ids, 1001 is past the single user file and 5000 is far beyond.
    for (int id : {-1, 0, 32, 999, 1001, 5000}) {
        EXPECT_FALSE(loadItem(*proc, id, files)) << id;
        EXPECT_EQ(proc->sound().values, before.values) << id;
        // A fresh processor has no history, and a refused id adds none.
        EXPECT_TRUE(proc->history.empty()) << id;
    }
    // 1000 is the first, and only, user file.
    EXPECT_TRUE(loadItem(*proc, 1000, files));
    EXPECT_FLOAT_EQ(plain("l_dip"), 5.0f);
}

}  // namespace
