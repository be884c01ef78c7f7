/*
 * Runs up to two channels through four sections (filters, shelves, mids, compressor) in place, in
 * chunks of at most kChunk samples, with the compressor first or last. process splits the block
 * into chunks. processChunk applies a pending reset, takes routing requests only once the output
 * has faded to silence, cleans and mid/side-encodes the input, pushes settings into the models,
 * runs section() in order, then hands the result to outputStage. outputStage applies the trim and
 * loudness-match gains, the bypass crossfade, delta, listen and the routing fade. Each section
 * crossfades against its own latency-aligned dry copy, with per-section, per-channel switching
 * state. prepare must run before process: it sizes every delay line and ends by scheduling a full
 * reset for the first chunk.
 */
#include "tc/TarvelCore.h"

#include "tc/LoadModels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dravo::tc {

namespace {

// A DryBuffer holds one chunk for each of two channels, so every per-chunk copy lives on the
// stack.
constexpr int kChunk = TarvelCore::kChunk;
using DryBuffer = float[2][kChunk];

// Section order, indexed by "compressor first".
constexpr int kOrder[2][Section::count] = {{0, 1, 2, 3}, {3, 0, 1, 2}};

// Windows whose mean K-weighted input power is at or below this are too quiet to learn from.
constexpr double kQuietPower = 1.17e-6;
// Keeps the log10 argument positive when the measured output is silent.
constexpr double kPowerFloor = 1e-12;
// Caps the running-average weight: once it is reached, each new window moves the averages by 1/30
// of its difference.
constexpr int kMaxMatchWeight = 30;
// matchDb is published only after this many loud windows have been counted.
constexpr int kFirstValidWindow = 5;
// Limits every dB-to-gain conversion and the learned match to ±30 dB.
constexpr double kGainLimitDb = 30.0;

double dbToGain(double db) {
    // A non-finite dB gives unity gain. A finite one is clamped first, so 40 dB gives the gain for
    // 30 dB, about 31.6.
    if (!std::isfinite(db)) return 1.0;
    return std::pow(10.0, std::clamp(db, -kGainLimitDb, kGainLimitDb) / 20.0);
}

float finiteOrZero(float x) { return std::isfinite(x) ? x : 0.0f; }
double finiteOrZero(double x) { return std::isfinite(x) ? x : 0.0; }

// Circular delay of exactly `len` samples (len >= 1) through `buf` at `pos`.
void delayThrough(std::vector<float>& buf, int& pos, int len, const float* in, float* out, int n) {
    // Precondition: pos < len. Only the first len slots of the ring are used, even though the
    // lines are allocated one longer.
    float* ring = buf.data();
    int i = 0;
    while (i < n) {
        // Each run stops at the ring's end, so neither memcpy crosses the wrap. Example: len 3,
        // pos 2, n 4 gives a run of 1, then pos wraps to 0 and a run of 3.
        const int run = std::min(n - i, len - pos);
        // Read the slot before writing it: the delayed sample leaves as the new one enters.
        std::memcpy(out + i, ring + pos, sizeof(float) * static_cast<size_t>(run));
        std::memcpy(ring + pos, in + i, sizeof(float) * static_cast<size_t>(run));
        i += run;
        pos += run;
        if (pos == len) pos = 0;
    }
}

// One stage of K-weighting, designed by the bilinear transform.
dsp::Biquad designShelf(double fs) {
    // Every coefficient is divided by a0, which leaves the section in the normalised form that
    // dsp::Biquad uses.
    const double k = std::tan(5284.078578647628 / fs);
    const double vh = 1.5848647011308556, vb = 1.2587209302325617, q = 0.7071752369554196;
    const double a0 = 1.0 + k / q + k * k;
    dsp::Biquad f;
    f.b0 = (vh + vb * k / q + k * k) / a0;
    f.b1 = 2.0 * (k * k - vh) / a0;
    f.b2 = (vh - vb * k / q + k * k) / a0;
    f.a1 = 2.0 * (k * k - 1.0) / a0;
    f.a2 = (1.0 - k / q + k * k) / a0;
    return f;
}

dsp::Biquad designHighPass(double fs) {
    const double k = std::tan(119.8061151453059 / fs);
    const double q = 0.5003270373238773;
    const double a0 = 1.0 + k / q + k * k;
    dsp::Biquad f;
    f.b0 = 1.0;
    f.b1 = -2.0;
    f.b2 = 1.0;
    f.a1 = 2.0 * (k * k - 1.0) / a0;
    f.a2 = (1.0 - k / q + k * k) / a0;
    return f;
}

double kWeighted(const dsp::Biquad* stages, dsp::BiquadState* state, double x) {
    // The shelf stage runs first and the high-pass second, each with its own state slot.
    return dsp::run(stages[1], state[1], dsp::run(stages[0], state[0], x));
}

void keepFinite(double& value, double previous) {
    if (!std::isfinite(value)) value = previous;
}

// Non-finite knob values keep the value last handed to the compressor.
void sanitise(fet76::Params& p, const fet76::Params& last) {
    // Only the continuous knobs are checked. Ratio and engaged pass through as given.
    keepFinite(p.input, last.input);
    keepFinite(p.output, last.output);
    keepFinite(p.attack, last.attack);
    keepFinite(p.release, last.release);
}

void sanitise(fet76x::ExtParams& e, const fet76x::ExtParams& last) {
    keepFinite(e.mix, last.mix);
    keepFinite(e.scfHz, last.scfHz);
    keepFinite(e.extKeyDb, last.extKeyDb);
    keepFinite(e.key.lsHz, last.key.lsHz);
    keepFinite(e.key.blHz, last.key.blHz);
    keepFinite(e.key.hsHz, last.key.hsHz);
    keepFinite(e.key.lpHz, last.key.lpHz);
    keepFinite(e.key.lsDb, last.key.lsDb);
    keepFinite(e.key.blDb, last.key.blDb);
    keepFinite(e.key.hsDb, last.key.hsDb);
    keepFinite(e.key.blQ, last.key.blQ);
}

bool same(const fet76::Params& a, const fet76::Params& b) {
    // Exact equality, used by pushFet to skip handing unchanged settings to a compressor.
    return a.input == b.input && a.output == b.output && a.attack == b.attack && a.release == b.release &&
           a.ratio == b.ratio && a.engaged == b.engaged;
}

bool same(const fet76x::ExtParams& a, const fet76x::ExtParams& b) {
    return a.link == b.link && a.mix == b.mix && a.scfHz == b.scfHz && a.punch == b.punch && a.extKey == b.extKey &&
           a.extKeyDb == b.extKeyDb && a.hf == b.hf && a.key == b.key;
}

// The switching state of one section model running on one or two channels.
struct Switch {
    // The model's share of the output, from 0 (all dry) to 1 (all model).
    double& fade;
    // True while the model holds continuous state. A false value means it must be reset before it
    // is next heard.
    bool& primed;
    bool& everActive;
    // Null for the passive sections, so no pre-roll applies to them.
    int* preRoll;  // compressor only
    bool keepRunning;
};

// A model's switching on one chunk: the model starts cold (reset, and for
// the compressor a pre-roll while the dry signal is heard) when it holds no
// continuous state, fades in and out over the section fade, and keeps
// running while switched out when it is meant to stay warm or has ever been
// heard. Entering resets a model that comes in cold and tells whether the
// model runs on this chunk; leaving crossfades its output against the dry copy.
template <class Reset>
bool enterSwitched(Switch sw, bool active, int coldPreRoll, Reset resetModel) {
    // Returns whether the model runs on this chunk: always while active, while still fading out,
    // and otherwise only if it is meant to keep running or has ever been heard.
    if (active) {
        sw.everActive = true;
        if (!sw.primed) {
            resetModel();
            sw.primed = true;
            // A pre-roll is armed only when the output is fully dry, so a cold compressor settles
            // behind the dry signal before the fade starts.
            if (sw.preRoll && sw.fade <= 0.0) *sw.preRoll = coldPreRoll;
        }
        return true;
    }
    if (sw.fade > 0.0) {
        sw.everActive = true;
        return true;
    }
    return sw.keepRunning || sw.everActive;
}

void leaveSwitched(Switch sw, bool active, bool ran, double fadeStep, float* const* x, const float (*dry)[kChunk],
                   int first, int count, int n) {
    const int end = first + count;
    // Fully in: the model's output stands untouched.
    if (active && sw.fade >= 1.0) return;
    if (!active && sw.fade <= 0.0) {
        // primed records whether the model ran on this chunk, so a model that sat idle is reset
        // when it next comes in. The pre-roll still counts down while the model runs unheard: 300
        // samples left with n 256 leaves 44.
        sw.primed = ran;
        if (ran && sw.preRoll) *sw.preRoll = std::max(*sw.preRoll - n, 0);
        for (int c = first; c < end; ++c) std::memcpy(x[c], dry[c], sizeof(float) * static_cast<size_t>(n));
        return;
    }
    double fade = sw.fade;
    for (int i = 0; i < n; ++i) {
        // Pre-roll samples pass the dry copy and hold the fade still, so the fade only begins once
        // the pre-roll has elapsed.
        if (sw.preRoll && *sw.preRoll > 0) {
            --*sw.preRoll;
            for (int c = first; c < end; ++c) x[c][i] = dry[c][i];
            continue;
        }
        // The fade moves by fadeStep per sample toward its target. prepare sets fadeStep so a full
        // fade takes 0.05 s.
        fade = dsp::toward(fade, active ? 1.0 : 0.0, fadeStep);
        for (int c = first; c < end; ++c) x[c][i] = static_cast<float>(fade * x[c][i] + (1.0 - fade) * dry[c][i]);
    }
    sw.fade = fade;
}

// Runs a model on its channels between entering and leaving its switching.
template <class Run, class Reset>
void runSwitched(Switch sw, bool active, int coldPreRoll, double fadeStep, float* const* x, const DryBuffer& dry,
                 int first, int count, int n, Run run, Reset resetModel) {
    // The order matters: entering may reset the model, running fills the channels, and leaving
    // crossfades the result against the dry copy.
    const bool ran = enterSwitched(sw, active, coldPreRoll, resetModel);
    if (ran) run();
    leaveSwitched(sw, active, ran, fadeStep, x, dry, first, count, n);
}

void setChannels(tf::PassiveFilter& m, int count) { m.channelCount = count; }
void setChannels(tq::PassiveEQ& m, int count) { m.numChannels = count; }
void setChannels(tm::PassiveMid& m, int count) { m.numChannels = count; }

// The second channel leaves the model it shared: its own model takes the
// shared control state and the second channel's signal state.
template <class Model>
void splitModels(Model (&models)[2]) {
    // The copy also carries the shared channel count, which separateModels sets back to 1 right
    // after splitShared calls this.
    models[1] = models[0];
    models[1].takeSignal(models[0], 1, 0);
}

// The second channel joins the first channel's model, which the second
// model has come to rest like.
template <class Model>
bool joinModels(Model (&models)[2]) {
    // While the models do not rest alike, each channel keeps its own model, and sharedSection
    // tries again on the next chunk.
    if (!models[1].restsLike(models[0])) return false;
    models[0].takeSignal(models[1], 0, 1);
    setChannels(models[0], 2);
    return true;
}

// One model runs both channels; each channel keeps its own switching state.
template <class Model>
void runShared(Model& model, Switch sw0, Switch sw1, bool active, double fadeStep, float* const* x,
               const float (*dry)[kChunk], int n) {
    bool cold = false;
    // Either channel coming in cold requests the reset, and the shared model is reset only once,
    // before it processes.
    const auto resetModel = [&] { cold = true; };
    const bool ran0 = enterSwitched(sw0, active, 0, resetModel);
    const bool ran1 = enterSwitched(sw1, active, 0, resetModel);
    if (cold) model.reset();
    // The model processes both channels if either needs it. Each channel's own leave then decides
    // what that channel hears.
    if (ran0 || ran1) model.process(x, n);
    leaveSwitched(sw0, active, ran0, fadeStep, x, dry, 0, 1, n);
    leaveSwitched(sw1, active, ran1, fadeStep, x, dry, 1, 1, n);
}

}  // namespace

TarvelCore::TarvelCore() = default;
TarvelCore::~TarvelCore() = default;
TarvelCore& TarvelCore::operator=(const TarvelCore&) = default;

void TarvelCore::prepare(double newSampleRate, int channelCount) {
    sampleRate = newSampleRate;
    // Any count other than 1 runs two channels, and a count below 2 runs one.
    numChannels = channelCount < 2 ? 1 : 2;
    // Example: at 48 kHz a full section or bypass fade takes 2400 samples, and a routing fade
    // takes 480.
    fadeStep = 1.0 / std::max(0.05 * sampleRate, 1.0);
    modeFadeStep = 1.0 / std::max(0.01 * sampleRate, 1.0);
    outRampLen = samplesOf(0.05, 1);
    matchRampLen = samplesOf(0.01, 1);
    // The routing hold is three match ramps long, 1440 samples at 48 kHz.
    modeHoldLen = 3 * matchRampLen;
    // Routing is taken before pushing, so push loads the models for the requested mode.
    takeRouting();

    for (int c = 0; c < 2; ++c) {
        push(c);
        filter[c].prepare(sampleRate, kChunk);
        shelf[c].prepare(sampleRate, kChunk);
        mid[c].prepare(sampleRate, kChunk);
    }
    for (int i = 0; i < 3; ++i) {
        // fet[0] and fet[1] follow sets 0 and 1 for separate channels. fet[2] is the shared
        // compressor and follows set 0.
        const ChannelSet& r = sets[i == 1 ? 1 : 0];
        fet[i].setExt(r.ext);
        fet[i].prepare(sampleRate, kChunk);
        fet[i].setParams(r.params);
        // Seeding the last values gives pushFet's comparison and its non-finite fallback a
        // starting point that matches what each compressor holds.
        lastParams[i] = r.params;
        lastExt[i] = r.ext;
    }

    // A negative latency would be no delay at all.
    sectionLatency[Section::filters] = 0;
    sectionLatency[Section::shelves] = 0;
    // Only the mid and compressor sections report latency. Each is read from one model: mid[0] and
    // fet[2]'s first path.
    sectionLatency[Section::mids] = std::max(mid[0].latency, 0);
    sectionLatency[Section::fet] = std::max(fet[2].paths[0].current.latency, 0);
    for (int s = 0; s < Section::count; ++s)
        for (auto& line : delayBuf[s]) line.assign(static_cast<size_t>(sectionLatency[s]) + 1, 0.0f);
    // The overall dry path is delayed by the sum of the section latencies, so it lines up with the
    // processed output.
    for (auto& line : totalDelay) line.assign(static_cast<size_t>(totalLatency()) + 1, 0.0f);
    kWeighting[0] = designShelf(sampleRate);
    kWeighting[1] = designHighPass(sampleRate);
    matchWindow = samplesOf(0.1, 1);
    // resetState also sets resetPending, so the first chunk after prepare runs a full reset.
    resetState();
}

void TarvelCore::reset() {
    takeRouting();
    for (int c = 0; c < 2; ++c) {
        push(c);
        filter[c].reset();
        shelf[c].reset();
        mid[c].reset();
    }
    for (int i = 0; i < 3; ++i) {
        // Only fet[1] follows set 1. The shared fet[2] follows set 0.
        pushFet(i, sets[i == 1 ? 1 : 0]);
        fet[i].reset();
    }
    resetState();
}

void TarvelCore::resetState() {
    for (int s = 0; s < Section::count; ++s) {
        for (int c = 0; c < 2; ++c) {
            const bool in = sectionActive(s, c);
            // Sections that are active start fully in and primed, so nothing fades in after a
            // reset.
            sectionFade[s][c] = in ? 1.0 : 0.0;
            primed[s][c] = in;
            std::fill(delayBuf[s][c].begin(), delayBuf[s][c].end(), 0.0f);
            delayPos[s][c] = 0;
        }
    }
    stereoPrimed = sectionActive(Section::fet, 0);
    // Stereo mode shares the models again once they are seen to rest alike.
    separateModels();

    stereoPreRoll = 0;
    preRoll[0] = preRoll[1] = 0;
    for (int c = 0; c < 2; ++c) {
        std::fill(totalDelay[c].begin(), totalDelay[c].end(), 0.0f);
        totalDelayPos[c] = 0;
        for (int k = 0; k < 2; ++k) matchStateIn[c][k] = matchStateOut[c][k] = {};
    }
    bypassFade = bypass ? 1.0 : 0.0;
    modeFade = 1.0;
    modeHold = 0;
    wasIdle = true;
    // The delay lines have just been cleared, so a bypassed, idle engine may take its output from
    // the dry path at once.
    idleSamples = totalLatency();
    trimGain.snap(dbToGain(outDb));
    // Gains snap to their targets, with no ramp after a reset.
    matchGain.snap(match && matchValid ? dbToGain(matchDb) : 1.0);
    matchCount = 0;
    matchSumIn = matchSumOut = 0.0;
    // processChunk clears this after its reset() call, which returns here; a reset requested from
    // outside therefore runs once, on the next chunk.
    resetPending = true;
}

void TarvelCore::separateModels() {
    for (bool& shared : modelShared) shared = false;
    for (int c = 0; c < 2; ++c) {
        setChannels(filter[c], 1);
        setChannels(shelf[c], 1);
        setChannels(mid[c], 1);
    }
}

void TarvelCore::splitShared() {
    if (modelShared[Section::filters]) splitModels(filter);
    if (modelShared[Section::shelves]) splitModels(shelf);
    if (modelShared[Section::mids]) splitModels(mid);
    separateModels();
}

// In stereo mode both channels hold the same settings, so one model per
// section runs both once the second channel's model has come to rest like
// the first's. Returns false when the section's channels run their own models.
bool TarvelCore::sharedSection(int s, float* const* channels, const float (*dry)[kChunk], int n) {
    // Sharing happens only in stereo mode with two channels and shareStereo set.
    if (!shareStereo || numChannels != 2 || mode != Mode::stereo) return false;
    bool& shared = modelShared[s];
    if (!shared)
        shared = s == Section::filters   ? joinModels(filter)
                 : s == Section::shelves ? joinModels(shelf)
                                         : joinModels(mid);
    if (!shared) return false;
    const Switch sw0{sectionFade[s][0], primed[s][0], everActive[s][0], nullptr, keepRunning[s]};
    const Switch sw1{sectionFade[s][1], primed[s][1], everActive[s][1], nullptr, keepRunning[s]};
    // In stereo mode both channels read set 0, so channel 0's activity stands for both.
    const bool active = sectionActive(s, 0);
    if (s == Section::filters)
        runShared(filter[0], sw0, sw1, active, fadeStep, channels, dry, n);
    else if (s == Section::shelves)
        runShared(shelf[0], sw0, sw1, active, fadeStep, channels, dry, n);
    else
        runShared(mid[0], sw0, sw1, active, fadeStep, channels, dry, n);
    return true;
}

// In stereo mode set 0 drives both channels' models.
void TarvelCore::push(int ch) { loadModels(sets[mode == Mode::stereo ? 0 : ch], filter[ch], shelf[ch], mid[ch]); }

void TarvelCore::pushFet(int i, const ChannelSet& set) {
    fet76::Params params = set.params;
    fet76x::ExtParams ext = set.ext;
    sanitise(params, lastParams[i]);
    sanitise(ext, lastExt[i]);
    // After cleaning, a compressor whose settings are unchanged is left alone.
    if (same(params, lastParams[i]) && same(ext, lastExt[i])) return;
    fet[i].setParams(params);
    fet[i].setExt(ext);
    lastParams[i] = params;
    lastExt[i] = ext;
}

bool TarvelCore::sectionActive(int s, int c) const {
    if (bypass) return false;
    // A solo naming a section index (0 to Section::count - 1) makes that section the only active
    // one on every channel. Any other value, such as kNoSolo, leaves each channel's own section
    // switches in charge.
    if (solo >= 0 && solo < Section::count) return s == solo;
    return sets[mode == Mode::stereo ? 0 : c].sectionIn[s];
}

int TarvelCore::totalLatency() const {
    int total = 0;
    for (int lat : sectionLatency) total += lat;
    return total;
}

int TarvelCore::samplesOf(double seconds, int minimum) const {
    // Example: 0.05 s at 44.1 kHz rounds to 2205 samples. The result never falls below minimum.
    return std::max(static_cast<int>(std::lround(seconds * sampleRate)), minimum);
}

int TarvelCore::coldPreRoll() const { return samplesOf(preRollSec, 0); }

// Solo and trim are taken with the routing: a changed delta output must not
// show them moving before its fade-out is complete.
void TarvelCore::takeRouting() {
    mode = modeRequest;
    listen = listenRequest;
    fetFirst = fetFirstRequest;
    delta = deltaRequest;
    solo = soloRequest;
    outDb = outDbRequest;
}

// Mono and stereo modes run the shared compressor fet[2]. Dual and mid/side run fet[0] and fet[1].
bool TarvelCore::fetShared() const { return numChannels == 1 || mode == Mode::stereo; }

void TarvelCore::section(int s, float* const* channels, int numSamples) {
    // n is capped at kChunk because the dry copy holds one chunk.
    const int n = std::min(numSamples, kChunk);
    if (n < 1) return;
    const int k = numChannels;
    // The compressor's input is copied to the tap at its place in the whole block (chunkOffset).
    if (s == Section::fet)
        for (int c = 0; c < k; ++c)
            if (fetTap[c]) std::memcpy(fetTap[c] + chunkOffset, channels[c], sizeof(float) * static_cast<size_t>(n));

    // The models run in place, so the dry signal is always a separate copy.
    DryBuffer dry;
    const int lat = sectionLatency[s];
    // The dry copy is delayed by the section's latency, so it lines up sample for sample with the
    // model's output in the crossfade.
    for (int c = 0; c < k; ++c) {
        if (lat == 0)
            std::memcpy(dry[c], channels[c], sizeof(float) * static_cast<size_t>(n));
        else
            delayThrough(delayBuf[s][c], delayPos[s][c], lat, channels[c], dry[c], n);
    }

    // One switching state (channel 0's fade, stereoPrimed, stereoPreRoll) covers both channels of
    // the shared compressor.
    if (s == Section::fet && fetShared()) {
        float* right = k == 2 ? channels[1] : nullptr;
        runSwitched(
            {sectionFade[s][0], stereoPrimed, stereoEverActive, &stereoPreRoll, keepRunning[s]}, sectionActive(s, 0),
            coldPreRoll(), fadeStep, channels, dry, 0, k, n,
            [&] { fet[2].process(channels[0], right, n, nullptr, nullptr, nullptr); }, [&] { fet[2].reset(); });
        // The fade is mirrored into channel 1, so settle and idle checks see the shared
        // compressor's fade.
        sectionFade[s][1] = sectionFade[s][0];
        return;
    }
    // Only the passive sections can share a model this way. The compressor's sharing is the
    // fetShared path above.
    if (s != Section::fet && sharedSection(s, channels, dry, n)) return;

    for (int c = 0; c < k; ++c) {
        float* const one[1] = {channels[c]};
        const Switch sw{sectionFade[s][c], primed[s][c], everActive[s][c], s == Section::fet ? &preRoll[c] : nullptr,
                        keepRunning[s]};
        const bool active = sectionActive(s, c);
        auto passive = [&](auto& model) {
            runSwitched(
                sw, active, 0, fadeStep, channels, dry, c, 1, n, [&] { model.process(one, n); },
                [&] { model.reset(); });
        };
        if (s == Section::filters) {
            passive(filter[c]);
        } else if (s == Section::shelves) {
            passive(shelf[c]);
        } else if (s == Section::mids) {
            passive(mid[c]);
        } else {
            runSwitched(
                sw, active, coldPreRoll(), fadeStep, channels, dry, c, 1, n,
                [&] { fet[c].process(channels[c], nullptr, n, nullptr, nullptr, nullptr); }, [&] { fet[c].reset(); });
        }
    }
}

bool TarvelCore::routingPending() const {
    // Solo and trim are left out: processChunk takes them directly unless a delta change is
    // waiting.
    return mode != modeRequest || listen != listenRequest || fetFirst != fetFirstRequest || delta != deltaRequest;
}

// Samples until everything that a changed delta output would show in motion
// has come to rest: section fades and the compressor's pre-roll.
double TarvelCore::routingSettleSamples() const {
    double longest = 0.0;
    for (int s = 0; s < Section::count; ++s) {
        for (int c = 0; c < numChannels; ++c) {
            const bool active = sectionActive(s, c);
            // Example: an inactive section at fade 0.5 with a step of 1/2400 needs 1200 more
            // samples.
            double d = std::abs((active ? 1.0 : 0.0) - sectionFade[s][c]) / fadeStep;
            if (s == Section::fet) {
                const bool twoChannel = fetShared();
                const int left = twoChannel ? stereoPreRoll : preRoll[c];
                const bool isPrimed = twoChannel ? stereoPrimed : primed[s][c];
                const double fade = twoChannel ? sectionFade[s][0] : sectionFade[s][c];
                // A compressor adds its remaining pre-roll, or a whole cold pre-roll if it will
                // start cold from full dry.
                if (left > 0)
                    d += left;
                else if (active && !isPrimed && fade <= 0.0)
                    d += coldPreRoll();
            }
            longest = std::max(longest, d);
        }
    }
    return longest;
}

void TarvelCore::process(float* const* channels, int numSamples) {
    for (int o = 0; o < numSamples; o += kChunk) {
        // For mono, p[1] points at channel 0, so the two-entry array is always valid.
        float* p[2] = {channels[0] + o, channels[numChannels - 1] + o};
        chunkOffset = o;
        processChunk(p, std::min(numSamples - o, kChunk));
    }
}

void TarvelCore::processChunk(float* const* p, int n) {
    const int k = numChannels;
    if (resetPending) {
        reset();
        resetPending = false;
    }

    // Routing changes take effect only once the output has faded to silence.
    if (modeFade <= 0.0 && routingPending()) {
        if (mode != modeRequest) {
            // A mode change unprimes the compressors, so they restart cold under the new routing,
            // and modeHold keeps the output silent meanwhile.
            stereoPrimed = false;
            primed[Section::fet][0] = primed[Section::fet][1] = false;
            modeHold = modeHoldLen;
        } else if (fetFirst != fetFirstRequest) {
            modeHold = modeHoldLen;
        }
        const bool deltaChanged = delta != deltaRequest;
        takeRouting();
        // Outside stereo mode each channel has its own settings, so shared models must split.
        if (mode != Mode::stereo) splitShared();
        trimGain.setTarget(dbToGain(outDb), outRampLen);
        if (deltaChanged) {
            // The small tolerance keeps a value such as 1200.0000000001 from rounding up. The cap
            // keeps the int conversion in range.
            const double settle = std::ceil(routingSettleSamples() - 1e-9);
            // A delta change stays silent until every fade, pre-roll and the trim ramp have
            // settled, so none of them shows up in the difference.
            modeHold = std::max({modeHold, trimGain.left, static_cast<int>(std::min(settle, 1e9))});
        }
    }
    if (delta == deltaRequest) {
        solo = soloRequest;
        outDb = outDbRequest;
    }

    // A non-finite input sample enters as silence, so that no path (the dry
    // ones included) can carry it to the output.
    DryBuffer dryIn;
    // Both the dry reference and the working buffer get the cleaned samples.
    for (int c = 0; c < k; ++c)
        for (int i = 0; i < n; ++i) dryIn[c][i] = p[c][i] = finiteOrZero(p[c][i]);

    const bool midSide = k == 2 && mode == Mode::midSide;
    if (midSide) {
        for (int i = 0; i < n; ++i) {
            const float l = p[0][i], r = p[1][i];
            // The encoding halves and the decoding below doesn't. For example, L 1 and R 0.5 give
            // mid 0.75 and side 0.25, which decode back to 1 and 0.5.
            p[0][i] = (l + r) * 0.5f;
            p[1][i] = (l - r) * 0.5f;
        }
    }

    // Settings are pushed on every chunk. The compressor pushes return early when nothing has
    // changed.
    for (int c = 0; c < k; ++c) push(c);
    pushFet(0, sets[0]);
    pushFet(1, sets[1]);
    pushFet(2, sets[0]);

    for (int s : kOrder[fetFirst ? 1 : 0]) section(s, p, n);

    if (midSide) {
        for (int i = 0; i < n; ++i) {
            const float m = p[0][i], s = p[1][i];
            p[0][i] = m + s;
            p[1][i] = m - s;
        }
    }

    const int total = totalLatency();
    DryBuffer delayed;
    // Without latency the undelayed input is the dry reference, and the delay line is skipped.
    const DryBuffer& dryOut = total == 0 ? dryIn : delayed;
    if (total > 0)
        for (int c = 0; c < k; ++c) delayThrough(totalDelay[c], totalDelayPos[c], total, dryIn[c], delayed[c], n);
    trimGain.setTarget(dbToGain(outDb), outRampLen);
    // Until a match has been learned, the bypassed signal gets unity gain.
    matchGain.setTarget(match && matchValid ? dbToGain(matchDb) : 1.0, matchRampLen);

    bool measured = false;
    bool idleValid = false;
    int idleStart = 0;
    if (!bypass) {
        // Input loudness is measured only while the engine is fully processing. The matching
        // output power is summed in outputStage.
        if (match && bypassFade <= 0.0) {
            measured = true;
            for (int c = 0; c < k; ++c)
                for (int i = 0; i < n; ++i) {
                    const double y = kWeighted(kWeighting, matchStateIn[c], dryIn[c][i]);  // already finite
                    matchSumIn += y * y;
                }
        }
        wasIdle = false;
        idleSamples = 0;
    } else {
        bool moving = false;
        for (int s = 0; s < Section::count; ++s)
            for (int c = 0; c < k; ++c) moving = moving || sectionFade[s][c] > 0.0;
        // Example, with total 64 and n 32: the first chunk after the fades reach 0 only marks
        // wasIdle. The next chunks start counting at 0 and 32, and from the chunk at 64 onward
        // outputStage takes every sample from the dry path.
        if (moving) {
            wasIdle = false;
            idleSamples = 0;
        } else if (!wasIdle) {
            wasIdle = true;
            idleSamples = 0;
        } else {
            idleValid = true;
            idleStart = idleSamples;
            idleSamples = std::min(idleStart + n, total);
        }
    }

    // When no output-stage step could change a sample, the stage is skipped entirely. The fades
    // and ramps are then already at their targets.
    const bool identity = !bypass && bypassFade <= 0.0 && trimGain.left == 0 && trimGain.value == 1.0 && !delta &&
                          listen == Listen::stereo && !routingPending() && modeFade >= 1.0 && modeHold == 0 &&
                          !measured;
    if (!identity) outputStage(p, dryOut, n, measured, idleValid, idleStart);

    if (measured) {
        matchCount += n;
        // A window may overshoot matchWindow by up to one chunk. closeMatchWindow divides by the
        // actual count.
        if (matchCount >= matchWindow) closeMatchWindow();
    }
}

void TarvelCore::outputStage(float* const* p, const float (*dryOut)[kChunk], int n, bool measured, bool idleValid,
                             int idleStart) {
    const int k = numChannels;
    const int total = totalLatency();
    const bool pending = routingPending();
    double sumOut = 0.0;
    for (int i = 0; i < n; ++i) {
        // The bypass fade is stepped once per sample, and so are the trim and match ramps.
        const double b = bypassFade = dsp::toward(bypassFade, bypass ? 1.0 : 0.0, fadeStep);
        trimGain.advance();
        matchGain.advance();
        // The processed signal takes the trim gain. The bypassed signal takes the match gain
        // learned from processed-versus-input loudness.
        const double g = (1.0 - b) * trimGain.value + b * matchGain.value;
        const bool fromDry = idleValid && idleStart + i >= total && b >= 1.0;
        double y[2];
        for (int c = 0; c < k; ++c) y[c] = g * (fromDry ? dryOut[c][i] : p[c][i]);
        if (measured)
            for (int c = 0; c < k; ++c) {
                // Output loudness is measured after gain but before delta and listen alter the
                // signal.
                const double w = kWeighted(kWeighting, matchStateOut[c], finiteOrZero(y[c]));
                sumOut += w * w;
            }
        if (delta) {
            // Example: fully bypassed with a match gain of 2, the output is twice the dry signal
            // and dryGain is 2, so the delta is 0.
            const double dryGain = matchGain.value == 1.0 ? 1.0 : b * matchGain.value + (1.0 - b);
            for (int c = 0; c < k; ++c) y[c] -= dryGain * dryOut[c][i];
        }
        if (k == 2 && (listen == Listen::mid || listen == Listen::side)) {
            const double v = (listen == Listen::mid ? y[0] + y[1] : y[0] - y[1]) * 0.5;
            y[0] = y[1] = v;
        }
        // The routing fade falls while requests wait, stays at 0 through modeHold, then rises
        // again. Each way takes 0.01 s.
        if (pending) {
            modeFade = dsp::toward(modeFade, 0.0, modeFadeStep);
        } else if (modeHold > 0) {
            --modeHold;
            modeFade = 0.0;
        } else {
            modeFade = dsp::toward(modeFade, 1.0, modeFadeStep);
        }
        for (int c = 0; c < k; ++c) p[c][i] = static_cast<float>(y[c] * modeFade);
    }
    matchSumOut += sumOut;
}

void TarvelCore::closeMatchWindow() {
    // Both sums run over every channel, so the powers are per frame. Their ratio is unaffected.
    const double powerIn = matchSumIn / matchCount;
    const double powerOut = matchSumOut / matchCount;
    // Windows too quiet to learn from change nothing except the counters cleared below.
    if (powerIn > kQuietPower) {
        // A positive matchHoldOff skips that many loud windows before learning starts.
        if (matchHoldOff > 0) {
            --matchHoldOff;
        } else {
            // The weight runs 1, 2, … up to 30 and then stays. The first counted window therefore
            // sets the averages outright.
            const int w = std::min(matchWindows, kMaxMatchWeight - 1) + 1;
            matchWindows = w;
            matchAvgIn += (powerIn - matchAvgIn) / w;
            matchAvgOut += (powerOut - matchAvgOut) / w;
            if (w >= kFirstValidWindow) {
                // matchDb is the output-to-input power ratio in dB, clamped to ±30 dB.
                matchDb = std::clamp(10.0 * std::log10(std::max(matchAvgOut, kPowerFloor) / matchAvgIn), -kGainLimitDb,
                                     kGainLimitDb);
                matchValid = true;
            }
        }
    }
    // Every closed window starts the next one from zero, whether or not it was learned from.
    matchCount = 0;
    matchSumIn = matchSumOut = 0.0;
}

}  // namespace dravo::tc
