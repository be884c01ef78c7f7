#include <gtest/gtest.h>

#include <limits>

#include "Graph.h"
#include "MeterScale.h"
#include "PaintScenes.h"
#include "Palette.h"

// The painted editor read back pixel by pixel, at design size (one pixel a
// design unit) unless a test says otherwise. No frame runs unless a test
// runs one, so curves, analyser and meters hold what the test put there.
namespace {

using paint_test::at;
using paint_test::flat;
using paint_test::PaintTest;
namespace ui = dravo::ui;

class PaintPixels : public PaintTest {
protected:
    void SetUp() override {
        proc->setRootProperty("analyzer", false);
        open();
        editor->setSize(1880, 1044);
    }
};

TEST_F(PaintPixels, TheStaticLayerIsRebuiltOncePerChangeOfWhatItShows) {
    auto p = paint();
    int rebuilds = 0;
    const void* last = nullptr;
    const auto render = [&](float scale = 1.0f) {
        p.snapshot(scale);
        if (p.staticLayer() != last) ++rebuilds;
        last = p.staticLayer();
    };
    render();
    render();
    EXPECT_EQ(rebuilds, 1);
    set("mode", 2.0f);
    render();
    render();
    EXPECT_EQ(rebuilds, 2);
    p.setDots(true);
    render();
    render();
    EXPECT_EQ(rebuilds, 3);
    p.setDbRange(36.0f);
    render();
    render();
    EXPECT_EQ(rebuilds, 4);
    p.setDbRange(36.5f);  // the same whole range
    render();
    EXPECT_EQ(rebuilds, 4);
    editor->setSize(1316, 731);
    render();
    render();
    EXPECT_EQ(rebuilds, 5);
    render(2.0f);  // a display of another pixel density
    render(2.0f);
    EXPECT_EQ(rebuilds, 6);
    // What the graph shows on top is not part of it.
    p.setCurves(flat(6.0f), flat(-6.0f));
    set("bypass", 1.0f);
    render(2.0f);
    EXPECT_EQ(rebuilds, 6);
}

TEST_F(PaintPixels, MeterBarsHoldMarksAndGainReduction) {
    auto p = paint();
    const float level[4] = {-6.0f, -30.0f, -54.0f, -90.0f};
    const float hold[4] = {-0.05f, -12.0f, -54.0f, -90.0f};
    const float gr[2] = {9.0f, 0.02f};
    p.setMeters(level, hold, gr);
    const auto img = p.snapshot();
    const float in0 = ui::kBarX[0] + 8.0f, in1 = ui::kBarX[1] + 8.0f, out0 = ui::kBarX[4] + 8.0f;
    EXPECT_EQ(at(img, in0, 150.0f), ui::kMeterHi);  // above -18 dB: bright
    EXPECT_EQ(at(img, in0, 250.0f), ui::kMeterLo);
    EXPECT_EQ(at(img, in0, 100.0f), ui::kMeterTrack);           // above the -6 dB level
    EXPECT_EQ(at(img, in0, 69.0f), juce::Colour(0xffff5040u));  // a clipping hold
    EXPECT_EQ(at(img, in1, 250.0f), ui::kMeterLo);
    EXPECT_EQ(at(img, in1, 200.0f), ui::kMeterTrack);
    const float holdY = ui::meter::y(-12.0f);
    EXPECT_EQ(at(img, in1, holdY), juce::Colour(0xfffff0c0u));
    // -54 dB and below: no bar, no mark.
    EXPECT_EQ(at(img, out0, 312.0f), ui::kMeterTrack);
    EXPECT_EQ(at(img, out0, 69.0f), ui::kMeterTrack);
    // 9 dB of reduction hangs down to y 252; 0.02 dB draws nothing.
    EXPECT_EQ(at(img, ui::kBarX[2] + 8.0f, 240.0f), ui::kMeterHi);
    EXPECT_EQ(at(img, ui::kBarX[2] + 8.0f, 260.0f), ui::kMeterTrack);
    EXPECT_EQ(at(img, ui::kBarX[3] + 8.0f, 192.0f), ui::kMeterTrack);
}

TEST_F(PaintPixels, OnlyWholeCurvesAreDrawnAndTheyFillTowardsZero) {
    auto p = paint();
    const auto empty = p.snapshot();
    const auto same = [](const juce::Image& a, const juce::Image& b) {
        for (int x = 300; x < 1550; x += 7)
            for (int y = 45; y < 330; y += 5)
                if (a.getPixelAt(x, y) != b.getPixelAt(x, y)) return false;
        return true;
    };
    const std::vector<float> partial(321, 12.0f);
    p.setCurves(partial, partial);
    EXPECT_TRUE(same(p.snapshot(), empty));
    p.setAnalyserOn(true);
    p.setAnalyser(partial);
    EXPECT_TRUE(same(p.snapshot(), empty));
    p.setAnalyser(flat(-12.0f));
    EXPECT_FALSE(same(p.snapshot(), empty));
    p.setAnalyserOn(false);

    p.toggleKeyView(0);
    p.setKeyCurve({});
    const auto keyView = p.snapshot();
    p.setKeyCurve(partial);
    EXPECT_TRUE(same(p.snapshot(), keyView));
    p.setKeyCurve(flat(12.0f));
    EXPECT_FALSE(same(p.snapshot(), keyView));
    p.toggleKeyView(0);

    p.setCurves(flat(12.0f), {});
    const auto whole = p.snapshot();
    const float y = ui::graph::yDb(12.0f, 24.0f);
    EXPECT_EQ(at(whole, 700.0f, y), ui::kAccent);  // the line, 2.4 wide
    // The area between the line and 0 dB is tinted, above the line is not.
    EXPECT_NE(at(whole, 700.0f, 150.0f), at(empty, 700.0f, 150.0f));
    EXPECT_EQ(at(whole, 700.0f, 100.0f), at(empty, 700.0f, 100.0f));
}

TEST_F(PaintPixels, TheAnalyserFillIsOpaqueTintAndKeepsThePlateCornersRound) {
    auto p = paint();
    const auto plain = p.snapshot();
    probe().button("ANALYZER").setToggleState(true, juce::dontSendNotification);
    p.setAnalyser(flat(-48.0f));  // the fill's top at y 188
    const auto img = p.snapshot();
    EXPECT_EQ(at(img, 700.0f, 250.0f).getARGB(), 0xff24363fu);
    EXPECT_EQ(at(img, 700.0f, 120.0f), ui::kPlot);
    // Outside the rounded bottom corners the panel shows as before; the
    // edges the fill reaches blend as the plate's own.
    for (const auto& c : {juce::Point<int>(294, 336), juce::Point<int>(1554, 336), juce::Point<int>(295, 335)})
        EXPECT_EQ(img.getPixelAt(c.x, c.y), plain.getPixelAt(c.x, c.y)) << c.x;
    // Where the fill meets the edges the tint lies over the plate colour.
    for (const auto& c : {juce::Point<int>(294, 250), juce::Point<int>(300, 336), juce::Point<int>(1554, 250)}) {
        const auto edge = img.getPixelAt(c.x, c.y);
        EXPECT_NEAR(edge.getRed(), 0x24, 1) << c.x;
        EXPECT_NEAR(edge.getGreen(), 0x36, 1) << c.x;
        EXPECT_NEAR(edge.getBlue(), 0x3f, 1) << c.x;
    }
}

// Dot fills by the lit rule: bypass, the section switches, a section solo
// and the EQ switches, sampled left of the dot's name.
TEST_F(PaintPixels, DotsAreLitByTheirSectionsAndBypass) {
    auto p = paint();
    p.setDots(true);
    const auto fillOf = [&](int dot) {
        const auto img = p.snapshot();
        const auto c = p.dotPositions()[static_cast<size_t>(dot)];
        return at(img, c.x - 10.0f, c.y);
    };
    constexpr int lc = 0, lf = 2, lp = 5;
    EXPECT_EQ(fillOf(lc), ui::kCutDot);
    EXPECT_EQ(fillOf(lf), ui::kAccent);
    set("solo", 2.0f);  // the shelves alone
    EXPECT_EQ(fillOf(lc), ui::kCol);
    EXPECT_EQ(fillOf(lf), ui::kAccent);
    set("solo", 3.0f);  // a mids solo leaves the switches in charge
    EXPECT_EQ(fillOf(lc), ui::kCutDot);
    set("l_mid_eq", 0.0f);
    EXPECT_EQ(fillOf(lp), ui::kCol);
    set("l_in_filter", 0.0f);
    EXPECT_EQ(fillOf(lc), ui::kCol);
    set("bypass", 1.0f);
    EXPECT_EQ(fillOf(lf), ui::kCol);

    // The right channel in Dual is drawn in its own colour.
    set("bypass", 0.0f);
    set("mode", 1.0f);
    p.setEditChannel(1);
    EXPECT_EQ(fillOf(lf), ui::kSecond);
}

TEST_F(PaintPixels, NonFiniteModeAndSoloPaintAsStereoWithoutSolo) {
    auto p = paint();
    p.setDots(true);
    proc->apvts.getRawParameterValue("mode")->store(std::numeric_limits<float>::quiet_NaN());
    proc->apvts.getRawParameterValue("solo")->store(std::numeric_limits<float>::infinity());
    EXPECT_EQ(p.staticSignature(), 4 + 16 * 24);
    const auto img = p.snapshot();
    const auto lc = p.dotPositions()[0];
    EXPECT_EQ(at(img, lc.x - 10.0f, lc.y), ui::kCutDot);
    proc->apvts.getRawParameterValue("solo")->store(1.9f);  // rounded down: the filters alone
    EXPECT_EQ(at(p.snapshot(), lc.x - 10.0f, lc.y), ui::kCutDot);
    proc->apvts.getRawParameterValue("solo")->store(2.2f);  // the shelves alone
    EXPECT_EQ(at(p.snapshot(), lc.x - 10.0f, lc.y), ui::kCol);
    proc->apvts.getRawParameterValue("solo")->store(-std::numeric_limits<float>::infinity());
    EXPECT_EQ(at(p.snapshot(), lc.x - 10.0f, lc.y), ui::kCutDot);
    proc->apvts.getRawParameterValue("solo")->store(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(at(p.snapshot(), lc.x - 10.0f, lc.y), ui::kCutDot);
}

TEST_F(PaintPixels, RepaintingOnlyTheGraphLeavesTheRestAlone) {
    auto p = paint();
    auto img = p.snapshot();
    const auto before = img.createCopy();
    const float level[4] = {-6.0f, -6.0f, -6.0f, -6.0f};
    const float gr[2] = {6.0f, 6.0f};
    p.setMeters(level, level, gr);
    p.setCurves(flat(12.0f), flat(12.0f));
    p.repaintArea(img, {294, 39, 1261, 298});
    const int bar = static_cast<int>(ui::kBarX[0]) + 8;
    EXPECT_EQ(img.getPixelAt(bar, 150), before.getPixelAt(bar, 150));
    EXPECT_NE(img.getPixelAt(700, 116), before.getPixelAt(700, 116));
}

}  // namespace
