/*
 * Covers saving a sound to a user preset file and listing such files. planSave turns the dialog's
 * chosen file into a target with an .xml name and a step: write, ask first, or cancelled.
 * finishSave carries that plan out through dialog callbacks, which the Finish fixture scripts, and
 * saveTo writes the file and takes its name as the preset name. Further tests check the written
 * format, a load back, failed saves, which files userFiles lists and where the preset folder lies.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "PresetFixture.h"

namespace {

using dravo::tp_presets::planSave;
using dravo::tp_presets::SavePlan;
using dravo::tp_presets::saveTo;

class File : public preset_test::PresetTest {
protected:
    // Every sound parameter at a random position (choices and switches land
    // on their steps).
    void randomSound(unsigned seed) {
        // A fixed seed gives the same sound on every run, so a failure can be repeated.
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> u(0.0f, 1.0f);
        // Going to the plain value and back snaps each random position onto a value the parameter
        // can hold, so saved and reloaded values can match exactly.
        for (auto* p : proc->soundParams) p->setValueNotifyingHost(p->convertTo0to1(p->convertFrom0to1(u(rng))));
    }
    std::string text(const juce::File& f) { return f.loadFileAsString().toStdString(); }
};

TEST_F(File, SaveNamesAlwaysEndInXml) {
    // Only the last extension is replaced, whatever its case: A.b.c keeps A.b, and Loud.XML
    // becomes Loud.xml.
    const std::pair<const char*, const char*> cases[] = {
        {"Vocal.txt", "Vocal.xml"}, {"Take.1", "Take.xml"}, {"Vocal", "Vocal.xml"},
        {"Vocal.xml", "Vocal.xml"}, {"A.b.c", "A.b.xml"},   {"Loud.XML", "Loud.xml"},
    };
    for (const auto& [chosen, written] : cases) {
        const auto plan = planSave(dir.getChildFile(chosen));
        EXPECT_EQ(plan.step, SavePlan::write) << chosen;
        EXPECT_EQ(plan.target, dir.getChildFile(written)) << chosen;
    }
    // An empty file, which is what the dialog returns on cancel, plans no write.
    EXPECT_EQ(planSave(juce::File()).step, SavePlan::cancelled);
}

// The dialog has asked about the file it returns; only the file the forced
// name points to is a surprise.
TEST_F(File, AnExistingFileOfTheForcedNameIsReplacedOnlyAfterAsking) {
    write("Vocal.xml", "kept");
    write("Take.1", "kept");
    // Vocal.txt and Vocal both map onto the existing Vocal.xml, which the dialog never asked
    // about, so the plan asks first.
    EXPECT_EQ(planSave(dir.getChildFile("Vocal.txt")).step, SavePlan::askFirst);
    EXPECT_EQ(planSave(dir.getChildFile("Vocal")).step, SavePlan::askFirst);
    // The dialog returned Vocal.xml itself, so its own question already covered the replacement.
    EXPECT_EQ(planSave(dir.getChildFile("Vocal.xml")).step, SavePlan::write);
    EXPECT_EQ(planSave(dir.getChildFile("Take.1")).step, SavePlan::write);  // Take.xml does not exist
    // Planning writes nothing: the existing file keeps its text.
    EXPECT_EQ(text(dir.getChildFile("Vocal.xml")), "kept");
}

// The save dialog's answer carried out, with the user's answers scripted.
class Finish : public File {
protected:
    std::vector<juce::File> asked, reported;
    std::function<void()> pending;  // the replacement the user was asked about
    int saved = 0;

    void finish(const juce::File& chosen) {
        dravo::tp_presets::SaveDialogs dialogs;
        // The replace callback is stored, not run. Calling pending later plays the user's yes, and
        // never calling it plays a no.
        dialogs.askReplace = [this](const juce::File& target, std::function<void()> replace) {
            asked.push_back(target);
            pending = std::move(replace);
        };
        dialogs.reportFailure = [this](const juce::File& target) { reported.push_back(target); };
        // The last argument counts completed saves.
        dravo::tp_presets::finishSave(*proc, chosen, dialogs, [this] { ++saved; });
    }
    int filesInDir() { return dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories); }
};

TEST_F(Finish, CancellingWritesNothing) {
    proc->setRootProperty("preset", "Kept");
    finish(juce::File());
    EXPECT_EQ(filesInDir(), 0);
    EXPECT_EQ(preset(), "Kept");
    // No save finished, no question was asked and no failure was reported.
    EXPECT_EQ(saved + asked.size() + reported.size(), 0u);
}

TEST_F(Finish, ANewNameIsWrittenAtOnce) {
    finish(dir.getChildFile("Vocal.txt"));
    EXPECT_TRUE(dir.getChildFile("Vocal.xml").existsAsFile());
    EXPECT_EQ(filesInDir(), 1);
    EXPECT_EQ(preset(), "Vocal");
    EXPECT_EQ(saved, 1);
    EXPECT_TRUE(asked.empty());
}

TEST_F(Finish, ReplacingAnotherFileWaitsForTheUsersYes) {
    write("Take.xml", "kept");
    proc->setRootProperty("preset", "Kept");
    // Take.1 maps to the existing Take.xml, so the save must wait for an answer.
    finish(dir.getChildFile("Take.1"));
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0], dir.getChildFile("Take.xml"));
    EXPECT_EQ(text(dir.getChildFile("Take.xml")), "kept");  // a "no" simply never calls back
    EXPECT_EQ(preset(), "Kept");
    EXPECT_EQ(saved, 0);
    EXPECT_FALSE(dir.getChildFile("Take.1").exists());

    pending();
    // After the yes the old text is gone: the file holds one PARAM per sound parameter, 101 here.
    EXPECT_EQ(juce::parseXML(dir.getChildFile("Take.xml"))->getNumChildElements(), 101);
    EXPECT_EQ(preset(), "Take");
    EXPECT_EQ(saved, 1);
}

TEST_F(Finish, AFailedWriteIsReportedWithTheFile) {
    proc->setRootProperty("preset", "Kept");
    const auto plainFile = write("plain", "x");
    // A path under a regular file cannot be created, so the write fails. The report names the .xml
    // target rather than the chosen file.
    finish(plainFile.getChildFile("Vocal.txt"));
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], plainFile.getChildFile("Vocal.xml"));
    EXPECT_EQ(saved, 0);
    EXPECT_EQ(preset(), "Kept");
}

TEST_F(File, ASavedFileHoldsTheSoundInTheFrameworksTextFormat) {
    randomSound(1);
    const auto f = dir.getChildFile("Vocal.xml");
    ASSERT_TRUE(saveTo(*proc, f));
    EXPECT_EQ(preset(), "Vocal");

    const std::string t = text(f);
    // rfind from position 0 can only match at the start, so this is a prefix test: the XML header,
    // a blank line and the root tag, each line ended by CR LF.
    EXPECT_EQ(t.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<TARVELEQ_PRESET>\r\n", 0), 0u)
        << t.substr(0, 80);
    // Every line feed must follow a carriage return. The prefix check above ensures the first line
    // feed is not at index 0, so t[i - 1] stays in range.
    for (size_t i = t.find('\n'); i != std::string::npos; i = t.find('\n', i + 1)) ASSERT_EQ(t[i - 1], '\r') << i;

    const auto xml = juce::parseXML(f);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getTagName(), "TARVELEQ_PRESET");
    EXPECT_EQ(xml->getNumAttributes(), 0);
    // There is one child per sound parameter, in the order of soundParams, each with only id and
    // value.
    ASSERT_EQ(xml->getNumChildElements(), 101);
    for (int i = 0; i < 101; ++i) {
        const auto* child = xml->getChildElement(i);
        const auto* p = proc->soundParams[static_cast<size_t>(i)];
        EXPECT_EQ(child->getTagName(), "PARAM");
        EXPECT_EQ(child->getNumAttributes(), 2);
        EXPECT_EQ(child->getStringAttribute("id"), p->getParameterID());
        // Enough digits to give the single-precision value back exactly.
        EXPECT_EQ(static_cast<float>(child->getDoubleAttribute("value")), p->convertFrom0to1(p->getValue()));
    }
    // The five global parameters are not part of the sound and stay out of the file.
    for (const char* id : {"bypass", "match", "delta", "listen", "solo"})
        EXPECT_EQ(xml->getChildByAttribute("id", id), nullptr) << id;
}

TEST_F(File, ASavedFileLoadsBackToTheSameSound) {
    for (unsigned seed : {2u, 3u, 4u}) {
        randomSound(seed);
        const auto saved = proc->sound();
        const auto f = dir.getChildFile("Round " + juce::String(seed) + ".xml");
        ASSERT_TRUE(saveTo(*proc, f));
        // Loading Default between the save and the reload makes the reload change the parameters,
        // so the comparison cannot pass on values merely left in place.
        ASSERT_TRUE(dravo::tp_presets::loadItem(*proc, 1, {}));  // Default
        ASSERT_TRUE(loadFile(f));
        const auto loaded = proc->sound();
        for (size_t i = 0; i < saved.values.size(); ++i)
            EXPECT_NEAR(loaded.values[i], saved.values[i], 1e-6) << proc->soundParams[i]->getParameterID();
        // The preset name comes from the file name without its extension.
        EXPECT_EQ(loaded.preset, "Round " + juce::String(seed));
    }
}

TEST_F(File, ASaveReplacesAnExistingFileWhole) {
    // The old content is 100000 bytes, far longer than any saved sound.
    const auto f = write("Keep.xml", std::string(100000, 'x'));
    ASSERT_TRUE(saveTo(*proc, f));
    // The text equals the parsed document printed again, so nothing of the longer old content
    // survives past the new end.
    EXPECT_EQ(text(f), juce::parseXML(f)->toString().toStdString());
    // Only Keep.xml is present, so no temporary file was left behind.
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
}

TEST_F(File, AFailedSaveChangesNothingAndLeavesNoTemporaryFile) {
    proc->setRootProperty("preset", "Kept");
    // Three failing targets follow: a path under a regular file, a directory named Folder.xml that
    // holds a file, and an empty file.
    const auto plainFile = write("plain", "not a folder");
    EXPECT_FALSE(saveTo(*proc, plainFile.getChildFile("Under a file.xml")));
    const auto folder = dir.getChildFile("Folder.xml");
    ASSERT_TRUE(folder.getChildFile("inside").create());
    EXPECT_FALSE(saveTo(*proc, folder));
    EXPECT_FALSE(saveTo(*proc, juce::File()));
    EXPECT_EQ(preset(), "Kept");
    EXPECT_TRUE(folder.getChildFile("inside").existsAsFile());
    EXPECT_EQ(text(plainFile), "not a folder");
    // Only plain and Folder.xml remain.
    EXPECT_EQ(dir.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 2);
}

TEST_F(File, TheMenuListsXmlFilesDirectlyInTheFolderSortedIgnoringCase) {
    write("b.xml", "");
    write("A.xml", "");
    write("c.txt", "");
    write("C.xml", "");
    // A directory with an .xml name is not listed, and neither is a file one folder deeper.
    ASSERT_TRUE(dir.getChildFile("d.xml").createDirectory());
    ASSERT_TRUE(dir.getChildFile("sub").createDirectory());
    write("sub/e.xml", "");
    const auto files = dravo::tp_presets::userFiles(dir);
    // Only the three regular .xml files are listed. c.txt is skipped, and the sort ignores case,
    // putting A before b before C.
    ASSERT_EQ(files.size(), 3);
    EXPECT_EQ(files[0].getFileName(), "A.xml");
    EXPECT_EQ(files[1].getFileName(), "b.xml");
    EXPECT_EQ(files[2].getFileName(), "C.xml");
}

// Names come from shared folders and archives and may hold any bytes; one
// with an overlong form made the framework's listing copy past its string.
// The files go again before the fixture's clean-up, which lists the folder
// with the framework.
TEST_F(File, TheMenuListsOnlyFilesNamedInWellFormedUtf8) {
    const std::string umlaut =
        "\xC3\x9C"
        "ber.xml";
    struct RawFiles {
        std::vector<std::string> paths;
        ~RawFiles() {
            for (const auto& path : paths) std::remove(path.c_str());
        }
    } raw;
    for (const std::string& name : {std::string("Vocal.xml"), umlaut, std::string("\xC0\x80 Kick drum, long name.xml"),
                                    std::string("\xFF.xml"), std::string("cut \xE2\x82.xml")}) {
        // The names are built from raw bytes and the files are made with fopen, so the framework
        // never handles the names when they are created.
        raw.paths.push_back(dir.getFullPathName().toStdString() + "/" + name);
        std::FILE* f = std::fopen(raw.paths.back().c_str(), "w");
        ASSERT_NE(f, nullptr) << raw.paths.back();
        std::fclose(f);
    }
    const auto files = dravo::tp_presets::userFiles(dir);
    // Only two of the five names pass, in the order shown.
    ASSERT_EQ(files.size(), 2);
    EXPECT_EQ(files[0].getFileName(), "Vocal.xml");
    EXPECT_EQ(files[1].getFileName(), juce::String::fromUTF8(umlaut.c_str()));
}

// A plain test with no fixture, so HOME is the process's own.
TEST(PresetFolder, BelowTheUserApplicationDataFolder) {
    const auto expected = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
                              .getChildFile("VELTO AUDIO/TarvelEQ/Presets");
    EXPECT_EQ(dravo::tp_presets::folder(), expected);
}

}  // namespace
