/*
 * Checks the editor's layout and text helpers directly, with no window or processor: dot bubble
 * texts, overlay and listen texts, over-range markers, scale labels, the meter mapping, bubble
 * placement, the inside tint and grid line positions. Each test calls a helper with fixed inputs
 * and compares the result with literal strings, colours or coordinates, so any change to a format
 * or layout constant fails here. Only the grid test draws; it paints into an off-screen image and
 * needs the GUI initialiser for that.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "Dots.h"
#include "Graph.h"
#include "GraphDraw.h"
#include "MeterScale.h"
#include "Palette.h"
#include "Parameters.h"

// The graph's and the panel's geometry and texts, without a display.
namespace {

namespace ui = dravo::ui;
using dravo::tp::Key::fetKeyBlQ;

// These pick dots by their index in kDots and kKeyDots; the expected titles below ("LOW", "HIGH
// BOOST", "LOW CUT", "DIP", "BELL", "SC FILTER", "LOW-PASS") fail if those tables are reordered.
const auto& kLow = ui::kDots[2];
const auto& kHighBoost = ui::kDots[3];
const auto& kLowCut = ui::kDots[0];
const auto& kDip = ui::kDots[6];
const auto& kBell = ui::kKeyDots[2];
const auto& kKeyHighPass = ui::kKeyDots[0];
const auto& kKeyLowPass = ui::kKeyDots[4];

TEST(PaintTexts, BubblesOfTheEqualiserAndKeyDots) {
    // The arguments run: frequency switch position, boost, attenuation, bandwidth. Each dot prints
    // only the values it owns, so the dip shows only its attenuation (2.5) and the low cut only
    // its switch.
    EXPECT_EQ(ui::eqBubbleText(kLow, 2.0f, 6.0f, 4.0f, 0.0f), "LOW   60 Hz   BOOST 6.0   ATTEN 4.0");
    EXPECT_EQ(ui::eqBubbleText(kHighBoost, 3.0f, 3.0f, 0.0f, 6.0f), "HIGH BOOST   8 kHz   3.0   BW 6.0");
    EXPECT_EQ(ui::eqBubbleText(kLowCut, 0.0f, 0.0f, 0.0f, 5.0f), "LOW CUT   Off");
    EXPECT_EQ(ui::eqBubbleText(kDip, 1.0f, 0.0f, 2.5f, 5.0f), "DIP   300 Hz   2.5");
    // A switch value outside its choices (or not a number) names no frequency.
    EXPECT_EQ(ui::eqBubbleText(kLowCut, 11.0f, 0.0f, 0.0f, 0.0f), "LOW CUT   ");
    EXPECT_EQ(ui::eqBubbleText(kLowCut, std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f, 0.0f), "LOW CUT   ");

    // Frequencies below 1 kHz print whole (250.4 gives 250), up to 10 kHz in kHz with two decimals
    // (6.50), and above that with one (12.0). Gain is signed with one decimal and Q has two. A
    // false last argument appends "(off)".
    EXPECT_EQ(ui::keyBubbleText(kBell, 6500.0f, 9.0f, 2.0f, true), "BELL   6.50 kHz   +9.0 dB   Q 2.00");
    EXPECT_EQ(ui::keyBubbleText(kBell, 250.4f, -3.0f, 0.3f, false), "BELL   250 Hz   -3.0 dB   Q 0.30   (off)");
    EXPECT_EQ(ui::keyBubbleText(ui::kKeyDots[3], 12000.0f, 0.0f, 0.0f, true), "HIGH SHELF   12.0 kHz   0.0 dB");
    EXPECT_EQ(ui::keyBubbleText(kKeyHighPass, 150.0f, 0.0f, 2.0f, true), "SC FILTER   150 Hz   24 dB/oct");
    // Slopes as floating point first: beyond the choices, or not a number.
    EXPECT_EQ(ui::keyBubbleText(kKeyLowPass, 9000.0f, 0.0f, 7.0f, true), "LOW-PASS   9.00 kHz   24 dB/oct");
    EXPECT_EQ(ui::keyBubbleText(kKeyLowPass, 9000.0f, 0.0f, -std::numeric_limits<float>::infinity(), true),
              "LOW-PASS   9.00 kHz   6 dB/oct");
    EXPECT_EQ(ui::keyBubbleText(kKeyLowPass, 9000.0f, 0.0f, std::numeric_limits<float>::quiet_NaN(), true),
              "LOW-PASS   9.00 kHz   6 dB/oct");
    EXPECT_EQ(kBell.extra, fetKeyBlQ);
}

TEST(PaintTexts, OverlaysBypassFirstThenListenThenTheCutsSolo) {
    // Bypass wins over listening, and listening wins over the solo text. Solo 1 names the cuts and
    // solo 2 gives no overlay text at all.
    const auto listen = ui::overlayFor(false, true, 1500.0, 6000.0, 0);
    EXPECT_EQ(listen.text, "S: LISTENING 1.5 kHz - 6.0 kHz");
    EXPECT_EQ(listen.colour, ui::kSecond);
    EXPECT_EQ(ui::overlayFor(true, true, 1500.0, 6000.0, 1).text, "BYPASS");
    EXPECT_EQ(ui::overlayFor(true, false, 0.0, 0.0, 0).colour, ui::kText);
    EXPECT_EQ(ui::overlayFor(false, false, 0.0, 0.0, 1).text, "S: WHAT THE CUTS TAKE AWAY");
    EXPECT_EQ(ui::overlayFor(false, false, 0.0, 0.0, 2).text, "");
    // A zero edge means that side is open. 12345 Hz prints as whole kHz ("12 kHz"). 999.6 rounds
    // to "1000 Hz" and does not switch to kHz.
    EXPECT_EQ(ui::listenText(250.0, 0.0), "above 250 Hz");
    EXPECT_EQ(ui::listenText(0.0, 12345.0), "below 12 kHz");
    EXPECT_EQ(ui::listenText(999.6, 10000.0), "1000 Hz - 10 kHz");
}

TEST(PaintTexts, OverRangeMarkersOnlyBeyondTheRange) {
    // A curve has exactly 322 values. Only peaks beyond plus or minus the range get a mark, and a
    // run of equal peaks is marked once, at its first index.
    std::vector<float> curve(322, 0.0f);
    curve[100] = 30.0f;
    curve[200] = 30.0f;  // equal peaks: the first one is marked
    curve[250] = -40.0f;
    const auto marks = ui::overMarks(curve, 24.0f);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].k, 100);
    EXPECT_EQ(ui::overText(marks[0].db), "+30.0 dB");
    EXPECT_EQ(marks[1].k, 250);
    EXPECT_EQ(ui::overText(marks[1].db), "-40.0 dB");

    std::vector<float> edge(322, 0.0f);
    // 24.05 dB still counts as inside a 24 dB range; 24.06 does not.
    edge[10] = 24.05f;
    edge[20] = -24.05f;
    EXPECT_TRUE(ui::overMarks(edge, 24.0f).empty());
    edge[10] = 24.06f;
    EXPECT_EQ(ui::overMarks(edge, 24.0f).size(), 1u);
    curve.pop_back();  // 321 values: not a curve yet
    EXPECT_TRUE(ui::overMarks(curve, 24.0f).empty());
}

TEST(PaintTexts, ScaleLabelsOfTheGraphAndTheKnobs) {
    const char* hz[9] = {"30", "50", "100", "200", "500", "1k", "2k", "5k", "10k"};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ui::hzLabel(ui::kGridHz[i]), hz[i]);

    struct Range {
        float range;
        std::vector<const char*> labels;
    };
    // The grid step is 6 dB for ranges 12 and 24, and 12 dB for range 36.
    const Range ranges[] = {{12.0f, {"-12", "-6", "0", "+6", "+12"}},
                            {24.0f, {"-24", "-18", "-12", "-6", "0", "+6", "+12", "+18", "+24"}},
                            {36.0f, {"-36", "-24", "-12", "0", "+12", "+24", "+36"}}};
    for (const auto& r : ranges) {
        const auto values = ui::gridValues(r.range);
        ASSERT_EQ(values.size(), r.labels.size()) << r.range;
        for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(ui::dbLabel(values[i]), r.labels[i]) << r.range;
    }

    juce::StringArray lowCut;
    // Knob labels are upper case and write thousands as "k".
    for (const auto& t : dravo::tp::choices(dravo::tp::Key::lowCut)) lowCut.add(ui::knobLabel(t));
    EXPECT_EQ(lowCut.joinIntoString(" "), "OFF 50 80 100 150 250 500 750 1k 1.5k 2k");
    juce::StringArray ratio;
    for (const auto& t : dravo::tp::choices(dravo::tp::Key::fetRatio)) ratio.add(ui::knobLabel(t));
    EXPECT_EQ(ratio.joinIntoString(" "), "4 8 12 20 ALL");
}

TEST(PaintTexts, MeterScales) {
    namespace meter = ui::meter;
    // The meter scale has two slopes: 6.71 units per dB from 0 to -24 dB (-18 gives 69 + 18 × 6.71
    // = 189.78), then the remaining 82.96 units for -24 to -54. Values beyond either end clamp.
    EXPECT_FLOAT_EQ(meter::y(0.0f), 69.0f);
    EXPECT_FLOAT_EQ(meter::y(-18.0f), 189.78f);
    EXPECT_FLOAT_EQ(meter::y(-24.0f), 230.04f);
    EXPECT_FLOAT_EQ(meter::y(-54.0f), 313.0f);
    EXPECT_FLOAT_EQ(meter::y(6.0f), 69.0f);
    EXPECT_FLOAT_EQ(meter::y(-90.0f), 313.0f);
    // Gain reduction hangs down from 191 at 122/18 units per dB and stops at 18 dB.
    EXPECT_FLOAT_EQ(meter::grY(0.0f), 191.0f);
    EXPECT_FLOAT_EQ(meter::grY(18.0f), 313.0f);
    EXPECT_FLOAT_EQ(meter::grY(40.0f), 313.0f);
    // The clip threshold lies between -0.1 and -0.05 dB.
    EXPECT_TRUE(meter::clipped(-0.05f));
    EXPECT_FALSE(meter::clipped(-0.1f));
}

TEST(PaintTexts, BubblesStayInsideTheGraphAndClearOfTheTopControls) {
    const juce::String text = "HIGH BOOST   8 kHz   3.0   BW 6.0";
    // The box is shifted to stay inside the graph: at x 300 its left edge is 298, and at x 1541
    // its right edge is 1551. An empty text still gets a width of 16.
    const auto left = ui::bubbleBox(text, 300.0f, 100.0f);
    EXPECT_FLOAT_EQ(left.getX(), 298.0f);
    const auto right = ui::bubbleBox(text, 1541.0f, 100.0f);
    EXPECT_FLOAT_EQ(right.getRight(), 1551.0f);
    EXPECT_FLOAT_EQ(right.getHeight(), 20.0f);
    EXPECT_FLOAT_EQ(ui::bubbleBox("", 900.0f, 100.0f).getWidth(), 16.0f);

    // The last argument is whether the legend shows. Above the point the bubble's top is y - 42
    // (150 gives 108); below it is y + 22 (85 gives 107). 86 is the first y where above fits.
    EXPECT_FLOAT_EQ(ui::infoBubbleY(text, {900.0f, 150.0f}, true), 108.0f);
    EXPECT_FLOAT_EQ(ui::infoBubbleY(text, {900.0f, 85.0f}, false), 107.0f);  // near the top: below
    EXPECT_FLOAT_EQ(ui::infoBubbleY(text, {900.0f, 86.0f}, false), 44.0f);
    // Under the range button, or behind the legend when it shows: below.
    EXPECT_FLOAT_EQ(ui::infoBubbleY(text, {1500.0f, 90.0f}, false), 112.0f);
    EXPECT_FLOAT_EQ(ui::infoBubbleY(text, {400.0f, 90.0f}, true), 112.0f);
    EXPECT_FLOAT_EQ(ui::infoBubbleY(text, {400.0f, 90.0f}, false), 48.0f);
}

TEST(PaintTexts, TheInsideColourIsTheAnalyserTintOverTheColour) {
    // The analyser tint over the plot colour gives the fill colour the pixel test expects. The
    // text colour passes through unchanged, and the alpha is kept.
    EXPECT_EQ(ui::inside(ui::kPlot).getARGB(), 0xff24363fu);
    EXPECT_EQ(ui::inside(ui::kText).getARGB(), ui::kText.getARGB());
    EXPECT_EQ(ui::inside(ui::kDim.withAlpha(static_cast<juce::uint8>(0x99))).getAlpha(), 0x99);
}

// Grid lines drawn at design size into a black image: the columns and rows
// that hold a line.
TEST(PaintTexts, GridLinesAtTheGridFrequenciesAndDecibels) {
    juce::ScopedJuceInitialiser_GUI gui;
    // These are the nine grid frequencies' columns. Rows run from 45 at the top of the range to
    // 331 at the bottom, with 0 dB at 188.
    const int columns[9] = {368, 461, 588, 714, 882, 1008, 1135, 1302, 1428};
    struct Rows {
        float range;
        std::vector<int> y;
    };
    // Halves round away from zero: +6 dB of 12 and +12 dB of 24 lie at 116.5.
    const Rows rows[] = {{12.0f, {45, 117, 188, 260, 331}},
                         {24.0f, {45, 81, 117, 152, 188, 224, 260, 295, 331}},
                         {36.0f, {45, 93, 140, 188, 236, 283, 331}}};
    for (const auto& r : rows) {
        // The true argument clears the image, so any non-black pixel is a drawn line.
        juce::Image img(juce::Image::RGB, 1600, 340, true, juce::SoftwareImageType());
        {
            juce::Graphics g(img);
            ui::gridLines(g, dravo::ui::graph::kArea, false, r.range);
        }
        std::vector<int> found;
        for (int x = 0; x < img.getWidth(); ++x)
            if (img.getPixelAt(x, 100) != juce::Colours::black && img.getPixelAt(x, 60) != juce::Colours::black)
                found.push_back(x);
        EXPECT_EQ(found, std::vector<int>(std::begin(columns), std::end(columns))) << r.range;
        found.clear();
        for (int y = 0; y < img.getHeight(); ++y)
            if (img.getPixelAt(300, y) != juce::Colours::black) found.push_back(y);
        EXPECT_EQ(found, r.y) << r.range;
        // The 0 dB line is the brighter one.
        const auto zero = juce::Colours::black.overlaidWith(ui::kDim.withAlpha(static_cast<juce::uint8>(0x99)));
        // The 0 dB line is kDim at alpha 0x99 blended over black, allowed to differ by 1 for
        // rounding. The other lines are plain kGrid.
        EXPECT_NEAR(img.getPixelAt(300, 188).getRed(), zero.getRed(), 1) << r.range;
        EXPECT_NEAR(img.getPixelAt(300, 188).getBlue(), zero.getBlue(), 1) << r.range;
        EXPECT_EQ(img.getPixelAt(300, 45), ui::kGrid) << r.range;
        EXPECT_EQ(img.getPixelAt(368, 100), ui::kGrid) << r.range;
    }
}

}  // namespace
