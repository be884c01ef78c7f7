/*
 * Tests tl::ResumeFill, which predicts audio backward from the start of a block. extrapolate
 * writes a backward continuation of a history so that the output's last sample is the one just
 * before the history, and it returns false without touching the output when it cannot. After
 * prepare(latency), preroll builds per-channel pre-rolls that fade the extrapolation in from
 * silence, keeps the last latency samples in tail, and may arm a crossfade. crossfade then blends
 * from tail to the processed output, tracking its progress in fadeLeft and fadePos across blocks.
 * The allocation tests compare a global counter before and after these calls.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <numbers>
#include <string>
#include <vector>

#include "tl/ResumeFill.h"

#include "support/AllocationCounter.h"

using namespace dravo;

using dravo::test::allocations;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// at(t) also takes negative t, so the expected samples before the block are at(-1), at(-2) and so
// on.
struct Sine {
    double amplitude, cyclesPerSample, phase;
    double at(int t) const { return amplitude * std::sin(2.0 * std::numbers::pi * cyclesPerSample * t + phase); }
};

// n samples of the sine from time 0 on.
std::vector<float> block(const Sine& s, int n) {
    std::vector<float> v(n);
    for (int t = 0; t < n; ++t) v[t] = static_cast<float>(s.at(t));
    return v;
}

// history is how many samples extrapolate reads, and outLength is how many it must predict.
struct SineCase {
    int history, outLength;
    Sine sine;
    int near;         // samples next to the history that must be accurate
    double maxError;  // there, relative to the amplitude
    const char* name;
};

class Extrapolation : public ::testing::TestWithParam<SineCase> {};

TEST_P(Extrapolation, ContinuesACleanSineBackward) {
    const SineCase c = GetParam();
    const std::vector<float> h = block(c.sine, c.history);
    std::vector<float> out(c.outLength);
    tl::ResumeFill fill;
    ASSERT_TRUE(fill.extrapolate(h.data(), c.history, out.data(), c.outLength));
    double worst = 0.0, peak = 0.0;
    for (int j = 0; j < c.outLength; ++j) {  // out's last sample is the one just before time 0
        const float v = out[c.outLength - 1 - j];
        // Only the first near samples back are scored: j = 0 compares out[outLength - 1] with
        // at(-1).
        if (j < c.near) worst = std::max(worst, std::fabs(v - c.sine.at(-1 - j)));
        // The peak over the whole output catches a prediction that decays to nothing or blows up.
        peak = std::max(peak, static_cast<double>(std::fabs(v)));
    }
    EXPECT_LT(worst / c.sine.amplitude, c.maxError);
    // Further back the prediction drifts in phase but neither dies nor grows.
    EXPECT_GT(peak / c.sine.amplitude, 0.8);
    EXPECT_LT(peak / c.sine.amplitude, 2.0);
}

// Frequencies are in cycles per sample, so TenKiloHertz is 0.21 x 48000 = 10080 Hz.
INSTANTIATE_TEST_SUITE_P(
    Sines, Extrapolation,
    ::testing::Values(SineCase{16, 228, {0.8, 0.02, 0.3}, 16, 0.1, "ShortBlock"},  // order 4
                      SineCase{100, 400, {0.25, 0.0131, 1.1}, 16, 1e-3, "Block100"},
                      SineCase{1024, 2048, {1.0, 0.0037, -0.4}, 64, 1e-3, "LongBlock"},  // order 32
                      SineCase{1024, 2048, {1e-3, 0.02, 0.7}, 256, 1e-3, "Quiet"},
                      SineCase{1024, 1500, {0.5, 0.21, 2.0}, 512, 5e-3, "TenKiloHertz"}),  // at 48 kHz
    [](const auto& info) { return std::string(info.param.name); });

TEST(ResumeFill, RefusesHistoriesItCannotContinue) {
    // The refused histories are all zero, uniformly 1e-12, NaN inside, infinite at the last
    // sample, empty, or 1025 long, one more than the 1024 the Preroll test passes at most.
    std::vector<float> silent(64, 0.0f), faint(1024, 1e-12f), nan = block({1, 0.01, 0}, 64), inf = nan;
    nan[20] = kNaN;
    inf[63] = std::numeric_limits<float>::infinity();
    struct Case {
        const std::vector<float>* history;
        int length;
    };
    const std::vector<float> sine = block({1, 0.01, 0}, 1025);
    for (const Case& c :
         {Case{&silent, 64}, Case{&faint, 1024}, Case{&nan, 64}, Case{&inf, 64}, Case{&sine, 0}, Case{&sine, 1025}}) {
        // Prefilled with 7 so that any write made by a refused call shows up in the check below.
        std::vector<float> out(300, 7.0f);
        tl::ResumeFill fill;
        EXPECT_FALSE(fill.extrapolate(c.history->data(), c.length, out.data(), 300)) << c.length;
        EXPECT_EQ(out, std::vector<float>(300, 7.0f));
    }
}

// total is latency plus a fade length, for example 228 = 100 + 128 and 1324 = 300 + 1024, and
// shaped is how many leading samples the fade-in scales.
struct PrerollCase {
    int n, latency, total, shaped;
};

class Preroll : public ::testing::TestWithParam<PrerollCase> {};

TEST_P(Preroll, FadesInFromSilenceAndMeetsTheBlock) {
    const PrerollCase c = GetParam();
    const Sine s{0.7, 0.011, 0.5};
    const std::vector<float> left = block(s, c.n), right(c.n, 0.0f);
    const float* in[2] = {left.data(), right.data()};
    tl::ResumeFill fill;
    fill.prepare(c.latency);
    // Stale nonzero data that the silent right channel's pre-roll must overwrite with zeros.
    std::fill(fill.pre[1].begin(), fill.pre[1].end(), 3.0f);  // left from an earlier pre-roll
    // With true, preroll arms a crossfade of latency samples starting at position 0.
    ASSERT_EQ(fill.preroll(in, 2, c.n, true), c.total);
    EXPECT_EQ(fill.fadeLeft, c.latency);
    EXPECT_EQ(fill.fadePos, 0);

    // Past the fade-in the pre-roll is the plain extrapolation; within it the
    // extrapolation rises from silence, half-way at the middle.
    std::vector<float> plain(c.total);
    tl::ResumeFill other;
    // This is a fresh fill given at most the first 1024 samples, so past the shaped part the
    // pre-roll must match it bit for bit.
    ASSERT_TRUE(other.extrapolate(left.data(), std::min(c.n, 1024), plain.data(), c.total));
    const std::vector<float>& p = fill.pre[0];
    double last = 0.0;
    for (int i = 0; i < c.total; ++i) {
        if (i >= c.shaped) {
            ASSERT_EQ(p[i], plain[i]) << i;
        } else if (std::fabs(plain[i]) > 0.05) {
            const double gain = p[i] / plain[i];
            EXPECT_GE(gain, last - 1e-6) << i;
            EXPECT_LE(gain, 1.0 + 1e-6) << i;
            // For shaped = 128 this covers i below 6.
            if (i < c.shaped / 20) {
                EXPECT_LT(gain, 0.01) << i;
            }
            if (std::abs(i - c.shaped / 2) <= 1) {
                EXPECT_NEAR(gain, 0.5, 0.03) << i;
            }
            last = gain;
        }
    }
    EXPECT_NEAR(p[c.total - 1], s.at(-1), 1e-3);  // meets the block

    // tail holds the pre-roll's last latency samples: for 228 and 100 that is pre[0][128..227].
    const int fade = c.total - c.latency;
    EXPECT_TRUE(std::equal(fill.tail[0].begin(), fill.tail[0].begin() + c.latency, p.begin() + fade));
    for (int i = 0; i < c.total; ++i) ASSERT_EQ(fill.pre[1][i], 0.0f) << i;  // a silent channel
}

INSTANTIATE_TEST_SUITE_P(Blocks, Preroll,
                         ::testing::Values(PrerollCase{16, 100, 228, 128},  // short block: fade 128
                                           PrerollCase{63, 10, 138, 128},
                                           PrerollCase{100, 50, 250, 200},      // fade 2n, shaped n..256
                                           PrerollCase{2048, 300, 1324, 256}),  // fade 2 x 512
                         [](const auto& info) {
                             return "Block" + std::to_string(info.param.n) + "Latency" +
                                    std::to_string(info.param.latency);
                         });

// The cases are no latency, a 15-sample block (the Preroll test accepts 16), and a silent block.
// fadeLeft is preset to 5 to show that a refused pre-roll also disarms any crossfade.
TEST(ResumeFill, NoPrerollWithoutLatencyASignalOrABlock) {
    const std::vector<float> sine = block({1, 0.01, 0}, 512), silent(512, 0.0f);
    struct Case {
        int latency, n;
        const std::vector<float>* signal;
    };
    for (const Case& c : {Case{0, 512, &sine}, Case{100, 15, &sine}, Case{100, 512, &silent}}) {
        tl::ResumeFill fill;
        fill.prepare(c.latency);
        fill.fadeLeft = 5;
        const float* in[2] = {c.signal->data(), c.signal->data()};
        EXPECT_EQ(fill.preroll(in, 2, c.n, true), 0);
        EXPECT_EQ(fill.fadeLeft, 0);
    }
    tl::ResumeFill unprepared;
    const float* in[1] = {sine.data()};
    EXPECT_EQ(unprepared.preroll(in, 1, 512, true), 0);
}

// A prepared fill with a pre-roll built from a sine, latency 300.
class Crossfade : public ::testing::Test {
protected:
    // The same input feeds both channels, so both get the same tail.
    void SetUp() override {
        fill.prepare(300);
        const float* in[2] = {input.data(), input.data()};
        ASSERT_GT(fill.preroll(in, 2, 256, true), 0);
    }

    std::vector<float> input = block({0.9, 0.004, 0.2}, 256);
    tl::ResumeFill fill;
};

TEST_F(Crossfade, MovesFromTheExtrapolationToTheProcessedSignalOverTheLatency) {
    std::vector<float> a(400, 1.0f), b(400, -1.0f);
    float* out[2] = {a.data(), b.data()};
    // The channels are +1 and -1, so each one's distance from tail shows how far the blend has
    // gone.
    fill.crossfade(out, 2, 400);
    EXPECT_EQ(fill.fadeLeft, 0);
    EXPECT_EQ(fill.fadePos, 300);
    const std::vector<float>& tail = fill.tail[0];
    EXPECT_NEAR(a[0], tail[0], 1e-4);
    EXPECT_NEAR(b[0], tail[0], 1e-4);
    EXPECT_NEAR(a[299], 1.0f, 1e-4);
    EXPECT_NEAR(b[299], -1.0f, 1e-4);
    double last = 0.0;
    for (int i = 0; i < 300; ++i) {
        // w is the share of the processed signal at sample i, and it must never fall.
        const double w = (a[i] - tail[i]) / (1.0 - tail[i]);
        EXPECT_GE(w, last - 1e-5) << i;
        last = w;
    }
    // Past the 300-sample latency the output is left as it was.
    for (int i = 300; i < 400; ++i) ASSERT_EQ(a[i], 1.0f) << i;
}

TEST_F(Crossfade, ContinuesAcrossBlocks) {
    // One 512-sample call and four 128-sample calls must give identical samples, so all blend
    // state carries over between calls.
    tl::ResumeFill once = fill;
    std::vector<float> whole(512, 0.25f), split = whole;
    float* w[1] = {whole.data()};
    once.crossfade(w, 1, 512);
    for (int from = 0; from < 512; from += 128) {
        float* s[1] = {split.data() + from};
        fill.crossfade(s, 1, 128);
    }
    EXPECT_EQ(split, whole);
    EXPECT_EQ(fill.fadeLeft, 0);
}

TEST_F(Crossfade, IsSkippedWhenNotAllowed) {
    const float* in[2] = {input.data(), input.data()};
    // Passing false still builds a pre-roll but leaves no crossfade armed, so crossfade changes
    // nothing.
    ASSERT_GT(fill.preroll(in, 2, 256, false), 0);
    EXPECT_EQ(fill.fadeLeft, 0);
    std::vector<float> a(64, 1.0f);
    float* out[1] = {a.data()};
    fill.crossfade(out, 1, 64);
    EXPECT_EQ(a, std::vector<float>(64, 1.0f));
}

TEST_F(Crossfade, TheAudioPathDoesNotAllocate) {
    // All buffers are allocated before the counter is read, so only the fill's own calls are
    // counted.
    std::vector<float> a(512, 0.5f), b(512, 0.5f), scratch(2000);
    const float* in[2] = {input.data(), input.data()};
    float* out[2] = {a.data(), b.data()};
    const long start = allocations.load();
    fill.preroll(in, 2, 256, true);
    fill.crossfade(out, 2, 512);
    fill.extrapolate(input.data(), 256, scratch.data(), 2000);
    EXPECT_EQ(allocations.load(), start);
}

}  // namespace
