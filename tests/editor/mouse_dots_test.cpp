#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Maker.h"
#include "MouseProbe.h"

// Where the graph's handles sit, which one the mouse finds, hover and the
// logo.

namespace {

namespace K = dravo::tp::Key;
using mouse_test::MouseTest;

// x of a frequency on the graph, computed independently of the editor.
float xOf(double hz) { return static_cast<float>(294.0 + 1261.0 * std::log(hz / 20.0) / std::log(1000.0)); }

enum Dot { LC, HC, LF, HB, HA, LP, DP, HP };
enum Band { SCF, LS, BL, HS, LPASS };

TEST_F(MouseTest, DotsSitOnTheCurveAndFanOutWithinTheirLimits) {
    openDots();
    // HB and HA both at "10 kHz" on a flat curve: HA, an attenuation, goes below.
    setKey(K::hfFreq, 4.0f);
    setKey(K::hfAttenFreq, 1.0f);
    auto at = mouse().dots();
    ASSERT_EQ(at.size(), 8u);
    EXPECT_NEAR(at[HB].x, xOf(10000.0), 1e-3f);
    EXPECT_EQ(at[HA].x, at[HB].x);
    EXPECT_FLOAT_EQ(at[HB].y, 188.0f);
    EXPECT_FLOAT_EQ(at[HA].y, 218.0f);
    // The cuts' "Off" lies beyond the edges: 21 Hz and 19500 Hz, held inside.
    EXPECT_FLOAT_EQ(at[LC].x, 308.0f);
    EXPECT_FLOAT_EQ(at[HC].x, 1541.0f);
    EXPECT_NEAR(at[DP].x, xOf(700.0), 1e-3f);

    // The dot follows its own channel's curve at its nearest point.
    std::vector<float> tilt(322);
    for (size_t k = 0; k < tilt.size(); ++k) tilt[k] = static_cast<float>(k) / 321.0f * 24.0f - 12.0f;
    mouse().setCurve(0, tilt);
    at = mouse().dots();
    const float v = tilt[static_cast<size_t>(std::lround((xOf(700.0) - 294.0) / 1261.0 * 321.0))];
    EXPECT_NEAR(at[DP].y, 188.0f - 143.0f * v / 24.0f, 1e-3f);

    // Far beyond the range every dot is held in 53..323, however many stack.
    mouse().setCurve(0, std::vector<float>(322, 1000.0f));
    for (int hf = 0; hf < 7; ++hf) {
        setKey(K::hfFreq, static_cast<float>(hf));
        for (const auto& p : mouse().dots()) {
            EXPECT_GE(p.y, 53.0f);
            EXPECT_LE(p.y, 323.0f);
        }
    }
}

TEST_F(MouseTest, TheNearestDotWithinEighteenUnitsWinsTiesGoToTheHigherIndex) {
    openDots();
    setKey(K::hfFreq, 4.0f);
    setKey(K::hfAttenFreq, 1.0f);
    const float x = mouse().dots()[HB].x;
    struct Case {
        juce::Point<float> p;
        int dot;
    };
    const Case cases[] = {
        {{x, 203.0f}, HA},          // equally far from HB and HA
        {{x, 202.9f}, HB},          // nearer HB
        {{x, 170.0f}, -1},          // exactly 18 from HB: not caught
        {{x, 170.1f}, HB},          // just inside
        {{x + 17.9f, 188.0f}, HB},  // sideways
    };
    for (const auto& c : cases) EXPECT_EQ(mouse().dotAt(c.p), c.dot) << c.p.toString();
}

class ViewTest : public MouseTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ViewTest, EqualiserDotsReactOnlyInTheDotsViewKeyDotsInBoth) {
    const bool dotsView = GetParam();
    openDots(dotsView);
    const auto hb = mouse().dots()[HB];
    EXPECT_EQ(mouse().dotAt(hb), dotsView ? HB : -1);
    dragThrough(hb, {{0.0f, -50.0f}});
    EXPECT_EQ(value(K::hfBoost) > 0.0f, dotsView);
    wheel(hb, 1.0f);
    EXPECT_EQ(value(K::hfBw) > 0.0f, dotsView);
    doubleClick(hb);
    EXPECT_EQ(value(K::hfBoost), 0.0f);

    // The key view takes the graph over in either view.
    mouse().toggleKeyView(0);
    const auto bell = mouse().keyDots()[BL];
    EXPECT_EQ(mouse().keyDotAt(bell), BL);
    const float bw = value(K::hfBw);
    dragThrough(bell, {{0.0f, -50.0f}});
    wheel(hb, 1.0f);
    EXPECT_GT(value(K::fetKeyBlDb), 0.0f);
    EXPECT_EQ(value(K::hfBw), bw);
    EXPECT_TRUE(gestures.balanced());
}

INSTANTIATE_TEST_SUITE_P(KnobsAndDots, ViewTest, ::testing::Bool());

TEST_F(MouseTest, KeyDotsSitAtTheirFrequencyOnTheKeyCurveOrTheirGain) {
    openDots(false);
    mouse().toggleKeyView(0);
    setKey(K::fetKeyLsDb, 6.0f);
    setKey(K::fetKeyBlHz, 5000.0f);
    setKey(K::fetScfHz, 20.0f);
    auto at = mouse().keyDots();
    ASSERT_EQ(at.size(), 5u);
    // Off bands sit at their own gain, the pass bands at 0 dB.
    EXPECT_NEAR(at[LS].x, xOf(100.0), 1e-3f);
    EXPECT_NEAR(at[LS].y, 188.0f - 143.0f * 6.0f / 24.0f, 1e-3f);
    EXPECT_NEAR(at[BL].x, xOf(5000.0), 1e-2f);
    EXPECT_FLOAT_EQ(at[SCF].x, 308.0f);
    EXPECT_FLOAT_EQ(at[LPASS].y, 188.0f);
    // A band switched on sits on the key curve.
    mouse().setKeyCurve(std::vector<float>(322, -12.0f));
    setKey(K::fetKeyLs, 1.0f);
    at = mouse().keyDots();
    EXPECT_FLOAT_EQ(at[LS].y, 188.0f + 143.0f * 0.5f);
    EXPECT_NEAR(at[HS].y, 188.0f, 1e-3f);
}

// At half size, in a window of the panel's proportions and in windows a
// host made wider or taller.
TEST_F(MouseTest, HoverMarksTheDotAndThePointerAtAnyScale) {
    for (const auto size : {juce::Point<int>(940, 522), {1300, 522}, {940, 700}}) {
        SCOPED_TRACE(size.toString());
        openDots();
        editor->setSize(size.x, size.y);
        ASSERT_EQ(editor->panelScale(), 0.5f);
        const auto hb = mouse().dots()[HB];
        editor->mouseMove(event(hb + juce::Point<float>(5.0f, 5.0f)));
        EXPECT_EQ(mouse().hoverDot(), HB);
        EXPECT_TRUE(editor->getMouseCursor() == juce::MouseCursor(juce::MouseCursor::PointingHandCursor));
        editor->mouseMove(event(hb + juce::Point<float>(0.0f, 60.0f)));
        EXPECT_EQ(mouse().hoverDot(), -1);
        EXPECT_TRUE(editor->getMouseCursor() == juce::MouseCursor(juce::MouseCursor::NormalCursor));

        // Leaving the window keeps the dragged dot marked, but no other.
        editor->mouseMove(event(hb));
        press(hb);
        editor->mouseExit(event(hb));
        EXPECT_EQ(mouse().hoverDot(), HB);
        release();
        editor->mouseExit(event(hb));
        EXPECT_EQ(mouse().hoverDot(), -1);
    }
}

TEST_F(MouseTest, WithoutAnAddressTheLogoIsNoLink) {
    EXPECT_TRUE(dravo::ui::kMakerUrl.empty());
    openDots();
    const juce::Point<float> logo{155.0f, 304.0f};
    editor->mouseMove(event(logo));
    EXPECT_FALSE(mouse().logoHover());
    EXPECT_TRUE(editor->getMouseCursor() == juce::MouseCursor(juce::MouseCursor::NormalCursor));
    press(logo);
    EXPECT_EQ(mouse().dragDot(), -1);
    release();
    EXPECT_EQ(gestures.totalBegins(), 0);
}

TEST_F(MouseTest, NonFiniteValuesReadAsTheParameterDefault) {
    openDots();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int key : {K::lfBoost, K::hfAtten, K::fetKeyBlHz, K::fetKeyBlQ}) param(id(key)).setValueNotifyingHost(nan);
    // A switch written NaN holds off: the stored value takes the NaN itself.
    proc->apvts.getRawParameterValue(id(K::fetKeyLs))->store(nan);
    for (int key : {K::lfBoost, K::hfAtten, K::fetKeyBlHz, K::fetKeyBlQ, K::fetKeyLs})
        ASSERT_TRUE(std::isnan(value(key))) << id(key);
    const auto at = mouse().dots();
    dragThrough(at[LF], {{0.0f, -22.0f}});
    EXPECT_NEAR(value(K::lfBoost), 1.0f, 1e-5f);
    wheel(at[HA], -1.0f);
    EXPECT_NEAR(value(K::hfAtten), 0.5f, 1e-6f);

    mouse().toggleKeyView(0);
    const auto key = mouse().keyDots();
    EXPECT_NEAR(key[BL].x, xOf(1000.0), 1e-2f);
    wheel(key[BL], 1.0f);
    EXPECT_NEAR(value(K::fetKeyBlQ), 1.15f, 1e-5f);
    doubleClick(key[LS]);
    EXPECT_EQ(value(K::fetKeyLs), 1.0f);
    EXPECT_TRUE(gestures.balanced());
}

}  // namespace
