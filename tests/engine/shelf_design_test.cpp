#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "net/Matrix.h"
#include "net/Solve.h"
#include "support/DenseSolve.h"
#include "support/Flat.h"
#include "tq/NetDesign.h"
#include "tq/Tables.h"

using namespace dravo;
using cx = std::complex<double>;
using dravo::test::flat;
using dravo::test::solve;
constexpr double kPi = std::numbers::pi;

namespace {

struct Setting {
    double lfFreq, lfBoost, lfAtten, hfFreq, hfBoost, hfBw, hfAttenFreq, hfAtten;
};

// --- The network, as the circuit is described in words ---------------------

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

// Switch elements interpolate geometrically between positions.
template <size_t N>
double atSwitch(const double (&t)[N], double pos) {
    pos = std::clamp(pos, 0.0, double(N - 1));
    const size_t i = std::min(size_t(pos), N - 2);
    return t[i] * std::pow(t[i + 1] / t[i], pos - double(i));
}

// Pot laws: linear between the 11 tabulated positions.
double atPot(const double (&t)[11], double amount) {
    const double x = 10 * amount;
    const size_t i = std::min(size_t(x), size_t(9));
    return t[i] + (t[i + 1] - t[i]) * (x - double(i));
}

// The low pots' interaction tables: log-linear in both directions; the row
// follows the pot the table belongs to (rows 1..10 for 0.1..1, scaled down
// linearly below 0.1), the column the other pot.
double atInteraction(const double (&t)[11][11], double own, double other) {
    const double r = std::max(own, 0.1) * 10;  // table row, 1..10
    const size_t r0 = std::min(size_t(r), size_t(9));
    const double c = other * 10;
    const size_t c0 = std::min(size_t(c), size_t(9));
    const auto row = [&](size_t i) {
        return std::log(t[i][c0]) * (1 - (c - double(c0))) + std::log(t[i][c0 + 1]) * (c - double(c0));
    };
    const double v = std::exp(row(r0) * (1 - (r - double(r0))) + row(r0 + 1) * (r - double(r0)));
    return v * std::min(own * 10, 1.0);
}

// Transfer function V2 / u of the network at complex frequency s, by nodal
// analysis of the seven nodes.
cx network(const Setting& st, cx s) {
    using namespace tq_tables;
    const double ca = atSwitch(CA, st.lfFreq), cb = atSwitch(CB, st.lfFreq);
    const double lh = atSwitch(LH, st.hfFreq), ch = atSwitch(CH, st.hfFreq), cc = atSwitch(CC, st.hfAttenFreq);
    const double ra = std::max(atInteraction(PA2, clamp01(st.lfAtten), clamp01(st.lfBoost)), 0.001);
    const double xb = std::max(atInteraction(X2, clamp01(st.lfBoost), clamp01(st.lfAtten)), 1e-6);
    const double ah = std::max(atPot(AH, clamp01(st.hfBoost)), 0.001);
    const double ac = std::max(atPot(AC, clamp01(st.hfAtten)), 0.001);
    const double pc = atPot(PC, std::clamp(clamp01(st.hfAtten), 0.1, 0.9));
    const double rin = 362.819810205, track = 64.9959013877;
    const double rbw = atPot(RQ, clamp01(st.hfBw)) / (ah * ah) + rin * (1 - ah) / ah + 0.388256456707;
    const double rc = pc * (1 - ac) / ac + 3.78258451798;

    std::vector<std::vector<cx>> Y(7, std::vector<cx>(7, 0.0));
    std::vector<cx> I(7, 0.0);
    const auto branch = [&](int a, int b, cx y) {  // b = -1: ground
        Y[a][a] += y;
        if (b < 0) return;
        Y[b][b] += y;
        Y[a][b] -= y;
        Y[b][a] -= y;
    };
    const auto fromSource = [&](int a, double g) {
        Y[a][a] += g;
        I[a] += g;  // u = 1
    };
    fromSource(0, 1 / rin);
    branch(0, 1, 0.009341954312880516);
    branch(1, 2, 1 / ra);
    branch(1, 2, s * ca);
    branch(2, 3, 1.0);
    branch(0, 3, 1 / ((1 - xb) * track));
    branch(3, -1, 1 / (xb * track));
    branch(3, -1, s * cb);
    fromSource(4, 1 / rbw);
    branch(4, 5, 1.0 / (s * lh / (ah * ah)));
    branch(5, 0, s * ch * ah * ah);
    branch(0, 6, 1 / rc);
    branch(6, 3, s * cc * ac * ac);
    return solve(Y, I)[2];
}

// Response C (p I - A)^-1 B + D of a state-space set at complex point p.
cx response(const tq::NetCoef& c, cx p) {
    std::vector<std::vector<cx>> M(5, std::vector<cx>(5));
    std::vector<cx> b(5);
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) M[i][j] = (i == j ? p : 0.0) - c.A[i][j];
        b[i] = c.B[i];
    }
    const std::vector<cx> x = solve(M, b);
    cx y = c.D;
    for (int i = 0; i < 5; ++i) y += c.C[i] * x[i];
    return y;
}

double dB(cx v) { return 20 * std::log10(std::abs(v)); }

bool designOf(tq::NetDesign& d, const Setting& s, tq::NetCoef& out, bool warm = false) {
    return d.design({s.lfFreq, s.lfBoost, s.lfAtten, s.hfFreq, s.hfBoost, s.hfBw, s.hfAttenFreq, s.hfAtten}, out, warm);
}

bool analogOf(const Setting& s, tq::NetCoef& out) {
    return tq::NetDesign::analog(
        {s.lfFreq, s.lfBoost, s.lfAtten, s.hfFreq, s.hfBoost, s.hfBw, s.hfAttenFreq, s.hfAtten}, out);
}

const Setting kCases[] = {
    {1, 0, 0, 3, 0, 0, 1, 0},                // flat: the reference
    {0, 1, 0, 3, 0, 0, 1, 0},                // low boost at 20 Hz
    {3, 0.6, 0, 3, 0, 0, 1, 0},              // low boost at 100 Hz
    {2, 0, 1, 3, 0, 0, 1, 0},                // low atten
    {1, 0.7, 0.45, 3, 0, 0, 1, 0},           // boost and atten together
    {1.5, 0.05, 0.33, 3, 0, 0, 1, 0},        // fractional switch, first pot step
    {1, 0, 0, 0, 1, 0, 1, 0},                // high boost 3 kHz, narrow
    {1, 0, 0, 4, 0.8, 1, 1, 0},              // high boost 10 kHz, wide
    {1, 0, 0, 6, 0.5, 0.3, 1, 0},            // high boost 16 kHz
    {1, 0, 0, 3, 0, 0, 0, 1},                // high atten 5 kHz
    {1, 0, 0, 3, 0, 0, 1, 0.7},              // high atten 10 kHz
    {1, 0, 0, 3, 0, 0, 2, 0.4},              // high atten 20 kHz
    {0, 0.9, 0.8, 5.3, 0.9, 0.6, 1.5, 0.5},  // everything at once
};

std::vector<double> logFreqs(double lo, double hi, int count) {
    std::vector<double> f(count);
    for (int i = 0; i < count; ++i) f[i] = lo * std::pow(hi / lo, i / double(count - 1));
    return f;
}

}  // namespace

TEST(ShelfDesign, ContinuousModelMatchesNodalAnalysis) {
    for (const Setting& s : kCases) {
        tq::NetCoef model;
        ASSERT_TRUE(analogOf(s, model));
        for (double f : logFreqs(5, 40000, 60)) {
            const cx jw(0, 2 * kPi * f);
            const cx want = network(s, jw);
            EXPECT_NEAR(std::abs(response(model, jw) - want) / std::abs(want), 0, 1e-9)
                << "f " << f << " lfFreq " << s.lfFreq << " hfFreq " << s.hfFreq;
        }
    }
}

TEST(ShelfDesign, DiscreteFollowsAnalogueMagnitude) {
    for (double fs : {44100.0, 48000.0}) {
        tq::NetDesign d;
        d.prepare(fs);
        for (const Setting& s : kCases) {
            tq::NetCoef out;
            ASSERT_TRUE(designOf(d, s, out));
            const bool lowOnly = s.hfBoost == 0 && s.hfAtten == 0;
            double worst = 0;
            for (double f : logFreqs(10, 0.45 * fs, 200)) {
                const cx z = std::polar(1.0, 2 * kPi * f / fs);
                worst = std::max(worst, std::fabs(dB(response(out, z)) - dB(network(s, cx(0, 2 * kPi * f)))));
            }
            EXPECT_LT(worst, lowOnly ? 0.05 : 0.5) << "fs " << fs << " hfFreq " << s.hfFreq;
        }
    }
}

namespace {

// Largest magnitude error in dB of a discrete set against the network, up to 0.45 fs.
double worstError(const tq::NetCoef& c, const Setting& s, double fs) {
    double worst = 0;
    for (double f : logFreqs(10, 0.45 * fs, 200))
        worst = std::max(
            worst, std::fabs(dB(response(c, std::polar(1.0, 2 * kPi * f / fs))) - dB(network(s, cx(0, 2 * kPi * f)))));
    return worst;
}

}  // namespace

TEST(ShelfDesign, RefitClearlyBeatsTheBareDiscretisation) {
    tq::NetDesign d;
    d.prepare(44100);
    for (const Setting& s : {kCases[7], kCases[8], kCases[11], kCases[12]}) {
        tq::NetCoef fitted, bare;
        ASSERT_TRUE(designOf(d, s, fitted));
        ASSERT_TRUE(analogOf(s, bare));
        for (int i = 0; i < 5; ++i) {  // exact zero-order hold, analogue output row
            for (int j = 0; j < 5; ++j) bare.A[i][j] = fitted.A[i][j];
            bare.B[i] = fitted.B[i];
        }
        const double fitErr = worstError(fitted, s, 44100), bareErr = worstError(bare, s, 44100);
        EXPECT_GT(bareErr, 0.5);
        EXPECT_LT(fitErr, bareErr / 4);
    }
}

TEST(ShelfDesign, ElementLawsAtTheirEnds) {
    using tq::NetDesign;
    using namespace tq_tables;
    const auto flat = NetDesign::elements({1, 0, 0, 3, 0, 0, 1, 0});
    EXPECT_EQ(flat.Ra, 0.001);  // attenuation off: floor
    EXPECT_EQ(flat.xb, 1e-6);   // boost off: floor
    EXPECT_EQ(flat.ah, 0.001);  // high branch effectively open
    EXPECT_NEAR(flat.Rbw, 362.819810205 * 999 + 0.388256456707, 1e-6);
    EXPECT_NEAR(flat.Rc, 103.241476897 * 999 + 3.78258451798, 1e-6);
    EXPECT_NEAR(flat.Chc, CC[1] * 1e-6, 1e-24);
    EXPECT_EQ(flat.Ca, CA[1]);

    // An amount of 0.05 reads row 1 at half scale.
    const auto step = NetDesign::elements({1, 0.05, 0.05, 3, 0, 0, 1, 0});
    const double ra = std::exp(0.5 * (std::log(PA2[1][0]) + std::log(PA2[1][1]))) / 2;
    EXPECT_NEAR(step.Ra, ra, 1e-12 * ra);
    const double xb = std::exp(0.5 * (std::log(X2[1][0]) + std::log(X2[1][1]))) / 2;
    EXPECT_NEAR(step.xb, xb, 1e-12 * xb);

    // Integer positions give the row itself; beyond the top, the last row;
    // a non-numeric position counts as 0.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(NetDesign::elements({2.0, 0, 0, 5.0, 1, 0, 2.0, 1}).Lh, LH[5]);
    EXPECT_EQ(NetDesign::elements({9, 0, 0, 7, 1, 0, 5, 1}).Ch, CH[6]);
    EXPECT_EQ(NetDesign::elements({9, 0, 0, 7, 1, 0, 5, 1}).Cb, CB[3]);
    EXPECT_EQ(NetDesign::elements({nan, 0, 0, -2, 1, 0, nan, 1}).Ca, CA[0]);
    EXPECT_NEAR(NetDesign::elements({0.5, 0, 0, 3, 0, 0, 1, 0}).Ca, std::sqrt(CA[0] * CA[1]), 1e-20);

    // Full boost: the branch keeps its elements and the bandwidth resistor.
    const auto full = NetDesign::elements({1, 0, 0, 3, 1, 1, 1, 1});
    EXPECT_EQ(full.Lhf, LH[3]);
    EXPECT_NEAR(full.Rbw, RQ[10] + 0.388256456707, 1e-9);
    EXPECT_NEAR(full.Rc, 3.78258451798, 1e-12);
}

TEST(ShelfDesign, GridFollowsTheRate) {
    tq::NetDesign d;
    d.prepare(44100);
    const double logPoints[10] = {15,  23.773397886916705, 37.6782964726437,   59.71607558302458, 94.643601672029,
                                  150, 237.733978869167,   376.78296472643694, 597.160755830246,  946.4360167202899};
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(d.grid[k], logPoints[k], 1e-12 * logPoints[k]);
    EXPECT_EQ(d.fmax, 21500);
    EXPECT_EQ(d.grid[10], 1500);
    EXPECT_NEAR(d.grid[29], 21500, 1e-9);

    d.prepare(32000);
    EXPECT_EQ(d.fmax, 15680);
    tq::NetCoef out;
    ASSERT_TRUE(d.design({1, 0, 0, 6, 1, 1, 1, 0}, out, false));  // resonance near 15.5 kHz, wide
    for (int k = 30; k < 35; ++k) EXPECT_LE(d.grid[k], 15680);
    EXPECT_EQ(d.grid[34], 15680);
    EXPECT_LT(d.grid[30], d.grid[32]);
}

TEST(ShelfDesign, WarmDesignsNeedValidPhases) {
    const Setting s = kCases[8];
    tq::NetDesign a, b;
    a.prepare(48000);
    b.prepare(48000);
    tq::NetCoef cold, warmFirst;
    ASSERT_TRUE(designOf(a, s, cold, false));
    ASSERT_TRUE(designOf(b, s, warmFirst, true));  // no phases yet: a cold design
    EXPECT_EQ(flat(cold), flat(warmFirst));
    EXPECT_TRUE(b.phaseValid);

    // Mid-glide warm designs stay close to the cold ones.
    tq::NetCoef warm, ref;
    const Setting next{1, 0, 0, 6.1, 0.52, 0.3, 1, 0};
    ASSERT_TRUE(designOf(b, next, warm, true));
    ASSERT_TRUE(designOf(a, next, ref, false));
    EXPECT_LT(worstError(warm, next, 48000), 0.5);
    for (double f : logFreqs(20, 20000, 30)) {
        const cx z = std::polar(1.0, 2 * kPi * f / 48000);
        EXPECT_NEAR(dB(response(warm, z)), dB(response(ref, z)), 0.05);
    }

    // A new rate forgets the phases.
    b.prepare(96000);
    EXPECT_FALSE(b.phaseValid);
}

TEST(ShelfDesign, FailuresLeaveTheOutputUntouched) {
    tq::NetDesign d;
    d.prepare(48000);
    tq::NetCoef out;
    out.A[1][2] = 42;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(d.design({1, nan, 0, 3, 0, 0, 1, 0}, out, false));
    EXPECT_FALSE(d.design({1, 0, 0, 3, inf, 0, 1, 0}, out, false));
    d.fs = nan;  // no discretisation can succeed
    EXPECT_FALSE(d.design({1, 0, 0, 3, 0, 0, 1, 0}, out, false));
    EXPECT_EQ(out.A[1][2], 42);
    EXPECT_EQ(out.A[0][0], 0);
}

// The complex solves of the shelf's designs: standard complex arithmetic
// for cold designs, the plain formulas for warm ones.
TEST(ShelfDesign, ComplexSolvesPivotAndRefuseSingularSystems) {
    const auto solveWith = [](bool fast, cx(*M)[5], cx* b) {
        return fast ? net::solveCx<5, net::PlainArith>(M, b) : net::solveCx<5, net::StdArith>(M, b);
    };
    for (bool fast : {false, true}) {
        cx M[5][5] = {}, b[5] = {1, 1, 1, 1, 1};
        EXPECT_FALSE(solveWith(fast, M, b));

        // A diagonal system with rows in reverse order needs pivoting.
        cx P[5][5] = {}, r[5];
        for (int i = 0; i < 5; ++i) {
            P[i][4 - i] = cx(i + 1, 1);
            r[i] = cx(i + 1, 1) * cx(4 - i, 2);
        }
        ASSERT_TRUE(solveWith(fast, P, r));
        for (int i = 0; i < 5; ++i) EXPECT_NEAR(std::abs(r[4 - i] - cx(4 - i, 2)), 0, 1e-14);
    }
    // An infinite entry wins the pivot search.
    cx M[5][5] = {}, b[5] = {};
    for (int i = 0; i < 5; ++i) M[i][i] = 1;
    M[3][0] = cx(std::numeric_limits<double>::infinity(), 0);
    solveWith(false, M, b);
    EXPECT_TRUE(std::isinf(M[0][0].real()));
}

// The shelf's hold is summed with fused products (its coefficients have
// always been rounded so).
TEST(ShelfDesign, AugmentedProductUsesFusedMultiplyAdds) {
    double a[6][6] = {}, b[6][6] = {}, out[6][6];
    const double e = std::ldexp(1.0, -30);
    a[0][0] = b[0][0] = 1;
    a[0][1] = 1 + e;
    b[1][0] = -(1 - e);
    net::mul<6, net::FmaSum>(a, b, out);
    EXPECT_EQ(out[0][0], std::ldexp(1.0, -60));  // a plain sum rounds the product and gives 0
}
