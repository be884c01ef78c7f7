#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "filter_oracle.h"
#include "support/FilterProbe.h"
#include "tf/NetDesign.h"
#include "tf/PassiveFilter.h"
#include "tf/Tables.h"

using namespace dravo::tf;
using namespace filter_oracle;

namespace {

// Frequencies from 10 Hz to top, logarithmically spaced.
std::vector<double> logGrid(double top, int count = 160) {
    std::vector<double> f(count);
    for (int k = 0; k < count; ++k) f[k] = 10.0 * std::pow(top / 10.0, k / (count - 1.0));
    return f;
}

double discreteDb(const NetCoef& c, double f, double fs) { return db(std::abs(discrete(c, f, fs))); }

bool sameCoef(const NetCoef& a, const NetCoef& b) { return std::memcmp(&a, &b, sizeof(NetCoef)) == 0; }

}  // namespace

// The designed continuous model is the circuit: it agrees with a nodal
// analysis of the network at every switch pair.
TEST(FilterDesign, ContinuousModelIsTheCircuit) {
    const std::vector<double> freqs = logGrid(40000.0, 60);
    for (int lc = 0; lc <= 10; ++lc)
        for (int hc = 0; hc <= 10; ++hc) {
            NetDesign::Model m;
            ASSERT_TRUE(NetDesign::model({double(lc), double(hc)}, m));
            const Elements e = tableElements(lc, hc);
            for (double f : freqs) {
                const cx ref = nodal(e, f);
                // The off row's huge elements stand for shorts and an open
                // circuit, which the model makes exact.
                const double tol = lc == 0 ? 1e-3 : 1e-9;
                ASSERT_LT(std::abs(analog(m, f) - ref), tol * std::max(std::abs(ref), 1e-3))
                    << lc << " " << hc << " " << f;
            }
        }
}

// Element values at fractional positions interpolate geometrically
// between table rows; positions outside 0..10 act as the ends.
TEST(FilterDesign, FractionalAndOutOfRangePositions) {
    const auto interpolated = [](const double(*T)[5], double p, double* out) {
        const int i = std::min(static_cast<int>(p), 9);
        for (int j = 0; j < 5; ++j) out[j] = T[i][j] * std::pow(T[i + 1][j] / T[i][j], p - i);
    };
    const double cases[][2] = {{2.25, 6.5}, {0.5, 9.5}, {9.75, 0.1}};
    for (const auto& c : cases) {
        NetDesign::Model m;
        ASSERT_TRUE(NetDesign::model({c[0], c[1]}, m));
        Elements e;
        interpolated(dravo::tf_tables::LC, c[0], e.lc);
        interpolated(dravo::tf_tables::HC, c[1], e.hc);
        for (double f : logGrid(20000.0, 40)) {
            const cx ref = nodal(e, f);
            EXPECT_LT(std::abs(analog(m, f) - ref), 1e-8 * std::max(std::abs(ref), 1e-3)) << c[0] << " " << f;
        }
    }
    NetDesign d;
    d.prepare(48000.0);
    NetCoef inRange, below, nan;
    ASSERT_TRUE(d.design({0.0, 10.0}, inRange, false));
    ASSERT_TRUE(d.design({-3.0, 12.0}, below, false));
    ASSERT_TRUE(d.design({std::nan(""), 10.0}, nan, false));
    EXPECT_TRUE(sameCoef(inRange, below));
    EXPECT_TRUE(sameCoef(inRange, nan));
}

// At every rate and switch pair, the discrete magnitude follows the
// circuit's wherever the circuit passes more than -20 dB.
TEST(FilterDesign, DiscreteMagnitudeFollowsTheCircuit) {
    for (double fs : {44100.0, 48000.0, 96000.0, 192000.0}) {
        PassiveFilter filter;
        filter.prepare(fs, 512);
        const PassiveFilterProbe probe{filter};
        const double top = probe.fmax();
        const std::vector<double> freqs = logGrid(top, 200);
        double worstLow = 0.0, worstHigh = 0.0;
        for (int lc = 0; lc <= 10; ++lc)
            for (int hc = 0; hc <= 10; ++hc) {
                const NetCoef* s = probe.table(lc, hc);
                ASSERT_NE(s, nullptr) << fs << " " << lc << " " << hc;
                const Elements e = tableElements(lc, hc);
                for (double f : freqs) {
                    const double ref = std::abs(nodal(e, f));
                    if (ref <= 0.1) continue;
                    const double err = std::abs(discreteDb(*s, f, fs) - db(ref));
                    double& worst = f <= 10000.0 ? worstLow : worstHigh;
                    worst = std::max(worst, err);
                }
            }
        EXPECT_LT(worstLow, 0.05) << fs;
        EXPECT_LT(worstHigh, 0.2) << fs;
    }
}

TEST(FilterDesign, ResponseLandmarks) {
    NetDesign d;
    d.prepare(48000.0);
    NetCoef c;
    ASSERT_TRUE(d.design({0.0, 10.0}, c, false));
    for (double f : logGrid(20000.0, 50)) EXPECT_NEAR(discreteDb(c, f, 48000.0), 0.0, 1e-3) << f;
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(c.B[i], 0.0);
        EXPECT_EQ(c.C[i], 0.0);
        for (int k = 0; k < 8; ++k) {
            EXPECT_EQ(c.A[i][k], 0.0);
            EXPECT_EQ(c.A[k][i], 0.0);
        }
    }
    struct Landmark {
        double lc, hc, f, dB, tol;
    };
    const Landmark marks[] = {
        {1, 10, 50, -4.0, 0.5},  {1, 10, 10, -40.0, 2.0}, {10, 10, 2000, -4.6, 0.3},
        {0, 0, 1500, -4.0, 0.5}, {0, 0, 200, -0.2, 0.1},  {1, 10, 1000, 0.0, 0.2},
    };
    for (const Landmark& m : marks) {
        ASSERT_TRUE(d.design({m.lc, m.hc}, c, false));
        EXPECT_NEAR(discreteDb(c, m.f, 48000.0), m.dB, m.tol) << m.lc << " " << m.hc << " " << m.f;
    }
}

// A warm design that follows a design of nearby positions (one control
// block of a glide away) agrees with a cold design at its positions. The
// fit's optimum is flat, so the shorter warm fit settles on a slightly
// different output row: up to about 0.02 dB apart below 10 kHz and 0.06 dB
// near the top of the grid at 192 kHz.
TEST(FilterDesign, WarmAgreesWithCold) {
    const double starts[][2] = {{1, 10}, {4, 10}, {9, 10}, {0, 0}, {0, 5}, {0, 8.5}, {2, 3}, {6, 7}};
    const double steps[][2] = {{0.12, 0.0}, {0.0, 0.15}, {0.12, 0.15}, {-0.1, -0.1}};
    for (double fs : {44100.0, 48000.0, 96000.0, 192000.0}) {
        NetDesign warm, cold;
        warm.prepare(fs);
        cold.prepare(fs);
        const std::vector<double> freqs = logGrid(warm.fmax, 120);
        double worstLow = 0.0, worstHigh = 0.0;
        for (const auto& p : starts)
            for (const auto& d : steps) {
                const double lc = p[0] == 0.0 ? 0.0 : std::clamp(p[0] + d[0], 1.0, 10.0);
                const double hc = p[1] == 10.0 ? 10.0 : std::clamp(p[1] + d[1], 0.0, 9.0);
                NetCoef w, c;
                ASSERT_TRUE(warm.design({p[0], p[1]}, w, false));
                ASSERT_TRUE(warm.design({lc, hc}, w, true));
                ASSERT_TRUE(cold.design({lc, hc}, c, false));
                for (double f : freqs) {
                    if (std::abs(discrete(c, f, fs)) <= 0.1) continue;
                    double& worst = f <= 10000.0 ? worstLow : worstHigh;
                    worst = std::max(worst, std::abs(discreteDb(w, f, fs) - discreteDb(c, f, fs)));
                }
            }
        EXPECT_LT(worstLow, 0.03) << fs;
        EXPECT_LT(worstHigh, 0.07) << fs;
    }
}

// Along a whole glide, each warm design refining the last, the designs keep
// following the circuit (they drift from the cold fit by up to about 0.15 dB
// until the glide ends on a table design).
TEST(FilterDesign, WarmChainFollowsTheCircuit) {
    // The switch position of a corner frequency, geometric between the rows.
    const auto positionOf = [](const double* hz, int first, double f) {
        int i = first;
        while (f > hz[i + 1]) ++i;
        return i + std::log(f / hz[i]) / std::log(hz[i + 1] / hz[i]);
    };
    for (double fs : {48000.0, 192000.0}) {
        NetDesign d;
        d.prepare(fs);
        NetCoef w;
        ASSERT_TRUE(d.design({1.0, 0.0}, w, false));
        double worst = 0.0;
        for (int b = 1; b < 75; ++b) {
            const double lc = positionOf(dravo::tf_tables::LC_HZ, 1, 50.0 + b * 1950.0 / 75.0);
            const double hc = positionOf(dravo::tf_tables::HC_HZ, 0, 1500.0 + b * 13500.0 / 75.0);
            ASSERT_TRUE(d.design({lc, hc}, w, true));
            Elements e;
            NetDesign::elements(dravo::tf_tables::LC, lc, e.lc);
            NetDesign::elements(dravo::tf_tables::HC, hc, e.hc);
            for (double f : logGrid(10000.0, 80)) {
                const double ref = std::abs(nodal(e, f));
                if (ref > 0.1) worst = std::max(worst, std::abs(discreteDb(w, f, fs) - db(ref)));
            }
        }
        EXPECT_LT(worst, 0.25) << fs;
    }
}

// A warm request runs cold right after prepare and when the grid size
// changes (the low cut switching on); a cold design depends only on its
// positions.
TEST(FilterDesign, WarmRequestRunsColdWhenNotPrimed) {
    NetDesign fresh, used;
    fresh.prepare(48000.0);
    used.prepare(48000.0);
    NetCoef a, b;
    ASSERT_TRUE(fresh.design({3.0, 4.0}, a, true));
    ASSERT_TRUE(used.design({3.0, 4.0}, b, false));
    EXPECT_TRUE(sameCoef(a, b));

    ASSERT_TRUE(used.design({0.0, 4.0}, b, false));
    EXPECT_EQ(used.lastCount, 35);
    ASSERT_TRUE(used.design({0.5, 4.0}, b, true));  // 40 points: runs cold
    NetDesign ref;
    ref.prepare(48000.0);
    ASSERT_TRUE(ref.design({0.5, 4.0}, a, false));
    EXPECT_TRUE(sameCoef(a, b));
    EXPECT_EQ(used.lastCount, 40);
}

TEST(FilterDesign, Grid) {
    struct Case {
        double fs;
        int base;
        double fmax;
    };
    for (const Case& c : {Case{44100, 30, 20500}, Case{48000, 30, 20500}, Case{96000, 38, 40000},
                          Case{192000, 38, 40000}, Case{22050, 30, 10804.5}}) {
        NetDesign d;
        d.prepare(c.fs);
        EXPECT_EQ(d.baseCount, c.base) << c.fs;
        EXPECT_DOUBLE_EQ(d.fmax, c.fmax) << c.fs;
        EXPECT_DOUBLE_EQ(d.baseFreqs[0], 15.0);
        EXPECT_DOUBLE_EQ(d.baseFreqs[10], 1500.0);
        EXPECT_DOUBLE_EQ(d.baseFreqs[29], std::min(c.fs * 0.49, 20500.0));
        if (c.base == 38) {
            EXPECT_DOUBLE_EQ(d.baseFreqs[37], 40000.0);
        }
    }
    NetDesign d;
    d.prepare(44100.0);
    NetCoef c;
    ASSERT_TRUE(d.design({0.5, 9.5}, c, false));  // corners at 50 Hz and 15 kHz
    const double expected[10] = {25, 40, 50, 62.5, 100, 7500, 12000, 15000, 18750, 20500};
    for (int k = 0; k < 10; ++k) EXPECT_DOUBLE_EQ(d.freqs[30 + k], expected[k]) << k;
    EXPECT_EQ(d.lastCount, 40);
}
