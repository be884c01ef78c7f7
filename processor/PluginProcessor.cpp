#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

#include "PluginEditor.h"
#include "StateNames.h"
#include "tc/ListenRange.h"

using dravo::tc::ChannelSet;
using dravo::tc::TarvelCore;
namespace tc = dravo::tc;
namespace tp = dravo::tp;
namespace Key = dravo::tp::Key;

namespace {

// A host reset this soon after the bypass went on comes from the wrapper
// switching the bypass, not from a transport jump.
constexpr double kBypassResetGuardMs = 100.0;
constexpr int kMatchHoldOff = 5;

bool on(double value) { return value >= 0.5; }

// A switch position: rounded to nearest (halves away from zero) and clamped
// to 0..last. The value is finite.
int position(double value, int last) {
    return static_cast<int>(std::lround(std::clamp(value, 0.0, static_cast<double>(last))));
}

double amount(double value) { return std::clamp(value / 10.0, 0.0, 1.0); }

// A global value as the engine reads it: non-finite counts as 0.
float global(const std::atomic<float>* raw) {
    const float v = raw->load(std::memory_order_relaxed);
    return std::isfinite(v) ? v : 0.0f;
}

// The "solo" choice (a tc::Solo value) from its raw value.
int soloChoice(const std::atomic<float>* raw) { return position(global(raw), tc::Solo::last); }

// Raises a published peak; the editor takes it by exchange with 0.
void raise(std::atomic<float>& peak, float value) {
    float seen = peak.load(std::memory_order_relaxed);
    while (value > seen && !peak.compare_exchange_weak(seen, value, std::memory_order_relaxed)) {}
}

// The input meters skip NaN samples; an infinite peak shows as 0.
float inputPeak(const float* x, int n) {
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float a = std::abs(x[i]);
        if (a > peak) peak = a;  // false for NaN
    }
    return std::isfinite(peak) ? peak : 0.0f;
}

// Any non-finite output sample makes the whole block's peak 0.
float outputPeak(const float* x, int n) {
    float peak = 0.0f;
    for (int i = 0; i < n; ++i) {
        const float a = std::abs(x[i]);
        if (!std::isfinite(a)) return 0.0f;
        peak = std::max(peak, a);
    }
    return peak;
}

bool sameValue(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

}  // namespace

// Built while the base holds the message thread: the parameter tree starts
// its timer before its parameters are in place.
TarvelProcessor::TarvelProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, dravo::tp::xml::kStateRoot, layout()),
      fifoData(static_cast<size_t>(kFifoCapacity), 0.0f) {
    for (int c = 0; c < 2; ++c) {
        for (int k = 0; k < tp::kKeyCount; ++k) {
            const juce::String id = juce::String(c == 0 ? "l_" : "r_") + tp::kKeyId[k];
            rawKey[c][k] = apvts.getRawParameterValue(id);
            const juce::RangedAudioParameter* param = apvts.getParameter(id);
            keyDefault[c][k] = param->convertFrom0to1(param->getDefaultValue());
        }
    }
    rawMode = apvts.getRawParameterValue("mode");
    rawFetPre = apvts.getRawParameterValue("fet_pre");
    rawOutDb = apvts.getRawParameterValue("out_db");
    rawMatch = apvts.getRawParameterValue("match");
    rawDelta = apvts.getRawParameterValue("delta");
    rawListen = apvts.getRawParameterValue("listen");
    rawSolo = apvts.getRawParameterValue("solo");
    bypassParam = dynamic_cast<juce::AudioParameterBool*>(apvts.getParameter("bypass"));
    initSlots();
    addListener(this);
    releaseMessageThread();
}

// A wrapper may destroy the processor on a host thread while the plug-in's
// message thread runs the parameter tree's timer or the deferred mark:
// those wait until every member has gone (their timer and update are then
// unregistered), and none starts halfway through.
TarvelProcessor::~TarvelProcessor() {
    holdMessageThread();
    removeListener(this);
    later.cancelPendingUpdate();
}

const juce::String TarvelProcessor::getName() const { return "DRAVO TARVEL"; }

ChannelSet TarvelProcessor::channelSet(int ch) const {
    const int c = ch > 0 ? 1 : 0;
    double v[tp::kKeyCount];
    for (int k = 0; k < tp::kKeyCount; ++k) {
        const float x = rawKey[c][k]->load(std::memory_order_relaxed);
        v[k] = std::isfinite(x) ? x : keyDefault[c][k];
    }
    static constexpr int slopes[3] = {6, 12, 24};

    ChannelSet s;
    const bool shelfIn = on(v[Key::inShelf]);
    const bool highIn = on(v[Key::inHigh]);
    s.sectionIn[tc::Section::filters] = on(v[Key::inFilter]);
    s.sectionIn[tc::Section::shelves] = shelfIn || highIn;
    s.sectionIn[tc::Section::mids] = on(v[Key::inMid]);
    s.sectionIn[tc::Section::fet] = on(v[Key::inFet]);
    s.filterEq = on(v[Key::filterEq]);
    s.shelfEq = on(v[Key::shelfEq]);
    s.midEq = on(v[Key::midEq]);

    s.lowCut = position(v[Key::lowCut], 10);
    s.highCut = position(v[Key::highCut], 10);
    s.lfFreq = position(v[Key::lfFreq], 3);
    s.hfFreq = position(v[Key::hfFreq], 6);
    s.hfAttenFreq = position(v[Key::hfAttenFreq], 2);
    s.lmFreq = position(v[Key::lmFreq], 4);
    s.dipFreq = position(v[Key::dipFreq], 10);
    s.hmFreq = position(v[Key::hmFreq], 4);

    s.lfBoost = shelfIn ? amount(v[Key::lfBoost]) : 0.0;
    s.lfAtten = shelfIn ? amount(v[Key::lfAtten]) : 0.0;
    s.hfBoost = highIn ? amount(v[Key::hfBoost]) : 0.0;
    s.hfAtten = highIn ? amount(v[Key::hfAtten]) : 0.0;
    s.hfBw = amount(v[Key::hfBw]);
    s.lmPeak = amount(v[Key::lmPeak]);
    s.dip = amount(v[Key::dip]);
    s.hmPeak = amount(v[Key::hmPeak]);

    s.params.input = std::clamp(v[Key::fetInput], 0.0, 1.0);
    s.params.output = std::clamp(v[Key::fetOutput], 0.0, 1.0);
    s.params.attack = std::clamp(v[Key::fetAttack], 0.0, 1.0);
    s.params.release = std::clamp(v[Key::fetRelease], 0.0, 1.0);
    s.params.ratio = position(v[Key::fetRatio], 4);
    s.params.engaged = true;

    s.ext.link = on(v[Key::fetLink]);
    s.ext.mix = std::clamp(v[Key::fetMix] / 100.0, 0.0, 1.0);
    s.ext.scfHz = on(v[Key::fetScf]) ? std::clamp(v[Key::fetScfHz], 20.0, 2000.0) : 0.0;
    s.ext.punch = on(v[Key::fetPunch]);
    s.ext.hf = on(v[Key::fetHf]);

    dravo::fet76::KeyEqParams& k = s.ext.key;
    k.hpSlope = slopes[position(v[Key::fetKeyHpSlope], 2)];
    k.lpSlope = slopes[position(v[Key::fetKeyLpSlope], 2)];
    k.ls = on(v[Key::fetKeyLs]);
    k.bl = on(v[Key::fetKeyBl]);
    k.hs = on(v[Key::fetKeyHs]);
    k.lp = on(v[Key::fetKeyLp]);
    k.lsHz = std::clamp(v[Key::fetKeyLsHz], 20.0, 20000.0);
    k.blHz = std::clamp(v[Key::fetKeyBlHz], 20.0, 20000.0);
    k.hsHz = std::clamp(v[Key::fetKeyHsHz], 20.0, 20000.0);
    k.lpHz = std::clamp(v[Key::fetKeyLpHz], 20.0, 20000.0);
    k.lsDb = std::clamp(v[Key::fetKeyLsDb], -18.0, 18.0);
    k.blDb = std::clamp(v[Key::fetKeyBlDb], -18.0, 18.0);
    k.hsDb = std::clamp(v[Key::fetKeyHsDb], -18.0, 18.0);
    k.blQ = std::clamp(v[Key::fetKeyBlQ], 0.3, 10.0);
    return s;
}

void TarvelProcessor::read(TarvelCore& core) const {
    core.sets[0] = channelSet(0);
    core.sets[1] = channelSet(1);
    core.modeRequest = position(global(rawMode), 2);
    core.fetFirstRequest = on(rawFetPre->load(std::memory_order_relaxed));
    core.outDbRequest = std::clamp(static_cast<double>(global(rawOutDb)), -24.0, 24.0);
    core.match = on(rawMatch->load(std::memory_order_relaxed));
    core.deltaRequest = on(rawDelta->load(std::memory_order_relaxed));
    core.listenRequest = position(global(rawListen), 2);

    // Solo Mids, Low and High are band listening, not engine solos.
    const int solo = soloChoice(rawSolo);
    core.soloRequest = solo == tc::Solo::filters   ? tc::Section::filters
                       : solo == tc::Solo::shelves ? tc::Section::shelves
                       : solo == tc::Solo::fet     ? tc::Section::fet
                                                   : tc::kNoSolo;
    if (solo == tc::Solo::filters) {
        // The filters solo plays what the cuts remove.
        core.deltaRequest = true;
        core.outDbRequest = 0.0;
        core.match = false;
    }
}

namespace {

// The band-listen limits of processing channel ch, given both records.
bool bandOf(const ChannelSet (&sets)[2], int solo, int mode, int ch, double& lo, double& hi) {
    if (!tc::listenRangeOf(sets[ch > 0 && mode == tc::Mode::dual ? 1 : 0], solo, lo, hi)) return false;
    if (mode == tc::Mode::midSide) {
        // Mid and side hear one band that covers both channels' settings.
        double lo2 = 0.0, hi2 = 0.0;
        tc::listenRangeOf(sets[1], solo, lo2, hi2);
        lo = lo > 0.0 && lo2 > 0.0 ? std::min(lo, lo2) : 0.0;
        hi = hi > 0.0 && hi2 > 0.0 ? std::max(hi, hi2) : 0.0;
    }
    return true;
}

}  // namespace

bool TarvelProcessor::listenRange(int ch, double& lo, double& hi) const {
    const ChannelSet sets[2] = {channelSet(0), channelSet(1)};
    return bandOf(sets, soloChoice(rawSolo), position(global(rawMode), 2), ch, lo, hi);
}

TarvelProcessor::Knobs TarvelProcessor::knobs() const {
    Knobs k;
    int i = 0;
    for (const auto& prefix : rawKey)
        for (const std::atomic<float>* raw : prefix) k.v[i++] = raw->load(std::memory_order_relaxed);
    for (const std::atomic<float>* raw : {rawMode, rawFetPre, rawOutDb, rawMatch, rawDelta, rawListen, rawSolo})
        k.v[i++] = raw->load(std::memory_order_relaxed);
    return k;
}

void TarvelProcessor::lockEngines() {
    while (engineLock.exchange(true, std::memory_order_acquire)) juce::Thread::yield();
}

void TarvelProcessor::unlockEngines() { engineLock.store(false, std::memory_order_release); }

void TarvelProcessor::prepareToPlay(double newSampleRate, int maximumExpectedSamplesPerBlock) {
    resumeArmed = false;
    resetRequested = false;
    channelCount = getTotalNumInputChannels() < 2 ? 1 : 2;

    lockEngines();
    TarvelCore& active = cores[activeCore];
    read(active);
    active.bypass = bypassParam->get();
    active.prepare(newSampleRate, channelCount);
    if (!audioRan) cores[1 - activeCore] = active;
    spareReady = false;
    unlockEngines();
    prepared = true;

    listenBand.prepare(newSampleRate);
    const int latency = active.totalLatency();
    if (latency != getLatencySamples()) setLatencySamples(latency);
    resumeFill.prepare(latency);
    sampleRate = newSampleRate;
    for (auto& tap : tapBuf)
        tap.assign(static_cast<size_t>(std::max(maximumExpectedSamplesPerBlock, kMinTapSize)), 0.0f);
}

void TarvelProcessor::releaseResources() {}

void TarvelProcessor::prestart() {
    if (!prepared || audioRan || loading) return;
    lockEngines();
    if (!audioRan) {
        spareReady = false;
        knobSnapshot = knobs();
        // The spare's models snap to the settings and redesign here, on the
        // message thread, instead of in the first audio block.
        TarvelCore& spare = cores[1 - activeCore];
        read(spare);
        spare.bypass = bypassParam->get();
        spare.reset();
        spareReady = true;
    }
    unlockEngines();
}

void TarvelProcessor::audioProcessorParameterChanged(juce::AudioProcessor*, int index, float newValue) {
    if (bypassParam != nullptr && index == bypassParam->getParameterIndex()) {
        // Some wrappers write the bypass every block: only the change to on
        // counts.
        const bool bypassed = on(newValue);
        if (bypassOn.exchange(bypassed) != bypassed && bypassed)
            lastBypassOnMs = juce::Time::getMillisecondCounterHiRes();
    }
    if (audioRan || !prepared || loading) return;
    if (juce::MessageManager::existsAndIsCurrentThread()) prestart();
}

void TarvelProcessor::audioProcessorChanged(juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&) {
}

void TarvelProcessor::reset() {
    if (resumeArmed && juce::Time::getMillisecondCounterHiRes() - lastBypassOnMs < kBypassResetGuardMs) return;
    resetRequested = true;
}

bool TarvelProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const {
    const juce::AudioChannelSet in = layouts.getMainInputChannelSet();
    return in == layouts.getMainOutputChannelSet() &&
           (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
}

void TarvelProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) {
    run(buffer, bypassParam->get());
}

void TarvelProcessor::processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) { run(buffer, true); }

void TarvelProcessor::swapInSpare() {
    if (engineLock.exchange(true, std::memory_order_acquire)) return;  // busy: the audio thread never waits
    if (spareReady) {
        const Knobs now = knobs();
        if (std::equal(std::begin(now.v), std::end(now.v), std::begin(knobSnapshot.v))) activeCore = 1 - activeCore;
    }
    spareReady = false;
    unlockEngines();
}

// A changed sound makes the loudness match learn afresh.
void TarvelProcessor::restartMatchOnSoundChange(TarvelCore& core) {
    const Knobs now = knobs();
    bool changed = false;
    for (int i = 0; i < kSoundCount; ++i) {
        if (sameValue(now.v[i], soundSnapshot[i])) continue;
        soundSnapshot[i] = now.v[i];
        changed = true;
    }
    if (!changed) return;
    core.matchWindows = 0;
    core.matchHoldOff = kMatchHoldOff;
    core.matchCount = 0;
    core.matchSumIn = core.matchSumOut = 0.0;
}

void TarvelProcessor::resumePreroll(TarvelCore& core, float* const* p, int ch, int n) {
    // Crossfading from the unprocessed extrapolation would be wrong whenever
    // the output is not the processed signal itself.
    const bool crossfade = soloChoice(rawSolo) == tc::Solo::off && !on(rawDelta->load(std::memory_order_relaxed)) &&
                           position(global(rawListen), 2) == 0;
    const int total = resumeFill.preroll(p, ch, n, crossfade);
    if (total <= 0) return;
    float* pre[2] = {resumeFill.pre[0].data(), resumeFill.pre[ch - 1].data()};
    core.process(pre, total);
}

// The band follows the records the engine ran this block with; building
// them again from the parameters would only repeat that work.
void TarvelProcessor::listenToBand(const TarvelCore& core, float* const* p, int ch, int n, bool bypassed) {
    const int solo = soloChoice(rawSolo);
    const int mode = position(global(rawMode), 2);
    double lo = 0.0, hi = 0.0;
    const bool band = !bypassed && bandOf(core.sets, solo, mode, 0, lo, hi);
    if (band) {
        listenBand.setRange(0, lo, hi);
        for (int c = 1; c < ch; ++c) {
            bandOf(core.sets, solo, mode, c, lo, hi);
            listenBand.setRange(c, lo, hi);
        }
    }
    listenBand.process(p, ch, n, band);
}

void TarvelProcessor::publishReduction(const TarvelCore& core) {
    const bool shared = core.fetShared();
    for (int c = 0; c < 2; ++c) {
        const float gr = core.sectionFade[tc::Section::fet][c] > 0.0
                             ? static_cast<float>(core.fet[shared ? 2 : c].reductionDb())
                             : 0.0f;
        grDb[c].store(gr, std::memory_order_relaxed);
    }
}

// tap: the key view's channel when the block was tapped, else -1 (the
// output is shown).
void TarvelProcessor::feedAnalyser(float* const* p, int ch, int n, int tap) {
    const int cap = fifo.capacity;
    const int r = fifo.read.load(std::memory_order_acquire);
    const int w = fifo.write.load(std::memory_order_acquire);
    const int count = std::min(Fifo::freeSpace(cap, r, w), n);
    if (count <= 0) return;
    const int first = std::min(count, cap - w);
    const int second = std::min(count - first, r);

    const float* a = p[0];
    const float* b = p[1];
    if (tap >= 0) {
        const int mode = position(global(rawMode), 2);
        if (mode == tc::Mode::stereo || ch == 1) {
            a = tapBuf[0].data();
            b = tapBuf[ch - 1].data();
        } else {
            a = b = tapBuf[std::min(tap, 1)].data();
        }
    }
    auto mono = [a, b](int i) {
        const float m = 0.5f * (a[i] + b[i]);
        return std::isfinite(m) ? m : 0.0f;
    };
    float* data = fifoData.data();
    for (int i = 0; i < first; ++i) data[w + i] = mono(i);
    for (int i = 0; i < second; ++i) data[i] = mono(first + i);
    int next = w + first + second;
    if (next >= cap) next -= cap;
    fifo.write.store(next, std::memory_order_release);
}

void TarvelProcessor::run(juce::AudioBuffer<float>& buffer, bool bypassed) {
    // A host may send a block longer than it prepared for. The tap buffers
    // are sized by the preparation, so such a block runs in pieces that fit
    // them (the engine works in chunks of its own, so the sound is the same).
    const int n = buffer.getNumSamples();
    const int piece = static_cast<int>(tapBuf[0].size());
    if (n <= piece || piece <= 0) {
        runPiece(buffer, bypassed);
        return;
    }
    for (int start = 0; start < n; start += piece) {
        // Refers to the host's channels; for a few channels it allocates nothing.
        juce::AudioBuffer<float> part(buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start,
                                      std::min(piece, n - start));
        runPiece(part, bypassed);
    }
}

void TarvelProcessor::runPiece(juce::AudioBuffer<float>& buffer, bool bypassed) {
    const juce::ScopedNoDenormals noDenormals;
    const int n = buffer.getNumSamples();
    const int ch = std::min(buffer.getNumChannels(), channelCount);
    // Before the first preparation there is no engine to run: the audio passes.
    if (n <= 0 || ch <= 0 || !prepared) return;

    if (!audioRan.load(std::memory_order_relaxed) && spareReady.load(std::memory_order_relaxed)) swapInSpare();

    TarvelCore& engine = cores[activeCore];
    read(engine);
    engine.bypass = bypassed;

    bool resume = false;
    if (resetRequested.exchange(false)) {
        listenBand.reset();
        engine.reset();
        resume = resumeArmed;
    }
    restartMatchOnSoundChange(engine);

    float* p[2] = {buffer.getWritePointer(0), buffer.getWritePointer(ch - 1)};
    raise(inPeak[0], inputPeak(p[0], n));
    raise(inPeak[1], inputPeak(p[1], n));

    if (resume) resumePreroll(engine, p, ch, n);

    // Read once: the editor may switch them off in the middle of the block.
    const bool analyse = analyzerOn.load(std::memory_order_relaxed);
    const int keyChannel = keyTap.load(std::memory_order_relaxed);
    const bool tapped = analyse && keyChannel >= 0 && static_cast<size_t>(n) <= tapBuf[0].size();
    engine.fetTap[0] = tapped ? tapBuf[0].data() : nullptr;
    engine.fetTap[1] = tapped ? tapBuf[1].data() : nullptr;
    engine.process(p, n);
    resumeFill.crossfade(p, ch, n);
    engine.fetTap[0] = engine.fetTap[1] = nullptr;

    listenToBand(engine, p, ch, n, bypassed);

    raise(outPeak[0], outputPeak(p[0], n));
    raise(outPeak[1], outputPeak(p[1], n));
    publishReduction(engine);
    matchDb.store(static_cast<float>(engine.matchDb), std::memory_order_relaxed);
    matchValid.store(engine.matchValid ? 1 : 0, std::memory_order_relaxed);
    if (analyse) feedAnalyser(p, ch, n, tapped ? keyChannel : -1);

    for (int c = ch; c < buffer.getNumChannels(); ++c) buffer.clear(c, 0, n);
    resumeArmed = true;
    audioRan = true;
}

double TarvelProcessor::getTailLengthSeconds() const { return 2.5; }

bool TarvelProcessor::acceptsMidi() const { return false; }

bool TarvelProcessor::producesMidi() const { return false; }

juce::AudioProcessorParameter* TarvelProcessor::getBypassParameter() const { return bypassParam; }

juce::AudioProcessorEditor* TarvelProcessor::createEditor() { return new TarvelEditor(*this); }

bool TarvelProcessor::hasEditor() const { return true; }

int TarvelProcessor::getNumPrograms() { return 1; }

int TarvelProcessor::getCurrentProgram() { return 0; }

void TarvelProcessor::setCurrentProgram(int) {}

const juce::String TarvelProcessor::getProgramName(int) { return {}; }

void TarvelProcessor::changeProgramName(int, const juce::String&) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TarvelProcessor(); }
