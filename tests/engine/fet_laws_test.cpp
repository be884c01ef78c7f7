/*
 * Pins the FET compressor's parameter laws by preparing a Comp and reading its derived fields.
 * These cover knob-to-gain curves at the ends, middle and out of range, and the fitted defaults.
 * They also cover the switch into the all group at ratio 4, saturation constants read from kSatK
 * by ratio, attack row and release column, and the time-constant bounds. The last tests check that
 * NaN knobs fall back to their defaults, that gain ramps run only while processing, and that a
 * group change keeps the control voltage continuous.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "fet76/Comp.h"
#include "fet76/Tables.h"

using namespace dravo::fet76;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double dB(double g) { return 20.0 * std::log10(g); }

// Params go in before prepare, so every derived field reflects them; the rate defaults to 48 kHz.
Comp prepared(Params p, double rate = 48000.0) {
    Comp c;
    c.params = p;
    c.prepare(rate);
    return c;
}

Params withRatio(int r) {
    Params p;
    p.ratio = r;
    return p;
}

}  // namespace

TEST(FetLaws, InputAndOutputGainsAtTheKnobEndsAndMiddle) {
    struct Case {
        double pos, inDb, outDb;
    };
    // The gains run from -19.56 to +22.39 dB on input and -78.18 to +21.81 dB on output, with 9.0
    // and 0.0 dB at the middle. The 0.0025 case expects the dB average of the values at 0 and at
    // the next law point. Positions outside 0..1 clamp to the ends.
    for (Case k : {Case{0.0, -19.5601, -78.18},
                   {1.0, 22.3899, 21.81},
                   {0.5, 8.9999, 0.0},
                   {0.0025, (-19.5601 - 19.4328) / 2, (-78.18 - 77.5393) / 2},
                   {-3.0, -19.5601, -78.18},
                   {7.0, 22.3899, 21.81}}) {
        Params p;
        p.input = p.output = k.pos;
        Comp c = prepared(p);
        EXPECT_NEAR(dB(c.inGain), k.inDb, 2e-5) << k.pos;
        EXPECT_NEAR(dB(c.outGain), k.outDb, 2e-5) << k.pos;
        // prepare puts the ramped input gain straight at its target.
        EXPECT_EQ(c.inGainNow, c.inGain);
    }
    // The output gain at the default position is the section's dry reference.
    EXPECT_NEAR(Comp::outputGain(Params{}.output), 2.8065210162398406, 1e-12);
}

TEST(FetLaws, DefaultsGiveTheFittedSaturationAndDetectorGain) {
    Comp c;
    EXPECT_NEAR(c.satK, 0.9521026, 5e-8);
    EXPECT_NEAR(c.detGain, 0.9999904, 5e-8);
    EXPECT_FALSE(c.allMode);
    EXPECT_EQ(c.ratioIdx, 0);
    EXPECT_EQ(c.restV, c.consts.idle);
    EXPECT_EQ(c.evenRest, 1.0);
    EXPECT_EQ(c.gapRate, 0.0);
    EXPECT_GT(c.xRate, 0.0);
    EXPECT_TRUE(c.preSatOn);
    EXPECT_TRUE(c.clipOn);
    EXPECT_DOUBLE_EQ(c.preSatInvU, 1.0 / 24.0);
}

// Ratio 4 selects the all group, which swaps in its own rest and knee voltages, weights and gap
// rate and turns off pre-saturation.
TEST(FetLaws, AllGroupSwitchesItsDynamics) {
    Comp c = prepared(withRatio(4));
    EXPECT_TRUE(c.allMode);
    EXPECT_EQ(c.xRate, 0.0);
    EXPECT_EQ(c.evenRest, 0.6634608848370118);
    EXPECT_EQ(c.restV, c.consts.idleAll);
    EXPECT_EQ(c.kneeV, c.consts.kneeAll);
    EXPECT_GT(c.gapRate, 0.0);
    EXPECT_FALSE(c.preSatOn);
    EXPECT_EQ(c.zAdds, 0.0);
    EXPECT_EQ(c.vWeight, c.consts.kapAll);
    EXPECT_EQ(c.dVtUse, c.consts.dVtAll);
    // Ratios outside the switch clamp to its ends.
    Comp high = prepared(withRatio(9)), low = prepared(withRatio(-3)), first = prepared(withRatio(0));
    EXPECT_TRUE(high.allMode);
    EXPECT_EQ(high.satK, c.satK);
    EXPECT_FALSE(low.allMode);
    EXPECT_EQ(low.satK, first.satK);
    EXPECT_EQ(low.railV, first.railV);
}

// The table is indexed [ratio][attack row][release column]: attack 0 and 1 give rows 0 and 11,
// release 0 and 1 give columns 0 and 10.
TEST(FetLaws, AttackRowsAndReleaseColumnsReadTheTableCells) {
    struct Case {
        double attack, release;
        int ratio;
        float expected;
    };
    // Ratio 8:1 differs between rows 0 and 1 in the last column only.
    for (Case k : {Case{0.0, 1.0, 1, kSatK[1][0][10]},
                   {0.05, 1.0, 1, kSatK[1][1][10]},
                   {1.0, 1.0, 1, kSatK[1][11][10]},
                   {1.0, 0.0, 3, kSatK[3][11][0]},
                   {0.3, 0.5, 2, kSatK[2][4][5]},
                   {0.9, 0.1, 4, kSatK[4][10][1]}}) {
        Params p = withRatio(k.ratio);
        p.attack = k.attack;
        p.release = k.release;
        Comp c = prepared(p);
        EXPECT_NEAR(c.satK, k.expected, 1e-12) << k.attack << " " << k.release;
    }
}

TEST(FetLaws, AttackAndReleaseTimesReachTheirBounds) {
    Consts const k = Comp().consts;
    struct Case {
        double attack, release, tauA, tauR;
    };
    // Release 0.85 already reaches the minimum release time, as 0.95 does; attack 0 and release 0
    // or 0.1 give the maxima.
    for (Case t : {Case{1.0, 0.85, k.tauAmin, k.tauRmin},
                   {1.0, 0.95, k.tauAmin, k.tauRmin},
                   {0.0, 0.1, k.tauAmax, k.tauRmax},
                   {0.0, 0.0, k.tauAmax, k.tauRmax}}) {
        Params p;
        p.attack = t.attack;
        p.release = t.release;
        Comp c = prepared(p);
        EXPECT_DOUBLE_EQ(c.tauA, t.tauA);
        // attackRate is the per-sample step 1 / (tauA x internal rate); releaseCoef is the
        // one-pole coefficient for tauR.
        EXPECT_DOUBLE_EQ(c.attackRate, 1.0 / (t.tauA * c.internalRate));
        EXPECT_DOUBLE_EQ(c.releaseCoef, 1.0 - std::exp(-1.0 / (c.internalRate * t.tauR)));
    }
}

TEST(FetLaws, NanKnobsReadAsTheirDefaults) {
    Params p;
    p.input = p.output = p.attack = p.release = kNaN;
    Comp c = prepared(p), ref;
    EXPECT_EQ(c.inGain, ref.inGain);
    EXPECT_EQ(c.outGain, ref.outGain);
    EXPECT_EQ(c.satK, ref.satK);
    EXPECT_EQ(c.tauA, ref.tauA);
    EXPECT_EQ(c.releaseCoef, ref.releaseCoef);
}

// Before any processing a change applies at once. While running, both gains ramp linearly over
// 2400 samples, reach the midpoint after 1200, and land exactly on the target at the 2400th
// sample.
TEST(FetLaws, GainChangesRampOnlyWhileRunningAndLandExactly) {
    Comp c;
    Params p;
    p.input = 0.8;
    c.setParams(p);
    EXPECT_EQ(c.inGainNow, c.inGain);  // not running: at once

    std::vector<float> buf(2400, 0.0f);
    c.process(buf.data(), nullptr, 10);
    p.input = 0.2;
    p.output = 0.3;
    c.setParams(p);
    EXPECT_EQ(c.inCount, 2400);
    EXPECT_EQ(c.outCount, 2400);
    const double start = c.inGainNow;
    c.process(buf.data(), nullptr, 1200);
    EXPECT_NEAR(c.inGainNow, (start + c.inGain) / 2, 1e-12);
    c.process(buf.data(), nullptr, 1199);
    EXPECT_NE(c.inGainNow, c.inGain);
    c.process(buf.data(), nullptr, 1);
    EXPECT_EQ(c.inGainNow, c.inGain);
    EXPECT_EQ(c.outGainNow, c.outGain);
    EXPECT_EQ(c.inCount, 0);
}

// A switch between ratio groups 0 and 4 must keep restV + charge + zAdds x zState within 1e-15.
// charge takes up the difference in rest voltage, and zState and peak are cleared.
TEST(FetLaws, GroupChangeWhileRunningKeepsTheControlVoltage) {
    for (int from : {0, 4}) {
        Params p = withRatio(from);
        p.input = 0.5;
        Comp c = prepared(p);
        std::vector<float> x(4800);
        for (size_t i = 0; i < x.size(); ++i) x[i] = 0.2f * static_cast<float>(std::sin(0.13 * i));
        c.process(x.data(), nullptr, static_cast<int>(x.size()));
        const double v = c.restV + c.charge + c.zAdds * c.zState;
        // A positive charge shows the compressor was working, so the check has something to
        // preserve.
        ASSERT_GT(c.charge, 0.0);
        p.ratio = 4 - from;
        c.setParams(p);
        EXPECT_NEAR(c.restV + c.charge + c.zAdds * c.zState, v, 1e-15) << from;
        EXPECT_EQ(c.zState, 0.0);
        EXPECT_EQ(c.peak, 0.0);
    }
}
