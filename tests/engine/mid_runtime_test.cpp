#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "support/Flat.h"
#include "tm/NetDesign.h"
#include "tm/PassiveMid.h"
#include "tm/Tables.h"

namespace {

using dravo::test::flat;
using dravo::tm::NetCoef;
using dravo::tm::NetDesign;
using dravo::tm::PassiveMid;

constexpr double kPi = std::numbers::pi;

std::unique_ptr<PassiveMid> prepared(double fs) {
    auto m = std::make_unique<PassiveMid>();
    m->prepare(fs);
    return m;
}

// Runs the model in place over the whole buffer in calls of `block` samples.
void run(PassiveMid& m, std::vector<float>& buf, int block) {
    for (size_t i = 0; i < buf.size(); i += block) {
        float* ch[1] = {buf.data() + i};
        m.process(ch, static_cast<int>(std::min<size_t>(block, buf.size() - i)));
    }
}

std::vector<float> sine(double fs, double hz, double amp, int n) {
    std::vector<float> v(n);
    for (int i = 0; i < n; ++i) v[i] = static_cast<float>(amp * std::sin(2 * kPi * hz * i / fs));
    return v;
}

TEST(MidRuntime, OversamplingLatencyAndControlRatePerSampleRate) {
    struct Case {
        double fs;
        int factor, latency, taps, block, glide;
    };
    for (const Case& c :
         {Case{44100, 4, 62, 249, 32, 69}, Case{48000, 4, 35, 141, 32, 75}, Case{88200, 2, 11, 23, 64, 69},
          Case{96000, 2, 10, 21, 64, 75}, Case{192000, 2, 8, 17, 128, 75}}) {
        auto m = prepared(c.fs);
        EXPECT_EQ(m->factor, c.factor) << c.fs;
        EXPECT_EQ(m->latency, c.latency) << c.fs;
        EXPECT_EQ(m->firLength, c.taps) << c.fs;
        EXPECT_EQ(m->blockSize, c.block) << c.fs;
        EXPECT_EQ(m->glideBlocks, c.glide) << c.fs;
        double sum = 0.0;
        for (int k = 0; k < m->firLength; ++k) {
            sum += m->fir[k];
            EXPECT_DOUBLE_EQ(m->fir[k], m->fir[m->firLength - 1 - k]);
        }
        EXPECT_NEAR(sum, 1.0, 1e-14);
    }
    // A rate no host can mean falls back to the construction rate.
    for (double bad : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN()}) {
        auto m = prepared(bad);
        EXPECT_EQ(m->sampleRate, 48000.0);
        EXPECT_EQ(m->latency, 35);
        EXPECT_TRUE(m->coldValid);
    }
}

TEST(MidRuntime, FixedFiltersAndTablesAt48k) {
    auto m = prepared(48000);
    EXPECT_NEAR(m->dcPole, 0.999869425515, 1e-12);
    EXPECT_NEAR(m->shelf[0], 1.00693263164, 1e-11);
    EXPECT_NEAR(m->shelf[1], -0.980292014822, 1e-12);
    EXPECT_NEAR(m->shelf[2], -0.973359383186, 1e-12);
    EXPECT_NEAR(m->lowpass[0], 0.95529037, 1e-7);
    EXPECT_NEAR(m->lowpass[1], 0.18114861, 1e-7);
    EXPECT_NEAR(m->lowpass[2], 0.13657541, 1e-7);
    EXPECT_NEAR(m->fir[70], 0.249999091345, 1e-12);
    EXPECT_NEAR(m->biasRest, 1.834e-06, 1e-9);
    EXPECT_DOUBLE_EQ(m->glideTables[0][1], 0.006870121201711887);
    EXPECT_DOUBLE_EQ(m->glideTables[0][2], 0.017537407983657705);
    EXPECT_DOUBLE_EQ(m->glideTables[0][9], 0.6396118128119832);
    EXPECT_DOUBLE_EQ(m->glideTables[2][1], 0.02539911201256521);
    EXPECT_DOUBLE_EQ(m->glideTables[2][9], 0.7590199347467008);
    for (int i = 0; i <= 10; ++i) EXPECT_EQ(m->glideTables[1][i], dravo::tm_tables::kDipGlide[i]);
    EXPECT_TRUE(m->coldValid);
}

// With the nonlinear path off the output is the linear path delayed by
// exactly `latency`; at small levels the nonlinear path changes it only by
// its tiny curvature.
TEST(MidRuntime, ImpulseComesOutLatencySamplesLate) {
    for (double fs : {44100.0, 48000.0, 96000.0, 192000.0}) {
        auto lin = prepared(fs);
        lin->nonlinearOn = false;
        std::vector<float> a(2048, 0.0f);
        a[0] = 1.0f;
        run(*lin, a, 512);
        const int L = lin->latency;
        for (int i = 0; i < L; ++i) ASSERT_EQ(a[i], 0.0f) << fs;
        const double direct = lin->coef.D * lin->shelf[0] * lin->lowpass[0] * lin->dcGain * lin->makeup;
        EXPECT_EQ(a[L], static_cast<float>(direct)) << fs;

        auto nl = prepared(fs);
        std::vector<float> b(2048, 0.0f);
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
    const double gain = *std::max_element(s.begin() + 4800, s.end()) / 0.1;
    ASSERT_NEAR(gain, 0.99, 0.02);

    struct Case {
        double linAmp, top, bottom;
    };
    for (const Case& c : {Case{5, 4.34, -3.45}, Case{150, 5.27, -4.10}}) {
        auto m = prepared(fs);
        std::vector<float> v = sine(fs, 1000, c.linAmp / gain, 480);
        run(*m, v, 512);
        const auto first = v.begin() + m->latency, last = first + 240;
        EXPECT_NEAR(*std::max_element(first, last), c.top, 0.03) << c.linAmp;
        EXPECT_NEAR(*std::min_element(first, last), c.bottom, 0.03) << c.linAmp;
    }
}

TEST(MidRuntime, InputsBeforeTheFirstCallAndUnchangedMarksStartNoGlide) {
    auto m = prepared(48000);
    m->lmPeak = 0.5;
    m->dipFreq = 7;
    m->dirty = true;
    std::vector<float> buf(32, 0.0f);
    run(*m, buf, 32);
    EXPECT_FALSE(m->gliding);
    EXPECT_EQ(m->value[1], 5.0);
    EXPECT_EQ(m->value[2], 7.0);
    EXPECT_TRUE(m->coldValid);
    const NetCoef before = m->coef;
    for (int i = 0; i < 20; ++i) {
        m->dirty = true;
        run(*m, buf, 32);
    }
    EXPECT_FALSE(m->gliding);
    EXPECT_FALSE(m->bgRunning);
    EXPECT_TRUE(m->coldValid);
    EXPECT_EQ(flat(before), flat(m->coef));
}

// Frequencies glide linearly in Hz (low and high peak) or in position (dip),
// amounts linearly in their glide tables; every glide lands exactly.
TEST(MidRuntime, GlidesFollowTheirDomains) {
    auto m = prepared(48000);
    std::vector<float> buf(32, 0.0f);
    run(*m, buf, 32);
    m->lmFreq = 4;
    m->lmPeak = 1.0;
    m->dipFreq = 8;
    m->dirty = true;
    const int blocks = m->glideBlocks;
    const auto& hz = dravo::tm_tables::LM_HZ;
    for (int k = 1; k <= blocks; ++k) {
        run(*m, buf, 32);
        if (k == blocks) break;
        const double p = m->value[0];
        const int i = std::min(static_cast<int>(p), 3);
        EXPECT_NEAR(hz[i] * std::pow(hz[i + 1] / hz[i], p - i), 200.0 + 800.0 * k / blocks, 1e-9) << k;
        EXPECT_NEAR(m->value[2], 3.0 + 5.0 * k / blocks, 1e-12) << k;
        const double a = m->value[1];
        const int j = std::min(static_cast<int>(a), 9);
        const double* G = m->glideTables[0];
        EXPECT_NEAR(G[j] + (a - j) * (G[j + 1] - G[j]), double(k) / blocks, 1e-12) << k;
        // Amount 5 is passed after about a tenth of the glide, 8.4 at half time.
        if (k == 7 || k == 37) {
            EXPECT_LT(a, k == 7 ? 5.0 : 8.4);
        }
        if (k == 8 || k == 38) {
            EXPECT_GT(a, k == 8 ? 5.0 : 8.4);
        }
        EXPECT_TRUE(m->gliding);
        EXPECT_FALSE(m->coldValid);
        EXPECT_TRUE(m->design.warm);  // the cold design of prepare enables warm starts
    }
    EXPECT_EQ(m->value[0], 4.0);
    EXPECT_EQ(m->value[1], 10.0);
    EXPECT_EQ(m->value[2], 8.0);
    EXPECT_FALSE(m->gliding);
}

// The background finishes its cold design early during the glide, and the
// glide settles exactly on it.
TEST(MidRuntime, GlideSettlesOnTheBackgroundColdDesign) {
    for (int block : {32, 512}) {
        auto m = prepared(48000);
        std::vector<float> buf(block, 0.0f);
        run(*m, buf, block);
        m->dip = 0.7;
        m->hmPeak = 0.3;
        m->dirty = true;
        // One background stage per live design, taken at the next call.
        const int perCall = block / 32;
        for (int i = 0; i < (18 + perCall - 1) / perCall + 1; ++i) run(*m, buf, block);
        EXPECT_FALSE(m->bgRunning) << block;
        EXPECT_EQ(m->bgDesign.stage, 6);
        EXPECT_TRUE(m->bgDesign.ok);
        EXPECT_TRUE(m->gliding);
        std::vector<float> rest(m->glideBlocks * 32 + 64, 0.0f);
        run(*m, rest, block);
        EXPECT_FALSE(m->gliding);
        EXPECT_TRUE(m->coldValid);

        auto ref = std::make_unique<NetDesign>();
        ref->prepare(48000);
        const double c[6] = {0, 0, 3, 7, 0, 3};
        NetCoef cold;
        ASSERT_TRUE(ref->design(c, false, cold));
        EXPECT_EQ(flat(m->coef), flat(cold)) << block;
        EXPECT_TRUE(m->design.prevValid);
    }
}

TEST(MidRuntime, NewTargetDuringAGlideRestartsOnlyThatControl) {
    auto m = prepared(48000);
    std::vector<float> buf(32, 0.0f);
    run(*m, buf, 32);
    m->lmPeak = 1.0;
    m->dirty = true;
    for (int i = 0; i < 10; ++i) run(*m, buf, 32);
    m->hmPeak = 1.0;
    m->dirty = true;
    for (int i = 0; i < 10; ++i) run(*m, buf, 32);
    EXPECT_EQ(m->count[1], m->glideBlocks - 20);
    EXPECT_EQ(m->count[5], m->glideBlocks - 10);
    const double from = m->value[1];
    m->lmPeak = 0.5;
    m->dirty = true;
    run(*m, buf, 32);
    EXPECT_EQ(m->count[1], m->glideBlocks - 1);
    EXPECT_EQ(m->count[5], m->glideBlocks - 11);
    const double* G = m->glideTables[0];
    auto warp = [&](double a) {
        const int j = std::min(static_cast<int>(a), 9);
        return G[j] + (a - j) * (G[j + 1] - G[j]);
    };
    EXPECT_NEAR(m->step[1], (warp(5.0) - warp(from)) / m->glideBlocks, 1e-15);
    EXPECT_EQ(m->bgDesign.inputs[1], 5.0);
    EXPECT_EQ(m->bgDesign.inputs[5], 10.0);
    EXPECT_TRUE(m->bgRunning);
    EXPECT_LE(m->bgDesign.stage, 1);
}

TEST(MidRuntime, MidEqOffGlidesTheAmountsToZero) {
    auto m = prepared(48000);
    m->lmPeak = m->dip = m->hmPeak = 0.8;
    m->dirty = true;
    m->reset();
    m->midEq = false;
    m->dirty = true;
    std::vector<float> buf(m->glideBlocks * 32 + 32, 0.0f);
    run(*m, buf, 32);
    for (int c : {1, 3, 5}) EXPECT_EQ(m->value[c], 0.0);
    EXPECT_EQ(m->value[2], 3.0);
    EXPECT_TRUE(m->coldValid);
}

// The same input and the same input changes give the same output whatever
// the host's block sizes.
TEST(MidRuntime, OutputDoesNotDependOnBlockSplit) {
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
    const std::vector<float> whole = drive([] { return 512; });
    std::uniform_int_distribution<int> size(1, 512);
    const std::vector<float> split = drive([&] { return size(rng); });
    ASSERT_EQ(whole.size(), split.size());
    for (size_t i = 0; i < whole.size(); ++i) ASSERT_EQ(whole[i], split[i]) << i;
}

TEST(MidRuntime, NonFiniteAndHugeSamplesEnterAsZero) {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> bad = sine(48000, 440, 0.5, 4096);
    std::vector<float> good = bad;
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
    for (size_t i = 0; i < bad.size(); ++i) ASSERT_EQ(bad[i], good[i]) << i;
}

TEST(MidRuntime, ResetJumpsToTheInputsAndClearsTheSignal) {
    auto m = prepared(48000);
    std::vector<float> buf = sine(48000, 300, 1.0, 32 * 20);
    run(*m, buf, 32);
    m->lmPeak = 1.0;
    m->hmFreq = 3;
    m->dirty = true;
    run(*m, buf, 32);
    ASSERT_TRUE(m->gliding);
    m->reset();
    EXPECT_FALSE(m->gliding);
    EXPECT_FALSE(m->bgRunning);
    EXPECT_TRUE(m->coldValid);
    EXPECT_TRUE(m->firstCall);
    EXPECT_EQ(m->value[1], 10.0);
    EXPECT_EQ(m->value[4], 3.0);
    for (int c = 0; c < 6; ++c) EXPECT_EQ(m->count[c], 0);
    std::vector<float> silent(1024, 0.0f);
    run(*m, silent, 512);
    for (float v : silent) ASSERT_EQ(v, 0.0f);
}

}  // namespace
