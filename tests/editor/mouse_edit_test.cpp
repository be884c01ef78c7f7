#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "MouseProbe.h"

// Editing by mouse: drags of the equaliser and key dots, the wheel, double
// clicks, and the change gestures around all of them.

namespace {

namespace K = dravo::tp::Key;
using mouse_test::MouseTest;

enum Dot { LC, HC, LF, HB, HA, LP, DP, HP };
enum Band { SCF, LS, BL, HS, LPASS };

const auto kLeft = juce::ModifierKeys::leftButtonModifier;
// The key bands' switches.
constexpr int kKeyOn[5] = {K::fetScf, K::fetKeyLs, K::fetKeyBl, K::fetKeyHs, K::fetKeyLp};

TEST_F(MouseTest, APressThatMovesLessThanThreeUnitsChangesNothing) {
    openDots();
    const auto hb = mouse().dots()[HB];
    dragThrough(hb, {{1.0f, -1.0f}, {2.0f, -2.0f}, {0.0f, -2.99f}});
    // A popup-menu click does not even take the dot.
    press(hb, juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(mouse().dragDot(), -1);
    drag({0.0f, -100.0f}, juce::ModifierKeys::rightButtonModifier);
    release();
    EXPECT_EQ(value(K::hfBoost), 0.0f);
    EXPECT_EQ(value(K::hfFreq), 3.0f);
    EXPECT_EQ(gestures.totalBegins(), 0);

    // Three units start the drag: one gesture on each control of the dot.
    press(hb);
    drag({0.0f, -3.0f});
    EXPECT_NEAR(value(K::hfBoost), 3.0f * 10.0f / 220.0f, 1e-6f);
    EXPECT_EQ(begunOn(K::hfFreq), 1);
    EXPECT_EQ(begunOn(K::hfBoost), 1);
    drag({0.0f, -44.0f});
    EXPECT_EQ(gestures.totalBegins(), 2);
    EXPECT_TRUE(gestures.ends.empty());
    release();
    EXPECT_NEAR(value(K::hfBoost), 2.0f, 1e-5f);
    EXPECT_TRUE(gestures.balanced());
}

TEST_F(MouseTest, TheLowDotDragsThroughZeroFromAttenuationToBoost) {
    struct Case {
        float boost, atten;       // at the press
        juce::ModifierKeys mods;  // at the press
        float dy;
        float wantBoost, wantAtten;
    };
    const auto alt = juce::ModifierKeys(juce::ModifierKeys::altModifier | kLeft);
    const auto shift = juce::ModifierKeys(juce::ModifierKeys::shiftModifier | kLeft);
    const Case cases[] = {
        {0, 4, kLeft, -44, 0, 2}, {0, 4, kLeft, -88, 0, 0},  {0, 4, kLeft, -110, 1, 0},
        {0, 4, kLeft, 22, 0, 5},  {0, 4, kLeft, 500, 0, 10}, {0, 4, shift, -88, 0, 3},
        {0, 4, alt, -110, 0, 0},  {3, 4, alt, 44, 3, 6},     // Alt: the attenuation alone
        {2, 4, kLeft, -44, 4, 4}, {2, 4, kLeft, 200, 0, 4},  // both set: the boost alone
    };
    openDots();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.boost << " " << c.atten << " " << c.dy);
        setKey(K::lfBoost, c.boost);
        setKey(K::lfAtten, c.atten);
        const auto lf = mouse().dots()[LF];
        press(lf, c.mods);
        drag({0.0f, c.dy / 2.0f}, c.mods);
        drag({0.0f, c.dy}, c.mods);
        release();
        EXPECT_NEAR(value(K::lfBoost), c.wantBoost, 1e-5f);
        EXPECT_NEAR(value(K::lfAtten), c.wantAtten, 1e-5f);
        EXPECT_EQ(value(K::lfFreq), 1.0f);
    }
    // Alt pressed only during the drag changes nothing.
    setKey(K::lfBoost, 0.0f);
    setKey(K::lfAtten, 4.0f);
    press(mouse().dots()[LF]);
    drag({0.0f, -110.0f}, alt);
    release();
    EXPECT_NEAR(value(K::lfBoost), 1.0f, 1e-5f);
    EXPECT_NEAR(value(K::lfAtten), 0.0f, 1e-5f);
    EXPECT_TRUE(gestures.balanced());
}

TEST_F(MouseTest, WithStepsEveryAmountLandsOnHalfSteps) {
    openDots();
    mouse().setSteps(true);
    setKey(K::lfAtten, 4.0f);
    press(mouse().dots()[LF]);
    for (float dy = 230.0f; dy >= -230.0f; dy -= 3.7f) {
        drag({1.3f, dy});
        for (int key : {K::lfBoost, K::lfAtten}) {
            const float v = value(key);
            EXPECT_EQ(2.0f * v, std::round(2.0f * v)) << dy;
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 10.0f);
        }
    }
    release();
    EXPECT_EQ(value(K::lfBoost), 6.5f);
    EXPECT_EQ(value(K::lfAtten), 0.0f);
    EXPECT_EQ(gestures.totalBegins(), 3);
    EXPECT_TRUE(gestures.balanced());
}

TEST_F(MouseTest, SidewaysDragsStepTheSwitchVerticalOnesKeepIt) {
    openDots();
    // Fully left the low cut is "Off" (21 Hz), fully right the high cut "Off"
    // (19500 Hz); in between the nearest position on a log scale.
    struct Case {
        int dot, key;
        float start, dx, want;
    };
    const Case cases[] = {
        {LC, K::lowCut, 5, -2000, 0},   {LC, K::lowCut, 0, 2000, 10}, {HC, K::highCut, 3, 2000, 10},
        {HC, K::highCut, 10, -2000, 0}, {DP, K::dipFreq, 3, 0, 3},    {LF, K::lfFreq, 1, 0, 1},
        {HA, K::hfAttenFreq, 1, 0, 1},  {HP, K::hmFreq, 0, 0, 0},     {LP, K::lmFreq, 2, 0, 2},
        {HB, K::hfFreq, 6, 0, 6},       {HC, K::highCut, 10, 0, 10},  {LC, K::lowCut, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dot << " " << c.start << " " << c.dx);
        setKey(c.key, c.start);
        dragThrough(mouse().dots()[static_cast<size_t>(c.dot)], {{c.dx, -40.0f}});
        EXPECT_EQ(value(c.key), c.want);
    }
    // The low cut dragged to where 1 kHz lies reads "1 kHz".
    setKey(K::lowCut, 0.0f);
    const auto lc = mouse().dots()[LC];
    const float x1k = static_cast<float>(294.0 + 1261.0 * std::log(50.0) / std::log(1000.0));
    dragThrough(lc, {{x1k - lc.x + 10.0f, 0.0f}});
    EXPECT_EQ(value(K::lowCut), 8.0f);
    EXPECT_TRUE(gestures.balanced());
}

TEST_F(MouseTest, KeyDotsDragWithinTheirBandsLimits) {
    // The side-chain filter stops at 2000 Hz, the other bands at 20 kHz and
    // 20 Hz; gains at -18 and +18 dB.
    struct Case {
        int band, hz, db;
        float dx, dy, wantHz, wantDb;
    };
    const Case cases[] = {
        {SCF, K::fetScfHz, -1, 2000, -500, 2000, 0},
        {SCF, K::fetScfHz, -1, -2000, 0, 20, 0},
        {LS, K::fetKeyLsHz, K::fetKeyLsDb, 2000, -500, 20000, 18},
        {BL, K::fetKeyBlHz, K::fetKeyBlDb, -2000, 500, 20, -18},
        {HS, K::fetKeyHsHz, K::fetKeyHsDb, 0, -50, 5000, 50.0f * 2.0f * 24.0f / 286.0f},
        {LPASS, K::fetKeyLpHz, -1, 2000, 0, 20000, 0},
    };
    openDots(false);
    mouse().toggleKeyView(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.band);
        dragThrough(mouse().keyDots()[static_cast<size_t>(c.band)], {{c.dx / 4.0f, c.dy / 4.0f}, {c.dx, c.dy}});
        EXPECT_NEAR(value(c.hz), c.wantHz, c.wantHz * 1e-4f);
        if (c.db >= 0) {
            EXPECT_NEAR(value(c.db), c.wantDb, 1e-4f);
        }
        // A band that was off is switched on by the drag, in its own gesture.
        EXPECT_EQ(value(kKeyOn[c.band]), 1.0f);
        EXPECT_EQ(begunOn(kKeyOn[c.band]), 1);
    }
    EXPECT_TRUE(gestures.balanced());

    // Frequency follows the pointer on the axis; Shift makes both four times
    // finer.
    const auto shift = juce::ModifierKeys(juce::ModifierKeys::shiftModifier | kLeft);
    setKey(K::fetKeyBlHz, 1000.0f);
    setKey(K::fetKeyBlDb, 0.0f);
    dragThrough(mouse().keyDots()[BL], {{100.0f, -100.0f}}, shift);
    EXPECT_NEAR(value(K::fetKeyBlHz), 1000.0f * std::pow(1000.0f, 25.0f / 1261.0f), 0.05f);
    EXPECT_NEAR(value(K::fetKeyBlDb), 25.0f * 2.0f * 24.0f / 286.0f, 1e-4f);
}

TEST_F(MouseTest, TheWheelStepsOneGestureAtATimeAndStopsAtTheLimits) {
    struct Case {
        bool key;
        int dot, changes;
        float start, dir;
        int count;
        float want;
        int changed;  // gestures: steps that moved the value
    };
    const Case cases[] = {
        {false, LC, K::lowCut, 0, 1, 12, 10, 10},      // up to "2 kHz"
        {false, LC, K::lowCut, 10, -1, 12, 0, 10},     // down to "Off"
        {false, HB, K::hfBw, 0, 1, 3, 1.5f, 3},        // HB turns its bandwidth
        {false, HA, K::hfAtten, 5, 1, 2, 4, 2},        // wheel up reduces the attenuation
        {false, LF, K::lfBoost, 9, 1, 4, 10, 2},       // LF turns its boost
        {true, BL, K::fetKeyBlQ, 1, 1, 40, 10, 17},    // Q x 1.15 up to 10
        {true, BL, K::fetKeyBlQ, 1, -1, 40, 0.3f, 9},  // and / 1.15 down to 0.3
        {true, SCF, K::fetKeyHpSlope, 0, 1, 4, 2, 2},  // slopes stop at the last choice
        {true, LPASS, K::fetKeyLpSlope, 1, -1, 4, 0, 1}, {true, LS, K::fetKeyLsDb, 17, 1, 4, 18, 2},
        {true, HS, K::fetKeyHsDb, -17, -1, 4, -18, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.key << " " << c.dot << " " << c.dir);
        openDots();
        if (c.key) mouse().toggleKeyView(0);
        setKey(c.changes, c.start);
        gestures.begins.clear();
        gestures.ends.clear();
        for (int i = 0; i < c.count; ++i)
            wheel((c.key ? mouse().keyDots() : mouse().dots())[static_cast<size_t>(c.dot)], 0.2f * c.dir);
        EXPECT_NEAR(value(c.changes), c.want, 1e-5f);
        EXPECT_EQ(begunOn(c.changes), c.changed);
        EXPECT_EQ(gestures.totalBegins(), c.changed);
        EXPECT_TRUE(gestures.balanced());
    }
}

TEST_F(MouseTest, InertialWheelEventsAreIgnoredSmoothOnesCountWholeNotches) {
    openDots();
    const auto lf = mouse().dots()[LF];
    for (int i = 0; i < 30; ++i) wheel(lf, 0.3f, true, true);
    EXPECT_EQ(value(K::lfBoost), 0.0f);
    // Eight small steps of a trackpad make two notches.
    for (int i = 0; i < 8; ++i) wheel(mouse().dots()[LF], 0.05f, true);
    EXPECT_NEAR(value(K::lfBoost), 1.0f, 1e-6f);
    EXPECT_EQ(gestures.totalBegins(), 2);
    // Turning back starts a notch afresh.
    wheel(mouse().dots()[LF], 0.15f, true);
    wheel(mouse().dots()[LF], -0.1f, true);
    wheel(mouse().dots()[LF], -0.1f, true);
    EXPECT_NEAR(value(K::lfBoost), 0.5f, 1e-6f);
    EXPECT_TRUE(gestures.balanced());
}

TEST_F(MouseTest, DoubleClicksReset) {
    openDots();
    setKey(K::highCut, 3.0f);
    setKey(K::lowCut, 5.0f);
    setKey(K::lfBoost, 3.0f);
    setKey(K::lfAtten, 2.0f);
    setKey(K::hmPeak, 7.0f);
    for (int dot : {HC, LC, LF, HP}) doubleClick(mouse().dots()[static_cast<size_t>(dot)]);
    EXPECT_EQ(value(K::highCut), 10.0f);
    EXPECT_EQ(value(K::lowCut), 0.0f);
    EXPECT_EQ(value(K::lfBoost), 0.0f);
    EXPECT_EQ(value(K::lfAtten), 0.0f);
    EXPECT_EQ(value(K::hmPeak), 0.0f);
    EXPECT_EQ(gestures.totalBegins(), 5);
    // At the reset value already: no gesture.
    doubleClick(mouse().dots()[HC]);
    EXPECT_EQ(gestures.totalBegins(), 5);

    // A key band turns on, then off.
    mouse().toggleKeyView(0);
    doubleClick(mouse().keyDots()[HS]);
    EXPECT_EQ(value(K::fetKeyHs), 1.0f);
    doubleClick(mouse().keyDots()[HS]);
    EXPECT_EQ(value(K::fetKeyHs), 0.0f);
    EXPECT_EQ(begunOn(K::fetKeyHs), 2);
    EXPECT_TRUE(gestures.balanced());
}

TEST_F(MouseTest, AnInterruptedDragEndsExactlyTheGesturesItBegan) {
    // Each cuts a drag of the right channel's HB dot short.
    const std::pair<const char*, std::function<void()>> cuts[] = {
        {"knob view", [this] { mouse().setDots(false); }},
        {"edit channel", [this] { mouse().setEditChannel(0); }},
        {"key view", [this] { mouse().toggleKeyView(1); }},
        {"mode",
         [this] {
             set("mode", 0.0f);
             mouse().frame();
         }},
        {"closed", [this] { editor.reset(); }},
    };
    for (const auto& [name, cut] : cuts) {
        SCOPED_TRACE(name);
        set("mode", 1.0f);
        set("r_hf_boost", 0.0f);
        openDots();
        mouse().setEditChannel(1);
        gestures.begins.clear();
        gestures.ends.clear();
        press(mouse().dots()[HB]);
        drag({0.0f, -44.0f});
        cut();
        EXPECT_EQ(gestures.totalBegins(), 2);
        EXPECT_EQ(gestures.begins[param("r_hf_boost").getParameterIndex()], 1);
        EXPECT_TRUE(gestures.balanced());
        if (editor != nullptr) {
            EXPECT_EQ(mouse().dragDot(), -1);
            drag({0.0f, -88.0f});
            release();
        }
        EXPECT_NEAR(plain("r_hf_boost"), 2.0f, 1e-5f);
        EXPECT_EQ(gestures.totalBegins(), 2);
        EXPECT_TRUE(gestures.balanced());
    }
}

TEST_F(MouseTest, AKeyBandSwitchedByAutomationDuringADragLeavesNoGestureOpen) {
    openDots();
    mouse().toggleKeyView(0);
    press(mouse().keyDots()[LS]);
    drag({10.0f, -10.0f});
    EXPECT_EQ(value(K::fetKeyLs), 1.0f);
    setKey(K::fetKeyLs, 0.0f);
    drag({20.0f, -20.0f});
    setKey(K::fetKeyLs, 1.0f);
    release();
    for (int key : {K::fetKeyLs, K::fetKeyLsHz, K::fetKeyLsDb}) EXPECT_EQ(begunOn(key), 1) << key;
    EXPECT_EQ(gestures.totalBegins(), 3);
    EXPECT_TRUE(gestures.balanced());
}

}  // namespace
