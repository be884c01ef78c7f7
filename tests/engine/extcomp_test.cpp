/*
 * Exercises the dual-channel compressor section ExtComp end to end: the zero-mix dry path with its
 * latency and input sanitising, the mix and link ramps, the reduction meter, channel linking, and
 * copying. The Section helper owns one ExtComp, sets its link mode, prepares it and applies hot
 * settings, then feeds planar stereo blocks through process while a sample clock keeps the tones
 * continuous across calls. The tests treat paths[0] as the linked model and paths[1] and paths[2]
 * as the left and right models. They also read internal fields such as mixNow, linkNow, fadeLeft
 * and rampLen directly, so those must stay reachable.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "fet76x/ExtComp.h"

using namespace dravo;
using fet76x::ExtComp;

namespace {

// Input 0.75 drives the 0.7 loud tone hard enough that the tests can require more than 6 dB of
// reduction; hot(2) and hot(3) are used to change the ratio and start a crossfade.
fet76::Params hot(int ratio = 0) {
    fet76::Params p;
    p.input = 0.75;
    p.ratio = ratio;
    return p;
}

// A compressor section fed with a loud tone on one channel and a quiet one
// on the other (or one channel only), block by block.
struct Section {
    ExtComp comp;
    double rate;
    bool stereo;
    // Either 0 or 1; the other channel gets the quiet tone.
    int loud;  // the loud channel
    // Samples generated so far, so the next block's phase continues from the last one.
    int clock = 0;

    // The link mode goes in through setExt before prepare, so the section is in that mode from its
    // first sample.
    Section(double rate, bool stereo, bool link, int loud = 0) : rate(rate), stereo(stereo), loud(loud) {
        fet76x::ExtParams e;
        e.link = link;
        comp.setExt(e);
        comp.prepare(rate, 512);
        comp.setParams(hot());
    }
    void setLink(bool on) {
        // Copies the current extension settings so that only the link changes and the mix stays as
        // it was.
        fet76x::ExtParams e = comp.ext;
        e.link = on;
        comp.setExt(e);
    }
    // Returns both channels' output.
    std::vector<float> run(int n, double level = 1.0) {
        // Planar layout: channel 0 fills [0, n) and channel 1 fills [n, 2n). With n = 512 and loud
        // = 1, the loud tone lands in io[512..1023].
        std::vector<float> io(2 * n);
        for (int i = 0; i < n; ++i) {
            const double ph = 2.0 * std::numbers::pi * 220.0 * (clock + i) / rate;
            io[i + loud * n] = static_cast<float>(level * 0.7 * std::sin(ph));
            // The quiet channel carries the third harmonic at 0.002, far below the loud tone's
            // 0.7.
            io[i + (1 - loud) * n] = static_cast<float>(level * 0.002 * std::sin(3.0 * ph));
        }
        clock += n;
        // In mono the second pointer is null, so only the first half is processed and the second
        // half comes back as generated.
        comp.process(io.data(), stereo ? io.data() + n : nullptr, n);
        return io;
    }
};

}  // namespace

// At mix 0 the output must be exactly the input shifted by the reported latency, with zeros before
// it: 86 samples at 48 kHz and 120 at 192 kHz.
TEST(ExtComp, MixZeroIsTheInputDelayedByTheLatencyBitExact) {
    struct Case {
        double rate;
        bool stereo;
        int latency;
    };
    for (Case c : {Case{48000.0, true, 86}, Case{48000.0, false, 86}, Case{192000.0, true, 120}}) {
        ExtComp comp;
        fet76x::ExtParams e;
        e.mix = 0.0;
        comp.setExt(e);
        comp.prepare(c.rate);
        comp.setParams(hot());
        // The latency is read before any audio is processed, so it must already be set by prepare
        // and setParams.
        EXPECT_EQ(comp.paths[0].current.latency, c.latency);
        const int n = 3000;
        std::vector<float> in(2 * n);
        for (int i = 0; i < 2 * n; ++i) in[i] = static_cast<float>(0.8 * std::sin(0.37 * i) * std::cos(0.011 * i));
        auto out = in;
        // 3000 samples in 700-sample steps gives blocks of 700, 700, 700, 700 and 200.
        for (int at = 0; at < n; at += 700) {  // blocks that do not line up with anything
            const int m = std::min(700, n - at);
            comp.process(out.data() + at, c.stereo ? out.data() + n + at : nullptr, m);
        }
        for (int ch = 0; ch < (c.stereo ? 2 : 1); ++ch)
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(out[ch * n + i], i < c.latency ? 0.0f : in[ch * n + i - c.latency]) << ch << " " << i;
    }
}

TEST(ExtComp, DryPathFollowsTheOutputGainAndIsSanitised) {
    ExtComp comp;
    fet76x::ExtParams e;
    e.mix = 0.0;
    comp.setExt(e);
    comp.prepare(48000.0);
    fet76::Params p;
    // Output 0.5 makes the wet output gain unity, so the dry part comes out as input divided by
    // outRef.
    p.output = 0.5;  // 0 dB against the default's +8.96 dB
    comp.setParams(p);
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> x(200, 0.5f);
    // NaN and infinity must come out as 0, and -1e35 as -1e30 over outRef, as the checks below
    // expect.
    x[0] = std::numeric_limits<float>::quiet_NaN();
    x[1] = inf;
    x[2] = -1e35f;
    comp.process(x.data(), nullptr, 200);
    const int lat = comp.paths[0].current.latency;
    EXPECT_EQ(x[lat], 0.0f);
    EXPECT_EQ(x[lat + 1], 0.0f);
    EXPECT_FLOAT_EQ(x[lat + 2], static_cast<float>(-1e30 / ExtComp::outRef));
    // A plain 0.5 sample comes out as 0.5 / outRef, about 0.178 with outRef near 2.8065.
    EXPECT_FLOAT_EQ(x[lat + 3], static_cast<float>(0.5 / ExtComp::outRef));
    // The dry reference is the wet path's output gain at the default knob, so
    // a default setting leaves the dry part at unity.
    EXPECT_NEAR(ExtComp::outRef, fet76::Comp::outputGain(fet76::Params{}.output), 1e-12);

    // A NaN mix reads as 1 and a negative one is clamped to 0.
    e.mix = std::numeric_limits<double>::quiet_NaN();
    comp.setExt(e);
    EXPECT_EQ(comp.ext.mix, 1.0);
    e.mix = -0.5;
    comp.setExt(e);
    EXPECT_EQ(comp.ext.mix, 0.0);
}

// 50 ms at 44.1 kHz is 2205 samples. After k samples mixNow is 1 - 0.5 k / 2205, e.g. k = 700
// gives about 0.8413, and after the 2205th sample it sits exactly at 0.5.
TEST(ExtComp, MixChangeRampsLinearlyOverFiftyMilliseconds) {
    Section s(44100.0, true, true);
    s.run(1000);
    fet76x::ExtParams e = s.comp.ext;
    e.mix = 0.5;
    s.comp.setExt(e);
    const int len = 2205;
    int done = 0;
    for (int k : {1, 700, 2204}) {
        s.run(k - done);
        done = k;
        EXPECT_NEAR(s.comp.mixNow, 1.0 - 0.5 * k / len, 1e-12) << k;
    }
    s.run(1);
    EXPECT_EQ(s.comp.mixNow, 0.5);
    EXPECT_EQ(s.comp.mixCount, 0);
}

// A silent input must leave the meter at exactly 0. With audio, the meter must equal the reduction
// of the path that actually compresses: path 1 for unlinked stereo, path 0 otherwise.
TEST(ExtComp, ReductionIsZeroAtRestAndFollowsTheCompressingPathInEveryMode) {
    struct Case {
        bool stereo, link;
        int meter;  // the path whose model the meter must read
    };
    for (Case c : {Case{true, true, 0}, Case{true, false, 1}, Case{false, true, 0}, Case{false, false, 0}}) {
        Section s(48000.0, c.stereo, c.link);
        EXPECT_EQ(s.comp.reductionDb(), 0.0);
        s.run(2000, 0.0);
        EXPECT_EQ(s.comp.reductionDb(), 0.0);
        s.run(4000);
        const double r = s.comp.reductionDb();
        EXPECT_LT(r, -6.0) << c.stereo << c.link;
        EXPECT_EQ(r, s.comp.paths[c.meter].current.reductionDb()) << c.stereo << c.link;
    }
}

// In mono the outputs must be bit-identical whether link is on, off, or switched off at block 4.
TEST(ExtComp, OneChannelRunsTheLinkedPathWhateverTheLink) {
    Section on(48000.0, false, true), off(48000.0, false, false), toggled(48000.0, false, true);
    for (int block = 0; block < 12; ++block) {
        if (block == 4) toggled.setLink(false);
        if (block == 6) {  // a ratio change must crossfade even with link off at preparation
            for (Section* s : {&on, &off, &toggled}) s->comp.setParams(hot(3));
            // The crossfade starts on path 0 even in the section prepared with link off.
            EXPECT_GT(off.comp.paths[0].fadeLeft, 0);
        }
        const auto a = on.run(512), b = off.run(512), c = toggled.run(512);
        ASSERT_EQ(a, b) << block;
        ASSERT_EQ(a, c) << block;
    }
}

// The quiet channel's level, compared between the linked and unlinked sections, should match the
// linked reduction within 1 dB.
TEST(ExtComp, LinkedChannelsShareOneGain) {
    // The quiet channel stays far below the threshold, so on its own it
    // passes at the rest gain; linked, it takes the loud channel's reduction.
    Section linked(48000.0, true, true), unlinked(48000.0, true, false);
    linked.run(6000);
    unlinked.run(6000);
    const auto a = linked.run(4800), b = unlinked.run(4800);
    double ea = 0.0, eb = 0.0;
    // Indices 4800 to 9599 are the quiet channel's half of each 4800-sample block.
    for (int i = 4800; i < 9600; ++i) {
        ea += double(a[i]) * a[i];
        eb += double(b[i]) * b[i];
    }
    // 10 log10 of the energy ratio gives the level difference in dB.
    const double quietDb = 10.0 * std::log10(ea / eb);
    EXPECT_LT(linked.comp.reductionDb(), -6.0);
    EXPECT_NEAR(quietDb, linked.comp.reductionDb(), 1.0);
    EXPECT_NEAR(unlinked.comp.paths[2].current.reductionDb(), 0.0, 0.5);
}

// Per rate: the samples the linked path holds before crossfading, and the crossfade length; each
// ramp is 50 ms.
struct LinkTiming {
    double rate;
    int hold, ramp;
};

class ExtCompLinkOn : public ::testing::TestWithParam<LinkTiming> {};

// The linked path starts from the deeper channel's reduction and holds linkNow at 0 for hold
// samples. It then rises by 1 / ramp per sample, so it reaches exactly 1 after hold + ramp
// samples.
TEST_P(ExtCompLinkOn, StartsFromTheDeeperChannelHoldsThenCrossfades) {
    const LinkTiming t = GetParam();
    Section s(t.rate, true, false);
    s.run(6000);
    const double deep = s.comp.paths[1].current.reductionDb();
    ASSERT_LT(deep, -6.0);
    ASSERT_GT(s.comp.paths[2].current.reductionDb(), -1.0);

    s.setLink(true);
    s.run(1);
    EXPECT_NEAR(s.comp.paths[0].current.reductionDb(), deep, 0.5);
    s.run(t.hold - 1);
    EXPECT_EQ(s.comp.linkNow, 0.0);
    s.run(1);
    EXPECT_NEAR(s.comp.linkNow, 1.0 / t.ramp, 1e-12);
    s.run(t.ramp - 2);
    EXPECT_LT(s.comp.linkNow, 1.0);
    s.run(1);
    EXPECT_EQ(s.comp.linkNow, 1.0);
    EXPECT_EQ(s.comp.rampLen, t.ramp);
}

INSTANTIATE_TEST_SUITE_P(Rates, ExtCompLinkOn,
                         ::testing::Values(LinkTiming{44100.0, 88, 2205}, LinkTiming{96000.0, 88, 4800},
                                           LinkTiming{192000.0, 122, 9600}),
                         [](const auto& info) { return "Rate" + std::to_string(static_cast<int>(info.param.rate)); });

TEST(ExtComp, LinkOnChoosesTheRightChannelWhenItCompressesMore) {
    // loud = 1 puts the loud tone on the right channel, so path 2 compresses more than path 1.
    Section s(48000.0, true, false, 1);
    s.run(6000);
    const double deep = s.comp.paths[2].current.reductionDb();
    ASSERT_LT(deep, -6.0);
    s.setLink(true);
    s.run(1);
    EXPECT_NEAR(s.comp.paths[0].current.reductionDb(), deep, 0.5);
}

// Switching link off must take effect at once and leave both channels within 1e-3 of a copy that
// stays linked over the next 64 samples.
TEST(ExtComp, LinkOffContinuesEachChannelWithoutAJump) {
    Section s(48000.0, true, true);
    s.run(6000);
    Section kept = s;  // stays linked
    s.setLink(false);
    const auto a = s.run(64), b = kept.run(64);
    EXPECT_EQ(s.comp.linkNow, 0.0);
    EXPECT_TRUE(s.comp.paths[1].running);
    for (int i = 0; i < 128; ++i) ASSERT_NEAR(a[i], b[i], 1e-3) << i;
}

// A ratio change starts a per-channel crossfade; a later attack change goes in while unlinked.
// When link comes on mid-fade, the linked path must take over that crossfade: ratio 0 previous and
// ratio 2 current, with the per-channel models' time constants.
TEST(ExtComp, LinkOnDuringARatioCrossfadeGivesTheLinkedModelsCurrentSettings) {
    Section s(48000.0, true, false);
    s.run(3000);
    s.comp.setParams(hot(2));
    ASSERT_GT(s.comp.paths[1].fadeLeft, 0);
    fet76::Params p = hot(2);
    p.attack = 0.9;
    s.comp.setParams(p);  // reaches the linked pair's current model only: it is silent
    s.setLink(true);
    s.run(1);
    fet76x::XfComp const& linked = s.comp.paths[0];
    fet76x::XfComp const& alone = s.comp.paths[1];
    ASSERT_GT(linked.fadeLeft, 0);
    EXPECT_EQ(linked.previous.params.attack, 0.9);
    EXPECT_EQ(linked.previous.params.ratio, 0);
    EXPECT_EQ(linked.previous.tauA, alone.previous.tauA);
    EXPECT_EQ(linked.current.params.ratio, 2);
    EXPECT_EQ(linked.current.tauA, alone.current.tauA);
}

TEST(ExtComp, CopiesAreIndependent) {
    Section s(48000.0, true, true);
    s.run(3000);
    Section other = s, twin = s;
    // Assignment replaces the copied compressor, so each Section's comp is its own object.
    other.comp = s.comp;  // assignment, the engine's way of cloning
    twin.comp = s.comp;
    other.loud = 1;  // different audio through the copy
    for (int block = 0; block < 6; ++block) {
        other.run(512);
        // Different audio through the first copy must not change the bit-identical outputs of the
        // other two.
        ASSERT_EQ(s.run(512), twin.run(512)) << block;
    }
}
