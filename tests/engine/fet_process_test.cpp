/*
 * Drives the compressor's process on sines, an impulse and silence and checks both the audio it
 * writes back in place and its control state. The helpers set Params before prepare, build a loud
 * Params for one ratio and read a steady reduction from grTap, the per-sample reduction in dB that
 * process writes. The tests cover exact silence at rest, wet and dry alignment at the latency,
 * rail limits, agreement across rates, attack and release, stereo linking, the key and HF paths,
 * non-finite input and state, copies and hand-overs, block sizes and reset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "fet76/Comp.h"
#include "fet76/Tables.h"

using namespace dravo::fet76;

namespace {

// These rates reach all three oversampling factors: 4 at 44100 and 48000, 2 at 96000, 1 at 192000.
constexpr double kRates[] = {44100.0, 48000.0, 96000.0, 192000.0};

// Params must be in place before prepare; returning by value relies on Comp copying its state
// exactly, which a test below checks.
Comp prepared(Params p, double rate = 48000.0) {
    Comp c;
    c.params = p;
    c.prepare(rate);
    return c;
}

Params loud(int ratio, double input = 0.7) {
    Params p;
    p.ratio = ratio;
    p.input = input;
    return p;
}

// phase is in radians and is added to every sample's angle.
std::vector<float> sine(double rate, double hz, double amp, int n, double phase = 0.0) {
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * hz * i / rate + phase));
    return x;
}

// Mean gain reduction (dB) over the last tenth of a second of a one-second sine.
double steadyReduction(Params p, double rate, double hz, double amp) {
    Comp c = prepared(p, rate);
    // One second of samples, e.g. 44100 at 44100 Hz.
    const int n = static_cast<int>(rate);
    std::vector<float> x = sine(rate, hz, amp, n), tap(n);
    // The tap receives one reduction value in dB per host sample, zero or negative.
    c.grTap = tap.data();
    c.process(x.data(), nullptr, n);
    double sum = 0.0;
    // The last tenth of a second, 4800 samples at 48000.
    const int from = n - static_cast<int>(rate / 10);
    for (int i = from; i < n; ++i) sum += tap[i];
    return sum / (n - from);
}

}  // namespace

TEST(FetProcess, SilenceStaysExactlySilentAtRest) {
    for (double rate : kRates) {
        for (int ratio : {0, 2, 4}) {
            Comp c = prepared(loud(ratio), rate);
            std::vector<float> a(1000, 0.0f), b(1000, 0.0f);
            c.process(a.data(), b.data(), 1000);
            for (int i = 0; i < 1000; ++i) ASSERT_TRUE(a[i] == 0.0f && b[i] == 0.0f) << rate << " " << ratio;
            // After silence the charge is exactly zero and the gain sits at the rest gain.
            EXPECT_EQ(c.charge, 0.0);
            EXPECT_EQ(c.lastGain, c.restGain());
            EXPECT_EQ(c.reductionDb(), 0.0);
            // The rest gain is required to be near unity only below ratio 4.
            if (ratio < 4) {
                EXPECT_NEAR(c.restGain(), 1.0, 1e-4);
            }
        }
    }
}

TEST(FetProcess, WetImpulsePeaksExactlyAtTheLatencyAlignedWithTheDryPath) {
    for (double rate : kRates) {
        for (bool engaged : {true, false}) {
            Params p;
            p.engaged = engaged;
            Comp c = prepared(p, rate);
            const int n = 400;
            std::vector<float> x(n, 0.0f);
            // A single small impulse at index 10 locates the output peak.
            x[10] = 0.01f;
            c.process(x.data(), nullptr, n);
            int at = 0;
            for (int i = 1; i < n; ++i)
                if (std::fabs(x[i]) > std::fabs(x[at])) at = i;
            // The loudest output sample lies exactly latency samples after the impulse, engaged or
            // bypassed.
            EXPECT_EQ(at, 10 + c.latency) << rate;
            if (!engaged) {
                // Bypassed, the impulse comes through unchanged, only delayed.
                EXPECT_EQ(x[10 + c.latency], 0.01f);
            }
        }
    }
}

TEST(FetProcess, ReductionNeverPassesTheRatiosRail) {
    for (int ratio = 0; ratio < 5; ++ratio) {
        Comp c = prepared(loud(ratio, 1.0));
        const double railDb = c.consts.railDb[ratio];
        std::vector<float> x = sine(48000.0, 200.0, 1.0, 9600), tap(9600);
        c.grTap = tap.data();
        c.process(x.data(), nullptr, 9600);
        double deepest = 0.0;
        for (float t : tap) deepest = std::min(deepest, static_cast<double>(t));
        // The deepest reduction may not pass the rail depth, yet must come within 3 dB of it, so
        // the rail is actually reached.
        EXPECT_GE(deepest, -railDb - 1e-3) << ratio;
        EXPECT_LT(deepest, -railDb + 3.0) << ratio;  // this drive reaches the rail region
        // The sum of rest voltage, charge and the scaled zState must stay at or below the rail
        // voltage.
        EXPECT_LE(c.restV + c.charge + c.zAdds * c.zState, c.railV + 1e-12);
        for (float v : x) ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(FetProcess, SteadySineReductionAgreesAcrossRates) {
    for (int ratio : {0, 3, 4}) {
        for (double input : {0.35, 0.7}) {
            // The 48 kHz reduction is the reference; it must exceed 3 dB, and every rate must
            // match it within 0.05 dB.
            const double ref = steadyReduction(loud(ratio, input), 48000.0, 1000.0, 0.25);
            EXPECT_LT(ref, -3.0);
            for (double rate : kRates)
                EXPECT_NEAR(steadyReduction(loud(ratio, input), rate, 1000.0, 0.25), ref, 0.05)
                    << "ratio " << ratio << " rate " << rate;
        }
    }
}

TEST(FetProcess, AttackFollowsItsKnobAndReleaseRecovers) {
    // Returns the reduction in dB after ms milliseconds at 48000, i.e. 48 samples per millisecond.
    auto reductionAfter = [](double attack, int ms) {
        Params p = loud(0);
        p.attack = attack;
        Comp c = prepared(p);
        const int n = 48 * ms;
        std::vector<float> x = sine(48000.0, 1000.0, 0.3, n);
        c.process(x.data(), nullptr, n);
        return c.reductionDb();
    };
    // After 1 ms, attack 1 must give more than 1 dB deeper reduction than attack 0.
    EXPECT_LT(reductionAfter(1.0, 1), reductionAfter(0.0, 1) - 1.0);  // attack 1 is the fast end
    // After 300 ms both settings settle within 1.5 dB of each other.
    EXPECT_NEAR(reductionAfter(1.0, 300), reductionAfter(0.0, 300), 1.5);

    Params p = loud(0);
    p.release = 0.9;  // fastest release
    Comp c = prepared(p);
    std::vector<float> x = sine(48000.0, 1000.0, 0.3, 4800);
    c.process(x.data(), nullptr, 4800);
    const double held = c.reductionDb();
    ASSERT_LT(held, -10.0);
    std::vector<float> quiet(48000, 0.0f);
    // 2400 samples are 50 ms of silence; the reduction must already have eased, then ease further
    // over the next second.
    c.process(quiet.data(), nullptr, 2400);
    const double early = c.reductionDb();
    EXPECT_GT(early, held);
    c.process(quiet.data(), nullptr, 48000);
    EXPECT_GT(c.reductionDb(), early);
    EXPECT_GT(c.reductionDb(), -1.0);
}

TEST(FetProcess, SilentSecondChannelMatchesOneChannelBitForBit) {
    for (int ratio : {0, 4}) {
        for (bool keyed : {false, true}) {
            // A second channel of zeros must change nothing, with and without key filtering and
            // punch.
            Comp one = prepared(loud(ratio)), two = prepared(loud(ratio));
            if (keyed) {
                Comp::KeyParams kp;
                kp.scfHz = 150.0;
                kp.punch = true;
                kp.key.bl = true;
                kp.key.blDb = 6.0;
                one.setKey(kp);
                two.setKey(kp);
            }
            one.setHf(true);
            two.setHf(true);
            std::vector<float> a = sine(48000.0, 700.0, 0.4, 3000), b = a, zeros(3000, 0.0f);
            one.process(a.data(), nullptr, 3000);
            two.process(b.data(), zeros.data(), 3000);
            for (int i = 0; i < 3000; ++i) ASSERT_EQ(a[i], b[i]) << ratio << keyed << " at " << i;
        }
    }
}

TEST(FetProcess, KeyPathWithAllSwitchesOffChangesNothing) {
    Comp plain = prepared(loud(0)), keyed = prepared(loud(0));
    Comp::KeyParams kp;
    // Slopes, frequencies and gains are set but no filter switch, punch or scfHz is, so the output
    // must match the plain model bit for bit, even when setKey is applied again halfway through.
    kp.key.hpSlope = 24;
    kp.key.lpSlope = 6;
    kp.key.lsHz = 321.0;
    kp.key.blDb = 12.0;
    kp.key.blQ = 4.0;
    keyed.setKey(kp);
    std::vector<float> a = sine(48000.0, 300.0, 0.4, 4000), b = a;
    plain.process(a.data(), nullptr, 2000);
    keyed.process(b.data(), nullptr, 2000);
    keyed.setKey(kp);  // again while running
    plain.process(a.data() + 2000, nullptr, 2000);
    keyed.process(b.data() + 2000, nullptr, 2000);
    for (int i = 0; i < 4000; ++i) ASSERT_EQ(a[i], b[i]) << i;
}

TEST(FetProcess, NonFiniteInputActsAsZero) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (float v : bad) {
        Comp a = prepared(loud(0)), b = prepared(loud(0));
        std::vector<float> x = sine(48000.0, 500.0, 0.3, 2000), y = x;
        // A NaN or infinite sample at 700 must give exactly the output that a zero there gives, in
        // that sample and every later one.
        x[700] = v;
        y[700] = 0.0f;
        a.process(x.data(), nullptr, 2000);
        b.process(y.data(), nullptr, 2000);
        for (int i = 0; i < 2000; ++i) ASSERT_EQ(x[i], y[i]) << i;
    }
}

TEST(FetProcess, NonFiniteStateResetsTheModelWhichThenRecovers) {
    Comp broken = prepared(loud(0)), fresh = prepared(loud(0));
    std::vector<float> warm = sine(48000.0, 500.0, 0.3, 1000);
    broken.process(warm.data(), nullptr, 1000);
    // Poisoning the charge makes the next process call detect non-finite state and reset the
    // model.
    broken.charge = std::numeric_limits<double>::quiet_NaN();
    std::vector<float> x = sine(48000.0, 500.0, 0.3, 500);
    broken.process(x.data(), nullptr, 500);
    for (float v : x) EXPECT_TRUE(std::isfinite(v));
    // The reset leaves the charge at zero and running false.
    EXPECT_EQ(broken.charge, 0.0);
    EXPECT_FALSE(broken.running);

    std::vector<float> a = sine(48000.0, 500.0, 0.3, 3000), b = a;
    broken.process(a.data(), nullptr, 3000);
    fresh.process(b.data(), nullptr, 3000);
    // After the reset the model matches a freshly prepared one bit for bit.
    for (int i = 0; i < 3000; ++i) ASSERT_EQ(a[i], b[i]) << i;
    EXPECT_LT(broken.reductionDb(), -3.0);
}

TEST(FetProcess, HfDepthCurve) {
    struct Case {
        double gr, depth;
    };
    // Negative and NaN reductions give depth 0; 29.09 and 45 both give 4.087, though 18.8 gives
    // 4.357.
    for (Case k : {Case{-5.0, 0.0},
                   {0.0, 0.0},
                   {29.09, 4.087},
                   {45.0, 4.087},
                   {0.55, 0.416},
                   {18.8, 4.357},
                   {12.56, 4.129 + (12.56 - 11.76) / (13.52 - 11.76) * (4.247 - 4.129)},
                   {std::numeric_limits<double>::quiet_NaN(), 0.0}})
        EXPECT_NEAR(Comp::hfDepth(k.gr), k.depth, 1e-12) << k.gr;
}

TEST(FetProcess, HfMakeUpLiftsHighsByTheDepthOfTheReduction) {
    // Returns the mean power in dB over the second half and sets gr to the mean reduction there as
    // a positive dB value.
    auto level = [](bool hf, double hz, double& gr) {
        Comp c = prepared(loud(0, 0.55));
        c.setHf(hf);
        const int n = 24000;
        std::vector<float> x = sine(48000.0, hz, 0.25, n), tap(n);
        c.grTap = tap.data();
        c.process(x.data(), nullptr, n);
        double e = 0.0, g = 0.0;
        for (int i = n / 2; i < n; ++i) {
            e += static_cast<double>(x[i]) * x[i];
            g += tap[i];
        }
        gr = -g / (n / 2);
        return 10.0 * std::log10(e / (n / 2));
    };
    double gr = 0.0, unused = 0.0;
    // At 12 kHz, switching HF on must lift the level by hfDepth of the reduction within 0.4 dB.
    const double lift = level(true, 12000.0, gr) - level(false, 12000.0, unused);
    ASSERT_GT(gr, 6.0);
    EXPECT_NEAR(lift, Comp::hfDepth(gr), 0.4);
    // At 100 Hz the lift stays under 0.3 dB; gr is overwritten here but no longer used.
    const double lowLift = level(true, 100.0, gr) - level(false, 100.0, unused);
    EXPECT_LT(lowLift, 0.3);
}

TEST(FetProcess, CopiesAndHandOversContinueExactly) {
    Comp a = prepared(loud(2));
    Comp::KeyParams kp;
    kp.scfHz = 90.0;
    kp.key.hpSlope = 12;
    kp.key.ls = kp.key.lp = true;
    kp.key.lsDb = -6.0;
    a.setKey(kp);
    a.setHf(true);
    std::vector<float> l = sine(48000.0, 400.0, 0.5, 3000), r = sine(48000.0, 900.0, 0.3, 3000);
    a.process(l.data(), r.data(), 3000);

    Comp copy;
    // Copy assignment must carry every piece of state, so the copy continues exactly like a.
    copy = a;
    // heir is prepared separately with the same key and HF settings, then takes a's control state
    // and each channel's audio state.
    Comp heir = prepared(loud(2));
    heir.setKey(kp);
    heir.setHf(true);
    heir.takeControl(a);
    heir.copyAudio(a, 0, 0);
    heir.copyAudio(a, 1, 1);

    // New signals with their own phases carry on after the first 3000 samples.
    std::vector<float> l1 = sine(48000.0, 400.0, 0.5, 2000, 1.0), r1 = sine(48000.0, 900.0, 0.3, 2000, 2.0);
    std::vector<float> l2 = l1, r2 = r1, l3 = l1, r3 = r1;
    a.process(l1.data(), r1.data(), 2000);
    copy.process(l2.data(), r2.data(), 2000);
    heir.process(l3.data(), r3.data(), 2000);
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(l1[i], l2[i]) << i;
        ASSERT_EQ(r1[i], r2[i]) << i;
        ASSERT_EQ(l1[i], l3[i]) << i;
        ASSERT_EQ(r1[i], r3[i]) << i;
    }
    // The copy owns its own ring storage instead of pointing into a's.
    EXPECT_NE(copy.upRing[0].data(), a.upRing[0].data());
}

// The control state runs on from call to call: the host's block sizes do
// not change it, down to the last bit, in the normal group and in ALL. One
// model takes a sample per call, the other two; they are compared wherever
// both have stopped.
TEST(FetProcess, BlockSizesLeaveTheControlStateAlone) {
    for (int ratio : {1, 4}) {
        Comp ones = prepared(loud(ratio, 0.9)), twos = ones;
        std::vector<float> a = sine(48000.0, 300.0, 0.6, 4000), b = sine(48000.0, 70.0, 0.4, 4000);
        // Sections of 700 full-level samples alternate with 800 samples at a tenth, so the model
        // attacks and releases repeatedly.
        for (int i = 0; i < 4000; ++i) a[i] *= i % 1500 < 700 ? 1.0f : 0.1f;  // attacks and releases
        std::vector<float> a2 = a, b2 = b;
        int differ = 0;
        for (int at = 0; at < 4000; at += 2) {
            ones.process(&a[at], &b[at], 1);
            ones.process(&a[at + 1], &b[at + 1], 1);
            twos.process(&a2[at], &b2[at], 2);
            // Counts the steps at which charge or zState differ after both models have taken the
            // same two samples.
            differ += ones.charge != twos.charge || ones.zState != twos.zState;
        }
        EXPECT_EQ(differ, 0) << ratio;
        EXPECT_LT(ones.reductionDb(), -3.0) << ratio;
    }
}

TEST(FetProcess, LinkedPairCompressesBothChannelsWithOneGain) {
    auto rms = [](std::vector<float> const& v) {
        double e = 0.0;
        for (size_t i = v.size() / 2; i < v.size(); ++i) e += static_cast<double>(v[i]) * v[i];
        return 10.0 * std::log10(e / (v.size() / 2));
    };
    const int n = 24000;
    Comp pair = prepared(loud(0)), alone = prepared(loud(0));
    // r is a quiet 3 kHz tone on the right; quiet is the same tone processed alone.
    std::vector<float> l = sine(48000.0, 1000.0, 0.3, n), r = sine(48000.0, 3000.0, 0.01, n), quiet = r, tap(n);
    pair.grTap = tap.data();
    pair.process(l.data(), r.data(), n);
    alone.process(quiet.data(), nullptr, n);
    double gr = 0.0;
    for (int i = n / 2; i < n; ++i) gr += tap[i];
    gr /= n / 2;
    // The loud left channel drives more than 10 dB of reduction over the second half.
    ASSERT_LT(gr, -10.0);
    // The quiet channel follows the loud one's gain (the mean dB of a rippling
    // gain and the level change of a signal under it differ by a little).
    EXPECT_NEAR(rms(r) - rms(quiet), gr, 2.5);
}

TEST(FetProcess, ResetClearsStateAndLandsEveryRamp) {
    Comp c = prepared(loud(0));
    std::vector<float> x = sine(48000.0, 800.0, 0.4, 2000);
    c.process(x.data(), x.data(), 1000);
    Params p = loud(0, 0.2);
    c.setParams(p);
    Comp::KeyParams kp;
    kp.punch = true;
    c.setKey(kp);
    c.setHf(true);
    // These 100 samples after changing input, punch and HF leave the ramps partway.
    c.process(x.data(), nullptr, 100);
    ASSERT_GT(c.inCount, 0);
    ASSERT_LT(c.keyMixNow, 1.0);
    ASSERT_LT(c.hfNow, 1.0);
    // reset must bring each ramp to its target, clear the counters and the charge and return the
    // gain to rest.
    c.reset();
    EXPECT_FALSE(c.running);
    EXPECT_EQ(c.inGainNow, c.inGain);
    EXPECT_EQ(c.inCount, 0);
    EXPECT_EQ(c.keyMixNow, 1.0);
    EXPECT_EQ(c.hfNow, 1.0);
    EXPECT_EQ(c.charge, 0.0);
    EXPECT_EQ(c.lastGain, c.restGain());
    std::vector<float> a(500, 0.0f), b(500, 0.0f);
    // After reset, silence stays exactly silent.
    c.process(a.data(), b.data(), 500);
    for (int i = 0; i < 500; ++i) ASSERT_TRUE(a[i] == 0.0f && b[i] == 0.0f) << i;
}
