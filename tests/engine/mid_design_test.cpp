#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <utility>

#include "net/Coef.h"
#include "support/DenseSolve.h"
#include "support/Flat.h"
#include "tm/NetDesign.h"
#include "tm/Tables.h"

// Independent references: a nodal analysis of the circuit as described in
// words (every wiper an explicit node, every resonator an admittance), and a
// plain evaluation of a state-space model.
namespace mid_oracle {

using cx = std::complex<double>;
using dravo::test::solve;
constexpr double kPi = std::numbers::pi;

using dravo::test::flat;

// C (s I - A)^-1 B + D.
inline cx stateSpace(const dravo::tm::NetCoef& m, cx s) {
    cx w[6][6];
    cx x[6];
    for (int i = 0; i < 6; ++i) {
        x[i] = m.B[i];
        for (int k = 0; k < 6; ++k) w[i][k] = (i == k ? s : cx(0.0)) - m.A[i][k];
    }
    solve(w, x);
    cx y = m.D;
    for (int i = 0; i < 6; ++i) y += m.C[i] * x[i];
    return y;
}

// Pot law and switched row, written from the description of the controls.
inline double potLaw(const double (&t)[11], double amount) {
    if (!(amount > 0.0)) return t[0];
    if (amount >= 10.0) return 1.0;
    const int i = static_cast<int>(amount);
    return t[i] + (amount - i) * (t[i + 1] - t[i]);
}

template <int n>
void row(const double (&t)[n][3], double pos, double out[3]) {
    const int i = std::min(static_cast<int>(pos), n - 2);
    const double f = pos - i;
    out[0] = t[i][0] * std::pow(t[i + 1][0] / t[i][0], f);
    out[1] = t[i][1] * std::pow(t[i + 1][1] / t[i][1], f);
    out[2] = t[i][2] + f * (t[i + 1][2] - t[i][2]);
}

// Admittance of a series r, L, C resonator given by (f0, Z, r).
inline cx resonator(const double rw[3], double f) {
    const double L = rw[1] / (2 * kPi * rw[0]);
    const double C = 1.0 / (2 * kPi * rw[0] * rw[1]);
    const cx s(0.0, 2 * kPi * f);
    return 1.0 / (rw[2] + s * L + 1.0 / (s * C));
}

// Output voltage of the network per unit input at frequency f: the input
// drives a reference node at u/2; nodes 1, 2, 3 and the three wipers are
// unknowns. Amounts must stay below 10 (a wiper on a track end would short
// the half-tracks this analysis keeps as resistors).
inline cx network(const double c[6], double f) {
    using namespace dravo::tm_tables;
    const double RpH = 0.0008505617905630281, RpL = 0.028236921661262043;
    const double P = 1505.0442005204254, g13 = 37.90101348838331;
    const double g1 = 102.25127100317297, g3 = 2125.6903840301134;
    const double aL = potLaw(AL, c[1]), k = potLaw(KK, c[3]), aH = potLaw(AH, c[5]);
    double lm[3], md[3], hm[3];
    row(LM, c[0], lm);
    row(MID, c[2], md);
    row(HM, c[4], hm);

    enum { n1, n2, n3, wh, wl, wd, count };
    constexpr int ref = -1;
    const double vref = 0.5;
    cx Y[count][count] = {};
    cx I[count] = {};
    auto branch = [&](int a, int b, cx y) {
        for (int p : {a, b}) {
            if (p == ref) continue;
            Y[p][p] += y;
            const int q = p == a ? b : a;
            if (q == ref)
                I[p] += y * vref;
            else
                Y[p][q] -= y;
        }
    };
    auto toGround = [&](int a, cx y) { Y[a][a] += y; };
    branch(ref, wh, 1.0 / (aH * RpH));
    branch(wh, n3, 1.0 / ((1.0 - aH) * RpH));
    branch(ref, wh, resonator(hm, f));
    toGround(n3, g3);
    branch(n3, wl, 1.0 / (aL * RpL));
    branch(wl, n1, 1.0 / ((1.0 - aL) * RpL));
    branch(n1, n3, g13 - 1.0 / RpL);
    branch(n3, wl, resonator(lm, f));
    toGround(n1, g1);
    branch(n1, wd, 1.0 / k);
    branch(wd, n2, 1.0 / (1.0 - k));
    toGround(wd, 1.0 / P);
    toGround(n2, resonator(md, f));
    solve(Y, I);
    return I[wd];
}

}  // namespace mid_oracle

namespace {

using dravo::tm::NetCoef;
using dravo::tm::NetDesign;
using mid_oracle::cx;

constexpr double kPi = mid_oracle::kPi;

// NetDesign is large; keep it off the test's stack.
std::unique_ptr<NetDesign> prepared(double fs) {
    auto d = std::make_unique<NetDesign>();
    d->prepare(fs);
    return d;
}

void expectRel(double actual, double expected, double rel) { EXPECT_NEAR(actual, expected, std::fabs(expected) * rel); }

// A control vector written as an array (position and amount of the low
// peak, the dip and the high peak) as the designer takes it.
dravo::tm::Controls of(const double (&c)[6]) { return {c[0], c[1], c[2], c[3], c[4], c[5]}; }

TEST(MidDesign, AnalogueModelOfAWorkedControlVector) {
    auto d = prepared(48000);
    const double c[6] = {1, 3, 3, 5, 2, 7};
    ASSERT_TRUE(d->start(of(c), false));
    const NetCoef& a = d->analog;
    expectRel(a.A[0][0], -8008.90800669, 1e-11);
    expectRel(a.A[0][1], -18408.9038992, 1e-11);
    expectRel(a.A[2][2], -1591.16726905, 1e-11);
    expectRel(a.A[4][4], -8721.77066933, 1e-11);
    expectRel(a.B[0], 1205.39686484, 1e-11);
    expectRel(a.C[4], -61.7975654405, 1e-11);
    expectRel(a.D, 0.0477276179997, 1e-11);
}

TEST(MidDesign, DefaultAnalogueGainAndCompleteColdDesignAt48k) {
    auto d = prepared(48000);
    const double c[6] = {0, 0, 3, 0, 0, 0};
    NetCoef out;
    ASSERT_TRUE(d->design(of(c), false, out));
    EXPECT_DOUBLE_EQ(d->analog.D, 0.047752299261574774);
    EXPECT_EQ(d->count, 45);
    EXPECT_FALSE(d->warm);
    expectRel(out.A[0][0], 0.958538566257, 1e-11);
    expectRel(out.A[0][1], -0.188889478999, 1e-11);
    expectRel(out.B[0], 0.00194535567251, 1e-11);
    EXPECT_NEAR(out.C[0], 0.0235138, 1e-7);
    EXPECT_NEAR(out.D, 0.0477561, 1e-7);
}

// The state-space model against a nodal analysis of the circuit.
TEST(MidDesign, AnalogueModelMatchesNodalAnalysis) {
    const double cases[][6] = {
        {1, 3, 3, 5, 2, 7},       {0, 0, 3, 0, 0, 0},      {4, 9.5, 10, 9, 4, 9.9},
        {2.5, 6, 7.3, 2, 0.5, 4}, {3, 0.4, 0, 9.99, 1, 0}, {0.2, 8, 5.5, 6.5, 3.7, 2.2},
    };
    auto d = prepared(48000);
    for (const auto& c : cases) {
        ASSERT_TRUE(d->start(of(c), false));
        for (int j = 0; j <= 60; ++j) {
            const double f = 20.0 * std::pow(1000.0, j / 60.0);
            const cx model = mid_oracle::stateSpace(d->analog, cx(0.0, 2 * kPi * f));
            const cx nodal = mid_oracle::network(c, f);
            EXPECT_LT(std::abs(model - nodal) / std::abs(nodal), 1e-8) << "f " << f << " case " << c[1];
        }
    }
}

// The re-fitted discrete filter follows the analogue magnitude.
TEST(MidDesign, DiscreteMagnitudeFollowsAnalogueWithinATenthOfADecibel) {
    const double cases[][6] = {
        {0, 0, 3, 0, 0, 0}, {1, 3, 3, 5, 2, 7}, {4, 10, 10, 10, 4, 10}, {0, 10, 0, 0, 0, 10}, {2.5, 6, 7.3, 2, 0.5, 4},
    };
    for (double fs : {44100.0, 48000.0}) {
        auto d = prepared(fs);
        for (const auto& c : cases) {
            NetCoef out;
            ASSERT_TRUE(d->design(of(c), false, out));
            double worst = 0.0;
            for (int j = 0; j <= 200; ++j) {
                const double f = 20.0 * std::pow(1000.0, j / 200.0);
                const double ha = std::abs(mid_oracle::stateSpace(d->analog, cx(0.0, 2 * kPi * f)));
                const double w = 2 * kPi * f / fs;
                const double hd = std::abs(mid_oracle::stateSpace(out, cx(std::cos(w), std::sin(w))));
                worst = std::max(worst, std::fabs(20.0 * std::log10(hd / ha)));
            }
            EXPECT_LT(worst, 0.1) << "fs " << fs << " case " << c[1] << " " << c[3] << " " << c[5];
        }
    }
}

TEST(MidDesign, ControlMappingAtTheEdges) {
    auto d = prepared(48000);
    auto analogOf = [&](const double(&c)[6]) {
        EXPECT_TRUE(d->start(of(c), false));
        return d->analog;
    };
    auto same = [](const NetCoef& a, const NetCoef& b) { return mid_oracle::flat(a) == mid_oracle::flat(b); };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Amounts below 0 or NaN act as 0; frequency positions above range as the last one.
    EXPECT_TRUE(same(analogOf({0, -1, 3, nan, 0, -5}), analogOf({0, 0, 3, 0, 0, 0})));
    EXPECT_TRUE(same(analogOf({7, 12, 15, 11, 9, 10}), analogOf({4, 10, 10, 10, 4, 10})));
    EXPECT_TRUE(same(analogOf({nan, 0, 3, 0, 0, 0}), analogOf({0, 0, 3, 0, 0, 0})));
    // A fractional position interpolates f0 geometrically: the low-peak
    // resonance point (the third of its five) lies at the geometric mean.
    const double c[6] = {1.5, 0, 3, 0, 0, 0};
    ASSERT_TRUE(d->start(of(c), false));
    EXPECT_DOUBLE_EQ(d->freqs[d->baseCount + 2], std::sqrt(299.3084429382407 * 508.5524486409657));
    EXPECT_DOUBLE_EQ(d->freqs[d->baseCount + 7], 726.0572406379214);  // dip at position 3
}

TEST(MidDesign, GridPerRate) {
    struct Case {
        double fs;
        int base;
        double fmax;
    };
    for (const Case& k :
         {Case{22050, 30, 10804.5}, Case{48000, 30, 20500}, Case{96000, 38, 40000}, Case{80000, 38, 36000}}) {
        auto d = prepared(k.fs);
        EXPECT_EQ(d->baseCount, k.base);
        EXPECT_DOUBLE_EQ(d->fmax, k.fmax);
        EXPECT_DOUBLE_EQ(d->baseFreqs[9], 946.4360167202899);
        for (int i = 0; i < d->baseCount; ++i) EXPECT_LE(d->baseFreqs[i], d->fmax);
    }
    // At 22050 Hz the 2 f0 point of dip position 10 is capped and stays in the grid.
    auto d = prepared(22050);
    const double c[6] = {0, 0, 10, 0, 0, 0};
    ASSERT_TRUE(d->start(of(c), false));
    EXPECT_EQ(d->count, 45);
    EXPECT_DOUBLE_EQ(d->freqs[30 + 5 + 4], 10804.5);
    EXPECT_DOUBLE_EQ(d->freqs[30 + 5 + 3], 6946.28996097424 * 1.25);
}

// A staged design takes 17 calls below 80 kHz and 18 from there on, and
// ends with the same filter as a complete cold design.
TEST(MidDesign, StagedDesignCallsAndResult) {
    for (auto [fs, calls] :
         {std::pair{48000.0, 17}, std::pair{44100.0, 17}, std::pair{80000.0, 18}, std::pair{192000.0, 18}}) {
        auto staged = prepared(fs);
        auto whole = prepared(fs);
        const double c[6] = {2, 4, 6, 8, 3, 5};
        staged->inputs = of(c);
        staged->stage = 0;
        int n = 1;
        while (!staged->step()) ++n;
        EXPECT_EQ(n, calls) << fs;
        ASSERT_TRUE(staged->ok);
        EXPECT_TRUE(staged->step());  // idle afterwards
        NetCoef ref;
        ASSERT_TRUE(whole->design(of(c), false, ref));
        EXPECT_EQ(mid_oracle::flat(staged->result), mid_oracle::flat(ref));
    }
}

TEST(MidDesign, WarmOnlyAfterASuccessWithTheSameGrid) {
    auto d = prepared(48000);
    const double c[6] = {1, 3, 3, 5, 2, 7};
    NetCoef out;
    ASSERT_TRUE(d->design(of(c), true, out));  // first after prepare: cold
    EXPECT_FALSE(d->warm);
    EXPECT_EQ(d->roundsTarget, 10);
    ASSERT_TRUE(d->design(of(c), true, out));
    EXPECT_TRUE(d->warm);
    EXPECT_EQ(d->roundsTarget, 3);
    EXPECT_EQ(d->lmTarget, 2);
    ASSERT_TRUE(d->design(of(c), false, out));  // not allowed: cold
    EXPECT_FALSE(d->warm);

    // A warm design agrees with the cold one of the same setting.
    NetCoef cold = out, warmOut;
    ASSERT_TRUE(d->design(of(c), true, warmOut));
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(warmOut.C[i], cold.C[i], 1e-6 * (1 + std::fabs(cold.C[i])));

    // A different point count runs cold.
    d->lastCount = 53;
    ASSERT_TRUE(d->design(of(c), true, out));
    EXPECT_FALSE(d->warm);

    // A failing design keeps the previous filter and the warm eligibility.
    NetCoef kept = out;
    d->fs = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(d->design(of(c), true, out));
    EXPECT_TRUE(d->prevValid);
    EXPECT_EQ(d->lastCount, 45);
    EXPECT_EQ(out.D, kept.D);
    d->stage = 0;
    d->inputs = of(c);
    while (!d->step()) {}
    EXPECT_FALSE(d->ok);
    EXPECT_EQ(d->stage, 6);
}

}  // namespace
