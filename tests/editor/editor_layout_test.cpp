#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "EditorProbe.h"
#include "Palette.h"
#include "Parameters.h"

namespace {

using editor_test::EditorTest;

struct StripPlace {
    const char* key;
    int y, w, h, xLeft, xRight;
};

// The strip positions that the layout rules must give, at scale 1.
constexpr StripPlace kStripPlaces[] = {
    {"in_filter", 387, 40, 24, 440, 1503},     {"filter_eq", 387, 40, 24, 486, 1549},
    {"solo 1", 387, 30, 24, 532, 1595},        {"copy button", 387, 130, 24, 609, 1693},
    {"in_shelf", 462, 40, 24, 80, 1189},       {"shelf_eq", 462, 40, 24, 126, 1235},
    {"solo 5", 462, 30, 24, 172, 1281},        {"in_mid", 462, 40, 24, 326, 1427},
    {"mid_eq", 462, 40, 24, 372, 1473},        {"solo 3", 462, 30, 24, 418, 1519},
    {"in_high", 462, 40, 24, 568, 1676},       {"shelf_eq, second", 462, 40, 24, 614, 1722},
    {"solo 6", 462, 30, 24, 660, 1768},        {"lf_boost", 546, 92, 110, 37, 1149},
    {"lf_freq", 555, 74, 92, 160, 1266},       {"lf_atten", 689, 92, 110, 37, 1149},
    {"low_cut", 840, 74, 92, 160, 1266},       {"lm_peak", 546, 92, 110, 288, 1388},
    {"lm_freq", 555, 74, 92, 402, 1503},       {"dip", 689, 92, 110, 288, 1388},
    {"dip_freq", 698, 74, 92, 402, 1503},      {"hm_peak", 831, 92, 110, 288, 1388},
    {"hm_freq", 840, 74, 92, 402, 1503},       {"hf_boost", 546, 92, 110, 527, 1630},
    {"hf_freq", 555, 74, 92, 646, 1757},       {"hf_bw", 689, 92, 110, 527, 1630},
    {"hf_atten_freq", 698, 74, 92, 646, 1757}, {"hf_atten", 831, 92, 110, 527, 1630},
    {"high_cut", 840, 74, 92, 642, 1753},      {"in_fet", 434, 44, 24, 782, 973},
    {"solo 4", 434, 30, 24, 832, 1023},        {"KEY", 434, 44, 24, 868, 1059},
    {"fet_input", 481, 64, 82, 774, 965},      {"fet_output", 481, 64, 82, 854, 1045},
    {"fet_attack", 592, 64, 82, 774, 965},     {"fet_release", 592, 64, 82, 854, 1045},
    {"fet_ratio", 714, 64, 82, 774, 965},      {"fet_mix", 714, 64, 82, 854, 1045},
    {"fet_scf_hz", 834, 64, 82, 774, 965},     {"fet_link", 828, 74, 21, 849, 1040},
    {"fet_punch", 852, 74, 21, 849, 1040},     {"fet_scf", 876, 74, 21, 849, 1040},
    {"fet_hf", 900, 74, 21, 849, 1040},
};

struct FixedPlace {
    const char* name;
    int x, y, w, h;
};

constexpr FixedPlace kFixedPlaces[] = {
    {"presetBox", 70, 970, 260, 26},
    {"SAVE", 336, 970, 56, 26},
    {"A", 410, 970, 34, 26},
    {"B", 446, 970, 34, 26},
    {"COPY", 482, 970, 58, 26},
    {"UNDO", 556, 970, 60, 26},
    {"REDO", 620, 970, 60, 26},
    {"STEREO", 696, 970, 72, 26},
    {"DUAL", 770, 970, 60, 26},
    {"M/S", 832, 970, 52, 26},
    {"STEPS", 1730, 970, 80, 26},
    {"size button", 1652, 970, 70, 26},
    {"range button", 1471, 45, 76, 22},
    {"LEFT / MID", 818, 378, 76, 24},
    {"LINK", 904, 378, 72, 24},
    {"RIGHT / SIDE", 986, 378, 76, 24},
    {"OUTPUT caption", 900, 975, 70, 16},
    {"OUTPUT slider", 974, 970, 282, 26},
    {"BYPASS", 70, 1001, 110, 26},
    {"MATCH", 188, 1001, 110, 26},
    {"DELTA", 306, 1001, 110, 26},
    {"listenLabel", 550, 1006, 70, 16},
    {"MID (listen)", 624, 1001, 60, 26},
    {"SIDE (listen)", 686, 1001, 60, 26},
    {"FET FIRST", 880, 1001, 120, 26},
    {"ANALYZER", 1008, 1001, 120, 26},
    {"DOTS", 1136, 1001, 120, 26},
};

juce::Component* stripControl(TarvelEditor::Half& s, const juce::String& key) {
    if (key == "copy button") return &s.copyTo;
    if (key == "KEY") return &s.keyBtn;
    if (key == "shelf_eq, second") return &s.shelfEqHigh.button;
    if (key.startsWith("solo ")) {
        const int choice = key.getTrailingIntValue();
        const int order[5] = {1, 5, 3, 4, 6};
        for (int i = 0; i < 5; ++i)
            if (order[i] == choice) return &s.soloBtns[i];
    }
    for (auto* c : s.knobs())
        if (key == dravo::tp::kKeyId[c->index]) return &c->knob;
    for (auto* b : s.switches())
        if (key == dravo::tp::kKeyId[b->index]) return &b->button;
    return nullptr;
}

juce::Component* fixedControl(TarvelEditorProbe& p, const juce::String& name) {
    if (name == "presetBox") return &p.presetBox();
    if (name == "size button") return &p.sizeButton();
    if (name == "range button") return &p.rangeButton();
    if (name == "LEFT / MID") return &p.button("LEFT");
    if (name == "RIGHT / SIDE") return &p.button("RIGHT");
    if (name == "OUTPUT caption") return &p.output().caption;
    if (name == "OUTPUT slider") return &p.output().knob;
    if (name == "listenLabel") return &p.listenLabel();
    if (name == "MID (listen)") return &p.midListen();
    if (name == "SIDE (listen)") return &p.sideListen();
    for (int i = 0; i < 4; ++i)
        if (p.global(i).button.getButtonText() == name) return &p.global(i).button;
    return &p.button(name);
}

TEST_F(EditorTest, StripsFollowThePositionTableAtScaleOne) {
    proc->setRootProperty("uiScale", 1.0);
    open();
    ASSERT_EQ(editor->getWidth(), 1880);
    auto p = probe();
    for (int h = 0; h < 2; ++h)
        for (const auto& row : kStripPlaces) {
            SCOPED_TRACE(juce::String(row.key) + (h == 0 ? " left" : " right"));
            auto* c = stripControl(p.half(h), row.key);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->getBounds(), juce::Rectangle<int>(h == 0 ? row.xLeft : row.xRight, row.y, row.w, row.h));
        }
    for (const auto& row : kFixedPlaces) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fixedControl(p, row.name)->getBounds(), juce::Rectangle<int>(row.x, row.y, row.w, row.h));
    }
}

// Captions sit 4 left of a big knob, 13 left of a small one (HIGH CUT and
// its caption move left together), 3 left of a compressor knob; 16 above
// the knob, 30 with choice texts.
TEST_F(EditorTest, CaptionsSitAboveTheirKnobs) {
    open();
    auto p = probe();
    for (int h = 0; h < 2; ++h)
        for (auto* c : p.half(h).knobs()) {
            SCOPED_TRACE(dravo::tp::kKeyId[c->index]);
            const auto k = c->knob.getBounds();
            const auto cap = c->caption.getBounds();
            const bool fet = c->index >= 23;
            const bool big = c->knob.getProperties()["big"];
            const int left = fet ? 3 : big ? 4 : 13;
            EXPECT_EQ(k.getX() - cap.getX(), left);
            EXPECT_EQ(k.getY() - cap.getY(), dravo::tp::choices(c->index).isEmpty() ? 16 : 30);
            EXPECT_EQ(cap.getWidth(), fet ? 70 : 100);
        }
}

TEST_F(EditorTest, StoredScaleIsClampedAndSizesTheWindow) {
    struct Case {
        double stored;
        int w, h;
    };
    for (const Case c : {Case{3.0, 2820, 1566}, Case{0.1, 658, 365}, Case{0.7, 1316, 731}}) {
        proc->setRootProperty("uiScale", c.stored);
        open();
        EXPECT_EQ(editor->getWidth(), c.w) << c.stored;
        EXPECT_EQ(editor->getHeight(), c.h) << c.stored;
        EXPECT_EQ(static_cast<double>(proc->rootProperty("uiScale")), static_cast<double>(c.w / 1880.0f));
        editor.reset();
    }
}

TEST_F(EditorTest, MissingOrBrokenScaleOpensAtTheDefault) {
    open();
    EXPECT_EQ(editor->getWidth(), 1316);
    editor.reset();
    proc->setRootProperty("uiScale", std::numeric_limits<double>::quiet_NaN());
    open();
    EXPECT_EQ(editor->getWidth(), 1316);
}

TEST_F(EditorTest, UserResizeStoresTheScale) {
    open();
    editor->setSize(940, 522);
    auto p = probe();
    EXPECT_FLOAT_EQ(p.uiScale(), 0.5f);
    EXPECT_EQ(static_cast<double>(proc->rootProperty("uiScale")), 0.5);
    EXPECT_EQ(p.sizeButton().getButtonText(), "71 %");
    // The canvas keeps its design size under the scale transform.
    EXPECT_EQ(p.half(0).lfBoost.knob.getParentComponent()->getBounds(), juce::Rectangle<int>(0, 0, 1880, 1044));
}

// A host may set a window of any proportions (the LV2 and Standalone
// wrappers pass its size through the editor's constrainer): the editor
// takes it, the whole panel shows at the largest scale that fits, from the
// top left, as in a window of its own proportions at that scale, and the
// chassis goes on beside or below it.
TEST_F(EditorTest, HostSizesOfOtherProportionsShowTheWholePanel) {
    struct Case {
        int w, h;        // set by the host
        int fitW, fitH;  // the panel's proportions at the same scale
    };
    const Case cases[] = {{1600, 1000, 1600, 889}, {1000, 600, 1000, 555}, {1300, 522, 940, 522}};
    constexpr int kCorner = 18;  // the resize corner, in the window's corner
    for (const Case& c : cases) {
        SCOPED_TRACE(juce::String(c.w) + " x " + juce::String(c.h));
        open();
        editor->setSize(c.fitW, c.fitH);
        const juce::Image fit = editor->createComponentSnapshot(editor->getLocalBounds());
        editor.reset();
        open();
        editor->setBoundsConstrained({0, 0, c.w, c.h});
        ASSERT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, c.w, c.h));
        EXPECT_EQ(static_cast<double>(proc->rootProperty("uiScale")), static_cast<double>(c.fitW / 1880.0f));
        const juce::Image host = editor->createComponentSnapshot(editor->getLocalBounds());
        int differing = 0, inBand = 0;
        for (int y = 0; y < c.h; ++y)
            for (int x = 0; x < c.w; ++x) {
                if (x >= c.w - kCorner && y >= c.h - kCorner) continue;
                const auto p = host.getPixelAt(x, y);
                if (x < c.fitW && y < c.fitH) {
                    // The panel's last column blends its edge into what lies
                    // beneath, a few steps apart in the two windows.
                    const auto q = fit.getPixelAt(x, y);
                    const int step = std::max({std::abs(p.getRed() - q.getRed()), std::abs(p.getGreen() - q.getGreen()),
                                               std::abs(p.getBlue() - q.getBlue())});
                    if (x < c.fitW - kCorner || y < c.fitH - kCorner) differing += step > (x == c.fitW - 1 ? 4 : 0);
                    continue;
                }
                // The chassis: the same all along a row, its bottom colour
                // below the panel.
                ++inBand;
                const auto first = host.getPixelAt(c.w - 1 - kCorner, y);
                differing += p != (y >= c.fitH ? dravo::ui::kChassisBottom : first);
                differing += first.getBrightness() > dravo::ui::kChassisTop.getBrightness() + 0.01f ||
                             first.getBrightness() < dravo::ui::kChassisBottom.getBrightness() - 0.01f;
            }
        EXPECT_GT(inBand, 0);
        EXPECT_EQ(differing, 0);
        editor.reset();
    }
}

// The resize corner keeps the panel's proportions and hosts asking which
// size fits hear them; every size stays within the limits.
TEST_F(EditorTest, TheResizeCornerKeepsTheProportionsWithinTheLimits) {
    open();
    auto* sizes = editor->getConstrainer();
    EXPECT_DOUBLE_EQ(sizes->getFixedAspectRatio(), 1880.0 / 1044.0);
    sizes->resizeStart();
    sizes->setBoundsForComponent(editor.get(), {0, 0, 1600, 1000}, false, false, true, true);
    sizes->resizeEnd();
    EXPECT_EQ(editor->getWidth(), 1801);
    EXPECT_EQ(editor->getHeight(), 1000);
    editor->setBoundsConstrained({0, 0, 100, 3000});
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 658, 1566));
}

// A size that does not fit the room on the screen becomes the largest of
// the panel's proportions that does, never below the smallest size.
TEST(PanelSizes, AWantedSizeShrinksToTheRoomKeepingTheProportions) {
    struct Case {
        juce::Point<int> wanted, room, size;
    };
    const Case cases[] = {
        {{1316, 731}, {2700, 1600}, {1316, 731}},  // fits
        {{2632, 1462}, {1366, 768}, {1366, 759}},  // the width binds
        {{2632, 1462}, {1358, 704}, {1267, 704}},  // the height binds
        {{2632, 1462}, {1366, 759}, {1366, 759}},  // both, to the pixel
        {{2632, 1462}, {500, 300}, {658, 365}},    // never below the smallest size
    };
    const PanelSizes sizes;
    for (const Case& c : cases) EXPECT_EQ(sizes.within(c.wanted, c.room), c.size) << c.room.toString();
}

// A host whose window does not follow a smaller size at once (Ardour 7's
// VST3 window) answers with the former size: the editor keeps the size it
// asked for, and the chosen scale stays stored. The host's next size of
// its own counts again.
TEST_F(EditorTest, TheFormerSizeHandedBackAfterASmallerChoiceIsNotTaken) {
    open();
    auto p = probe();
    p.sizeChosen(2);  // "75 %"
    ASSERT_EQ(editor->getWidth(), 987);
    editor->setSize(1316, 731);
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 987, 548));
    EXPECT_EQ(static_cast<double>(proc->rootProperty("uiScale")), static_cast<double>(0.525f));
    EXPECT_EQ(p.sizeButton().getButtonText(), "75 %");
    editor->setSize(1400, 778);
    EXPECT_EQ(editor->getWidth(), 1400);
    EXPECT_EQ(static_cast<double>(proc->rootProperty("uiScale")), static_cast<double>(1400 / 1880.0f));
    // A larger choice that the host hands back is the host's size.
    p.sizeChosen(6);  // "200 %"
    editor->setSize(1400, 778);
    EXPECT_EQ(editor->getWidth(), 1400);
}

// In a host's view that has kept its size after a smaller choice, the next
// smaller choice gets that view's size handed back, once; a second time it
// is the host's own size.
TEST_F(EditorTest, AViewThatKeptItsSizeIsHandedBackOnceAfterEachSmallerChoice) {
    open();
    juce::Component view;
    view.setSize(1316, 731);
    view.addChildComponent(*editor);
    auto p = probe();
    for (const int item : {2, 1}) {  // "75 %", then "50 %"
        p.sizeChosen(item);
        const int width = editor->getWidth();
        editor->setSize(1316, 731);
        EXPECT_EQ(editor->getWidth(), width) << "item " << item;
    }
    EXPECT_EQ(p.sizeButton().getButtonText(), "50 %");
    EXPECT_EQ(static_cast<double>(proc->rootProperty("uiScale")), static_cast<double>(0.35f));
    editor->setSize(1316, 731);
    EXPECT_EQ(editor->getWidth(), 1316);
    EXPECT_EQ(p.sizeButton().getButtonText(), "100 %");
    view.removeChildComponent(editor.get());
}

// A host may pass through other sizes before it gives the editor the size
// it asked for (Ardour's VST3 window: 1 x 1 while it is embedded, and its
// former size after a larger choice): that size then means the scale it
// was asked for, in the button, the menu's tick and the state.
TEST_F(EditorTest, TheAskedSizeAfterOtherHostSizesKeepsTheChosenScale) {
    struct Case {
        int item;                  // chosen from the size menu after opening at 100 %, 0 for none
        juce::Point<int> between;  // a size of the host's before the asked one
        const char* text;
        float scale;
    };
    const Case cases[] = {{0, {1, 1}, "100 %", 0.7f}, {4, {1316, 731}, "125 %", 0.875f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        open();
        auto p = probe();
        if (c.item != 0) p.sizeChosen(c.item);
        const juce::Point<int> asked(editor->getWidth(), editor->getHeight());
        editor->setSize(c.between.x, c.between.y);
        editor->setSize(asked.x, asked.y);
        EXPECT_EQ(p.sizeButton().getButtonText(), c.text);
        EXPECT_FLOAT_EQ(p.uiScale(), c.scale);
        EXPECT_EQ(static_cast<double>(proc->rootProperty("uiScale")), static_cast<double>(c.scale));
        editor.reset();
    }
}

TEST_F(EditorTest, SizeMenuTicksTheCurrentSizeAndSetsTheChosenOne) {
    struct Case {
        double scale;
        int ticked;  // menu item id, 0 for none
    };
    for (const Case c : {Case{0.7, 3}, Case{0.35, 1}, Case{0.5, 0}}) {
        proc->setRootProperty("uiScale", c.scale);
        open();
        int ticked = 0, items = 0;
        const juce::PopupMenu menu = probe().sizeMenu();
        for (juce::PopupMenu::MenuItemIterator it(menu); it.next();) {
            ++items;
            if (it.getItem().isTicked) ticked = ticked == 0 ? it.getItem().itemID : -1;
        }
        EXPECT_EQ(items, 6);
        EXPECT_EQ(ticked, c.ticked) << c.scale;
        editor.reset();
    }

    proc->setRootProperty("uiScale", 0.5);
    open();
    auto p = probe();
    p.sizeChosen(0);  // dismissed
    EXPECT_EQ(editor->getWidth(), 940);
    p.sizeChosen(3);  // "100 %"
    EXPECT_EQ(p.uiScale(), 0.7f);
    EXPECT_EQ(static_cast<double>(proc->rootProperty("uiScale")), static_cast<double>(0.7f));
    EXPECT_EQ(editor->getWidth(), 1316);
    EXPECT_EQ(editor->getHeight(), 731);
    EXPECT_EQ(p.sizeButton().getButtonText(), "100 %");
    // An answer after the editor has gone does nothing.
    editor.reset();
    TarvelEditorProbe::sizeChosenFor(nullptr, 6);
    EXPECT_EQ(static_cast<double>(proc->rootProperty("uiScale")), static_cast<double>(0.7f));
}

TEST_F(EditorTest, StoredRangeIsClampedAndShownByItsIntegerPart) {
    struct Case {
        double stored;
        const char* text;
    };
    for (const Case c : {Case{48.0, "36"}, Case{18.5, "18"}, Case{2.0, "12"}}) {
        proc->setRootProperty("dbRange", c.stored);
        open();
        EXPECT_EQ(probe().rangeButton().getButtonText(), juce::String::fromUTF8("\xc2\xb1") + c.text + " dB");
        editor.reset();
    }
}

TEST_F(EditorTest, AnalyserStartsOnWithoutStateAndClosingStopsFeedAndTap) {
    open();
    EXPECT_TRUE(probe().button("ANALYZER").getToggleState());
    EXPECT_TRUE(proc->analyzerOn.load());
    click(probe().half(0).keyBtn);
    EXPECT_EQ(proc->keyTap.load(), 0);
    editor.reset();
    EXPECT_FALSE(proc->analyzerOn.load());
    EXPECT_EQ(proc->keyTap.load(), -1);

    proc->setRootProperty("analyzer", false);
    open();
    EXPECT_FALSE(proc->analyzerOn.load());
}

}  // namespace
