/*
 * Checks the fitted constant set, the fixed tables and the gain-law tables that a compressor model
 * builds. Consts::set reaches a field by a name with an optional index suffix, and byte comparison
 * shows that valid names write their field while malformed names leave the struct untouched.
 * Further tests check a default-constructed Comp's constants and table ends, the factor, latency
 * and kernel that prepare picks from the rate, and the shape of the law the model builds. The
 * helpers read law tables at a fractional position mapped from a voltage.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "fet76/Comp.h"
#include "fet76/Tables.h"

using namespace dravo::fet76;

namespace {

// Compares raw bytes instead of fields, so an unchanged NaN field still counts as equal; a write
// that stores identical bits would not be seen.
bool sameBits(Consts const& a, Consts const& b) { return std::memcmp(&a, &b, sizeof(Consts)) == 0; }

// Linear interpolation at fractional position p: j is the floor for nonnegative p, and the result
// moves from t[j] toward t[j+1] by the fraction, e.g. p = 2.25 gives t[2] + 0.25 * (t[3] - t[2]).
// It reads t[j+1], so p must stay below the last index.
double tableValue(float const* t, double p) {
    const int j = static_cast<int>(p);
    return t[j] + (p - j) * (static_cast<double>(t[j + 1]) - t[j]);
}

// Maps a voltage to a table position; clamping to 4094.999 keeps j at most 4094, so tableValue's
// t[j+1] stays inside the table whose top entry, 4095 steps up, is checked below.
double posOf(Comp const& c, double v) { return std::clamp((v - c.tableStart) / c.tableStep, 0.0, 4094.999); }

}  // namespace

TEST(FetConsts, NamesAddressTheirFieldsAndBadIndicesAreIgnored) {
    struct Case {
        const char* name;
        double const* (*field)(Consts const&);
    };
    // Each name pairs with the field it must reach; array fields take their index as a decimal
    // suffix.
    const Case hits[] = {
        {"a4", [](Consts const& k) -> double const* { return &k.a[4]; }},
        {"a0", [](Consts const& k) -> double const* { return &k.a[0]; }},
        {"asym", [](Consts const& k) -> double const* { return &k.asym; }},
        {"lnRho12", [](Consts const& k) -> double const* { return &k.lnRho[12]; }},
        {"lnRhoAll3", [](Consts const& k) -> double const* { return &k.lnRhoAll[3]; }},
        {"gapC11", [](Consts const& k) -> double const* { return &k.gapC[11]; }},
        {"preSatU1", [](Consts const& k) -> double const* { return &k.preSatU[1]; }},
        {"kTz4", [](Consts const& k) -> double const* { return &k.kTz[4]; }},
        {"clipGateDb", [](Consts const& k) -> double const* { return &k.clipGateDb; }},
        {"dv", [](Consts const& k) -> double const* { return &k.dv; }},
    };
    for (Case const& c : hits) {
        Consts k;
        k.set(c.name, 123.5);
        EXPECT_EQ(*c.field(k), 123.5) << c.name;
    }
    // Leading zeros, indices past an array's end, a missing or negative index, unknown names and
    // the empty name must all be ignored.
    for (const char* name : {"lnRho013", "lnRho13", "gapC0011", "gapC1234", "a", "a5", "b05", "kZ-1", "idles", "",
                             "lnRhoAll13", "railDb9"}) {
        // Both are default-constructed, so this relies on default construction giving identical
        // bytes.
        Consts k, before;
        k.set(name, 123.5);
        EXPECT_TRUE(sameBits(k, before)) << name;
    }
}

TEST(FetConsts, EveryFittedNameAddressesAFieldAndTheModelHoldsItsValue) {
    // Pinning the count makes an added or removed entry fail here before the loop below.
    ASSERT_EQ(std::size(kFitted), 110u);
    for (Fitted const& f : kFitted) {
        Consts k, before;
        // A fitted name that reached no field would leave every byte as default-constructed.
        k.set(f.name, -777.0);
        EXPECT_FALSE(sameBits(k, before)) << f.name << " addresses nothing";
    }
    // Constructing a Comp applies the fitted values, which are checked for exact equality.
    Comp c;
    EXPECT_EQ(c.consts.lnRho[0], -13.899999999999995);
    EXPECT_EQ(c.consts.idle, 0.04616370064247185);
    EXPECT_EQ(c.consts.a[1], 0.03945363201049328);
    EXPECT_EQ(c.consts.kTz[2], 1.1898139672520966);
    EXPECT_EQ(c.consts.gapC[11], 0.006890646125353228);
    EXPECT_EQ(c.consts.lnRhoAll[12], 5.59676);
    EXPECT_EQ(c.consts.rMaxAll, 3988.102866110645);
    EXPECT_EQ(c.consts.b[0], 1.0);    // not fitted
    EXPECT_EQ(c.consts.kTz[4], 1.0);  // not fitted
    EXPECT_TRUE(std::isnan(c.consts.preSatU[1]));
    // Fitted and fixed fields alike end up defined.
    for (double v : {c.consts.tauAmax, c.consts.dI0, c.consts.tauZrDnAll, c.consts.kZ[4], c.consts.kA[4]})
        EXPECT_TRUE(std::isfinite(v));
}

TEST(FetTables, SizesEndsAndMonotonicGainLaws) {
    EXPECT_EQ(std::size(kInDb), 201u);
    EXPECT_EQ(std::size(kOutDb), 201u);
    // kSatK is three-dimensional, so dividing sizeof by the element size counts every entry, 5 ×
    // 12 × 11.
    EXPECT_EQ(sizeof(kSatK) / sizeof(float), 5u * 12u * 11u);
    EXPECT_EQ(sizeof(kDetAll) / sizeof(float), 12u * 11u);
    EXPECT_EQ(std::size(kShapeNorm), 13u);
    EXPECT_EQ(std::size(kHfDepthD), 19u);
    EXPECT_EQ(kInDb[0], -19.5601f);
    EXPECT_EQ(kInDb[200], 22.3899f);
    EXPECT_EQ(kOutDb[0], -78.18f);
    EXPECT_EQ(kOutDb[100], 0.0f);
    EXPECT_EQ(kOutDb[200], 21.81f);
    EXPECT_EQ(kSatK[0][6][6], 0.9647f);
    EXPECT_EQ(kSatK[1][1][10], 0.9141f);
    EXPECT_EQ(kSatK[4][11][10], 1.5585f);
    EXPECT_EQ(kDetAll[11][10], 1.03341f);
    EXPECT_EQ(kShapeNorm[12], 1.0);
    EXPECT_EQ(kShapeAll[12], 0.6634608848370118);
    // kInDb may repeat a value, while kOutDb must rise strictly.
    for (int i = 1; i <= 200; ++i) {
        EXPECT_GE(kInDb[i], kInDb[i - 1]) << i;
        EXPECT_GT(kOutDb[i], kOutDb[i - 1]) << i;
    }
}

TEST(FetPrepare, FactorHalfAndLatencyFollowTheRate) {
    struct Case {
        double rate;
        int factor, latency;
    };
    // The factor is 4 below 60000, 2 from 60000 to below 120000 and 1 from 120000 up, with latency
    // 86 for factors 4 and 2 and 120 for factor 1.
    for (Case k : {Case{44100, 4, 86},
                   {48000, 4, 86},
                   {59999, 4, 86},
                   {60000, 2, 86},
                   {88200, 2, 86},
                   {96000, 2, 86},
                   {120000, 1, 120},
                   {176400, 1, 120},
                   {192000, 1, 120}}) {
        Comp c;
        c.prepare(k.rate);
        EXPECT_EQ(c.factor, k.factor) << k.rate;
        EXPECT_EQ(c.latency, k.latency) << k.rate;
        // E.g. 48000 × 4 gives an internal rate of 192000.
        EXPECT_EQ(c.internalRate, k.rate * k.factor);
        EXPECT_EQ(c.ringLen, c.latency + 1 + 32);  // a window and a stretch of 32 host samples
        // An odd tap count gives the kernel a single centre tap.
        EXPECT_EQ(static_cast<int>(c.kernel.size()), 2 * c.half * c.factor + 1);
    }
    // Zero, negative and NaN rates fall back to 48000.
    for (double bad : {0.0, -44100.0, Consts::nan}) {
        Comp c;
        c.prepare(bad);
        EXPECT_EQ(c.sampleRate, 48000.0) << bad;
    }
}

TEST(FetPrepare, KernelIsSymmetricUnityGainAndSplitsEvenlyIntoPhases) {
    for (double rate : {48000.0, 96000.0, 192000.0}) {
        Comp c;
        c.prepare(rate);
        const int N = static_cast<int>(c.kernel.size());
        const int M = c.factor * c.half;
        double sum = 0.0;
        for (int i = 0; i < N; ++i) {
            EXPECT_EQ(c.kernel[i], c.kernel[N - 1 - i]) << i;
            sum += c.kernel[i];
        }
        EXPECT_NEAR(sum, 1.0, 1e-14);
        // The peak is the centre tap, M = factor * half, of the N = 2M + 1 taps.
        EXPECT_EQ(std::max_element(c.kernel.begin(), c.kernel.end()) - c.kernel.begin(), M);
        // Taps l, l + factor, ... form one polyphase branch; each must sum to 1/factor so that a
        // constant input comes out at the same level on every phase.
        for (int l = 0; l < c.factor; ++l) {
            double branch = 0.0;
            for (int i = l; i < N; i += c.factor) branch += c.kernel[i];
            EXPECT_NEAR(branch, 1.0 / c.factor, 1e-7) << rate << " phase " << l;
        }
    }
}

TEST(FetGainLaw, UnityAtTheKneeFallingAboveAndFlatPastTheLastKnot) {
    Comp c;
    Comp::Law const& law = *c.law;
    EXPECT_DOUBLE_EQ(c.tableStart, -0.12);
    EXPECT_DOUBLE_EQ(c.tableStart + 4095 * c.tableStep, 0.36);
    // gain[0] is the normal group with its knee at idle, gain[1] the ALL group with its knee at
    // kneeAll.
    const double knees[2] = {c.consts.idle, c.consts.kneeAll};
    for (int g = 0; g < 2; ++g) {
        float const* t = law.gain[g];
        EXPECT_NEAR(tableValue(t, posOf(c, knees[g])), 1.0, 1e-4) << g;
        for (int j = 1; j < Comp::kTableSize; ++j) EXPECT_LE(t[j], t[j - 1]) << g << " " << j;
        const int kneeIdx = static_cast<int>(posOf(c, knees[g]));
        // The interpolated knee lies between kneeIdx and kneeIdx + 1, so the entries checked are
        // the ones on either side of that pair.
        EXPECT_GT(t[kneeIdx - 1], 1.0f);
        EXPECT_LT(t[kneeIdx + 2], 1.0f);
        for (int j = 0; j < Comp::kTableSize; ++j) {
            EXPECT_GE(law.weight[g][j], 0.2f);
            EXPECT_LE(law.weight[g][j], 1.0f);
            EXPECT_GE(law.pre[g][j], 0.34f);
            EXPECT_LE(law.pre[g][j], 1.0f);
        }
    }
    // The last two normal knots are equal, so the law is flat beyond them.
    const int flatFrom = static_cast<int>(std::ceil(posOf(c, 0.24) + 1e-9));
    for (int j = flatFrom; j < Comp::kTableSize; ++j) EXPECT_EQ(law.gain[0][j], law.gain[0][flatFrom]) << j;
    EXPECT_LT(law.gain[1][4095], law.gain[1][flatFrom]);  // the ALL knots keep rising
    // Below the first knot the log resistance ratio extends linearly, so the
    // first entry gives back the divider the fill returned.
    Consts const& k = c.consts;
    // s0 is the first segment's slope, floored at zero, and L0 extends the log ratio from v0 down
    // to tableStart.
    const double s0 = (std::max(k.lnRho[0], k.lnRho[1]) - k.lnRho[0]) / k.dv;
    const double L0 = k.lnRho[0] + s0 * (c.tableStart - k.v0);
    // Gain equals kneeDivider / (exp(L) + 1), so the first entry times that divider over
    // kneeDivider must come back as 1.
    EXPECT_NEAR(law.gain[0][0] * (std::exp(L0) + 1.0) / law.kneeDivider[0], 1.0, 1e-7);
    EXPECT_GT(law.kneeDivider[1], 1.0);
}

TEST(FetGainLaw, EachRailLiesItsDepthBelowTheRestGain) {
    Comp c;
    for (int d = 0; d < 5; ++d) {
        // Rails 0 to 3 use the normal table with idle as rest; rail 4 uses the ALL table with
        // idleAll.
        const int g = d == 4 ? 1 : 0;
        const double rest = d == 4 ? c.consts.idleAll : c.consts.idle;
        const double rail = c.law->rail[d];
        ASSERT_TRUE(std::isfinite(rail));
        // The gain at the rail over the gain at rest, in dB, must be -railDb[d]; a depth of 20 dB
        // means a ratio of 0.1.
        const double rel = tableValue(c.law->gain[g], posOf(c, rail)) / tableValue(c.law->gain[g], posOf(c, rest));
        EXPECT_NEAR(20.0 * std::log10(rel), -c.consts.railDb[d], 1e-3) << d;
    }
}

TEST(FetGainLaw, ModelsShareTablesUnlessTheirConstantsDiffer) {
    Comp a, b;
    b.prepare(96000.0);
    // A model prepared at 96000 reuses the default model's law, so the law does not depend on the
    // rate.
    EXPECT_EQ(a.law.get(), b.law.get());
    Comp odd;
    // Changing one constant forces a separate law.
    odd.consts.railDb[2] = Consts::nan;
    odd.prepare(48000.0);
    EXPECT_NE(odd.law.get(), a.law.get());
    // A NaN depth gives an infinite rail voltage, and the other rails keep their values.
    EXPECT_TRUE(std::isinf(odd.law->rail[2]));
    EXPECT_EQ(odd.law->rail[1], a.law->rail[1]);
    Params p;
    p.ratio = 2;
    odd.setParams(p);
    EXPECT_FALSE(odd.clipOn);  // an unlimited rail switches the soft clip off
}
