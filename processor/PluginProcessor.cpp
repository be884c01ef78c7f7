#include "PluginProcessor.h"

#include <algorithm>
#include <cmath>

#include "Parameters.h"
#include "StateNames.h"
#include "tc/Switches.h"
#include "tl/SoloBand.h"

using dravo::tc::ChannelSet;
using dravo::tc::TarvelCore;
namespace tc = dravo::tc;
namespace tp = dravo::tp;
namespace Key = dravo::tp::Key;
namespace Global = dravo::tp::Global;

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

// A choice's position from its finite value.
int choiceOf(double value, const tp::ParamRow& row) { return position(value, tp::lastPosition(row)); }

// A finite number held to its parameter's range.
double within(double value, const tp::ParamRow& row) { return std::clamp(value, row.lo, row.hi); }

// A finite number as the fraction 0..1 of its parameter's range.
double fraction(double value, const tp::ParamRow& row) {
    return std::clamp((value - row.lo) / (row.hi - row.lo), 0.0, 1.0);
}

// A global value as the engine reads it: non-finite counts as 0.
float global(const std::atomic<float>* raw) {
    const float v = raw->load(std::memory_order_relaxed);
    return std::isfinite(v) ? v : 0.0f;
}

// A global choice's position (a tc::Mode, tc::Listen or tc::Solo value).
int globalChoice(const std::atomic<float>* const (&raw)[Global::count], int g) {
    return choiceOf(global(raw[g]), tp::kGlobalRows[g]);
}

bool globalOn(const std::atomic<float>* const (&raw)[Global::count], int g) {
    return on(raw[g]->load(std::memory_order_relaxed));
}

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
            const juce::String id = tp::channelId(c, k);
            rawKey[c][k] = apvts.getRawParameterValue(id);
            // As the parameter holds it: a log range gives its default back a few ulps off.
            const juce::RangedAudioParameter* param = apvts.getParameter(id);
            keyDefault[c][k] = param->convertFrom0to1(param->getDefaultValue());
        }
    }
    for (int g = 0; g < Global::count; ++g) rawGlobal[g] = apvts.getRawParameterValue(tp::kGlobalRows[g].id);
    bypassParam = dynamic_cast<juce::AudioParameterBool*>(apvts.getParameter(tp::kGlobalRows[Global::bypass].id));
    initSlots();
    addListener(this);
    if (wrapperType == wrapperType_LV2) lv2Notify = std::make_unique<tp::Lv2Notify>(*this);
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
    auto isOn = [&v](int key) { return on(v[key]); };
    auto choice = [&v](int key) { return choiceOf(v[key], tp::kKeyRows[key]); };
    auto number = [&v](int key) { return within(v[key], tp::kKeyRows[key]); };
    auto part = [&v](int key) { return fraction(v[key], tp::kKeyRows[key]); };

    ChannelSet s;
    const bool shelfIn = isOn(Key::inShelf);
    const bool highIn = isOn(Key::inHigh);
    s.sectionIn[tc::Section::filters] = isOn(Key::inFilter);
    s.sectionIn[tc::Section::shelves] = shelfIn || highIn;
    s.sectionIn[tc::Section::mids] = isOn(Key::inMid);
    s.sectionIn[tc::Section::fet] = isOn(Key::inFet);
    s.filterEq = isOn(Key::filterEq);
    s.shelfEq = isOn(Key::shelfEq);
    s.midEq = isOn(Key::midEq);

    s.lowCut = choice(Key::lowCut);
    s.highCut = choice(Key::highCut);
    s.lfFreq = choice(Key::lfFreq);
    s.hfFreq = choice(Key::hfFreq);
    s.hfAttenFreq = choice(Key::hfAttenFreq);
    s.lmFreq = choice(Key::lmFreq);
    s.dipFreq = choice(Key::dipFreq);
    s.hmFreq = choice(Key::hmFreq);

    s.lfBoost = shelfIn ? part(Key::lfBoost) : 0.0;
    s.lfAtten = shelfIn ? part(Key::lfAtten) : 0.0;
    s.hfBoost = highIn ? part(Key::hfBoost) : 0.0;
    s.hfAtten = highIn ? part(Key::hfAtten) : 0.0;
    s.hfBw = part(Key::hfBw);
    s.lmPeak = part(Key::lmPeak);
    s.dip = part(Key::dip);
    s.hmPeak = part(Key::hmPeak);

    s.params.input = part(Key::fetInput);
    s.params.output = part(Key::fetOutput);
    s.params.attack = part(Key::fetAttack);
    s.params.release = part(Key::fetRelease);
    s.params.ratio = choice(Key::fetRatio);
    s.params.engaged = true;

    s.ext.link = isOn(Key::fetLink);
    s.ext.mix = part(Key::fetMix);
    s.ext.scfHz = isOn(Key::fetScf) ? number(Key::fetScfHz) : 0.0;
    s.ext.punch = isOn(Key::fetPunch);
    s.ext.hf = isOn(Key::fetHf);

    auto& k = s.ext.key;
    k.hpSlope = tc::switches::kKeySlopes[choice(Key::fetKeyHpSlope)];
    k.lpSlope = tc::switches::kKeySlopes[choice(Key::fetKeyLpSlope)];
    k.ls = isOn(Key::fetKeyLs);
    k.bl = isOn(Key::fetKeyBl);
    k.hs = isOn(Key::fetKeyHs);
    k.lp = isOn(Key::fetKeyLp);
    k.lsHz = number(Key::fetKeyLsHz);
    k.blHz = number(Key::fetKeyBlHz);
    k.hsHz = number(Key::fetKeyHsHz);
    k.lpHz = number(Key::fetKeyLpHz);
    k.lsDb = number(Key::fetKeyLsDb);
    k.blDb = number(Key::fetKeyBlDb);
    k.hsDb = number(Key::fetKeyHsDb);
    k.blQ = number(Key::fetKeyBlQ);
    return s;
}

void TarvelProcessor::read(TarvelCore& core) const {
    core.sets[0] = channelSet(0);
    core.sets[1] = channelSet(1);
    core.modeRequest = globalChoice(rawGlobal, Global::mode);
    core.fetFirstRequest = globalOn(rawGlobal, Global::fetPre);
    core.outDbRequest = within(global(rawGlobal[Global::outDb]), tp::kGlobalRows[Global::outDb]);
    core.match = globalOn(rawGlobal, Global::match);
    core.deltaRequest = globalOn(rawGlobal, Global::delta);
    core.listenRequest = globalChoice(rawGlobal, Global::listen);

    // Solo Mids, Low and High are band listening, not engine solos.
    const int solo = globalChoice(rawGlobal, Global::solo);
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

TarvelProcessor::Knobs TarvelProcessor::knobs() const {
    Knobs k;
    int i = 0;
    for (const auto& prefix : rawKey)
        for (const std::atomic<float>* raw : prefix) k.v[i++] = raw->load(std::memory_order_relaxed);
    for (int g = 0; g < Global::count; ++g)
        if (g != Global::bypass) k.v[i++] = rawGlobal[g]->load(std::memory_order_relaxed);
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
    if (lv2Notify != nullptr && lv2Notify->reporting()) return;
    const bool messageThread = juce::MessageManager::existsAndIsCurrentThread();
    if (bypassParam != nullptr && index == bypassParam->getParameterIndex()) {
        // Some wrappers write the bypass every block: only the change to on
        // counts.
        const bool bypassed = on(newValue);
        if (bypassOn.exchange(bypassed) != bypassed && bypassed)
            lastBypassOnMs = juce::Time::getMillisecondCounterHiRes();
    }
    // In the LV2 build only the host sets parameters on another thread (on
    // its audio thread, before a block).
    if (lv2Notify != nullptr && !loading) {
        if (messageThread)
            stateEdited();
        else
            lv2Notify->hostSet(index);
    }
    if (audioRan || !prepared || loading) return;
    if (messageThread) prestart();
}

// The LV2 wrapper tells the host of an edit in the editor only by a patch:Set,
// which some hosts (Ardour 7) do not count as a change of the session; a
// state change notice makes them mark it modified. Other wrappers report the
// parameter changes themselves.
void TarvelProcessor::stateEdited() {
    if (lv2Notify != nullptr)
        updateHostDisplay(juce::AudioProcessorListener::ChangeDetails{}.withNonParameterStateChanged(true));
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
    const bool crossfade = globalChoice(rawGlobal, Global::solo) == tc::Solo::off &&
                           !globalOn(rawGlobal, Global::delta) &&
                           globalChoice(rawGlobal, Global::listen) == tc::Listen::stereo;
    const int total = resumeFill.preroll(p, ch, n, crossfade);
    if (total <= 0) return;
    float* pre[2] = {resumeFill.pre[0].data(), resumeFill.pre[ch - 1].data()};
    core.process(pre, total);
}

bool TarvelProcessor::listenRange(int ch, double& lo, double& hi) const {
    const ChannelSet sets[2] = {channelSet(0), channelSet(1)};
    return dravo::tl::soloBand(sets, globalChoice(rawGlobal, Global::solo), globalChoice(rawGlobal, Global::mode), ch,
                               lo, hi);
}

// The band follows the records the engine ran this block with; building
// them again from the parameters would only repeat that work.
void TarvelProcessor::listenToBand(const TarvelCore& core, float* const* p, int ch, int n, bool bypassed) {
    const int solo = globalChoice(rawGlobal, Global::solo);
    const int mode = globalChoice(rawGlobal, Global::mode);
    double lo = 0.0, hi = 0.0;
    const bool band = !bypassed && dravo::tl::soloBand(core.sets, solo, mode, 0, lo, hi);
    if (band) {
        listenBand.setRange(0, lo, hi);
        for (int c = 1; c < ch; ++c) {
            dravo::tl::soloBand(core.sets, solo, mode, c, lo, hi);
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
        const int mode = globalChoice(rawGlobal, Global::mode);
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
    if (lv2Notify != nullptr) lv2Notify->report();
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

// JUCE 7's LV2 wrapper writes the host's lv2:enabled port into the bypass
// parameter before every block, which undoes every other change of it (and
// does so on the audio thread, through every listener). Without a bypass
// parameter it calls processBlockBypassed while the port is off, and
// "bypass" stays a parameter that the host and the editor set like any other.
juce::AudioProcessorParameter* TarvelProcessor::getBypassParameter() const {
    return wrapperType == wrapperType_LV2 ? nullptr : bypassParam;
}

bool TarvelProcessor::hasEditor() const { return true; }

int TarvelProcessor::getNumPrograms() { return 1; }

int TarvelProcessor::getCurrentProgram() { return 0; }

void TarvelProcessor::setCurrentProgram(int) {}

// Hosts list the one program by this name (a VST3 host's program menu
// would show a blank entry); the presets live in the editor.
const juce::String TarvelProcessor::getProgramName(int) { return "Default"; }

void TarvelProcessor::changeProgramName(int, const juce::String&) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TarvelProcessor(); }
