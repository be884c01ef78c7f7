// Preparation, the reported latency, the host-reset rule, the spare engine
// and how parameter values become engine settings.

#include <limits>

#include "ProcessorFixture.h"

namespace {

using dravo::tc::TarvelCore;
using plugin_test::ProcessorTest;

// Non-finite values are written with `setRaw` to test the fallbacks.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class Feeding : public ProcessorTest {
protected:
    std::unique_ptr<TarvelCore> core = std::make_unique<TarvelCore>();

    // `fed()` copies the current parameter state into a separate engine, so the engine's requests
    // can be inspected without running audio.
    const TarvelCore& fed() {
        in().read(*core);
        return *core;
    }
};

TEST(Latency, ReportsTheEngineLatencyAndBypassDelaysByItExactly) {
    for (double rate : {44100.0, 48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(rate);
        // JUCE is initialised again for each rate, in its own scope.
        juce::ScopedJuceInitialiser_GUI gui;
        auto proc = std::make_unique<TarvelProcessor>();
        proc->apvts.getParameter("bypass")->setValueNotifyingHost(1.0f);
        // Bypass is on, so the output should be the input delayed by the latency and nothing else.
        proc->prepareToPlay(rate, 512);

        auto engine = std::make_unique<TarvelCore>();
        // A standalone engine prepared for 2 channels at the same rate gives the expected latency.
        engine->prepare(rate, 2);
        const int latency = proc->getLatencySamples();
        EXPECT_EQ(latency, engine->totalLatency());
        EXPECT_GT(latency, 0);

        // An impulse comes out exactly `latency` samples later, unchanged.
        const int n = latency + 600;
        juce::AudioBuffer<float> buffer(2, n);
        buffer.clear();
        buffer.setSample(0, 0, 1.0f);
        buffer.setSample(1, 0, -0.5f);
        juce::MidiBuffer midi;
        proc->processBlock(buffer, midi);
        for (int i = 0; i < n; ++i) {
            // Both channels' impulses, 1 and -0.5, leave exactly at index `latency`, and every
            // other sample must be 0.
            ASSERT_EQ(buffer.getSample(0, i), i == latency ? 1.0f : 0.0f) << i;
            ASSERT_EQ(buffer.getSample(1, i), i == latency ? -0.5f : 0.0f) << i;
        }
    }
}

// A preparation for long blocks takes them whole, tapped or not; a mono
// layout runs one channel at the rate it was last prepared for.
TEST_F(ProcessorTest, PreparationFollowsTheBlockSizeTheRateAndTheLayout) {
    proc->prepareToPlay(48000.0, 16384);
    EXPECT_DOUBLE_EQ(proc->sampleRate.load(), 48000.0);
    proc->analyzerOn = true;
    proc->keyTap = 0;
    juce::AudioBuffer<float> stereo(2, 16384);
    plugin_test::fillSine(stereo, 440.0, 48000.0, 0.5f, 0);
    process(stereo);
    // The writer starts at 0, so reaching 16384 means the whole block was written in one go, with
    // the key tap on.
    EXPECT_EQ(proc->fifo.write.load(), 16384) << "the whole block reaches the analyser";

    useMono();
    set("bypass", 1.0f);
    // Preparing again after switching to mono sets the new rate and a one-channel engine, and the
    // latency must match an engine prepared that way.
    proc->prepareToPlay(96000.0, 64);
    EXPECT_DOUBLE_EQ(proc->sampleRate.load(), 96000.0);
    auto engine = std::make_unique<TarvelCore>();
    engine->prepare(96000.0, 1);
    EXPECT_EQ(latency(), engine->totalLatency());
    EXPECT_EQ(in().engine().numChannels, 1);

    // The bypassed output is the input delayed by the latency.
    const int n = latency() + 64;
    juce::AudioBuffer<float> mono(1, n);
    mono.clear();
    mono.setSample(0, 0, 0.5f);
    process(mono);
    for (int i = 0; i < n; ++i) ASSERT_EQ(mono.getSample(0, i), i == latency() ? 0.5f : 0.0f) << i;
}

TEST_F(ProcessorTest, HostResetJustAfterBypassOnIsIgnored) {
    proc->prepareToPlay(48000.0, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();

    // Before audio has run, every reset counts.
    proc->reset();
    EXPECT_TRUE(in().resetRequested);
    process(buffer);
    EXPECT_FALSE(in().resetRequested) << "the block performs the reset";

    set("bypass", 1.0f);
    // A reset right after bypass goes on is taken as the wrapper's reset and is ignored.
    proc->reset();
    EXPECT_FALSE(in().resetRequested) << "the wrapper's reset for the bypass switch";

    // Moving the bypass time stamp 150 ms into the past puts the reset outside the ignored window,
    // so it counts again.
    in().lastBypassOnMs = juce::Time::getMillisecondCounterHiRes() - 150.0;
    proc->reset();
    EXPECT_TRUE(in().resetRequested);
}

TEST_F(ProcessorTest, OnlyTheBypassGoingOnIsTimeStamped) {
    set("bypass", 1.0f);
    const double stamped = in().lastBypassOnMs;
    EXPECT_GT(stamped, 0.0);

    // Written again while on, as some wrappers do every block.
    in().lastBypassOnMs = -1e9;
    set("bypass", 1.0f);
    EXPECT_EQ(in().lastBypassOnMs, -1e9);

    set("bypass", 0.0f);
    EXPECT_EQ(in().lastBypassOnMs, -1e9);
    set("bypass", 1.0f);
    // Only a change from off to on writes a new stamp.
    EXPECT_GE(in().lastBypassOnMs, stamped);
}

TEST_F(ProcessorTest, ChangesBeforeTheFirstBlockPrimeTheSpareEngine) {
    set("l_low_cut", 3.0f);
    EXPECT_FALSE(in().spareReady) << "nothing to prime before preparation";

    proc->prepareToPlay(48000.0, 256);
    // Preparation alone does not prime the spare engine. A parameter change afterwards does: the
    // spare's record gets the new low cut, and snapshot slot 4 holds its value.
    EXPECT_FALSE(in().spareReady);
    set("l_low_cut", 4.0f);
    ASSERT_TRUE(in().spareReady);
    EXPECT_EQ(in().cores[1].sets[0].lowCut, 4);
    EXPECT_EQ(in().knobSnapshot(4), 4.0f);

    juce::AudioBuffer<float> buffer(2, 256);
    plugin_test::fillSine(buffer, 440.0, 48000.0, 0.5f, 0);
    process(buffer);
    // On the first block the primed spare becomes the active engine, the spare flag clears and
    // `audioRan` is set.
    EXPECT_EQ(in().activeCore, 1) << "the primed engine takes over";
    EXPECT_FALSE(in().spareReady);
    EXPECT_TRUE(in().audioRan);
    for (int i = 0; i < 256; ++i) ASSERT_TRUE(std::isfinite(buffer.getSample(0, i)));

    // Afterwards the spare is never used again.
    set("l_low_cut", 5.0f);
    // Once audio has run, changes no longer prime the spare, and the active engine stays 1.
    EXPECT_FALSE(in().spareReady);
    process(buffer);
    EXPECT_EQ(in().activeCore, 1);
}

TEST_F(ProcessorTest, APrimedSpareIsDiscardedWhenTheValuesMovedOn) {
    proc->prepareToPlay(48000.0, 256);
    set("l_low_cut", 4.0f);
    ASSERT_TRUE(in().spareReady);
    // `setRaw` changes a value without priming, so the values move on past the primed spare's
    // snapshot.
    setRaw("r_dip", 3.0f);  // changed without priming, as automation on the audio thread would

    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    process(buffer);
    // On the first block the stale spare is dropped, and engine 0 stays active.
    EXPECT_EQ(in().activeCore, 0);
    EXPECT_FALSE(in().spareReady);
}

TEST_F(ProcessorTest, TheFirstBlockNeverWaitsForTheEngineLock) {
    proc->prepareToPlay(48000.0, 256);
    set("l_low_cut", 4.0f);
    // Holding the engine lock stands for a busy message thread. The block must still run on engine
    // 0 rather than wait for the lock.
    in().engineLock = true;  // the message thread is busy with the spare

    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    process(buffer);
    EXPECT_EQ(in().activeCore, 0);
    EXPECT_TRUE(in().audioRan);
    // The lock flag is released so that the processor is not left locked.
    in().engineLock = false;
}

TEST_F(ProcessorTest, NoPrimingWhileAStateLoads) {
    proc->prepareToPlay(48000.0, 256);
    // While `loading` is set, changes do not prime the spare. `prestart()` primes it once loading
    // ends.
    in().loading = true;
    set("l_low_cut", 4.0f);
    EXPECT_FALSE(in().spareReady);
    in().loading = false;
    in().prestart();
    EXPECT_TRUE(in().spareReady);
}

TEST_F(Feeding, SoloChoicesBecomeEngineSolosOrBandListening) {
    set("delta", 0.0f);
    set("out_db", 6.0f);
    set("match", 1.0f);
    // The globals set above make the forced values visible. Solo 1 maps to engine solo 0 and
    // forces delta on, trim to 0 dB and match off. Solo 2 maps to engine solo 1, and solo 4 to
    // engine solo 3. Solos 3, 5 and 6 give no engine solo (-1).
    const struct {
        int solo;
        int soloRequest;
        bool forced;  // delta on, trim 0 dB, match off
    } cases[] = {{0, -1, false}, {1, 0, true},   {2, 1, false}, {3, -1, false},
                 {4, 3, false},  {5, -1, false}, {6, -1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.solo);
        set("solo", static_cast<float>(c.solo));
        const TarvelCore& e = fed();
        EXPECT_EQ(e.soloRequest, c.soloRequest);
        EXPECT_EQ(e.deltaRequest, c.forced);
        EXPECT_DOUBLE_EQ(e.outDbRequest, c.forced ? 0.0 : 6.0);
        EXPECT_EQ(e.match, !c.forced);
    }
}

TEST_F(Feeding, GlobalsReachTheEngine) {
    set("mode", 2.0f);
    set("fet_pre", 1.0f);
    set("out_db", -7.5f);
    set("listen", 1.0f);
    set("delta", 1.0f);
    // All five globals come through, and with these settings `match` is expected to be off.
    const TarvelCore& e = fed();
    EXPECT_EQ(e.modeRequest, 2);
    EXPECT_TRUE(e.fetFirstRequest);
    EXPECT_DOUBLE_EQ(e.outDbRequest, -7.5);
    EXPECT_EQ(e.listenRequest, 1);
    EXPECT_TRUE(e.deltaRequest);
    EXPECT_FALSE(e.match);
}

TEST_F(Feeding, NonFiniteValuesFallBack) {
    set("l_low_cut", 5.0f);
    set("r_fet_input", 0.9f);
    set("mode", 1.0f);
    set("out_db", 3.0f);
    set("solo", 4.0f);
    set("listen", 2.0f);
    set("fet_pre", 1.0f);
    // Every value was first moved off its default, so the checks below show a fallback to the
    // default rather than to the last finite value.
    setRaw("l_low_cut", kNaN);
    setRaw("r_fet_input", kInf);
    setRaw("l_fet_mix", -kInf);
    setRaw("mode", kNaN);
    setRaw("out_db", kInf);
    setRaw("solo", kNaN);
    setRaw("listen", -kInf);
    setRaw("fet_pre", kNaN);

    const TarvelCore& e = fed();
    const dravo::tc::ChannelSet defaults;
    EXPECT_EQ(e.sets[0].lowCut, 0) << "the parameter's default";
    EXPECT_NEAR(e.sets[1].params.input, defaults.params.input, 1e-6);
    // A mix of -inf falls back to 1.0.
    EXPECT_DOUBLE_EQ(e.sets[0].ext.mix, 1.0);
    EXPECT_EQ(e.modeRequest, 0);
    EXPECT_DOUBLE_EQ(e.outDbRequest, 0.0);
    EXPECT_EQ(e.soloRequest, -1);
    EXPECT_EQ(e.listenRequest, 0);
    EXPECT_FALSE(e.fetFirstRequest);
}

TEST_F(Feeding, DefaultsGiveTheDefaultRecord) {
    const dravo::tc::ChannelSet d;
    for (int ch = 0; ch < 2; ++ch) {
        // Default parameters should give the default `ChannelSet`, except that the FET's scf
        // frequency is 0, every key filter is off and every key gain is 0.
        const dravo::tc::ChannelSet s = proc->channelSet(ch);
        for (int k = 0; k < dravo::tc::Section::count; ++k) EXPECT_EQ(s.sectionIn[k], d.sectionIn[k]);
        EXPECT_EQ(s.lowCut, d.lowCut);
        EXPECT_EQ(s.highCut, d.highCut);
        EXPECT_EQ(s.lfFreq, d.lfFreq);
        EXPECT_EQ(s.hfFreq, d.hfFreq);
        EXPECT_EQ(s.hfAttenFreq, d.hfAttenFreq);
        EXPECT_EQ(s.dipFreq, d.dipFreq);
        EXPECT_NEAR(s.params.input, d.params.input, 1e-6);
        EXPECT_NEAR(s.params.output, d.params.output, 1e-6);
        EXPECT_NEAR(s.params.release, d.params.release, 1e-6);
        EXPECT_EQ(s.ext.link, d.ext.link);
        EXPECT_DOUBLE_EQ(s.ext.scfHz, 0.0);
        const dravo::fet76::KeyEqParams &k = s.ext.key, &dk = d.ext.key;
        EXPECT_EQ(k.hpSlope, dk.hpSlope);
        EXPECT_EQ(k.lpSlope, dk.lpSlope);
        EXPECT_EQ(k.ls || k.bl || k.hs || k.lp, false);
        const double hz[4][2] = {{k.lsHz, dk.lsHz}, {k.blHz, dk.blHz}, {k.hsHz, dk.hsHz}, {k.lpHz, dk.lpHz}};
        // Frequencies are compared within 0.1 % of the default.
        for (const auto& f : hz) EXPECT_NEAR(f[0], f[1], 1e-3 * f[1]);
        EXPECT_NEAR(k.blQ, dk.blQ, 1e-6);
        EXPECT_EQ(k.lsDb + k.blDb + k.hsDb, 0.0);
    }
}

TEST_F(Feeding, ChannelValuesMapToTheRecord) {
    set("r_in_shelf", 0.0f);
    set("r_in_high", 1.0f);
    set("r_lf_boost", 4.0f);
    set("r_lf_atten", 6.0f);
    set("r_hf_boost", 3.0f);
    set("r_hf_atten", 2.0f);
    set("r_hf_bw", 7.0f);
    set("r_fet_mix", 40.0f);
    set("r_fet_scf", 1.0f);
    set("r_fet_scf_hz", 300.0f);
    set("r_fet_ratio", 4.0f);
    set("r_fet_key_hp_slope", 2.0f);
    set("r_fet_key_lp_slope", 0.0f);
    set("r_fet_key_bl_q", 2.5f);
    set("r_fet_key_ls_db", -12.0f);
    set("r_dip_freq", 10.0f);

    dravo::tc::ChannelSet s = proc->channelSet(1);
    // Either shelf switch turns the shelves section on. The low-shelf amounts read 0 while only
    // the high shelf is in.
    EXPECT_TRUE(s.sectionIn[dravo::tc::Section::shelves]) << "either shelf switch";
    EXPECT_DOUBLE_EQ(s.lfBoost, 0.0);
    EXPECT_DOUBLE_EQ(s.lfAtten, 0.0);
    // Step positions become tenths (3 gives 0.3), and the mix becomes a fraction (40 gives 0.4).
    EXPECT_NEAR(s.hfBoost, 0.3, 1e-6);
    EXPECT_NEAR(s.hfAtten, 0.2, 1e-6);
    EXPECT_NEAR(s.hfBw, 0.7, 1e-6);
    EXPECT_NEAR(s.ext.mix, 0.4, 1e-6);
    EXPECT_NEAR(s.ext.scfHz, 300.0, 1e-3);
    EXPECT_EQ(s.params.ratio, 4);
    // Slope positions map to dB per octave: position 2 gives 24 and position 0 gives 6.
    EXPECT_EQ(s.ext.key.hpSlope, 24);
    EXPECT_EQ(s.ext.key.lpSlope, 6);
    EXPECT_NEAR(s.ext.key.blQ, 2.5, 1e-6);
    EXPECT_NEAR(s.ext.key.lsDb, -12.0, 1e-6);
    EXPECT_EQ(s.dipFreq, 10);
    EXPECT_TRUE(s.params.engaged);

    set("r_in_shelf", 1.0f);
    set("r_in_high", 0.0f);
    s = proc->channelSet(1);
    // With the switches swapped, the low-shelf amounts read 0.4 and 0.6, and the high-shelf
    // amounts become 0.
    EXPECT_NEAR(s.lfBoost, 0.4, 1e-6);
    EXPECT_NEAR(s.lfAtten, 0.6, 1e-6);
    EXPECT_DOUBLE_EQ(s.hfBoost, 0.0);
    EXPECT_DOUBLE_EQ(s.hfAtten, 0.0);

    // Positions round half away from zero and clamp.
    setRaw("r_fet_ratio", 2.5f);
    setRaw("r_low_cut", 14.0f);
    setRaw("r_lf_freq", -3.0f);
    setRaw("r_fet_scf_hz", 5000.0f);
    setRaw("r_fet_key_bl_q", 0.01f);
    s = proc->channelSet(1);
    // The raw values are rounded and clamped: ratio 2.5 becomes 3, low cut 14 becomes 10, a
    // frequency of -3 becomes 0, 5000 Hz becomes 2000 Hz and a Q of 0.01 becomes 0.3.
    EXPECT_EQ(s.params.ratio, 3);
    EXPECT_EQ(s.lowCut, 10);
    EXPECT_EQ(s.lfFreq, 0);
    EXPECT_DOUBLE_EQ(s.ext.scfHz, 2000.0);
    EXPECT_DOUBLE_EQ(s.ext.key.blQ, 0.3);
    EXPECT_EQ(proc->channelSet(0).params.ratio, 0) << "channel 0 untouched";
}

}  // namespace
