/*
 * Tests the TarvelCore strip engine from preparation through block processing. It checks reported
 * latency against measured delay, section switching and its fades, compressor pre-roll, settings
 * clamping, routing and listen changes, delta, solo, chunking, loudness match and non-finite
 * input. Each test builds an engine with makeCore, feeds stereo buffers through process in
 * host-sized blocks, and usually compares the output with the input delayed by the summed section
 * latencies. Settings are written between runs, so the tests also pin down the chunk at which each
 * request takes effect. Probe reads internal state that the engine does not expose.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "support/CoreColour.h"
#include "support/CoreProbe.h"
#include "tc/TarvelCore.h"

namespace {

using dravo::tc::colour;
using dravo::tc::TarvelCore;
using Probe = dravo::tc::TarvelCoreProbe;
namespace Section = dravo::tc::Section;
namespace Mode = dravo::tc::Mode;
namespace Listen = dravo::tc::Listen;

// Host block size used by run. It equals the engine's internal chunk length, so most timing
// expectations below count in multiples of it.
constexpr int kBlock = 512;

// Stereo buffer whose length is taken from the left channel; every helper keeps both channels the
// same length.
struct Stereo {
    std::vector<float> l, r;
    int size() const { return static_cast<int>(l.size()); }
};

// Deterministic noise: one seeded generator fills left and right alternately, so the two channels
// differ but repeat exactly across runs.
Stereo noise(int n, unsigned seed, float amp = 0.25f) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-amp, amp);
    Stereo s{std::vector<float>(n), std::vector<float>(n)};
    for (int i = 0; i < n; ++i) {
        s.l[i] = d(gen);
        s.r[i] = d(gen);
    }
    return s;
}

// With l equal to r, both channels carry the same constant, which any mid/side or dual routing
// passes unchanged.
Stereo constant(int n, float l, float r) { return {std::vector<float>(n, l), std::vector<float>(n, r)}; }

// Sets every section switch in every channel record, so the setting holds whichever record the
// current mode reads.
void allSections(TarvelCore& e, bool in) {
    for (auto& set : e.sets) std::fill(std::begin(set.sectionIn), std::end(set.sectionIn), in);
}

// setup runs before prepare, so mode and section switches are already in place when the engine
// derives its latencies and ramps.
std::unique_ptr<TarvelCore> makeCore(double fs, int channels, const std::function<void(TarvelCore&)>& setup) {
    auto e = std::make_unique<TarvelCore>();
    setup(*e);
    e->prepare(fs, channels);
    return e;
}

// Processes samples [begin, end) of s in place, in host blocks of `block`.
void run(TarvelCore& e, Stereo& s, int begin, int end, int block = kBlock) {
    // The last block is shortened to end minus o, so a range that is not a multiple of block still
    // ends exactly at end. Splitting one buffer over several calls lets a test change settings at
    // a chosen sample.
    for (int o = begin; o < end; o += block) {
        float* ch[2] = {s.l.data() + o, s.r.data() + o};
        e.process(ch, std::min(block, end - o));
    }
}

// Processes the whole buffer in kBlock host blocks.
void run(TarvelCore& e, Stereo& s) { run(e, s, 0, s.size()); }

// Sums the per-section latencies. Filters and shelves report 0, so the total comes from the mids
// and the compressor.
int totalLatency(const TarvelCore& e) {
    int t = 0;
    for (int lat : e.sectionLatency) t += lat;
    return t;
}

// Output samples [from, to) must be the input delayed by `delay`, bit for bit
// (the left channel alone for a one-channel engine).
void expectDelayed(const Stereo& in, const Stereo& out, int delay, int from, int to = -1, int channels = 2) {
    for (int i = from; i < (to < 0 ? out.size() : to); ++i) {
        // Samples before the delay must be exact zeros because the delay lines start silent.
        // ASSERT stops at the first mismatch so a failure reports a single sample.
        ASSERT_EQ(out.l[i], i >= delay ? in.l[i - delay] : 0.0f) << "sample " << i;
        if (channels == 2) {
            ASSERT_EQ(out.r[i], i >= delay ? in.r[i - delay] : 0.0f) << "sample " << i;
        }
    }
}

// ---------------------------------------------------------------------------
// Preparation, latency and the section chain.

class CoreRates : public ::testing::TestWithParam<double> {};

// An impulse at sample 1000 must peak at 1000 plus the reported total, which ties the latency the
// engine reports to the delay it actually applies.
TEST_P(CoreRates, ImpulseDelayEqualsReportedLatency) {
    const double fs = GetParam();
    auto e = makeCore(fs, 2, [](TarvelCore& c) { allSections(c, true); });
    EXPECT_EQ(e->sectionLatency[Section::filters], 0);
    EXPECT_EQ(e->sectionLatency[Section::shelves], 0);
    EXPECT_EQ(e->sectionLatency[Section::mids], e->mid[0].latency);
    // The compressor section's latency is read from the current path of the third compressor
    // instance.
    EXPECT_EQ(e->sectionLatency[Section::fet], e->fet[2].paths[0].current.latency);
    const int total = totalLatency(*e);
    ASSERT_GT(total, 0);

    Stereo s = constant(4096, 0.0f, 0.0f);
    s.l[1000] = s.r[1000] = 0.1f;
    run(*e, s);
    // At 192 kHz the modelled analogue roll-offs (near 43 and 69 kHz) add
    // about one sample of group delay of their own.
    const int slack = fs > 100000.0 ? 1 : 0;
    for (const auto* ch : {&s.l, &s.r}) {
        const auto peak =
            std::max_element(ch->begin(), ch->end(), [](float a, float b) { return std::abs(a) < std::abs(b); });
        // The peak may land late by at most slack samples and never early.
        EXPECT_GE(peak - ch->begin(), 1000 + total);
        EXPECT_LE(peak - ch->begin(), 1000 + total + slack);
    }
}

// Bypassed from the first sample, the output must equal the delayed input bit for bit. The check
// passes only if bypass skips the processing and keeps only the delay.
TEST_P(CoreRates, BypassedStripPassesDelayedInputExactly) {
    const double fs = GetParam();
    // Mid/side and coloured settings make any residue of the chain visible.
    auto e = makeCore(fs, 2, [](TarvelCore& c) {
        allSections(c, true);
        colour(c);
        c.modeRequest = Mode::midSide;
        c.bypass = true;
    });
    const Stereo in = noise(8192, 1);
    Stereo out = in;
    run(*e, out);
    // The comparison starts at sample 0, so even the initial zeros must match.
    expectDelayed(in, out, totalLatency(*e), 0);
}

// Bypass switched on after four blocks: the section fades must reach zero and the output must then
// be the exact delayed input.
TEST_P(CoreRates, BypassSettlesOnDelayedInputAfterSectionFades) {
    const double fs = GetParam();
    auto e = makeCore(fs, 2, [](TarvelCore& c) {
        allSections(c, true);
        colour(c);
    });
    const int total = totalLatency(*e);
    const Stereo in = noise(static_cast<int>(0.3 * fs), 2);
    Stereo out = in;
    run(*e, out, 0, 4 * kBlock);
    e->bypass = true;
    run(*e, out, 4 * kBlock, out.size());
    for (int s = 0; s < Section::count; ++s) EXPECT_EQ(e->sectionFade[s][0], 0.0) << s;
    // Section fades take 50 ms, then one chunk passes before the idle count
    // runs, and the delay line must have flushed the processed signal.
    const int settled = 4 * kBlock + static_cast<int>(std::ceil(0.05 * fs / kBlock) + 2) * kBlock + total;
    expectDelayed(in, out, total, settled);
}

// Runs each CoreRates test at 44.1, 48, 96 and 192 kHz, named Rate44100 and so on.
INSTANTIATE_TEST_SUITE_P(Rates, CoreRates, ::testing::Values(44100.0, 48000.0, 96000.0, 192000.0),
                         [](const auto& info) { return "Rate" + std::to_string(static_cast<int>(info.param)); });

TEST(CoreChain, PreparationDerivesRampsAndKWeighting) {
    auto e = makeCore(48000.0, 2, [](TarvelCore&) {});
    // At 48 kHz: 2400 samples is 50 ms, 480 is 10 ms, 1440 is 30 ms and 4800 is 100 ms. The fade
    // steps are the reciprocals of the ramp lengths.
    EXPECT_EQ(Probe{*e}.outRampLen(), 2400);
    EXPECT_EQ(Probe{*e}.matchRampLen(), 480);
    EXPECT_EQ(Probe{*e}.modeHoldLen(), 1440);
    EXPECT_EQ(Probe{*e}.matchWindow(), 4800);
    EXPECT_DOUBLE_EQ(Probe{*e}.fadeStep(), 1.0 / 2400.0);
    EXPECT_DOUBLE_EQ(Probe{*e}.modeFadeStep(), 1.0 / 480.0);
    // Each delay line holds its latency plus one slot, so a latency of zero still has one slot.
    EXPECT_EQ(Probe{*e}.delayBuf()[Section::mids][1].size(), size_t(e->sectionLatency[Section::mids] + 1));
    EXPECT_EQ(Probe{*e}.totalDelay()[0].size(), size_t(totalLatency(*e) + 1));

    // Published BS.1770 K-weighting coefficients at 48 kHz.
    {
        // Stage 0 is the BS.1770 high shelf, and stage 1 is the high-pass whose numerator is
        // exactly 1, -2, 1.
        const auto* stages = Probe{*e}.kWeighting();
        EXPECT_NEAR(stages[0].b0, 1.53512485958697, 1e-12);
        EXPECT_NEAR(stages[0].b1, -2.69169618940638, 1e-12);
        EXPECT_NEAR(stages[0].b2, 1.19839281085285, 1e-12);
        EXPECT_NEAR(stages[0].a1, -1.69065929318241, 1e-12);
        EXPECT_NEAR(stages[0].a2, 0.73248077421585, 1e-12);
        EXPECT_EQ(stages[1].b0, 1.0);
        EXPECT_EQ(stages[1].b1, -2.0);
        EXPECT_EQ(stages[1].b2, 1.0);
        EXPECT_NEAR(stages[1].a1, -1.99004745483398, 1e-12);
        EXPECT_NEAR(stages[1].a2, 0.99007225036621, 1e-12);
    }

    // A one-channel engine keeps its channel count. At 44.1 kHz the 50 ms ramp is 2205 samples and
    // the 30 ms hold is 3 times 441.
    auto one = makeCore(44100.0, 1, [](TarvelCore&) {});
    EXPECT_EQ(one->numChannels, 1);
    EXPECT_EQ(Probe{*one}.outRampLen(), 2205);
    EXPECT_EQ(Probe{*one}.modeHoldLen(), 3 * 441);
}

// With every section switched out, the output must be the pure delayed input up to switchAt.
TEST(CoreChain, SwitchedOutSectionsGiveExactDryWhileModelsStayWarm) {
    // Every section out with colouring settings: the strip is a pure delay.
    auto e = makeCore(48000.0, 2, [](TarvelCore& c) {
        allSections(c, false);
        colour(c);
    });
    const int total = totalLatency(*e);
    const int switchAt = 24 * kBlock;
    const Stereo in = noise(48000, 3);
    Stereo out = in;
    run(*e, out, 0, switchAt);
    expectDelayed(in, out, total, 0, switchAt);
    // Every section before the compressor has run on both channels while switched out, which is
    // what primed reports.
    for (int s = 0; s < Section::fet; ++s) EXPECT_TRUE(Probe{*e}.primed()[s][0] && Probe{*e}.primed()[s][1]) << s;
    EXPECT_FALSE(Probe{*e}.stereoEverActive());  // the compressor does not run before it is first heard

    // Switched in, the shelf sounds like a model that has run all along.
    e->sets[0].sectionIn[Section::shelves] = true;
    // Only record 0 is switched, so in the default stereo mode it governs both channels.
    run(*e, out, switchAt, out.size());
    Stereo alone = in;
    for (auto* ch : {&alone.l, &alone.r}) {
        // A standalone reference shelf run over the whole input from sample 0. Matching it after
        // the switch shows the engine's shelf model had processed the signal all along.
        auto model = std::make_unique<dravo::tq::PassiveEQ>();
        model->lfBoost = 0.8;
        model->hfBoost = 0.6;
        model->prepare(48000.0, kBlock);
        for (int o = 0; o < in.size(); o += kBlock) {
            float* one[1] = {ch->data() + o};
            model->process(one, std::min(kBlock, in.size() - o));
        }
    }
    // The comparison starts after the 2400-sample fade-in and the latency, when the output is the
    // model's signal alone.
    expectDelayed(alone, out, total, switchAt + 2400 + total);
}

// The compressor is first heard after a pre-roll of round(0.03 fs) dry samples,
// then fades in over 50 ms; switched out and in again it neither resets nor
// pre-rolls. Cases: two-channel compressor, per-channel compressors, mono bus.
struct FetCase {
    // Requested mode passed to modeRequest.
    int mode;
    // Engine channel count passed to prepare.
    int channels;
};

// Used by gtest to print a case in failure messages.
void PrintTo(const FetCase& c, std::ostream* os) { *os << "mode " << c.mode << ", " << c.channels << " channels"; }

class CoreFetSwitch : public ::testing::TestWithParam<FetCase> {};

TEST_P(CoreFetSwitch, FirstSwitchInPreRollsThenFades) {
    const FetCase fc = GetParam();
    auto e = makeCore(48000.0, fc.channels, [&](TarvelCore& c) {
        allSections(c, false);
        colour(c);
        c.modeRequest = fc.mode;
    });
    // Stereo mode and the one-channel engine are expected to use the compressor tracked by the
    // stereo flags; dual mode with two channels uses per-channel ones.
    const bool twoChannel = fc.channels == 1 || fc.mode == Mode::stereo;
    const int total = totalLatency(*e);
    const int on = 20 * kBlock;
    const Stereo in = noise(on + 12000, 4, 0.7f);
    Stereo out = in;
    run(*e, out, 0, on);
    // Switched out from the start, no compressor has run yet.
    EXPECT_FALSE(Probe{*e}.stereoEverActive() || Probe{*e}.everActive()[Section::fet][0] ||
                 Probe{*e}.everActive()[Section::fet][1]);

    for (auto& set : e->sets) set.sectionIn[Section::fet] = true;
    // The first 1440 samples after switching in, round(0.03 × 48000), must still be the exact dry
    // delayed input, and the fade must not have started.
    run(*e, out, on, on + 1440);
    expectDelayed(in, out, total, on, on + 1440, fc.channels);
    EXPECT_EQ(e->sectionFade[Section::fet][0], 0.0);
    // After 2399 samples of fade the level is 2399/2400; two more samples bring it to exactly 1.
    run(*e, out, on + 1440, on + 1440 + 2399);
    EXPECT_NEAR(e->sectionFade[Section::fet][0], 2399.0 / 2400.0, 1e-9);
    run(*e, out, on + 1440 + 2399, on + 1440 + 2401);
    EXPECT_EQ(e->sectionFade[Section::fet][0], 1.0);
    EXPECT_EQ(e->sectionFade[Section::fet][1], 1.0);  // mirrored by the two-channel compressor
    bool crossfading = false;
    // The compressor's signal must show within the first 20 samples after the pre-roll, proving
    // the crossfade starts right after it.
    for (int i = on + 1440; i < on + 1460; ++i) crossfading = crossfading || out.l[i] != in.l[i - total];
    EXPECT_TRUE(crossfading);
    EXPECT_EQ(Probe{*e}.stereoEverActive(), twoChannel);
    // Exactly one of the two activity flags is set, depending on the layout.
    EXPECT_EQ(Probe{*e}.everActive()[Section::fet][0], !twoChannel);

    // Out, fully faded, and in again: the crossfade starts at once.
    const int off = on + 4 * 1440;
    run(*e, out, on + 1440 + 2401, off);
    // Switched out for 2600 samples, longer than the 2400-sample fade, so the fade reaches 0.
    for (auto& set : e->sets) set.sectionIn[Section::fet] = false;
    run(*e, out, off, off + 2600);
    EXPECT_EQ(e->sectionFade[Section::fet][0], 0.0);
    EXPECT_TRUE(twoChannel ? Probe{*e}.stereoPrimed()
                           : Probe{*e}.primed()[Section::fet][0]);  // kept running, so no reset
    for (auto& set : e->sets) set.sectionIn[Section::fet] = true;
    // One sample after switching back in, the fade has already taken its first 1/2400 step, and
    // the pre-roll counter is 0 because the model was never reset.
    run(*e, out, off + 2600, off + 2601);
    EXPECT_DOUBLE_EQ(e->sectionFade[Section::fet][0], 1.0 / 2400.0);
    EXPECT_EQ(twoChannel ? Probe{*e}.stereoPreRoll() : Probe{*e}.preRoll()[0], 0);
}

// Names each layout as Mode<n>Channels<n>.
INSTANTIATE_TEST_SUITE_P(Layouts, CoreFetSwitch,
                         ::testing::Values(FetCase{Mode::stereo, 2}, FetCase{Mode::dual, 2}, FetCase{Mode::dual, 1}),
                         [](const auto& info) {
                             return "Mode" + std::to_string(info.param.mode) + "Channels" +
                                    std::to_string(info.param.channels);
                         });

// pushFet must hand settings to a compressor only when they differ from those last handed over.
TEST(CoreChain, PushFetHandsOnlyChangedSettings) {
    auto e = makeCore(48000.0, 2, [](TarvelCore&) {});
    dravo::tc::ChannelSet set = e->sets[0];
    Probe{*e}.pushFet(0, set);
    e->fet[0].ext.mix = 0.123;  // marks whether setExt runs again
    Probe{*e}.pushFet(0, set);
    // The sentinel survives an unchanged push, so the external settings were not reapplied.
    EXPECT_EQ(e->fet[0].ext.mix, 0.123);

    set.ext.key.blQ = 2.5;
    Probe{*e}.pushFet(0, set);
    // A change in one external field reapplies the whole external record, which overwrites the
    // sentinel with the record's mix.
    EXPECT_EQ(e->fet[0].ext.mix, set.ext.mix);
    EXPECT_EQ(e->fet[0].ext.key.blQ, 2.5);
    EXPECT_EQ(Probe{*e}.lastExt()[0].key.blQ, 2.5);

    set.params.attack = 0.25;
    // Pushing to index 1 updates only that compressor and its stored copy; index 2 keeps its own
    // value.
    Probe{*e}.pushFet(1, set);
    EXPECT_EQ(e->fet[1].params.attack, 0.25);
    EXPECT_EQ(Probe{*e}.lastParams()[1].attack, 0.25);
    EXPECT_NE(e->fet[2].params.attack, 0.25);

    // A non-finite knob keeps the value last handed over.
    set.params.attack = std::numeric_limits<double>::quiet_NaN();
    Probe{*e}.pushFet(1, set);
    // The NaN is not handed over, so the last finite value stays in place.
    EXPECT_EQ(e->fet[1].params.attack, 0.25);
}

// push clamps switch positions to their ranges and limits amounts to 0 to 1, while a non-finite
// amount keeps the value pushed before.
TEST(CoreChain, PushClampsSwitchesAndKeepsNonFiniteAmounts) {
    auto e = makeCore(48000.0, 2, [](TarvelCore& c) { c.modeRequest = Mode::dual; });
    auto& r = e->sets[1];
    r.lowCut = 14;
    r.highCut = -3;
    r.lfFreq = 9;
    r.hfFreq = -1;
    r.hfAttenFreq = 5;
    r.lmFreq = 7;
    r.dipFreq = 11;
    r.hmFreq = -2;
    r.lfBoost = 0.4;
    r.hfBoost = 3.0;
    r.lmPeak = -1.0;
    // The first push hands over finite values; the second brings a NaN and an infinity, which must
    // not replace them.
    e->push(1);
    r.lfBoost = std::numeric_limits<double>::quiet_NaN();
    r.dip = std::numeric_limits<double>::infinity();
    e->push(1);
    // Checked ranges: the cuts and dip position run 0 to 10, the low shelf 0 to 3, the attenuation
    // position 0 to 2 and the low-mid position 0 to 4. The negative positions become 0.
    EXPECT_EQ(e->filter[1].lowCut, 10);
    EXPECT_EQ(e->filter[1].highCut, 0);
    EXPECT_EQ(e->shelf[1].lfFreq, 3);
    EXPECT_EQ(e->shelf[1].hfFreq, 0);
    EXPECT_EQ(e->shelf[1].hfAttenFreq, 2);
    EXPECT_EQ(e->mid[1].lmFreq, 4);
    EXPECT_EQ(e->mid[1].dipFreq, 10);
    EXPECT_EQ(e->mid[1].hmFreq, 0);
    // lfBoost keeps 0.4 from the first push; hfBoost 3.0 is limited to 1.0; lmPeak -1.0 becomes
    // 0.0; dip keeps its default 0.0 against the infinity.
    EXPECT_EQ(e->shelf[1].lfBoost, 0.4);
    EXPECT_EQ(e->shelf[1].hfBoost, 1.0);
    EXPECT_EQ(e->mid[1].lmPeak, 0.0);
    EXPECT_EQ(e->mid[1].dip, 0.0);
    EXPECT_TRUE(e->filter[1].dirty && e->shelf[1].dirty && e->mid[1].dirty);
    EXPECT_EQ(e->filter[0].lowCut, 0);  // channel 0 has its own record in dual mode
}

// Bypass moves every section fade and the bypass fade together in the same 2400-sample ramp.
TEST(CoreChain, BypassFadesEverySectionOut) {
    auto e = makeCore(48000.0, 2, [](TarvelCore& c) { allSections(c, true); });
    Stereo out = noise(20000, 5);
    run(*e, out, 0, 4 * kBlock);
    for (int s = 0; s < Section::count; ++s) EXPECT_EQ(e->sectionFade[s][1], 1.0) << s;
    e->bypass = true;
    run(*e, out, 4 * kBlock, 4 * kBlock + 1200);
    // 1200 samples at 1/2400 per sample leave every fade halfway.
    for (int s = 0; s < Section::count; ++s) EXPECT_NEAR(e->sectionFade[s][1], 0.5, 1e-9) << s;
    EXPECT_NEAR(Probe{*e}.bypassFade(), 0.5, 1e-9);
    run(*e, out, 4 * kBlock + 1200, 4 * kBlock + 2401);
    for (int s = 0; s < Section::count; ++s) EXPECT_EQ(e->sectionFade[s][1], 0.0) << s;
    // The bypass fade runs opposite to the section fades, from 0 to 1.
    EXPECT_EQ(Probe{*e}.bypassFade(), 1.0);
}

// Assigning a warmed-up engine copies its filter and delay state, so both engines then produce
// identical output.
TEST(CoreChain, CopyIsADeepCloneOfAPreparedEngine) {
    auto a = makeCore(48000.0, 2, [](TarvelCore& c) {
        allSections(c, true);
        colour(c);
    });
    Stereo warm = noise(10 * kBlock, 6);
    run(*a, warm);
    auto b = std::make_unique<TarvelCore>();
    *b = *a;
    // The same fresh noise goes through both engines after the copy.
    const Stereo in = noise(20 * kBlock, 7);
    Stereo outA = in, outB = in;
    run(*a, outA);
    run(*b, outB);
    EXPECT_EQ(outA.l, outB.l);
    EXPECT_EQ(outA.r, outB.r);
    // The copy owns its own delay buffer rather than pointing at the original's.
    EXPECT_NE(Probe{*a}.totalDelay()[0].data(), Probe{*b}.totalDelay()[0].data());
}

// Ramp steps toward its target over a set number of samples and must end exactly on the target
// rather than near it.
TEST(CoreRamp, LandsExactlyOnItsTarget) {
    dravo::dsp::Ramp r;
    r.setTarget(0.3, 7);
    // After 6 of 7 steps the value is still short of 0.3.
    for (int i = 0; i < 6; ++i) r.advance();
    EXPECT_NE(r.value, 0.3);
    r.setTarget(0.3, 100);  // the same target does not restart the ramp
    // One step is still left from the first ramp.
    EXPECT_EQ(r.left, 1);
    r.advance();
    EXPECT_EQ(r.value, 0.3);
    EXPECT_EQ(r.left, 0);
    r.setTarget(2.0, 0);  // at least one sample
    r.advance();
    EXPECT_EQ(r.value, 2.0);
    // snap jumps straight to a value and makes it the target as well.
    r.snap(0.5);
    EXPECT_EQ(r.value, 0.5);
    EXPECT_EQ(r.target, 0.5);
}

// ---------------------------------------------------------------------------
// Block processing: routing fades, delta, listen, chunks, match, bad input.

// A routing change fades the output out over 10 ms, takes effect at the next
// chunk, holds silence after a mode or order change and fades back in.
struct RoutingCase {
    // Label used for the test name.
    const char* name;
    // Sets the routing request on the engine.
    std::function<void(TarvelCore&)> request;
    // Samples of silence expected after the change applies: 1440 for mode and order, 0 for listen.
    int hold;
};

// Prints the case name in failure messages.
void PrintTo(const RoutingCase& c, std::ostream* os) { *os << c.name; }

class CoreRouting : public ::testing::TestWithParam<RoutingCase> {};

// At 48 kHz, the fade out takes 480 samples within the first chunk that sees the request. The
// change applies at the next chunk boundary, 512 samples later, followed by any hold and a
// 480-sample fade in.
TEST_P(CoreRouting, FadesOutHoldsAndFadesIn) {
    const RoutingCase& rc = GetParam();
    auto e = makeCore(48000.0, 2, [](TarvelCore& c) { allSections(c, false); });
    Stereo out = constant(20 * kBlock, 0.5f, 0.5f);  // identical channels: every routing passes it unchanged
    const int at = 8 * kBlock;
    run(*e, out, 0, at);
    rc.request(*e);
    run(*e, out, at, at + kBlock);
    // After that chunk the engine still runs the old routing, because the change waits for the
    // next chunk.
    EXPECT_EQ(Probe{*e}.mode(), Mode::stereo);
    EXPECT_FALSE(Probe{*e}.fetFirst());
    EXPECT_EQ(Probe{*e}.listen(), Listen::stereo);
    run(*e, out, at + kBlock, out.size());

    const int start = at;  // the fade starts with the first chunk that sees the request
    // The sample before the request is untouched. Sample 478 of the fade is already smaller but
    // still above zero.
    EXPECT_EQ(out.l[start - 1], 0.5f);
    EXPECT_GT(out.l[start + 478], 0.0f);
    EXPECT_LT(out.l[start + 478], out.l[start]);
    const int applied = start + kBlock;
    // From sample 480 of the first chunk, through the rest of that chunk and the hold, the output
    // is exact silence.
    for (int i = start + 480; i < applied + rc.hold; ++i) ASSERT_EQ(out.l[i], 0.0f) << i;
    EXPECT_GT(out.l[applied + rc.hold], 0.0f);
    // Sample 479 of the fade in is within 1e-6 of the full level, and from sample 481 on the
    // output is exact.
    EXPECT_NEAR(out.l[applied + rc.hold + 479], 0.5f, 1e-6);
    for (int i = applied + rc.hold + 481; i < out.size(); ++i) ASSERT_EQ(out.l[i], 0.5f) << i;
    EXPECT_EQ(out.l, out.r);
}

// Listen has no hold, so its fade in starts as soon as the change applies.
INSTANTIATE_TEST_SUITE_P(Changes, CoreRouting,
                         ::testing::Values(RoutingCase{"mode", [](TarvelCore& e) { e.modeRequest = Mode::dual; }, 1440},
                                           RoutingCase{"order", [](TarvelCore& e) { e.fetFirstRequest = true; }, 1440},
                                           RoutingCase{"listen", [](TarvelCore& e) { e.listenRequest = Listen::mid; },
                                                       0}),
                         [](const auto& info) { return std::string(info.param.name); });

// With the low cut in, the delta is not silent, so the test can see when delta output begins.
TEST(CoreProcess, DeltaWaitsForTheTrimRamp) {
    auto e = makeCore(48000.0, 2, [](TarvelCore& c) {
        allSections(c, false);
        for (auto& set : c.sets) {
            set.sectionIn[Section::filters] = true;
            set.lowCut = 7;
        }
    });
    Stereo out = noise(24 * kBlock, 8);
    const int at = 8 * kBlock;
    run(*e, out, 0, at);
    e->outDbRequest = 6.0;
    run(*e, out, at, at + kBlock);
    // One chunk into the 2400-sample trim ramp, 1888 samples remain.
    EXPECT_EQ(Probe{*e}.trimGain().left, 2400 - kBlock);
    e->deltaRequest = true;
    run(*e, out, at + kBlock, at + 2 * kBlock);
    // Delta requested in the next chunk first fades the output out and applies only at the chunk
    // after.
    EXPECT_FALSE(Probe{*e}.delta());  // still fading out
    run(*e, out, at + 2 * kBlock, at + 3 * kBlock);
    EXPECT_TRUE(Probe{*e}.delta());
    run(*e, out, at + 3 * kBlock, out.size());
    // Applied at at + 2 chunks; silent until the ramp that began at `at` ends.
    for (int i = at + 2 * kBlock; i < at + 2400; ++i) ASSERT_EQ(out.l[i], 0.0f) << i;
    // The first sample after the trim ramp ends carries delta signal.
    EXPECT_NE(out.l[at + 2400], 0.0f);
}

// Solo, delta and the trim change requested in one chunk must all take effect together at the next
// chunk.
TEST(CoreProcess, SoloFiltersSwitchesSoloTrimAndDeltaTogether) {
    auto e = makeCore(48000.0, 2, [](TarvelCore& c) {
        allSections(c, true);
        colour(c);
        c.outDbRequest = 6.0;
    });
    Stereo out = noise(30 * kBlock, 9);
    run(*e, out, 0, 8 * kBlock);
    e->soloRequest = Section::filters;
    e->deltaRequest = true;
    e->outDbRequest = 0.0;
    run(*e, out, 8 * kBlock, 9 * kBlock);
    // During the fade-out chunk the old solo, trim and delta are still in effect.
    EXPECT_EQ(e->solo, dravo::tc::kNoSolo);
    EXPECT_EQ(Probe{*e}.outDb(), 6.0);
    EXPECT_FALSE(Probe{*e}.delta());
    run(*e, out, 9 * kBlock, 10 * kBlock);
    EXPECT_EQ(e->solo, Section::filters);
    EXPECT_EQ(Probe{*e}.outDb(), 0.0);
    EXPECT_TRUE(Probe{*e}.delta());
    run(*e, out, 10 * kBlock, out.size());
    // Silent while the other sections fade out and the trim ramps (50 ms each).
    for (int i = 8 * kBlock + 480; i < 9 * kBlock + 2400; ++i) ASSERT_EQ(out.l[i], 0.0f) << i;
    // 480 samples of fade-out, then silence until the 2400-sample ramp ends after the change
    // applies.
    EXPECT_NE(out.l[9 * kBlock + 2400], 0.0f);
}

// Whether or not a match gain is active, the delta of a bypassed strip compares equal signals and
// must give exact zeros.
TEST(CoreProcess, DeltaOfAFullyBypassedStripIsSilent) {
    for (bool matched : {false, true}) {
        auto e = makeCore(48000.0, 2, [&](TarvelCore& c) {
            allSections(c, true);
            colour(c);
            c.bypass = true;
            c.deltaRequest = true;
            c.match = matched;
            c.matchValid = matched;
            c.matchDb = 4.5;
        });
        Stereo out = noise(8 * kBlock, 10);
        run(*e, out);
        // Every sample must be exactly zero, including those before the latency has passed.
        for (int i = 0; i < out.size(); ++i) {
            ASSERT_EQ(out.l[i], 0.0f) << i;
            ASSERT_EQ(out.r[i], 0.0f) << i;
        }
    }
}

// With both channels equal, mid must be the input scaled by the -4 dB trim and side exact silence,
// and both outputs carry the listened channel.
TEST(CoreProcess, ListenOfIdenticalChannels) {
    for (int listen : {Listen::mid, Listen::side}) {
        auto e = makeCore(48000.0, 2, [&](TarvelCore& c) {
            allSections(c, false);
            c.listenRequest = listen;
            c.outDbRequest = -4.0;
        });
        Stereo in = noise(8 * kBlock, 11);
        in.r = in.l;
        Stereo out = in;
        run(*e, out);
        const int total = totalLatency(*e);
        // -4 dB is a linear gain of 10^(-4/20), about 0.631.
        const double trim = std::pow(10.0, -4.0 / 20.0);
        for (int i = 0; i < out.size(); ++i) {
            const float x = i >= total ? in.l[i - total] : 0.0f;
            const float expected = listen == Listen::mid ? static_cast<float>(trim * x) : 0.0f;
            ASSERT_FLOAT_EQ(out.l[i], expected) << i;
            ASSERT_EQ(out.r[i], out.l[i]) << i;
        }
    }
}

// A one-channel engine ignores the mid/side and listen requests and processes only the left
// pointer.
TEST(CoreProcess, OneChannelIgnoresListenAndMidSide) {
    auto e = makeCore(48000.0, 1, [](TarvelCore& c) {
        allSections(c, false);
        c.modeRequest = Mode::midSide;
        c.listenRequest = Listen::side;
    });
    const Stereo in = noise(8 * kBlock, 12);
    Stereo out = in;
    run(*e, out);
    expectDelayed(in, out, totalLatency(*e), 0, -1, 1);
    EXPECT_EQ(out.r, in.r);  // only one channel is touched
}

// In dual and mid/side modes each channel follows its own record; only channel 0 has the filter
// section in.
TEST(CoreProcess, DualAndMidSideRunEachChannelOnItsOwnRecord) {
    for (int mode : {Mode::dual, Mode::midSide}) {
        // Channel 0 (left or mid) runs its low cut; channel 1 has the same cut switched out.
        auto e = makeCore(48000.0, 2, [&](TarvelCore& c) {
            allSections(c, false);
            c.modeRequest = mode;
            c.sets[0].sectionIn[Section::filters] = true;
            c.sets[0].lowCut = c.sets[1].lowCut = 6;
        });
        const Stereo in = noise(16 * kBlock, 16);
        Stereo out = in;
        run(*e, out);

        // Mid/side encoding as the expected output assumes: mid is (L+R)/2, side is (L−R)/2.
        Stereo ch = in;
        if (mode == Mode::midSide)
            for (int i = 0; i < in.size(); ++i) {
                ch.l[i] = (in.l[i] + in.r[i]) * 0.5f;
                ch.r[i] = (in.l[i] - in.r[i]) * 0.5f;
            }
        // A standalone low cut run over channel 0 gives the reference for the one processed
        // channel.
        auto cut = std::make_unique<dravo::tf::PassiveFilter>();
        cut->lowCut = 6;
        cut->prepare(48000.0, kBlock);
        for (int o = 0; o < in.size(); o += kBlock) {
            float* one[1] = {ch.l.data() + o};
            cut->process(one, kBlock);
        }
        const int total = totalLatency(*e);
        for (int i = total; i < out.size(); ++i) {
            const float a = ch.l[i - total], b = ch.r[i - total];
            // Decoding a+b and a−b undoes the halving, and equality is required bit for bit.
            ASSERT_EQ(out.l[i], mode == Mode::midSide ? a + b : a) << mode << " " << i;
            ASSERT_EQ(out.r[i], mode == Mode::midSide ? a - b : b) << mode << " " << i;
        }
    }
}

// A single 1300-sample call must run as chunks of 512, 512 and 276.
TEST(CoreProcess, LongBlockRunsInChunksOf512) {
    auto e = makeCore(48000.0, 2, [](TarvelCore& c) { allSections(c, false); });
    // The first 512 samples run first, so the engine has settled before the long block.
    const int n = 1300;
    Stereo in = noise(kBlock + n, 13, 0.1f);
    for (float& x : in.l) x += 0.3f;  // never zero, so every faded sample is visible
    in.r = in.l;
    Stereo out = in;
    run(*e, out, 0, kBlock);

    std::vector<float> tap[2] = {std::vector<float>(n, -1.0f), std::vector<float>(n, -1.0f)};
    // The tap pointers must cover the whole 1300-sample call, because the engine writes the
    // compressor's input at every offset.
    e->fetTap[0] = tap[0].data();
    e->fetTap[1] = tap[1].data();
    e->listenRequest = Listen::mid;
    float* ch[2] = {out.l.data() + kBlock, out.r.data() + kBlock};
    e->process(ch, n);
    // The last chunk starts at offset 1024, which shows the call was split at 512 and 1024.
    EXPECT_EQ(Probe{*e}.chunkOffset(), 1024);

    // The compressor's input (behind the mid section's delay) is tapped at every offset.
    const int midDelay = e->sectionLatency[Section::mids];
    // With filters and shelves at zero latency, the compressor's input is the input delayed by the
    // mid section alone.
    for (int i = 0; i < n; ++i) ASSERT_EQ(tap[1][i], in.r[kBlock + i - midDelay]) << i;
    // The listen change fades out in the first chunk and takes effect with the second.
    const int total = totalLatency(*e);
    // The listen change fades out to zero by the end of the first chunk and starts fading in at
    // the second.
    EXPECT_EQ(out.l[kBlock + 511], 0.0f);
    EXPECT_GT(out.l[kBlock + 512], 0.0f);
    // With identical channels, mid equals the input, so after the 480-sample fade in the output is
    // the exact delayed input.
    for (int i = kBlock + 512 + 481; i < out.size(); ++i) ASSERT_EQ(out.l[i], in.l[i - total]) << i;
}

// With the trim at +6 dB and every section out, match must learn the level difference of about
// 6.02 dB and apply it as gain on bypass.
TEST(CoreProcess, MatchLearnsTheTrimAndAppliesItOnBypass) {
    auto e = makeCore(48000.0, 2, [](TarvelCore& c) {
        allSections(c, false);
        c.outDbRequest = 6.0;
        c.match = true;
    });
    // Windows close every 10 chunks; five are skipped, the fifth accepted one is valid.
    const int window = 10 * kBlock;
    const Stereo in = noise(14 * window, 14);
    Stereo out = in;
    // Ten windows of 10 chunks each; the last chunk of the tenth window decides validity.
    run(*e, out, 0, 10 * window - kBlock);
    EXPECT_FALSE(e->matchValid);
    run(*e, out, 10 * window - kBlock, 10 * window);
    EXPECT_TRUE(e->matchValid);
    EXPECT_EQ(e->matchHoldOff, 0);
    EXPECT_EQ(e->matchWindows, 5);
    // 20 × log10(2) ≈ 6.02 dB, the +6 dB trim measured on noise.
    EXPECT_NEAR(e->matchDb, 20.0 * std::log10(2.0), 0.02);

    e->bypass = true;
    run(*e, out, 10 * window, out.size());
    const int total = totalLatency(*e);
    const double gain = std::pow(10.0, e->matchDb / 20.0);
    EXPECT_EQ(Probe{*e}.matchGain().value, gain);
    // From 12 windows on, the match gain ramp has long finished and the bypassed output is the
    // delayed input times that gain.
    for (int i = 12 * window; i < out.size(); ++i) ASSERT_NEAR(out.l[i], gain * in.l[i - total], 1e-6) << i;
}

// A silent input must not count as a measured window nor use up the hold-off.
TEST(CoreProcess, SilenceNeverBecomesAMeasurement) {
    auto e = makeCore(48000.0, 2, [](TarvelCore& c) {
        allSections(c, true);
        c.match = true;
    });
    Stereo out = constant(120000, 0.0f, 0.0f);
    run(*e, out);
    EXPECT_FALSE(e->matchValid);
    EXPECT_EQ(e->matchWindows, 0);
    // The hold-off stays at its initial 5 because every window was silent.
    EXPECT_EQ(e->matchHoldOff, 5);
}

// NaN and infinite samples and settings must never reach the output, in any mode.
TEST(CoreProcess, NonFiniteInputAndSettingsStayFinite) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int mode : {Mode::stereo, Mode::dual, Mode::midSide}) {
        auto e = makeCore(48000.0, 2, [&](TarvelCore& c) {
            allSections(c, true);
            colour(c);
            c.modeRequest = mode;
            c.match = true;
        });
        Stereo out = noise(16 * kBlock, 15);
        // Every 97th sample of the left channel becomes NaN, and the next sample of the right
        // channel becomes plus or minus infinity, alternating.
        for (int i = 0; i < out.size(); i += 97) {
            out.l[i] = std::numeric_limits<float>::quiet_NaN();
            out.r[i + 1] = i % 2 ? inf : -inf;
        }
        run(*e, out, 0, 4 * kBlock);
        // Non-finite knob values arrive mid-run together with delta, listen and a NaN trim
        // request, so every path is exercised.
        for (auto& set : e->sets) {
            set.lfBoost = set.hmPeak = set.shelfLevel = nan;
            set.params.input = set.params.output = nan;
            set.ext.mix = set.ext.key.blQ = nan;
        }
        e->outDbRequest = nan;
        e->deltaRequest = true;
        e->listenRequest = Listen::side;
        run(*e, out, 4 * kBlock, out.size());
        // Every output sample of both channels, before and after the settings change, must be
        // finite.
        for (int i = 0; i < out.size(); ++i) {
            ASSERT_TRUE(std::isfinite(out.l[i])) << mode << " " << i;
            ASSERT_TRUE(std::isfinite(out.r[i])) << mode << " " << i;
        }
    }
}

}  // namespace
