/*
 * Tests the crossfade that XfComp, a pair of fet76 compressor models, runs when the ratio changes.
 * Each test drives the pair with sine tones and compares its output or fields against a lone
 * fet76::Comp or against copies of the pair's own models. The tests check four behaviours. A ratio
 * change first holds the previous model's output and then blends into the current one. Changes
 * made during a fade queue and follow when it ends. Other settings reach both models at once. An
 * inaudible change, a reset or a change before the first block skips the fade.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "fet76x/XfComp.h"

using namespace dravo;
using fet76x::XfComp;

namespace {

// A tone hot enough for every ratio to compress it deeply.
std::vector<float> tone(int n, double rate, double hz, int from = 0) {
    std::vector<float> x(n);
    for (int i = 0; i < n; ++i)
        x[i] = static_cast<float>(0.7 * std::sin(2.0 * std::numbers::pi * hz * (from + i) / rate));
    return x;
}

fet76::Params hot(int ratio) {
    fet76::Params p;
    p.input = 0.75;
    p.ratio = ratio;
    return p;
}

// This is 6g^5 - 15g^4 + 10g^3. It runs from 0 at g = 0 to 1 at g = 1, passing 0.5 at g = 0.5, and
// has zero slope at both ends.
double smootherstep(double g) { return g * g * g * (6.0 * g * g - 15.0 * g + 10.0); }

// A pair that has run long enough to be compressing.
struct RunningPair : ::testing::Test {
    static constexpr double kRate = 48000.0;
    XfComp pair;
    int clock = 0;

    // The first setParams comes before any block, so ratio 0 applies with no fade. The 4000
    // warm-up samples leave the pair running and compressing.
    void SetUp() override {
        pair.prepare(kRate, 512);
        pair.setParams(hot(0), true);
        run(4000);
    }
    // Each call carries on the tone from `clock` and processes it as mono, with a null right
    // channel.
    std::vector<float> run(int n) {
        auto x = tone(n, kRate, 220.0, clock);
        clock += n;
        pair.process(x.data(), nullptr, n);
        return x;
    }
};

}  // namespace

TEST(XfComp, HandedOverModelContinuesTheRunningOne) {
    const double rate = 48000.0;
    XfComp pair;
    // The twin gets the same settings and input as the pair, so it shows what the ratio-1 model
    // should hold at the switch.
    fet76::Comp twin;
    pair.prepare(rate);
    twin.prepare(rate);
    // Every side-chain stage on, so the key-path state must travel too.
    fet76::Comp::KeyParams kp;
    kp.scfHz = 150.0;
    kp.punch = true;
    kp.key.ls = kp.key.bl = kp.key.hs = kp.key.lp = true;
    kp.key.lsDb = 6.0;
    kp.key.blDb = -4.0;
    kp.key.hsDb = 3.0;
    kp.key.lpHz = 6000.0;
    for (auto* m : {&pair.current, &pair.previous, &twin}) m->setKey(kp);
    pair.setParams(hot(1), true);
    twin.setParams(hot(1));

    auto feed = [&](int n, int from, auto&& run) {
        auto l = tone(n, rate, 220.0, from), r = tone(n, rate, 1250.0, from);
        run(l.data(), r.data(), n);
        return std::pair{l, r};
    };
    auto both = [&](float* l, float* r, int n) {
        // Processing is in place, so the twin gets its own copy of the input.
        std::vector<float> l2(l, l + n), r2(r, r + n);
        pair.process(l, r, n);
        twin.process(l2.data(), r2.data(), n);
    };
    feed(3000, 0, both);
    pair.setHf(true);  // switched on while running: the make-up ring fills from the state
    twin.setHf(true);
    feed(1000, 3000, both);
    // The handover comparison below only means something while the models are deep in compression.
    ASSERT_LT(twin.reductionDb(), -6.0);

    pair.startFade(hot(3));
    EXPECT_EQ(pair.fadeLeft, pair.holdLen + pair.xfadeLen);
    EXPECT_EQ(pair.previous.params.ratio, 1);
    EXPECT_EQ(pair.current.params.ratio, 3);
    // Running `previous` alone must match the twin bit for bit. That holds only if every piece of
    // state moved across at the switch, including the key path and the make-up ring.
    auto a = feed(3000, 4000, [&](float* l, float* r, int n) { pair.previous.process(l, r, n); });
    auto b = feed(3000, 4000, [&](float* l, float* r, int n) { twin.process(l, r, n); });
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.second, b.second);
}

struct Timing {
    double rate;
    int from, to;  // ratio indices
    int hold, xfade;
};

class XfCompTiming : public ::testing::TestWithParam<Timing> {};

TEST_P(XfCompTiming, HoldsForTheFirDelayThenCrossfadesSmoothly) {
    const Timing t = GetParam();
    XfComp pair;
    pair.prepare(t.rate);
    pair.setParams(hot(t.from), true);
    auto warm = tone(6000, t.rate, 220.0);
    pair.process(warm.data(), nullptr, 6000);
    EXPECT_EQ(pair.holdLen, t.hold);
    EXPECT_EQ(pair.xfadeLen, t.xfade);

    pair.setParams(hot(t.to), true);
    ASSERT_EQ(pair.fadeLeft, t.hold + t.xfade);
    // Copying the pair keeps both models as they were, so each can be run on its own to give the
    // unmixed outputs.
    XfComp apart = pair;  // both models as they stand at the switch
    const int n = t.hold + t.xfade + 700;
    const auto x = tone(n, t.rate, 220.0, 6000);
    auto out = x, cur = x, prev = x;
    pair.process(out.data(), nullptr, n);
    apart.current.process(cur.data(), nullptr, n);
    apart.previous.process(prev.data(), nullptr, n);

    double apartMost = 0.0;
    for (int k = 0; k < n; ++k) {
        apartMost = std::max(apartMost, std::abs(double(cur[k]) - prev[k]));
        if (k < t.hold) {
            ASSERT_EQ(out[k], prev[k]) << k;
        } else if (k < t.hold + t.xfade - 1) {
            // The weight reaches 1 at k = hold + xfade - 1, which the last branch checks as exact
            // equality. At 48 kHz the first blended sample, k = 88, uses g = smootherstep(1/240).
            const double g = smootherstep((k - t.hold + 1.0) / t.xfade);
            ASSERT_NEAR(out[k], g * cur[k] + (1.0 - g) * prev[k], 2e-7) << k;
        } else {
            ASSERT_EQ(out[k], cur[k]) << k;
        }
    }
    EXPECT_GT(apartMost, 1e-2);  // the two ratios do sound different here
    EXPECT_EQ(pair.fadeLeft, 0);
}

// Each entry is rate, from-ratio, to-ratio, hold and fade. The fade is about 5 ms at every rate,
// for example 240 / 48000.
INSTANTIATE_TEST_SUITE_P(Rates, XfCompTiming,
                         ::testing::Values(Timing{44100.0, 3, 4, 88, 221},  // 20:1 to all ratios
                                           Timing{48000.0, 0, 1, 88, 240}, Timing{192000.0, 4, 0, 122, 960}),
                         [](const auto& info) {
                             const Timing& t = info.param;
                             return "Rate" + std::to_string(static_cast<int>(t.rate)) + "Ratio" +
                                    std::to_string(t.from) + "To" + std::to_string(t.to);
                         });

// A change made before the first block applies at once, so the output must match a fresh model set
// straight to ratio 2.
TEST(XfComp, RatioBeforeTheFirstBlockAppliesAtOnce) {
    XfComp pair;
    fet76::Comp fresh;
    pair.prepare(48000.0);
    fresh.prepare(48000.0);
    pair.setParams(hot(0), true);
    pair.setParams(hot(2), true);
    fresh.setParams(hot(2));
    EXPECT_EQ(pair.fadeLeft, 0);
    auto a = tone(1000, 48000.0, 220.0), b = a;
    pair.process(a.data(), nullptr, 1000);
    fresh.process(b.data(), nullptr, 1000);
    EXPECT_EQ(a, b);
}

TEST_F(RunningPair, RatioChangesDuringACrossfadeQueueAndFollowOnTheNextSample) {
    pair.setParams(hot(1), true);
    const int length = pair.holdLen + pair.xfadeLen;
    // At 48 kHz this is 88 hold plus 240 fade samples.
    ASSERT_EQ(length, 328);
    run(100);
    pair.setParams(hot(2), true);
    pair.setParams(hot(3), true);  // replaces the queued change
    // 100 processed samples have counted the fade down to 228. The queued change leaves `params`
    // and `prevParams` alone.
    EXPECT_EQ(pair.fadeLeft, length - 100);
    EXPECT_TRUE(pair.pending);
    EXPECT_EQ(pair.params.ratio, 1);
    EXPECT_EQ(pair.prevParams.ratio, 0);
    EXPECT_EQ(pair.pendingParams.ratio, 3);

    run(length - 100);  // the first crossfade ends on the last of these samples
    EXPECT_FALSE(pair.pending);
    // The queued ratio starts a full new fade on the same sample the old one ends, so `fadeLeft`
    // is back to 328.
    EXPECT_EQ(pair.fadeLeft, length);
    EXPECT_EQ(pair.params.ratio, 3);
    EXPECT_EQ(pair.prevParams.ratio, 1);
    run(1);
    EXPECT_EQ(pair.fadeLeft, length - 1);
}

TEST_F(RunningPair, OtherSettingsReachBothModelsWithoutRestartingTheCrossfade) {
    pair.setParams(hot(2), true);
    run(50);
    const int left = pair.fadeLeft;
    fet76::Params p = hot(2);
    p.attack = 0.9;
    p.release = 0.2;
    pair.setParams(p, true);
    // Changing only attack and release leaves `fadeLeft` and `pending` untouched and keeps each
    // model's ratio.
    EXPECT_EQ(pair.fadeLeft, left);
    EXPECT_FALSE(pair.pending);
    EXPECT_EQ(pair.current.params.attack, 0.9);
    EXPECT_EQ(pair.previous.params.attack, 0.9);
    EXPECT_EQ(pair.previous.params.release, 0.2);
    EXPECT_EQ(pair.previous.params.ratio, 0);
    EXPECT_EQ(pair.current.params.ratio, 2);
}

TEST_F(RunningPair, ASilentPairOrAResetEndsTheCrossfadeOnTheLatestRatio) {
    pair.setParams(hot(1), true);
    // An inaudible change drops the running fade and sets the current model straight to the new
    // ratio.
    pair.setParams(hot(4), false);  // not audible: no crossfade
    EXPECT_EQ(pair.fadeLeft, 0);
    EXPECT_EQ(pair.current.params.ratio, 4);

    pair.setParams(hot(2), true);
    pair.setParams(hot(3), true);  // queued
    // A reset applies the queued ratio 3 and clears `running`.
    pair.reset();
    EXPECT_EQ(pair.fadeLeft, 0);
    EXPECT_FALSE(pair.pending);
    EXPECT_FALSE(pair.running);
    EXPECT_EQ(pair.params.ratio, 3);
    EXPECT_EQ(pair.current.params.ratio, 3);
}
