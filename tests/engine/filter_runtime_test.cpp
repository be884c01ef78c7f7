#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "support/AllocationCounter.h"
#include "support/FilterProbe.h"
#include "tf/PassiveFilter.h"
#include "tf/Tables.h"

using dravo::tf::NetCoef;
using dravo::tf::PassiveFilter;
using Probe = dravo::tf::PassiveFilterProbe;
constexpr int kLow = PassiveFilter::kLow, kHigh = PassiveFilter::kHigh;

namespace {

bool sameCoef(const NetCoef& a, const NetCoef& b) { return std::memcmp(&a, &b, sizeof(NetCoef)) == 0; }

const NetCoef& tableCoef(const PassiveFilter& f, int lc, int hc) { return *Probe{f}.table(lc, hc); }

// A prepared filter at rest with the given switches.
struct Filter {
    PassiveFilter f;
    std::vector<float> buf;

    explicit Filter(double fs, int lowCut = 0, int highCut = 10, bool eq = true) {
        f.lowCut = lowCut;
        f.highCut = highCut;
        f.filterEq = eq;
        f.prepare(fs, 512);
        blocks(1);  // past the first call, after which inputs glide instead of jumping
    }
    void set(int lowCut, int highCut) {
        f.lowCut = lowCut;
        f.highCut = highCut;
        f.dirty = true;
    }
    // Runs whole control blocks of a test tone.
    void blocks(int count) {
        const int size = Probe{f}.blockSize();
        buf.assign(size, 0.0f);
        for (int b = 0; b < count; ++b) {
            for (int i = 0; i < size; ++i) buf[i] = 0.25f * std::sin(0.05f * i);
            float* ch[1] = {buf.data()};
            f.process(ch, size);
        }
    }
};

std::vector<float> testSignal(int n) {
    std::vector<float> x(n);
    unsigned s = 12345;
    for (int i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        x[i] = 0.5f * std::sin(0.013f * i) + 0.2f * (static_cast<float>(s >> 8) / 16777216.0f - 0.5f);
    }
    return x;
}

// Samples whose output is defined exactly by the section's input handling.
const float kSpecial[] = {0.5f,
                          -0.25f,
                          9999.5f,
                          10000.0f,
                          -10000.0f,
                          3e4f,
                          std::numeric_limits<float>::infinity(),
                          std::numeric_limits<float>::quiet_NaN(),
                          1e-40f,
                          -1e-40f,
                          0.0f,
                          -0.0f};

bool sameFloat(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }

}  // namespace

TEST(FilterRuntime, BothCutsOffIsTransparent) {
    Filter t(48000.0);
    std::vector<float> x(kSpecial, kSpecial + std::size(kSpecial));
    std::vector<float> y = x;
    float* ch[1] = {y.data()};
    t.f.process(ch, static_cast<int>(y.size()));
    for (size_t i = 0; i < x.size(); ++i) {
        const float v = x[i];
        float expected = v;
        if (std::isnan(v) || std::abs(v) >= 10000.0f) expected = 0.0f;
        if (std::fpclassify(v) == FP_SUBNORMAL) expected = std::copysign(0.0f, v);
        EXPECT_TRUE(sameFloat(y[i], expected)) << i << ": " << y[i];
    }
    for (int slot = 0; slot < 3; ++slot) EXPECT_FALSE(Probe{t.f}.live(slot));
}

// With the filter-EQ switch off the input comes out unaltered, large values
// included; only subnormals become a zero of the same sign.
TEST(FilterRuntime, EqSwitchOffPassesTheInput) {
    Filter t(48000.0, 4, 3, false);
    std::vector<float> x(kSpecial, kSpecial + std::size(kSpecial));
    x.erase(x.begin() + 7);  // NaN is passed through unaltered too; compare the rest exactly
    std::vector<float> y = x;
    float* ch[1] = {y.data()};
    t.f.process(ch, static_cast<int>(y.size()));
    for (size_t i = 0; i < x.size(); ++i) {
        const float expected = std::fpclassify(x[i]) == FP_SUBNORMAL ? std::copysign(0.0f, x[i]) : x[i];
        EXPECT_TRUE(sameFloat(y[i], expected)) << i;
    }
    EXPECT_TRUE(Probe{t.f}.live(2));  // the slots keep running
}

// Control blocks and glide lengths by rate, as they run: a gliding cut gets
// one warm design per control block, and its position lands on the goal at
// the glide's last block.
TEST(FilterRuntime, ControlBlocksAndGlideLengths) {
    struct Case {
        double fs;
        int block, low, high;
    };
    for (const Case& c : {Case{44100, 32, 69, 59}, Case{48000, 32, 75, 64}, Case{50000, 32, 78, 66},
                          Case{96000, 64, 75, 64}, Case{100000, 64, 78, 66}, Case{192000, 128, 75, 64}}) {
        for (int cut : {kLow, kHigh}) {
            Filter t(c.fs, cut == kLow ? 1 : 0, cut == kLow ? 10 : 0);
            cut == kLow ? t.set(10, 10) : t.set(0, 9);
            const double goal = cut == kLow ? 10.0 : 9.0;
            std::vector<long> designAt;
            float x = 0.1f;
            float* ch[1] = {&x};
            long samples = 0;
            while (Probe{t.f}.position(cut) != goal && samples < 100000) {
                const long before = Probe{t.f}.warmDesigns();
                t.f.process(ch, 1);
                if (Probe{t.f}.warmDesigns() != before) designAt.push_back(samples);
                ++samples;
            }
            ASSERT_GE(designAt.size(), 2u) << c.fs;
            EXPECT_EQ(designAt[1] - designAt[0], c.block) << c.fs;
            EXPECT_EQ(samples, (long(cut == kLow ? c.low : c.high) - 1) * c.block + 1) << c.fs << " " << cut;
        }
        EXPECT_EQ(PassiveFilter::latency, 0);
    }
}

// Low cut switched on at 50 Hz: it fades in from its parking position (50
// Hz already), with no glide, on the table design.
TEST(FilterRuntime, LowCutOnFadesInWithoutGlide) {
    Filter t(48000.0);
    t.set(1, 10);
    // 0.05 s: 2400 equal steps, give or take the rounding of their sum.
    float x = 0.1f;
    float* ch[1] = {&x};
    int samples = 0;
    for (double before = 0.0; Probe{t.f}.fade(kLow) < 1.0 && samples < 3000; ++samples) {
        t.f.process(ch, 1);
        const double step = Probe{t.f}.fade(kLow) - before;
        if (samples < 2399) {
            EXPECT_NEAR(step, 1.0 / 2400, 1e-12) << samples;
        }
        EXPECT_LE(step, 1.0 / 2400 + 1e-12) << samples;
        before = Probe{t.f}.fade(kLow);
    }
    EXPECT_GE(samples, 2400);
    EXPECT_LE(samples, 2401);
    EXPECT_EQ(Probe{t.f}.glideLeft(kLow), 0);
    EXPECT_EQ(Probe{t.f}.position(kLow), 1.0);
    EXPECT_EQ(Probe{t.f}.warmDesigns(), 0);
    EXPECT_TRUE(sameCoef(Probe{t.f}.coef(0), tableCoef(t.f, 1, 10)));
}

// High cut switched on at 15 kHz: its corner glides from 1500 Hz linearly in
// Hz over 64 control blocks, one warm design per block, and lands on the
// table design.
TEST(FilterRuntime, HighCutGlideLandsOnTheTable) {
    Filter t(48000.0);
    t.set(0, 9);
    std::vector<double> corner;
    for (int b = 0; b < 64; ++b) {
        const long before = Probe{t.f}.warmDesigns();
        t.blocks(1);
        EXPECT_LE(Probe{t.f}.warmDesigns() - before, 1);
        const double p = Probe{t.f}.position(kHigh);
        const int i = std::min(static_cast<int>(p), 8);
        const double* hz = dravo::tf_tables::HC_HZ;
        corner.push_back(hz[i] * std::pow(hz[i + 1] / hz[i], p - i));
    }
    EXPECT_EQ(Probe{t.f}.position(kHigh), 9.0);
    for (int b = 0; b < 63; ++b) EXPECT_NEAR(corner[b], 1500.0 + (b + 1) * 13500.0 / 64, 1e-6) << b;
    EXPECT_EQ(Probe{t.f}.warmDesigns(), 63);
    t.blocks(2);
    EXPECT_TRUE(sameCoef(Probe{t.f}.coef(1), tableCoef(t.f, 0, 9)));
    EXPECT_EQ(Probe{t.f}.warmDesigns(), 63);
}

// 50 Hz to 2 kHz with only the low cut on: 75 blocks, each but the last with
// one warm design at the current position, ending on the table design.
TEST(FilterRuntime, LowCutGlideDesignsAtTheCurrentPosition) {
    for (double fs : {48000.0, 96000.0}) {
        Filter t(fs, 1, 10);
        t.set(10, 10);
        for (int b = 0; b < 74; ++b) {
            t.blocks(1);
            ASSERT_EQ(Probe{t.f}.warmDesigns(), b + 1);
            EXPECT_EQ(Probe{t.f}.designedAt(0).lowCut, Probe{t.f}.position(kLow));
            EXPECT_LT(Probe{t.f}.position(kLow), 10.0);
        }
        t.blocks(1);
        EXPECT_EQ(Probe{t.f}.position(kLow), 10.0);
        t.blocks(1);
        EXPECT_TRUE(sameCoef(Probe{t.f}.coef(0), tableCoef(t.f, 10, 10))) << fs;
        EXPECT_EQ(Probe{t.f}.warmDesigns(), 74);
    }
}

// While a cut fades in, two gliding slots share the budget: each is
// redesigned every second block, never more than one design per block.
TEST(FilterRuntime, SharedBudgetWithTwoGlidingSlots) {
    Filter t(48000.0, 3, 10);
    t.set(7, 5);  // the low cut moves while the high cut fades in and glides
    for (int b = 0; b < 40; ++b) {
        const long before = Probe{t.f}.warmDesigns();
        t.blocks(1);
        ASSERT_LE(Probe{t.f}.warmDesigns() - before, 1) << b;
        ASSERT_TRUE(Probe{t.f}.live(0) && Probe{t.f}.live(2));
        if (b > 2) {
            EXPECT_EQ(Probe{t.f}.warmDesigns() - before, 1);
            for (int slot = 0; slot < 3; ++slot) EXPECT_LE(Probe{t.f}.walkLeft(slot), 2);
        }
    }
    t.blocks(80);
    EXPECT_TRUE(sameCoef(Probe{t.f}.coef(2), tableCoef(t.f, 7, 5)));
    EXPECT_FALSE(Probe{t.f}.live(0));  // the high cut has faded in
}

// The output does not depend on how the signal is split into calls, nor on
// the writer setting dirty before every call without changing anything.
TEST(FilterRuntime, OutputIndependentOfCallSplitting) {
    const int total = 16000;
    const std::vector<float> x = testSignal(total);
    struct Change {
        int at, low, high;
        bool eq;
    };
    const Change changes[] = {{1000, 5, 10, true}, {3000, 5, 3, true},  {5000, 0, 3, true},
                              {7000, 0, 3, false}, {9000, 8, 10, true}, {12000, 2, 6, true}};
    const auto render = [&](const std::vector<int>& pattern, bool dirtyEveryCall) {
        PassiveFilter f;
        f.prepare(48000.0, 512);
        std::vector<float> y = x;
        int pos = 0, next = 0, turn = 0;
        while (pos < total) {
            int n = std::min(pattern[turn++ % pattern.size()], total - pos);
            if (next < static_cast<int>(std::size(changes)) && pos == changes[next].at) {
                f.lowCut = changes[next].low;
                f.highCut = changes[next].high;
                f.filterEq = changes[next].eq;
                f.dirty = true;
                ++next;
            }
            if (next < static_cast<int>(std::size(changes))) n = std::min(n, changes[next].at - pos);
            if (dirtyEveryCall) f.dirty = true;
            float* ch[1] = {y.data() + pos};
            f.process(ch, n);
            pos += n;
        }
        return y;
    };
    const std::vector<float> ref = render({512}, false);
    EXPECT_NE(std::memcmp(ref.data(), x.data(), total * sizeof(float)), 0);
    for (const auto& p : {std::vector<int>{1}, std::vector<int>{7, 100, 33, 512, 1}, std::vector<int>{32}}) {
        for (bool dirty : {false, true}) {
            const std::vector<float> y = render(p, dirty);
            EXPECT_EQ(std::memcmp(ref.data(), y.data(), total * sizeof(float)), 0) << p[0] << " " << dirty;
        }
    }
}

// The engine sets dirty before every call, the first one included. That
// must not reset the model on every call: a cut moves by gliding, never by
// jumping.
TEST(FilterRuntime, DirtyBeforeEveryCallStillGlides) {
    PassiveFilter f;
    f.lowCut = 1;
    f.prepare(48000.0, 512);
    std::vector<float> x(32, 0.1f);
    float* ch[1] = {x.data()};
    for (int call = 0; call < 12; ++call) {
        if (call == 2) f.lowCut = 10;
        f.dirty = true;
        f.process(ch, 32);
    }
    const Probe probe{f};
    EXPECT_GT(probe.position(kLow), 1.0);
    EXPECT_LT(probe.position(kLow), 10.0);
    EXPECT_EQ(probe.glideLeft(kLow), 75 - 10);
    EXPECT_FALSE(probe.fresh());
}

// Resets, glides, fades and starting slots allocate nothing.
TEST(FilterRuntime, AudioPathDoesNotAllocate) {
    Filter t(48000.0, 2, 10);
    const long before = dravo::test::allocations.load();
    t.f.reset();
    const int moves[][2] = {{9, 10}, {9, 4}, {0, 4}, {0, 10}, {5, 0}};
    for (const auto& m : moves) {
        t.set(m[0], m[1]);
        t.blocks(120);
    }
    t.f.reset();
    EXPECT_EQ(dravo::test::allocations.load() - before, 0);
}

TEST(FilterRuntime, UnpreparedModelLeavesAudioAlone) {
    PassiveFilter f;
    f.reset();
    std::vector<float> x = testSignal(300), y = x;
    float* ch[1] = {y.data()};
    f.process(ch, 300);
    EXPECT_EQ(std::memcmp(x.data(), y.data(), 300 * sizeof(float)), 0);
}

TEST(FilterRuntime, CopyRunsLikeTheOriginal) {
    Filter t(44100.0, 3, 6);
    t.blocks(3);
    PassiveFilter copy = t.f;
    std::vector<float> a = testSignal(2000), b = a;
    float* ca[1] = {a.data()};
    float* cb[1] = {b.data()};
    t.set(6, 2);
    copy.lowCut = 6;
    copy.highCut = 2;
    copy.dirty = true;
    t.f.process(ca, 2000);
    copy.process(cb, 2000);
    EXPECT_EQ(std::memcmp(a.data(), b.data(), 2000 * sizeof(float)), 0);
}

// The switch-position designs depend on the rate only: models at one rate
// (copies included) share one table, another rate gets its own, and a rate
// whose table no model holds any more is designed afresh with every entry.
TEST(FilterRuntime, ModelsAtOneRateShareTheirTable) {
    PassiveFilter a, b, c;
    a.prepare(48000.0, 512);
    b.prepare(48000.0, 512);
    c.prepare(96000.0, 512);
    EXPECT_EQ(Probe{a}.tableId(), Probe{b}.tableId());
    EXPECT_NE(Probe{a}.tableId(), Probe{c}.tableId());
    const PassiveFilter copy = a;
    EXPECT_EQ(Probe{copy}.tableId(), Probe{a}.tableId());

    PassiveFilter lone;
    lone.prepare(47000.0, 512);
    const NetCoef first = tableCoef(lone, 4, 6);
    lone.prepare(44100.0, 512);
    lone.prepare(47000.0, 512);
    for (int lc = 0; lc < 11; ++lc)
        for (int hc = 0; hc < 11; ++hc) EXPECT_NE(Probe{lone}.table(lc, hc), nullptr) << lc << " " << hc;
    EXPECT_TRUE(sameCoef(tableCoef(lone, 4, 6), first));
}
