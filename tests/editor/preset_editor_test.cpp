/*
 * Drives the editor's preset box against a real preset folder. Each test points HOME at a fresh
 * temporary directory, so the folder the preset code computes lands inside it. The test then
 * writes user files there, opens the editor and acts through TarvelPresetProbe, which reaches the
 * editor's box, its listed user files, and its save and refresh handlers. Assertions check the
 * box's items and text, the processor's stored preset name and its undo history.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "EditorProbe.h"
#include "PresetFixture.h"

namespace juce {
// The message loop's single step (Linux), to deliver asynchronous changes.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}  // namespace juce

// The preset members of the editor, for the tests.
struct TarvelPresetProbe {
    TarvelEditor& e;

    juce::ComboBox& box() { return e.presetBox; }
    const juce::Array<juce::File>& userPresets() { return e.userPresets; }
    void chosen(const juce::File& f) { e.presetChosen(f); }
    void refresh() { e.refreshPresets(); }
    // The user picks item id from the box's menu.
    void pick(int id) { e.presetBox.setSelectedId(id, juce::sendNotificationSync); }
};

namespace {

using dravo::tp_presets::list;

// An editor whose preset folder lies in a fresh home folder of its own.
class EditorPresets : public editor_test::EditorTest {
protected:
    // The process id in the name keeps test processes running at the same time apart, and
    // getNonexistentChildFile picks a further name if that one is already taken.
    juce::File home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getNonexistentChildFile("preset_home_" + juce::String(getpid()), "", false);
    juce::File folder = home.getChildFile(".config/VELTO AUDIO/TarvelEQ/Presets");
    // Declared before keptHome, so it is initialised first. The text is copied into keptHome
    // because a later setenv may overwrite the string that getenv returned.
    const char* const oldHome = std::getenv("HOME");
    const std::string keptHome = oldHome != nullptr ? oldHome : "";

    void SetUp() override {
        ASSERT_TRUE(folder.createDirectory());
        setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
        // Confirms that the preset code now resolves its folder from the new HOME, so every file
        // written below is one the editor will list.
        ASSERT_EQ(dravo::tp_presets::folder(), folder);
    }
    void TearDown() override {
        // The base tear-down runs first. Then HOME gets back its old value, or is removed if it
        // had none, and only after that is the temporary home deleted.
        EditorTest::TearDown();
        if (oldHome != nullptr)
            setenv("HOME", keptHome.c_str(), 1);
        else
            unsetenv("HOME");
        home.deleteRecursively();
    }
    TarvelPresetProbe presets() { return {*editor}; }
    void deliverMessages() {
        // Drains the queue until no message is pending, so an asynchronous onChange from the box
        // is delivered before the checks that follow.
        while (juce::dispatchNextMessageOnSystemQueue(true)) {}
    }
    juce::File file(const juce::String& name, const std::string& text) {
        const auto f = folder.getChildFile(name);
        EXPECT_TRUE(f.replaceWithText(text));
        return f;
    }
};

TEST_F(EditorPresets, TheBoxListsTheFactoryAndTheUserFilesAndShowsTheStoredName) {
    file("b.xml", preset_test::document({{"l_dip", "3"}}));
    file("A.xml", preset_test::document({{"l_dip", "4"}}));
    proc->setRootProperty("preset", "Telephone");
    open();
    auto& box = presets().box();
    // The box holds 31 factory entries plus the two user files. The user files are sorted ignoring
    // case, so A takes id 1000 and b takes 1001.
    EXPECT_EQ(box.getNumItems(), 33);
    EXPECT_EQ(box.getItemText(box.indexOfItemId(1000)), "A");
    EXPECT_EQ(box.getItemText(box.indexOfItemId(1001)), "b");
    EXPECT_EQ(box.getText(), "Telephone");
    // Box ids count factory entries from 1, so the id minus one indexes the list.
    EXPECT_STREQ(list()[static_cast<size_t>(box.getSelectedId() - 1)].name, "Telephone");
}

TEST_F(EditorPresets, PickingAnEntryLoadsItAsOneStep) {
    open();
    const size_t steps = proc->history.size();
    presets().pick(24);  // Mid/Side Wide Air
    EXPECT_EQ(plain("mode"), 2.0f);
    EXPECT_EQ(proc->rootProperty("preset").toString(), "Mid/Side Wide Air");
    EXPECT_EQ(presets().box().getText(), "Mid/Side Wide Air");
    EXPECT_EQ(proc->history.size(), steps + 2);  // the fresh state, then the loaded one
    proc->undo();
    EXPECT_EQ(plain("mode"), 0.0f);
}

TEST_F(EditorPresets, AFileThatFailsLeavesTheBoxOnTheSoundInEffect) {
    // The root is never closed, so the file cannot be parsed. As the only user file it is item
    // 1000.
    file("Broken.xml", "<TARVELEQ_PRESET><PARAM id=\"l_dip\" value=\"3\"/>");
    open();
    presets().pick(2);  // Kick Weight 60
    const auto before = proc->sound();
    presets().pick(1000);
    EXPECT_EQ(proc->sound().values, before.values);
    EXPECT_EQ(proc->rootProperty("preset").toString(), "Kick Weight 60");
    EXPECT_EQ(presets().box().getText(), "Kick Weight 60");
}

// A refill shows the loaded preset's item again; a change notification
// would load it once more over the edits made since.
TEST_F(EditorPresets, RefillingTheBoxLoadsNothing) {
    open();
    presets().pick(29);  // Telephone
    set("l_dip", 7.0f);
    presets().refresh();
    deliverMessages();
    EXPECT_FLOAT_EQ(plain("l_dip"), 7.0f);
    EXPECT_EQ(presets().box().getSelectedId(), 29);
}

TEST_F(EditorPresets, SavingListsAndShowsTheNewFileAndCancellingWritesNothing) {
    open();
    // An empty file is the dialog's cancel: nothing is written and the box keeps the shown name.
    presets().chosen(juce::File());
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ(presets().box().getText(), "Default");

    set("r_hm_peak", 6.0f);
    // The chosen name's extension is replaced, so the file written and listed is Vocal.xml, the
    // first user item.
    presets().chosen(folder.getChildFile("Vocal.txt"));
    ASSERT_EQ(presets().userPresets().size(), 1);
    EXPECT_EQ(presets().userPresets()[0], folder.getChildFile("Vocal.xml"));
    auto& box = presets().box();
    EXPECT_EQ(box.getText(), "Vocal");
    EXPECT_EQ(box.getSelectedId(), 1000);
    EXPECT_EQ(proc->rootProperty("preset").toString(), "Vocal");

    // Loading Default and then the saved file brings the edited value back, which shows the file
    // holds the sound as it was when saved.
    presets().pick(1);  // Default
    presets().pick(1000);
    EXPECT_FLOAT_EQ(plain("r_hm_peak"), 6.0f);
}

}  // namespace
