/*
 * Checks the factory preset table and the preset box built from it. The table tests check the
 * table's order and categories. They also check that every pair pairsOf expands names a sound
 * parameter in plugin_test's parameter table, with a value that fits its kind, and that a few
 * entries are copied or written exactly. The box tests fill a ComboBox through fillBox and check
 * its headings, item ids, texts and shown name, and that refilling sends no change notification;
 * the last test checks shownName.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "PluginProcessor.h"
#include "PresetBox.h"
#include "PresetLoad.h"
#include "plugin/ParameterTable.h"

namespace juce {
// The message loop's single step (Linux), to deliver asynchronous changes.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}  // namespace juce

namespace {

using dravo::tp_presets::list;
using plugin_test::Kind;

// A linear lookup by id in the parameter table; it returns nullptr when no row has that id.
const plugin_test::Row* row(const juce::String& id) {
    for (const auto& r : plugin_test::parameterTable())
        if (id == r.id) return &r;
    return nullptr;
}

TEST(PresetTable, DefaultFirstThenEachCategoryTogether) {
    const auto& presets = list();
    // There are 31 entries, with Default first, with no category and no values.
    ASSERT_EQ(presets.size(), 31u);
    EXPECT_STREQ(presets[0].name, "Default");
    EXPECT_STREQ(presets[0].category, "");
    EXPECT_TRUE(presets[0].vals.empty());

    std::vector<std::string> categories;
    std::set<std::string> names;
    for (const auto& p : presets) {
        // A category is recorded only when it differs from the previous entry's, so a category
        // split into two runs would appear twice and fail the comparison below.
        if (categories.empty() || categories.back() != p.category) categories.push_back(p.category);
        EXPECT_TRUE(names.insert(p.name).second) << p.name;
        // Only the first entry may have no values.
        EXPECT_EQ(p.vals.empty(), &p == &presets[0]) << p.name;
    }
    EXPECT_EQ(categories,
              (std::vector<std::string>{"", "Drums", "Bass", "Vocals", "Guitars", "Keys", "Bus & Mix", "FX"}));
}

TEST(PresetTable, EveryKeyNamesASoundParameterAndEveryValueFitsIt) {
    const std::set<std::string> notSound{"bypass", "match", "delta", "listen", "solo"};
    for (const auto& preset : list()) {
        size_t expected = 0;
        // A key starting with x_ expands into two pairs; every other key expands into one.
        for (const auto& v : preset.vals) expected += juce::String(v.key).startsWith("x_") ? 2 : 1;
        const auto pairs = dravo::tp_presets::pairsOf(preset);
        ASSERT_EQ(pairs.size(), expected) << preset.name;
        for (const auto& pair : pairs) {
            const auto* r = row(pair.id);
            ASSERT_NE(r, nullptr) << preset.name << ": " << pair.id;
            EXPECT_EQ(notSound.count(r->id), 0u) << preset.name << ": " << pair.id;
            const float v = pair.value;
            // Toggles must be 0 or 1, choices must be a whole index below the number of choices,
            // and continuous values must lie inside lo and hi.
            switch (r->kind) {
                case Kind::toggle:
                    EXPECT_TRUE(v == 0.0f || v == 1.0f) << preset.name << ": " << pair.id << " " << v;
                    break;
                case Kind::choice:
                    EXPECT_TRUE(v == std::round(v) && v >= 0 && v < static_cast<float>(r->choices.size()))
                        << preset.name << ": " << pair.id << " " << v;
                    break;
                case Kind::continuous:
                    EXPECT_TRUE(v >= r->lo && v <= r->hi) << preset.name << ": " << pair.id << " " << v;
                    break;
            }
        }
    }
}

TEST(PresetTable, CopiedEntries) {
    const auto& presets = list();
    const auto find = [&](const char* name) {
        return std::find_if(presets.begin(), presets.end(),
                            [&](const auto& p) { return juce::String(p.name) == name; });
    };
    const auto sheen = find("Mix Bus Sheen"), master = find("Master Air & Weight");
    ASSERT_NE(sheen, presets.end());
    ASSERT_NE(master, presets.end());
    // Master Air & Weight has eight values, with the same keys and values as Sheen's first eight.
    ASSERT_EQ(master->vals.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_STREQ(master->vals[i].key, sheen->vals[i].key);
        EXPECT_EQ(master->vals[i].value, sheen->vals[i].value);
    }
    // Single-precision values as written, and the pairs in table order.
    const auto kick = find("Kick Tight Low End");
    EXPECT_STREQ(kick->vals.front().key, "x_fet_output");
    // An exact float comparison, which holds because the table stores 0.758 as a single-precision
    // value.
    EXPECT_EQ(kick->vals.front().value, 0.758f);
    const auto pairs = dravo::tp_presets::pairsOf(*find("Mid/Side Solid Center"));
    // pairsOf keeps table order: mode comes first and r_low_cut sixth, with 5.
    ASSERT_EQ(pairs.size(), 6u);
    EXPECT_EQ(pairs[0].id, "mode");
    EXPECT_EQ(pairs[5].id, "r_low_cut");
    EXPECT_EQ(pairs[5].value, 5.0f);
}

class PresetBox : public ::testing::Test {
protected:
    // Declared before the box, so the framework is initialised before the ComboBox is built and
    // shut down only after it is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::ComboBox box;
    int changes = 0;

    void SetUp() override {
        // Counts every change notification the box sends.
        box.onChange = [this] { ++changes; };
    }
    void deliverMessages() {
        while (juce::dispatchNextMessageOnSystemQueue(true)) {}
    }
};

TEST_F(PresetBox, FactoryItemsUnderTheirHeadingsThenTheUserFiles) {
    const juce::Array<juce::File> files{juce::File("/p/alpha.xml"), juce::File("/p/Beta.xml")};
    dravo::tp_presets::fillBox(box, files, "Default");

    std::vector<std::string> headings;
    std::vector<int> ids;
    std::vector<std::string> texts;
    // Walks the whole menu. Headings carry item id 0 and must never come before the first item,
    // Default.
    for (juce::PopupMenu::MenuItemIterator it(*box.getRootMenu()); it.next();) {
        const auto& item = it.getItem();
        if (item.isSectionHeader) {
            headings.push_back(item.text.toStdString());
            EXPECT_EQ(item.itemID, 0);
            EXPECT_FALSE(ids.empty()) << "a heading before Default";
        } else {
            ids.push_back(item.itemID);
            texts.push_back(item.text.toStdString());
        }
    }
    EXPECT_EQ(headings,
              (std::vector<std::string>{"Drums", "Bass", "Vocals", "Guitars", "Keys", "Bus & Mix", "FX", "User"}));
    // 31 factory items come first, with ids 1 to 31 in list order. They are followed by the two
    // files at 1000 and 1001, shown without their extension and in the order given.
    ASSERT_EQ(ids.size(), 33u);
    for (int i = 0; i < 31; ++i) {
        EXPECT_EQ(ids[static_cast<size_t>(i)], i + 1);
        EXPECT_EQ(texts[static_cast<size_t>(i)], list()[static_cast<size_t>(i)].name);
    }
    EXPECT_EQ(ids[31], 1000);
    EXPECT_EQ(texts[31], "alpha");
    EXPECT_EQ(ids[32], 1001);
    EXPECT_EQ(texts[32], "Beta");
    // The name Default selects its item, id 1.
    EXPECT_EQ(box.getSelectedId(), 1);
}

TEST_F(PresetBox, ShowsTheNameSelectingItsItemAndNoUserHeadingWithoutFiles) {
    dravo::tp_presets::fillBox(box, {}, "Vocal Warm");
    EXPECT_EQ(box.getText(), "Vocal Warm");
    EXPECT_STREQ(list()[static_cast<size_t>(box.getSelectedId() - 1)].name, "Vocal Warm");
    EXPECT_EQ(box.getNumItems(), 31);

    dravo::tp_presets::fillBox(box, {}, "Something Saved Elsewhere");
    EXPECT_EQ(box.getText(), "Something Saved Elsewhere");
    // A name not in the list is shown as text with no item selected, which is id 0.
    EXPECT_EQ(box.getSelectedId(), 0);
    // No user files means no User heading.
    for (juce::PopupMenu::MenuItemIterator it(*box.getRootMenu()); it.next();) EXPECT_NE(it.getItem().text, "User");
}

TEST_F(PresetBox, RefillingSendsNoChangeNotification) {
    dravo::tp_presets::fillBox(box, {}, "Default");
    // Selecting silently gives the refills a selection to replace.
    box.setSelectedId(7, juce::dontSendNotification);
    dravo::tp_presets::fillBox(box, {juce::File("/p/x.xml")}, "x");
    dravo::tp_presets::fillBox(box, {}, "Nothing Listed");
    deliverMessages();
    EXPECT_EQ(changes, 0);

    // The framework's own clear does notify, later: the check above can see it.
    box.setSelectedId(3, juce::dontSendNotification);
    // Clearing with an item selected sends one asynchronous change, which deliverMessages
    // delivers. So the zero above means no notification was pending.
    box.clear();
    deliverMessages();
    EXPECT_EQ(changes, 1);
}

TEST(PresetName, DefaultWhenNeverSet) {
    juce::ScopedJuceInitialiser_GUI gui;
    auto proc = std::make_unique<TarvelProcessor>();
    // With the property never set, the shown name falls back to Default.
    EXPECT_EQ(dravo::tp_presets::shownName(*proc), "Default");
    proc->setRootProperty("preset", "Telephone");
    EXPECT_EQ(dravo::tp_presets::shownName(*proc), "Telephone");
    proc->setRootProperty("preset", "");
    // A name set to empty stays empty; the fallback applies only when the property was never set.
    EXPECT_EQ(dravo::tp_presets::shownName(*proc), "");
}

}  // namespace
