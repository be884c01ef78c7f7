#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <limits>
#include <new>
#include <numbers>
#include <string>
#include <vector>

#include "tl/ListenBand.h"

#include "support/AllocationCounter.h"

using namespace dravo;

using dravo::test::allocations;

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kCornerDb = -6.0206;  // two Butterworth sections, -3.01 dB each

// Deterministic white noise in -0.5..0.5.
std::vector<float> noise(int n, unsigned seed = 1) {
    std::vector<float> v(n);
    for (float& s : v) {
        seed = seed * 1664525u + 1013904223u;
        s = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    return v;
}

void run(tl::ListenBand& band, std::vector<float>& x, bool on, int from = 0, int count = -1) {
    float* p[1] = {x.data() + from};
    band.process(p, 1, count < 0 ? static_cast<int>(x.size()) - from : count, on);
}

// A band at full level with the given limits, filters at rest.
tl::ListenBand heard(double sampleRate, double lo, double hi) {
    tl::ListenBand band;
    band.prepare(sampleRate);
    band.setRange(0, lo, hi);
    band.setRange(1, lo, hi);
    band.level = 1.0;
    return band;
}

// Magnitude in dB of an impulse response at f, by a direct DFT.
double dftDb(const std::vector<float>& h, double f, double sampleRate) {
    std::complex<double> sum = 0.0;
    const double w = 2.0 * kPi * f / sampleRate;
    for (size_t n = 0; n < h.size(); ++n)
        sum += static_cast<double>(h[n]) * std::polar(1.0, -w * static_cast<double>(n));
    return 20.0 * std::log10(std::abs(sum));
}

// The analogue prototype: two cascaded second-order Butterworth high-passes
// at lo and low-passes at hi, seen through the bilinear frequency mapping.
double prototypeDb(double f, double lo, double hi, double sampleRate) {
    const auto warp = [&](double v) { return std::tan(kPi * v / sampleRate); };
    double db = 0.0;
    if (lo > 0.0) db -= 20.0 * std::log10(1.0 + std::pow(warp(lo) / warp(f), 4.0));
    if (hi > 0.0) db -= 20.0 * std::log10(1.0 + std::pow(warp(f) / warp(hi), 4.0));
    return db;
}

std::vector<float> impulse(int n) {
    std::vector<float> v(n, 0.0f);
    v[0] = 1.0f;
    return v;
}

struct BandCase {
    double sampleRate, lo, hi;  // requested limits
    double cornerLo, cornerHi;  // limits after clamping
};

class ListenBandResponse : public ::testing::TestWithParam<BandCase> {};

TEST_P(ListenBandResponse, CornersAtMinus6dBWith24dBPerOctave) {
    const BandCase c = GetParam();
    tl::ListenBand band = heard(c.sampleRate, c.lo, c.hi);
    std::vector<float> h = impulse(1 << 17);
    run(band, h, true);

    for (double corner : {c.cornerLo, c.cornerHi})
        if (corner > 0.0) {
            EXPECT_NEAR(dftDb(h, corner, c.sampleRate), kCornerDb, 0.01) << corner;
        }

    // The whole shape follows the prototype two octaves either side.
    for (double corner : {c.cornerLo, c.cornerHi})
        for (double ratio : {0.25, 0.5, 2.0, 4.0}) {
            const double f = corner * ratio;
            if (corner <= 0.0 || f > 0.45 * c.sampleRate) continue;
            EXPECT_NEAR(dftDb(h, f, c.sampleRate), prototypeDb(f, c.cornerLo, c.cornerHi, c.sampleRate), 0.05) << f;
        }

    // Far in the stopband the skirt falls 24 dB per octave.
    if (c.cornerLo >= 100.0) {
        EXPECT_NEAR(dftDb(h, c.cornerLo / 4, c.sampleRate) - dftDb(h, c.cornerLo / 8, c.sampleRate), 24.0, 0.2);
    }
    if (c.cornerHi > 0.0 && c.cornerHi * 8 < 0.1 * c.sampleRate) {
        EXPECT_NEAR(dftDb(h, c.cornerHi * 4, c.sampleRate) - dftDb(h, c.cornerHi * 8, c.sampleRate), 24.0, 0.2);
    }
}

INSTANTIATE_TEST_SUITE_P(Limits, ListenBandResponse,
                         ::testing::Values(BandCase{48000, 0, 120, 0, 120},        // solo Low at 60 Hz
                                           BandCase{48000, 2500, 0, 2500, 0},      // solo High, 5 kHz atten
                                           BandCase{96000, 300, 6000, 300, 6000},  // solo Mids
                                           BandCase{44100, 0, 25000, 0, 19845},    // clamped to 0.45 x rate
                                           BandCase{48000, 5, 0, 10, 0}),          // clamped up to 10 Hz
                         [](const auto& info) {
                             const BandCase& c = info.param;
                             auto hz = [](double f) { return std::to_string(static_cast<int>(f)); };
                             return "Rate" + hz(c.sampleRate) + "Lo" + hz(c.lo) + "Hi" + hz(c.hi);
                         });

TEST(ListenBand, ChannelsKeepTheirOwnLimits) {
    tl::ListenBand band;
    band.prepare(48000);
    band.setRange(0, 2500, 0);
    band.setRange(7, 0, 120);  // any channel above 0 is channel 1
    band.level = 1.0;
    std::vector<float> left = impulse(1 << 16), right = impulse(1 << 16);
    float* p[2] = {left.data(), right.data()};
    band.process(p, 2, 1 << 16, true);
    EXPECT_NEAR(dftDb(left, 2500, 48000), kCornerDb, 0.01);
    EXPECT_NEAR(dftDb(left, 20000, 48000), 0.0, 0.01);
    EXPECT_NEAR(dftDb(right, 120, 48000), kCornerDb, 0.01);
    EXPECT_NEAR(dftDb(right, 20, 48000), 0.0, 0.01);
}

TEST(ListenBand, UnusableLimitsLeaveTheBandOpen) {
    tl::ListenBand band = heard(48000, std::numeric_limits<double>::quiet_NaN(), -5.0);
    EXPECT_EQ(band.ch[0].sets[band.ch[0].active].lo, 0.0);
    EXPECT_EQ(band.ch[0].sets[band.ch[0].active].hi, 0.0);
    const std::vector<float> x = noise(512);
    std::vector<float> y = x;
    run(band, y, true);
    for (size_t i = 0; i < x.size(); ++i) EXPECT_NEAR(y[i], x[i], 1e-7f);

    band.setRange(0, 200, std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(band.ch[0].sets[band.ch[0].active].hi, 0.45 * 48000);
}

// How far out has moved from a towards b, where they differ clearly.
std::vector<double> weights(const std::vector<float>& a, const std::vector<float>& b, const std::vector<float>& out) {
    std::vector<double> w;
    for (size_t i = 0; i < out.size(); ++i)
        w.push_back(std::fabs(b[i] - a[i]) > 0.05 ? (out[i] - a[i]) / (b[i] - a[i]) : std::nan(""));
    return w;
}

// The transition from a to b is a smoothstep over about 20 ms (960 samples
// at 48 kHz) and out equals b exactly afterwards.
void expectSmoothTransition(const std::vector<float>& a, const std::vector<float>& b, const std::vector<float>& out) {
    const std::vector<double> w = weights(a, b, out);
    double last = 0.0;
    for (size_t i = 0; i < w.size(); ++i) {
        if (std::isnan(w[i])) continue;
        EXPECT_GE(w[i], last - 1e-4) << i;
        EXPECT_LE(w[i], 1.0 + 1e-4) << i;
        if (i < 48) {
            EXPECT_LT(w[i], 0.01) << i;  // a linear fade would be at 0.05 here
        }
        if (i >= 912 && i < 960) {
            EXPECT_GT(w[i], 0.99) << i;
        }
        last = w[i];
    }
    size_t lastDiff = 0;
    for (size_t i = 0; i < out.size(); ++i)
        if (out[i] != b[i]) lastDiff = i;
    EXPECT_GE(lastDiff, 900u);
    EXPECT_LE(lastDiff, 961u);
}

TEST(ListenBand, FadesInAndOutSmoothlyOver20ms) {
    const std::vector<float> x = noise(4000);
    tl::ListenBand band;
    band.prepare(48000);
    band.setRange(0, 1000, 0);
    tl::ListenBand full = band;
    full.level = 1.0;

    std::vector<float> filtered = x, out = x;
    run(full, filtered, true);
    run(band, out, true);
    expectSmoothTransition(x, filtered, out);
    EXPECT_EQ(band.level, 1.0);

    // Switching off: back to the unfiltered input, then left untouched.
    std::vector<float> on = x, off = x;
    run(full, on, true);
    run(band, off, false);
    expectSmoothTransition(on, x, off);
    EXPECT_EQ(band.level, 0.0);
    std::vector<float> later = x;
    later[10] = std::numeric_limits<float>::quiet_NaN();
    run(band, later, false);
    for (size_t i = 0; i < x.size(); ++i)
        if (i != 10) {
            EXPECT_EQ(later[i], x[i]);
        }

    // On again: the band starts from rest, as a new one would.
    tl::ListenBand again;
    again.prepare(48000);
    again.setRange(0, 1000, 0);
    std::vector<float> resumed = x, fresh = x;
    run(band, resumed, true);
    run(again, fresh, true);
    EXPECT_EQ(resumed, fresh);
}

// A settled band at 200 Hz high-pass with 2000 samples of noise behind it.
class Moving : public ::testing::Test {
protected:
    void SetUp() override {
        band.prepare(48000);
        band.setRange(0, 200, 0);
        std::vector<float> warm = x;
        run(band, warm, true, 0, 2000);
        before = band;
    }

    // A band started from rest at lo, fed x from sample `from` on.
    std::vector<float> fresh(double lo, int from) const {
        tl::ListenBand ref = heard(48000, lo, 0);
        std::vector<float> y(x.begin() + from, x.end());
        run(ref, y, true);
        return y;
    }

    std::vector<float> x = noise(6000, 7);
    tl::ListenBand band, before;
};

TEST_F(Moving, CrossfadesToTheNewLimits) {
    band.setRange(0, 2000, 0);
    std::vector<float> out = x;
    run(band, out, true, 2000);
    out.erase(out.begin(), out.begin() + 2000);

    std::vector<float> old = x;
    run(before, old, true, 2000);
    old.erase(old.begin(), old.begin() + 2000);
    expectSmoothTransition(old, fresh(2000, 2000), out);
}

TEST_F(Moving, ASecondMoveWaitsForTheRunningCrossfade) {
    std::vector<float> out = x;
    band.setRange(0, 400, 0);
    run(band, out, true, 2000, 300);
    band.setRange(0, 400, 0);  // back to the active limits: nothing waits
    EXPECT_FALSE(band.ch[0].pending);
    band.setRange(0, 20, 0);
    EXPECT_TRUE(band.ch[0].pending);
    run(band, out, true, 2300, 300);
    band.setRange(0, 20, 0);  // repeated every block while it waits
    tl::ListenBand::Channel& c = band.ch[0];
    int started = -1;
    for (int i = 2600; i < 6000 && started < 0; ++i) {
        EXPECT_EQ(c.sets[c.active].lo, 400.0);
        run(band, out, true, i, 1);
        if (c.sets[c.active].lo == 20.0) started = i;
    }
    EXPECT_NEAR(started, 2000 + 960, 1);  // when the first crossfade ends
    EXPECT_FALSE(c.pending);
    run(band, out, true, started + 1);

    // After the second crossfade the output is a 20 Hz band started from rest.
    const std::vector<float> ref = fresh(20, started + 1);
    for (size_t i = 1000; i < ref.size(); ++i) ASSERT_EQ(out[started + 1 + i], ref[i]) << i;
}

TEST_F(Moving, NonFiniteSamplesCountAsSilence) {
    std::vector<float> y = x, zeroed = x;
    for (int i : {2100, 2500}) zeroed[i] = 0.0f;
    y[2100] = std::numeric_limits<float>::quiet_NaN();
    y[2500] = -std::numeric_limits<float>::infinity();
    run(band, y, true, 2000);
    run(before, zeroed, true, 2000);
    for (size_t i = 2000; i < x.size(); ++i) ASSERT_EQ(y[i], zeroed[i]) << i;
}

TEST_F(Moving, ACorruptedSectionRecoversByItself) {
    tl::ListenBand::Set& s = band.ch[0].sets[band.ch[0].active];
    s.hp2.state.s1 = std::numeric_limits<double>::infinity();
    std::vector<float> y = x, ref = x;
    run(band, y, true, 2000);
    run(before, ref, true, 2000);
    EXPECT_EQ(y[2000], 0.0f);
    for (size_t i = 2000; i < x.size(); ++i) ASSERT_TRUE(std::isfinite(y[i])) << i;
    for (size_t i = 4000; i < x.size(); ++i) EXPECT_NEAR(y[i], ref[i], 1e-4) << i;
}

TEST_F(Moving, ResetStartsTheBandFromSilenceAndRest) {
    band.reset();
    EXPECT_EQ(band.level, 0.0);
    std::vector<float> y = x;
    run(band, y, true, 2000);
    tl::ListenBand ref;
    ref.prepare(48000);
    ref.setRange(0, 200, 0);
    std::vector<float> r(x.begin() + 2000, x.end());
    run(ref, r, true);
    for (size_t i = 0; i < r.size(); ++i) ASSERT_EQ(y[2000 + i], r[i]) << i;
}

TEST_F(Moving, TheAudioPathDoesNotAllocate) {
    std::vector<float> left = x, right = x;
    float* p[2] = {left.data(), right.data()};
    const long start = allocations.load();
    for (int block = 0; block < 10; ++block) {
        band.setRange(0, 200 + 50 * block, 8000);
        band.setRange(1, 300, 0);
        band.process(p, 2, 512, true);
    }
    band.process(p, 2, 512, false);
    band.reset();
    EXPECT_EQ(allocations.load(), start);
}

}  // namespace
