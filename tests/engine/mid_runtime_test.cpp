/*
 * Tests the runtime behaviour of PassiveMid: a model prepared for a sample rate and run in place
 * through process with an array of float channel pointers. Each test builds its own model with
 * prepared and sets public control fields such as lmFreq, lmPeak, dipFreq, dip, hmFreq, hmPeak,
 * midEq, nonlinearOn and numChannels. It then sets dirty so a later process call picks the changes
 * up, and reads internal state back through PassiveMidProbe. The checks cover per-rate
 * oversampling setup, the fixed filter stages, latency, asymmetric soft limiting, control glides
 * and the background cold design they settle on, block-split and channel independence, input
 * sanitising and reset.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "support/Flat.h"
#include "support/MidProbe.h"
#include "tm/NetDesign.h"
#include "tm/PassiveMid.h"
#include "tm/Tables.h"

namespace {

using dravo::test::flat;
using dravo::tm::NetCoef;
using dravo::tm::NetDesign;
using dravo::tm::PassiveMid;
using Probe = dravo::tm::PassiveMidProbe;

constexpr double kPi = std::numbers::pi;

// Gives each test its own freshly prepared model, so no state carries over between cases.
std::unique_ptr<PassiveMid> prepared(double fs) {
    auto m = std::make_unique<PassiveMid>();
    m->prepare(fs);
    return m;
}

// Runs the model in place over the whole buffer in calls of `block` samples.
void run(PassiveMid& m, std::vector<float>& buf, int block) {
    // The last call gets only the remainder: 2048 samples in blocks of 512 make four full calls,
    // while 480 samples with block 512 make a single call of 480.
    for (size_t i = 0; i < buf.size(); i += block) {
        float* ch[1] = {buf.data() + i};
        m.process(ch, static_cast<int>(std::min<size_t>(block, buf.size() - i)));
    }
}

std::vector<float> sine(double fs, double hz, double amp, int n) {
    std::vector<float> v(n);
    // Phase is zero at i = 0, so sample 0 is exactly 0.
    for (int i = 0; i < n; ++i) v[i] = static_cast<float>(amp * std::sin(2 * kPi * hz * i / fs));
    return v;
}

// Expected per-rate constants: factor 4 at 44.1 and 48 kHz and 2 from 88.2 kHz up, and a probe
// block size that doubles with each doubling of the rate (32, 64, 128).
TEST(MidRuntime, OversamplingLatencyAndControlRatePerSampleRate) {
    struct Case {
        double fs;
        int factor, latency, taps, block, glide;
    };
    for (const Case& c :
         {Case{44100, 4, 62, 249, 32, 69}, Case{48000, 4, 35, 141, 32, 75}, Case{88200, 2, 11, 23, 64, 69},
          Case{96000, 2, 10, 21, 64, 75}, Case{192000, 2, 8, 17, 128, 75}}) {
        auto m = prepared(c.fs);
        const Probe p{*m};
        EXPECT_EQ(p.factor(), c.factor) << c.fs;
        EXPECT_EQ(m->latency, c.latency) << c.fs;
        EXPECT_EQ(p.firLength(), c.taps) << c.fs;
        EXPECT_EQ(p.blockSize(), c.block) << c.fs;
        EXPECT_EQ(p.glideBlocks(), c.glide) << c.fs;
    }
    // A rate no host can mean falls back to the construction rate.
    for (double bad : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN()}) {
        auto m = prepared(bad);
        EXPECT_EQ(Probe{*m}.sampleRate(), 48000.0);
        EXPECT_EQ(m->latency, 35);
        EXPECT_TRUE(Probe{*m}.coldValid());
    }
}

// The fixed stages do what they are designed for: the shelf is unity at DC
// and the analogue shelf's lift at Nyquist, the low-pass follows its
// analogue one-pole within 0.05 dB, the DC blocker's pole sits at about 1 Hz, and the
// oversampling filter is flat in the pass band (DC gain 1, symmetric) and
// at least 85 dB down beyond the mirror of its band edge.
TEST(MidRuntime, FixedStagesMeetTheirTargets) {
    // Magnitude of a first-order section c = {b0, b1, a1}, with a0 normalised to 1, at w radians
    // per sample, evaluated by putting z^-1 = e^(-jw).
    const auto firstOrder = [](const double* c, double w) {
        const std::complex<double> z1 = std::polar(1.0, -w);
        return std::abs((c[0] + c[1] * z1) / (1.0 + c[2] * z1));
    };
    for (double fs : {44100.0, 48000.0, 96000.0, 192000.0}) {
        auto m = prepared(fs);
        const Probe p{*m};
        // At w = 0, z^-1 is 1, so this requires (b0 + b1) / (1 + a1) to be 1.
        EXPECT_NEAR(firstOrder(p.shelf(), 0.0), 1.0, 1e-12) << fs;
        // ny is pi*fs, the Nyquist frequency in rad/s, put into the analogue shelf's magnitude
        // ratio sqrt((1 + w^2/c1) / (1 + w^2/c2)).
        const double ny = kPi * fs;
        const double lift = std::sqrt((1 + ny * ny / 1656492.2716819153) / (1 + ny * ny / 1679853.543243754));
        EXPECT_NEAR(firstOrder(p.shelf(), kPi), lift, 1e-12) << fs;
        for (double f = 20.0; f < std::min(0.47 * fs, 20500.0); f *= 1.25) {
            // Magnitude of the analogue one-pole 1/sqrt(1 + (f/fc)^2), with the constant in the
            // role of fc.
            const double target = 1.0 / std::sqrt(1.0 + std::pow(f / 42998.38082522259, 2));
            EXPECT_NEAR(20 * std::log10(firstOrder(p.lowpass(), 2 * kPi * f / fs) / target), 0.0, 0.05)
                << fs << " " << f;
        }
        // A pole p equals e^(-2*pi*f/fs), so -ln(p)*fs/(2*pi) recovers f in Hz; it must land
        // within 0.01 of 1 Hz.
        EXPECT_NEAR(-std::log(p.dcPole()) * fs / (2 * kPi), 1.0, 0.01) << fs;

        const int n = p.firLength();
        const double* h = p.fir();
        const double osRate = fs * p.factor();
        // At 44100 the edge is 0.4535*44100 = 19999.4 Hz; at 48000 the 20 kHz cap takes over.
        const double edge = std::min(0.4535 * fs, 20000.0);
        double sum = 0.0;
        for (int k = 0; k < n; ++k) {
            sum += h[k];
            // Exact mirror symmetry of the taps, which gives linear phase.
            EXPECT_DOUBLE_EQ(h[k], h[n - 1 - k]);
        }
        // The sum of the taps is the filter's gain at DC.
        EXPECT_NEAR(sum, 1.0, 1e-14) << fs;
        const auto gain = [&](double f) {
            std::complex<double> acc = 0.0;
            // Frequency response of the taps at the oversampled rate, with one unit of delay per
            // tap.
            for (int k = 0; k < n; ++k) acc += h[k] * std::polar(1.0, -2 * kPi * f / osRate * k);
            return std::abs(acc);
        };
        // Checks 41 points from 0 to the edge.
        for (double f = 0.0; f <= edge; f += edge / 40) EXPECT_NEAR(gain(f), 1.0, 1e-3) << fs << " " << f;
        // The stop band runs from fs - edge, the mirror of the edge about fs/2, up to the
        // oversampled Nyquist; at 48000 with factor 4 that is 28000 to 96000 Hz. Adding 1e-300
        // keeps log10 finite if the gain is exactly zero.
        for (double f = fs - edge; f <= osRate / 2; f += (osRate / 2 - fs + edge) / 80)
            EXPECT_LT(20 * std::log10(gain(f) + 1e-300), -85.0) << fs << " " << f;
    }
}

// The amount glide tables rise from 0 to 1; the low peak's passes 0.0998 at
// amount 5.
TEST(MidRuntime, AmountGlideTablesRiseFromZeroToOne) {
    auto m = prepared(48000);
    const Probe p{*m};
    // Three tables are checked; later tests use table 0 with the lmPeak glide.
    for (int t = 0; t < 3; ++t) {
        const double* G = p.glideTable(t);
        EXPECT_EQ(G[0], 0.0);
        // Both ends are exact and every step rises strictly over the 11 entries.
        EXPECT_EQ(G[10], 1.0);
        for (int i = 0; i < 10; ++i) EXPECT_LT(G[i], G[i + 1]) << t << " " << i;
    }
    EXPECT_NEAR(p.glideTable(0)[5], 0.0998, 1e-4);
}

// With the nonlinear path off the output is the linear path delayed by
// exactly `latency`; at small levels the nonlinear path changes it only by
// its tiny curvature.
TEST(MidRuntime, ImpulseComesOutLatencySamplesLate) {
    for (double fs : {44100.0, 48000.0, 96000.0, 192000.0}) {
        auto lin = prepared(fs);
        // With the nonlinear path off, the output is the linear path alone, used here as the
        // reference.
        lin->nonlinearOn = false;
        std::vector<float> a(2048, 0.0f);
        a[0] = 1.0f;
        run(*lin, a, 512);
        const int L = lin->latency;
        // Every sample before the latency must be exactly zero.
        for (int i = 0; i < L; ++i) ASSERT_EQ(a[i], 0.0f) << fs;
        // The first non-zero sample must equal D times directGain, rounded to float.
        const double direct = Probe{*lin}.coef().D * Probe{*lin}.directGain();
        EXPECT_EQ(a[L], static_cast<float>(direct)) << fs;

        auto nl = prepared(fs);
        std::vector<float> b(2048, 0.0f);
        // A 0.001 impulse through the full model must track 0.001 times the linear response within
        // 1e-8 at every sample.
        b[0] = 0.001f;
        run(*nl, b, 512);
        for (size_t i = 0; i < b.size(); ++i) ASSERT_NEAR(b[i], 0.001 * a[i], 1e-8) << fs << " at " << i;
    }
}

// Loud signals are soft-limited asymmetrically.
TEST(MidRuntime, SoftLimitPeaksOfLoudSines) {
    const double fs = 48000;
    // The linear path's gain at 1 kHz, measured on a steady sine.
    auto probe = prepared(fs);
    probe->nonlinearOn = false;
    std::vector<float> s = sine(fs, 1000, 0.1, 9600);
    run(*probe, s, 512);
    // Skips the first 4800 samples (0.1 s) so start-up transients are past, then divides the peak
    // by the input amplitude.
    const double gain = *std::max_element(s.begin() + 4800, s.end()) / 0.1;
    ASSERT_NEAR(gain, 0.99, 0.02);

    struct Case {
        double linAmp, top, bottom;
    };
    // linAmp is the peak the linear path alone would give, since inputs are divided by gain. The
    // top and bottom differ, which shows the asymmetry, and a 30-fold larger drive lifts the top
    // only from 4.34 to 5.27.
    for (const Case& c : {Case{5, 4.34, -3.45}, Case{150, 5.27, -4.10}}) {
        auto m = prepared(fs);
        // 480 samples at 48 kHz are ten cycles of 1 kHz.
        std::vector<float> v = sine(fs, 1000, c.linAmp / gain, 480);
        run(*m, v, 512);
        // Starts the window latency samples in, so it lines up with the start of the input, and
        // measures 240 samples, or five cycles.
        const auto first = v.begin() + m->latency, last = first + 240;
        EXPECT_NEAR(*std::max_element(first, last), c.top, 0.03) << c.linAmp;
        EXPECT_NEAR(*std::min_element(first, last), c.bottom, 0.03) << c.linAmp;
    }
}

// Controls set before the first process call are taken at once rather than glided, and marking
// unchanged inputs dirty again does nothing.
TEST(MidRuntime, InputsBeforeTheFirstCallAndUnchangedMarksStartNoGlide) {
    auto m = prepared(48000);
    m->lmPeak = 0.5;
    m->dipFreq = 7;
    m->dirty = true;
    std::vector<float> buf(32, 0.0f);
    run(*m, buf, 32);
    EXPECT_FALSE(Probe{*m}.gliding());
    // An lmPeak of 0.5 appears as glide value 5.0, so amounts are scaled by 10 in glide space.
    EXPECT_EQ(Probe{*m}.glide().lmPeak.value, 5.0);
    EXPECT_EQ(Probe{*m}.glide().dipFreq.value, 7.0);
    EXPECT_TRUE(Probe{*m}.coldValid());
    const NetCoef before = Probe{*m}.coef();
    // Twenty more dirty marks with the same inputs must start no glide or background design and
    // must leave the coefficients bit-identical.
    for (int i = 0; i < 20; ++i) {
        m->dirty = true;
        run(*m, buf, 32);
    }
    EXPECT_FALSE(Probe{*m}.gliding());
    EXPECT_FALSE(Probe{*m}.bgRunning());
    EXPECT_TRUE(Probe{*m}.coldValid());
    EXPECT_EQ(flat(before), flat(Probe{*m}.coef()));
}

// Frequencies glide linearly in Hz (low and high peak) or in position (dip),
// amounts linearly in their glide tables; every glide lands exactly.
TEST(MidRuntime, GlidesFollowTheirDomains) {
    auto m = prepared(48000);
    std::vector<float> buf(32, 0.0f);
    // This first call fixes the start values, so the changes below glide instead of jumping.
    run(*m, buf, 32);
    m->lmFreq = 4;
    m->lmPeak = 1.0;
    m->dipFreq = 8;
    m->dirty = true;
    const int blocks = Probe{*m}.glideBlocks();
    const auto& hz = dravo::tm_tables::LM_HZ;
    // The expected Hz runs linearly from 200 to 1000, so the LM_HZ interpolation must give 200 at
    // the start position and 1000 at position 4.
    for (int k = 1; k <= blocks; ++k) {
        run(*m, buf, 32);
        // The final block is skipped here; the exact landing is checked after the loop.
        if (k == blocks) break;
        const double p = Probe{*m}.glide().lmFreq.value;
        // Clamping to 3 keeps i + 1 in range when p is exactly 4. Hz is then interpolated
        // geometrically between neighbouring table entries.
        const int i = std::min(static_cast<int>(p), 3);
        EXPECT_NEAR(hz[i] * std::pow(hz[i + 1] / hz[i], p - i), 200.0 + 800.0 * k / blocks, 1e-9) << k;
        EXPECT_NEAR(Probe{*m}.glide().dipFreq.value, 3.0 + 5.0 * k / blocks, 1e-12) << k;
        const double a = Probe{*m}.glide().lmPeak.value;
        const int j = std::min(static_cast<int>(a), 9);
        const double* G = Probe{*m}.glideTable(0);
        // Passing the amount through table 0 must give exactly k/blocks, so amounts move linearly
        // in table space.
        EXPECT_NEAR(G[j] + (a - j) * (G[j + 1] - G[j]), double(k) / blocks, 1e-12) << k;
        // Amount 5 is passed after about a tenth of the glide, 8.4 at half time.
        if (k == 7 || k == 37) {
            EXPECT_LT(a, k == 7 ? 5.0 : 8.4);
        }
        if (k == 8 || k == 38) {
            EXPECT_GT(a, k == 8 ? 5.0 : 8.4);
        }
        EXPECT_TRUE(Probe{*m}.gliding());
        EXPECT_FALSE(Probe{*m}.coldValid());
        EXPECT_TRUE(Probe{*m}.live().warm);  // the cold design of prepare enables warm starts
    }
    // Every glide ends exactly on its target value.
    EXPECT_EQ(Probe{*m}.glide().lmFreq.value, 4.0);
    EXPECT_EQ(Probe{*m}.glide().lmPeak.value, 10.0);
    EXPECT_EQ(Probe{*m}.glide().dipFreq.value, 8.0);
    EXPECT_FALSE(Probe{*m}.gliding());
}

// The background finishes its cold design early during the glide, and the
// glide settles exactly on it.
TEST(MidRuntime, GlideSettlesOnTheBackgroundColdDesign) {
    for (int block : {32, 512}) {
        auto m = prepared(48000);
        std::vector<float> buf(block, 0.0f);
        run(*m, buf, block);
        // In glide space this becomes dip 7 and hmPeak 3, which matches the Controls built below
        // in the order lmFreq, lmPeak, dipFreq, dip, hmFreq, hmPeak.
        m->dip = 0.7;
        m->hmPeak = 0.3;
        m->dirty = true;
        // One background stage per live design, taken at the next call.
        const int perCall = block / 32;
        // Covers 18 stages plus one spare call: 19 calls at block 32, and ceil(18/16) + 1 = 3
        // calls at block 512.
        for (int i = 0; i < (18 + perCall - 1) / perCall + 1; ++i) run(*m, buf, block);
        EXPECT_FALSE(Probe{*m}.bgRunning()) << block;
        EXPECT_EQ(Probe{*m}.background().stage, 6);
        EXPECT_TRUE(Probe{*m}.background().ok);
        EXPECT_TRUE(Probe{*m}.gliding());
        // Enough samples to finish the rest of the glide, with 64 to spare.
        std::vector<float> rest(Probe{*m}.glideBlocks() * 32 + 64, 0.0f);
        run(*m, rest, block);
        EXPECT_FALSE(Probe{*m}.gliding());
        EXPECT_TRUE(Probe{*m}.coldValid());

        // A separate NetDesign gives a reference cold design of the final controls, and the
        // finished glide must match it bit for bit.
        auto ref = std::make_unique<NetDesign>();
        ref->prepare(48000);
        const dravo::tm::Controls c{0, 0, 3, 7, 0, 3};
        NetCoef cold;
        ASSERT_TRUE(ref->design(c, false, cold));
        EXPECT_EQ(flat(Probe{*m}.coef()), flat(cold)) << block;
        EXPECT_TRUE(Probe{*m}.live().prevValid);
    }
}

TEST(MidRuntime, NewTargetDuringAGlideRestartsOnlyThatControl) {
    auto m = prepared(48000);
    std::vector<float> buf(32, 0.0f);
    run(*m, buf, 32);
    m->lmPeak = 1.0;
    m->dirty = true;
    // After 10 blocks lmPeak has used 10 glide blocks; hmPeak then starts, and after 10 more
    // blocks they have used 20 and 10.
    for (int i = 0; i < 10; ++i) run(*m, buf, 32);
    m->hmPeak = 1.0;
    m->dirty = true;
    for (int i = 0; i < 10; ++i) run(*m, buf, 32);
    EXPECT_EQ(Probe{*m}.glide().lmPeak.left, Probe{*m}.glideBlocks() - 20);
    EXPECT_EQ(Probe{*m}.glide().hmPeak.left, Probe{*m}.glideBlocks() - 10);
    const double from = Probe{*m}.glide().lmPeak.value;
    m->lmPeak = 0.5;
    m->dirty = true;
    run(*m, buf, 32);
    // Only lmPeak restarts, and has used one block of its new glide; hmPeak carries on unaffected.
    EXPECT_EQ(Probe{*m}.glide().lmPeak.left, Probe{*m}.glideBlocks() - 1);
    EXPECT_EQ(Probe{*m}.glide().hmPeak.left, Probe{*m}.glideBlocks() - 11);
    const double* G = Probe{*m}.glideTable(0);
    auto warp = [&](double a) {
        const int j = std::min(static_cast<int>(a), 9);
        return G[j] + (a - j) * (G[j + 1] - G[j]);
    };
    // The new step is the table-space distance from where lmPeak stood to 5.0, spread over a full
    // glide.
    EXPECT_NEAR(Probe{*m}.glide().lmPeak.step, (warp(5.0) - warp(from)) / Probe{*m}.glideBlocks(), 1e-15);
    // The background design restarts with the new inputs and has done at most one stage.
    EXPECT_EQ(Probe{*m}.background().inputs.lmPeak, 5.0);
    EXPECT_EQ(Probe{*m}.background().inputs.hmPeak, 10.0);
    EXPECT_TRUE(Probe{*m}.bgRunning());
    EXPECT_LE(Probe{*m}.background().stage, 1);
}

TEST(MidRuntime, MidEqOffGlidesTheAmountsToZero) {
    auto m = prepared(48000);
    // reset takes these amounts straight away, so midEq off then has non-zero amounts to glide
    // down.
    m->lmPeak = m->dip = m->hmPeak = 0.8;
    m->dirty = true;
    m->reset();
    m->midEq = false;
    m->dirty = true;
    // One block more than a full glide.
    std::vector<float> buf(Probe{*m}.glideBlocks() * 32 + 32, 0.0f);
    run(*m, buf, 32);
    const auto& g = Probe{*m}.glide();
    for (const auto* amount : {&g.lmPeak, &g.dip, &g.hmPeak}) EXPECT_EQ(amount->value, 0.0);
    // dipFreq stays at 3 while the amounts go to zero.
    EXPECT_EQ(Probe{*m}.glide().dipFreq.value, 3.0);
    EXPECT_TRUE(Probe{*m}.coldValid());
}

// The same input and the same input changes give the same output whatever
// the host's block sizes.
TEST(MidRuntime, OutputDoesNotDependOnBlockSplit) {
    // A fixed seed gives both runs the same input.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-2.0f, 2.0f);
    std::vector<float> in(12288);
    for (float& v : in) v = noise(rng);
    const int changes[] = {1024, 4096, 4608};
    auto drive = [&](auto nextBlock) {
        auto m = prepared(44100);
        std::vector<float> buf = in;
        int pos = 0, change = 0;
        while (pos < static_cast<int>(buf.size())) {
            // Each change is applied exactly at its sample position, and the clip below stops a
            // call from spanning one, so both runs see changes at the same samples.
            if (change < 3 && pos == changes[change]) {
                m->lmFreq = 1 + change;
                m->dip = 0.3 * (change + 1);
                m->hmPeak = 1.0 - 0.4 * change;
                m->dirty = true;
                ++change;
            }
            int n = std::min(nextBlock(), static_cast<int>(buf.size()) - pos);
            if (change < 3) n = std::min(n, changes[change] - pos);
            float* ch[1] = {buf.data() + pos};
            m->process(ch, n);
            pos += n;
        }
        return buf;
    };
    // Fixed blocks of 512 against random sizes from 1 to 512 must give bit-identical output.
    const std::vector<float> whole = drive([] { return 512; });
    std::uniform_int_distribution<int> size(1, 512);
    const std::vector<float> split = drive([&] { return size(rng); });
    ASSERT_EQ(whole.size(), split.size());
    for (size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(whole[i], split[i]) << i;
}

// A model of two channels runs each as a model of one would: loud noise in
// one, a sine in the other (different levels through the limit and the
// transformer), with a control change and uneven blocks.
TEST(MidRuntime, TwoChannelsRunAsTwoModelsOfOne) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-6.0f, 6.0f);
    // Channel 0 is uniform noise up to 6 in size; channel 1 is a 0.7 sine at 220 Hz.
    std::vector<float> in[2] = {std::vector<float>(6000), sine(48000, 220.0, 0.7, 6000)};
    for (float& v : in[0]) v = noise(rng);
    auto drive = [&](int chans, int first) {
        auto m = prepared(48000);
        m->numChannels = chans;
        std::vector<float> buf[2] = {in[first], in[1]};
        for (int pos = 0, k = 0; pos < 6000; ++k) {
            // The change is made once, at the first call boundary at or after 2500. Blocks
            // alternate 333 and 700, so the boundaries run 0, 333, 1033, 1366, 2066, 2399, 3099,
            // and it lands at 3099.
            if (pos >= 2500 && m->lmPeak == 0.0) {
                m->lmPeak = 0.8;
                m->dip = 0.4;
                m->dirty = true;
            }
            const int n = std::min(k % 2 ? 700 : 333, 6000 - pos);
            float* ch[2] = {buf[0].data() + pos, buf[1].data() + pos};
            m->process(ch, n);
            pos += n;
        }
        return std::vector<std::vector<float>>{buf[0], buf[1]};
    };
    const auto both = drive(2, 0);
    for (int c = 0; c < 2; ++c) {
        // drive(1, c) puts input c in buf[0] and runs a one-channel model on it.
        const auto alone = drive(1, c)[0];
        for (size_t i = 0; i < alone.size(); ++i) ASSERT_EQ(both[c][i], alone[i]) << "channel " << c << " sample " << i;
    }
}

TEST(MidRuntime, NonFiniteAndHugeSamplesEnterAsZero) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> bad = sine(48000, 440, 0.5, 4096);
    std::vector<float> good = bad;
    // The clean copy has zeros where the bad one has NaN, both infinities, 1e5 and -10000.
    for (int i : {100, 101, 900, 2000, 3000}) good[i] = 0.0f;
    bad[100] = std::numeric_limits<float>::quiet_NaN();
    bad[101] = inf;
    bad[900] = -inf;
    bad[2000] = 1e5f;
    bad[3000] = -10000.0f;
    auto a = prepared(48000);
    auto b = prepared(48000);
    run(*a, bad, 256);
    run(*b, good, 256);
    // The whole output must match, so the replaced samples also leave the later state unchanged.
    for (size_t i = 0; i < bad.size(); ++i) ASSERT_EQ(bad[i], good[i]) << i;
}

TEST(MidRuntime, ResetJumpsToTheInputsAndClearsTheSignal) {
    auto m = prepared(48000);
    std::vector<float> buf = sine(48000, 300, 1.0, 32 * 20);
    run(*m, buf, 32);
    m->lmPeak = 1.0;
    m->hmFreq = 3;
    m->dirty = true;
    // One call after the change is enough to start a glide.
    run(*m, buf, 32);
    ASSERT_TRUE(Probe{*m}.gliding());
    m->reset();
    EXPECT_FALSE(Probe{*m}.gliding());
    EXPECT_FALSE(Probe{*m}.bgRunning());
    EXPECT_TRUE(Probe{*m}.coldValid());
    // reset also marks the model as before its first call.
    EXPECT_TRUE(Probe{*m}.firstCall());
    // Glide values jump straight to their targets, and every remaining count is zero.
    EXPECT_EQ(Probe{*m}.glide().lmPeak.value, 10.0);
    EXPECT_EQ(Probe{*m}.glide().hmFreq.value, 3.0);
    const auto& g = Probe{*m}.glide();
    for (const auto* c : {&g.lmFreq, &g.lmPeak, &g.dipFreq, &g.dip, &g.hmFreq, &g.hmPeak}) EXPECT_EQ(c->left, 0);
    std::vector<float> silent(1024, 0.0f);
    run(*m, silent, 512);
    // Silence after a running sine must come out as exact zeros, so the filter state has been
    // cleared.
    for (float v : silent) ASSERT_EQ(v, 0.0f);
}

}  // namespace
