/*
 * Tests computeKeyCurve, which turns a channel's side-chain key settings and a sample rate into a
 * signature of 18 values and a curve of axis::kPoints dB values, returning true only when it has
 * computed anew. Each setting is checked against an impulse rendered through the compressor
 * model's own filters, at 44.1 and 48 kHz, within 0.01 dB per point. Further tests pin the corner
 * limits relative to the rate, the first-order fallback for unusual slopes, and when the curve is
 * recomputed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "FreqAxis.h"
#include "KeyCurve.h"
#include "Spectrum.h"
#include "fet76/Comp.h"

namespace {

using dravo::tc::ChannelSet;
using dravo::ui::computeKeyCurve;
namespace axis = dravo::ui::axis;

// Both vectors start empty, so the call must compute and return true; a false here would mean the
// cache skipped work on a blank signature.
std::vector<float> keyCurve(const ChannelSet& s, double fs, int channel = 0) {
    std::vector<float> sig, curve;
    EXPECT_TRUE(computeKeyCurve(s, fs, channel, sig, curve));
    EXPECT_EQ(sig.size(), 18u);
    return curve;
}

// The reference: the compressor model's own side-chain filters, designed by
// setKey on a model that is not running, fed with a unit impulse in the
// order of its key path, the response summed directly at each frequency.
std::vector<double> renderedDb(const ChannelSet& s, double fs) {
    dravo::fet76::Comp comp;
    comp.prepare(fs);
    dravo::fet76::Comp::KeyParams kp;
    kp.scfHz = s.ext.scfHz;
    kp.key = s.ext.key;
    comp.setKey(kp);
    // Guards that the filters were designed for fs and not for a rate left over from construction.
    EXPECT_EQ(comp.hpFilter.rate, fs);
    const auto& k = s.ext.key;
    const bool bandOn[3] = {k.ls, k.bl, k.hs};
    // 65536 samples, long enough for low corners such as a 5 Hz shelf to settle before the tail is
    // trimmed.
    std::vector<double> h(1 << 16);
    for (size_t n = 0; n < h.size(); ++n) {
        double y = n == 0 ? 1.0 : 0.0;
        // The order matches the key path: high-pass only when scfHz is positive, then the enabled
        // bands on channel 0's state, then the low-pass.
        if (kp.scfHz > 0.0) y = comp.hpFilter.tick(0, y);
        for (int b = 0; b < 3; ++b)
            if (bandOn[b]) y = dravo::fet76::run(comp.band[b], comp.bandState[0][b], y);
        if (k.lp) y = comp.lpFilter.tick(0, y);
        h[n] = y;
    }
    // The tail that has died away adds nothing measurable.
    while (h.size() > 1 && std::abs(h.back()) < 1e-16) h.pop_back();
    std::vector<double> db(axis::kPoints);
    for (int j = 0; j < axis::kPoints; ++j)
        db[j] = 20.0 * std::log10(std::max(spectrum::magnitudeAt(h, axis::hz(j), fs), 1e-9));
    return db;
}

struct Setting {
    std::string name;
    std::function<void(ChannelSet&)> apply;
};

ChannelSet make(const Setting& s) {
    ChannelSet set;
    s.apply(set);
    return set;
}

// Each entry edits a default ChannelSet, so anything not set keeps its default, and AllOff is the
// defaults alone.
const Setting kSettings[] = {
    {"VocalDeEssComp",
     [](ChannelSet& s) {
         s.ext.scfHz = 150.0;
         s.ext.key.bl = true;
         s.ext.key.blHz = 6500.0;
         s.ext.key.blDb = 9.0;
         s.ext.key.blQ = 2.0;
     }},
    {"KickPump",
     [](ChannelSet& s) {
         s.ext.key.lp = true;
         s.ext.key.lpHz = 150.0;
         s.ext.key.lpSlope = 24;
     }},
    {"EveryBand",
     [](ChannelSet& s) {
         s.ext.scfHz = 80.0;
         s.ext.key = {24, true, true, true, true, 200.0, 1000.0, 8000.0, 12000.0, 6.0, -8.0, -4.0, 0.7, 12};
     }},
    {"FirstOrderSlopes",
     [](ChannelSet& s) {
         s.ext.scfHz = 500.0;
         s.ext.key.hpSlope = 6;
         s.ext.key.lp = true;
         s.ext.key.lpHz = 3000.0;
         s.ext.key.lpSlope = 6;
         s.ext.key.ls = true;
         s.ext.key.lsHz = 60.0;
         s.ext.key.lsDb = -12.0;
     }},
    {"CornersAboveTheLimit",
     [](ChannelSet& s) {
         // Corners of 2 kHz to 30 kHz; 25 and 30 kHz lie above half of either tested rate, so the
         // reference and the curve must clamp them the same way.
         s.ext.scfHz = 2000.0;
         s.ext.key.hpSlope = 12;
         s.ext.key.hs = true;
         s.ext.key.hsHz = 25000.0;
         s.ext.key.hsDb = 6.0;
         s.ext.key.lp = true;
         s.ext.key.lpHz = 30000.0;
     }},
    {"AllOff", [](ChannelSet&) {}},
};

class KeyCurveReference : public ::testing::TestWithParam<std::tuple<Setting, double>> {};

TEST_P(KeyCurveReference, MatchesTheSideChainFiltersRenderedWithAnImpulse) {
    const auto& [setting, fs] = GetParam();
    const ChannelSet set = make(setting);
    const std::vector<float> curve = keyCurve(set, fs);
    const std::vector<double> ref = renderedDb(set, fs);
    ASSERT_EQ(curve.size(), static_cast<size_t>(axis::kPoints));
    for (int j = 0; j < axis::kPoints; ++j) EXPECT_NEAR(curve[j], ref[j], 0.01) << "point " << j;
}

// Names tests by setting and integer rate, e.g. KickPump_44100.
INSTANTIATE_TEST_SUITE_P(Settings, KeyCurveReference,
                         ::testing::Combine(::testing::ValuesIn(kSettings), ::testing::Values(44100.0, 48000.0)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" +
                                    std::to_string(static_cast<int>(std::get<1>(info.param)));
                         });

TEST(KeyCurve, AllOffIsZeroDb) {
    // With every filter off the curve must be exactly 0 dB, not merely near it.
    for (float v : keyCurve(ChannelSet(), 48000.0)) EXPECT_EQ(v, 0.0f);
}

ChannelSet lowPassAt(double hz, int slope = 12) {
    ChannelSet s;
    s.ext.key.lp = true;
    s.ext.key.lpHz = hz;
    s.ext.key.lpSlope = slope;
    return s;
}

TEST(KeyCurve, CornersAreLimitedToTheRate) {
    // Below 8 kHz the curve is computed as at 8 kHz, corners limited to 3920 Hz.
    EXPECT_EQ(keyCurve(lowPassAt(6000.0), 4000.0), keyCurve(lowPassAt(3920.0), 8000.0));
    // A nearby corner must still give a different curve, so the equality above comes from clamping
    // and not from insensitivity.
    EXPECT_NE(keyCurve(lowPassAt(3900.0), 8000.0), keyCurve(lowPassAt(3920.0), 8000.0));
    // At 44.1 kHz 20 kHz stands (the limit is 21609 Hz); at 32 kHz it becomes 15680 Hz.
    EXPECT_NE(keyCurve(lowPassAt(20000.0), 44100.0), keyCurve(lowPassAt(21609.0), 44100.0));
    // The limits quoted are 0.49 of the rate: 0.49 × 44100 = 21609 and 0.49 × 32000 = 15680.
    EXPECT_EQ(keyCurve(lowPassAt(20000.0), 32000.0), keyCurve(lowPassAt(15680.0), 32000.0));
    // And at the bottom, 5 Hz.
    ChannelSet shelf;
    shelf.ext.key.ls = true;
    shelf.ext.key.lsDb = 6.0;
    shelf.ext.key.lsHz = 1.0;
    ChannelSet five = shelf;
    five.ext.key.lsHz = 5.0;
    // A 1 Hz shelf is raised to the 5 Hz floor, so both settings give identical curves.
    EXPECT_EQ(keyCurve(shelf, 48000.0), keyCurve(five, 48000.0));
}

TEST(KeyCurve, SlopesOtherThanTwelveAndTwentyFourAreFirstOrder) {
    ChannelSet hp18, hp6;
    hp18.ext.scfHz = hp6.ext.scfHz = 300.0;
    hp18.ext.key.hpSlope = 18;
    hp6.ext.key.hpSlope = 6;
    // 18 dB/oct is not 12 or 24, so it is drawn as 6 dB/oct; the low-pass check below does the
    // same with 9.
    EXPECT_EQ(keyCurve(hp18, 48000.0), keyCurve(hp6, 48000.0));
    EXPECT_EQ(keyCurve(lowPassAt(1000.0, 9), 48000.0), keyCurve(lowPassAt(1000.0, 6), 48000.0));
    EXPECT_NE(keyCurve(lowPassAt(1000.0, 6), 48000.0), keyCurve(lowPassAt(1000.0, 12), 48000.0));
}

TEST(KeyCurve, RecomputesOnlyWhenTheSettingsChange) {
    ChannelSet s = make(kSettings[0]);
    std::vector<float> sig, curve;
    ASSERT_TRUE(computeKeyCurve(s, 48000.0, 0, sig, curve));
    const std::vector<float> first = curve;
    // Unchanged inputs give false and leave the curve as it was.
    EXPECT_FALSE(computeKeyCurve(s, 48000.0, 0, sig, curve));
    EXPECT_EQ(curve, first);
    // Anything in the signature triggers a new curve: channel, rate, a band's frequency.
    EXPECT_TRUE(computeKeyCurve(s, 48000.0, 1, sig, curve));
    EXPECT_TRUE(computeKeyCurve(s, 44100.0, 1, sig, curve));
    s.ext.key.lpHz = 5000.0;
    EXPECT_TRUE(computeKeyCurve(s, 44100.0, 1, sig, curve));
    // An emptied signature forces a recomputation, as does an incomplete curve.
    sig.clear();
    EXPECT_TRUE(computeKeyCurve(s, 44100.0, 1, sig, curve));
    curve.pop_back();
    // A curve shorter than kPoints forces a fresh computation that refills it to full length.
    EXPECT_TRUE(computeKeyCurve(s, 44100.0, 1, sig, curve));
    EXPECT_EQ(curve.size(), static_cast<size_t>(axis::kPoints));
}

}  // namespace
