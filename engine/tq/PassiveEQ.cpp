/*
 * Runs the shelving section of a channel as a five-state network filter followed by a per-channel
 * output stage. `targets` turns the public inputs into glide targets. `controlBlock` runs at the
 * start of each control block: it ends the previous coefficient walk, adopts the previous block's
 * output-stage ramp, retargets and advances the glides, then redesigns the network (warm while a
 * network control still moves, cold once none does) and sets per-sample steps toward the next
 * stage. `process` cuts the buffer at control-block boundaries, runs the network over each stretch
 * and hands its output to the SIMD output kernel. `prepare` must run first; `reset` snaps every
 * glide to its target.
 */
#include "tq/PassiveEQ.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/Flush.h"
#include "dsp/Geometric.h"
#include "net/GaussJordan.h"
#include "pn/Step.h"
#include "simd/Dispatch.h"
#include "tq/Tables.h"

namespace dravo::tq {

namespace {

constexpr double kFluxScale = 6283.185307179586;  // 2 pi x 1000
// Sizes the per-stretch scratch in `process`; `prepare` never picks a block above 128, so a
// stretch always fits.
constexpr int kMaxBlockSize = 128;                // the control block at rates above 100 kHz

// How a smoothed control glides: linearly in its value, or linearly in the
// period or the frequency of a switch's nominal positions.
enum class Law { linear, lowPeriod, highHz, cutHz };

// Fixed second-order low-pass at w0 with poles by impulse invariance and a
// numerator fitted to the analogue magnitude at DC, fs/4 and fs/2.
dsp::Biquad makeRolloff(double fs) {
    constexpr double w0 = 435904.41633167776;  // rad/s
    constexpr double w02 = 190012660177.46066;
    constexpr double w04 = 3.6104811027715143e22;
    constexpr double q = 0.5943417375983825;
    const auto mag2 = [&](double w) {
        const double d = w02 - w * w;
        return w04 / (d * d + (w * w0 / q) * (w * w0 / q));
    };
    const double T = 1.0 / fs;
    const double g = std::exp(-w0 * T / 1.188683475196765);
    const double theta = w0 * T * 0.5406200986746;
    const double a1 = -2.0 * g * std::cos(theta);
    const double a2 = g * g;
    const double pi = std::numbers::pi;
    // `l` is (1 + a1 + a2)^2, the denominator at DC. The analogue gain there is w04 / w02^2 = 1,
    // so the numerator sum b0 + b1 + b2 must equal sqrt(l).
    const double l = (1 + a1 + a2) * (1 + a1 + a2);
    // At fs/2 (z = -1) the numerator b0 - b1 + b2 must equal sqrt(o), matching mag2 at pi fs.
    const double o = mag2(pi * fs) * (1 - a1 + a2) * (1 - a1 + a2);
    // At fs/4 (z = j) the squared numerator is (b0 - b2)^2 + b1^2 and must equal mag2 times (1 -
    // a2)^2 + a1^2. `v` is that target minus l/2.
    const double v = mag2(pi * fs / 2) * ((1 - a2) * (1 - a2) + a1 * a1) - l / 2;
    const double b1 = (std::sqrt(l) - std::sqrt(o)) / 2;
    const double t = (std::sqrt(l) + std::sqrt(o)) / 2;
    // With t = b0 + b2 and 4 b0 b2 = o/2 - v, b0 is the larger root of the quadratic. A negative
    // discriminant is clamped to 0 rather than yielding NaN.
    const double b0 = (t + std::sqrt(std::max(t * t - o / 2 + v, 0.0))) / 2;
    const double b2 = (o / 2 - v) / (4 * b0);
    return {b0, b1, b2, a1, a2};
}

// A knee of zero or below gives 0 in place of 1/knee^2.
double invSquare(double knee) { return knee > 0 ? 1.0 / (knee * knee) : 0.0; }

// A switch's nominal frequency at position p, geometric between positions.
template <int N>
double switchHz(const double (&T)[N], double p) {
    // Positions outside the table are clamped, so an overshooting position reads an end entry.
    return dsp::geometricAt(T, N - 1, std::clamp(p, 0.0, double(N - 1)));
}

// Position of a frequency f on a switch's table, the inverse of switchHz.
template <int N>
double switchPos(const double (&T)[N], double f) {
    // The frequency is clamped to the table's range, so the position returned lies in 0..N-1.
    return dsp::geometricPosition(T, 0, N - 1, std::clamp(f, T[0], T[N - 1]));
}

// Maps a control value into the domain its glide moves linearly in. For lowPeriod that is the
// period 1/Hz, so a low-frequency switch glides evenly in period rather than position.
double warp(Law law, double v) {
    switch (law) {
        case Law::lowPeriod: return 1.0 / switchHz(PassiveEQ::FLF, v);
        case Law::highHz: return switchHz(PassiveEQ::FHF, v);
        case Law::cutHz: return switchHz(PassiveEQ::FCUT, v);
        default: return v;
    }
}

// Inverse of `warp`. For lowPeriod the period is turned back into Hz before the position lookup.
double unwarp(Law law, double w) {
    switch (law) {
        case Law::lowPeriod: return switchPos(PassiveEQ::FLF, 1.0 / w);
        case Law::highHz: return switchPos(PassiveEQ::FHF, w);
        case Law::cutHz: return switchPos(PassiveEQ::FCUT, w);
        default: return w;
    }
}

// Component i of the discrete steady state (I - A)^-1 B; 0 when singular.
double dcState(const NetCoef& c, int i) {
    constexpr int n = NetCoef::kStates;
    // Augmented matrix [I - A | B]; after Gauss-Jordan the last column holds the solution.
    double m[n][n + 1];
    for (int r = 0; r < n; ++r) {
        for (int k = 0; k < n; ++k) m[r][k] = (r == k ? 1.0 : 0.0) - c.A[r][k];
        m[r][n] = c.B[r];
    }
    if (!net::gaussJordan<n, n + 1>(m, 0.0)) return 0.0;
    return m[i][n];
}

}  // namespace

// NaN, zero and negative levels give 0. Example: L = 0.5 gives e = 9 and reads OUT_LAW[9] exactly;
// L = 1 gives e = 19, i = 18, fraction 1, so OUT_LAW[19]. Below 0.05 the gain near entry 0 is
// scaled linearly toward 0, so L = 0.025 gives half of it.
double PassiveEQ::levelGain(double L) {
    if (!(L > 0)) return 0.0;
    const double e = L < 0.05 ? 5.551115123125783e-17 : 20.0 * std::min(L, 1.0) - 1.0;
    const int i = std::min(int(std::floor(e)), 18);
    const double dB = tq_tables::OUT_LAW[i] + (tq_tables::OUT_LAW[i + 1] - tq_tables::OUT_LAW[i]) * (e - i);
    const double gain = std::pow(10.0, dB / 20.0);
    return L < 0.05 ? gain * L / 0.05 : gain;
}

// The DC gain D + C (I - A)^-1 B of the default setting. `ref` is cleared first because a failed
// design leaves it untouched, and `prepare` falls back to it.
double PassiveEQ::referenceGain(NetCoef& ref) {
    ref = NetCoef{};
    if (netDesign.design(Controls{}, ref, false)) {
        double e = ref.D;
        for (int i = 0; i < NetCoef::kStates; ++i) e += ref.C[i] * dcState(ref, i);
        return e;
    }
    // The analogue network's DC gain D - C A^-1 B: the state x = -A^-1 B
    // solves (I - (A + I)) x = B, the steady state of the map A + I.
    NetCoef model;
    if (!NetDesign::analog(Controls{}, model)) return 0.0;
    for (int i = 0; i < NetCoef::kStates; ++i) model.A[i][i] += 1.0;
    double e = model.D;
    for (int i = 0; i < NetCoef::kStates; ++i) e += model.C[i] * dcState(model, i);
    return e;
}

// The fourth argument marks the eight controls that change the network and need a redesign. The
// last five only reshape the output stage.
template <class F>
void PassiveEQ::eachControl(F&& f) {
    Smoothed<pn::Glide>& g = glide;
    const Smoothed<double>& t = target;
    f(g.lfFreq, t.lfFreq, Law::lowPeriod, true);
    f(g.lfBoost, t.lfBoost, Law::linear, true);
    f(g.lfAtten, t.lfAtten, Law::linear, true);
    f(g.hfFreq, t.hfFreq, Law::highHz, true);
    f(g.hfBoost, t.hfBoost, Law::linear, true);
    f(g.hfBw, t.hfBw, Law::linear, true);
    f(g.hfAttenFreq, t.hfAttenFreq, Law::cutHz, true);
    f(g.hfAtten, t.hfAtten, Law::linear, true);
    f(g.shelfZero, t.shelfZero, Law::linear, false);
    f(g.shelfPole, t.shelfPole, Law::linear, false);
    f(g.gain, t.gain, Law::linear, false);
    f(g.level, t.level, Law::linear, false);
    f(g.mix, t.mix, Law::linear, false);
}

void PassiveEQ::targets() {
    double* inputs[6] = {&lfBoost, &lfAtten, &hfBoost, &hfBw, &hfAtten, &outputLevel};
    for (int i = 0; i < 6; ++i) {
        // A non-finite input is replaced by its last finite value, and that value is written back
        // to the public field as well.
        if (std::isfinite(*inputs[i]))
            heldInput[i] = *inputs[i];
        else
            *inputs[i] = heldInput[i];
    }
    // Turning `shelfEq` off zeroes only the boost and attenuation amounts. Frequencies and the
    // bandwidth keep their targets.
    const double s = shelfEq ? 1.0 : 0.0;
    Smoothed<double>& t = target;
    t.lfFreq = lfFreq;
    t.lfBoost = lfBoost * s;
    t.lfAtten = lfAtten * s;
    t.hfFreq = hfFreq;
    t.hfBoost = hfBoost * s;
    t.hfBw = hfBw;
    t.hfAttenFreq = hfAttenFreq;
    t.hfAtten = hfAtten * s;
    // `shelfZero` and `shelfPole` are natural logs of corner frequencies in rad/s; `stageOf` takes
    // their exp.
    t.shelfZero = shelfEq ? 9.75836105867 : 9.66232860453;
    t.shelfPole = 9.75836105867;
    t.gain = shelfEq ? 0.131784536362 : 0.136805424156;
    t.level = levelGain(outputLevel);
    t.mix = active ? 1.0 : 0.0;
}

// The glides' current values in the field order of `Controls`.
Controls PassiveEQ::network() const {
    const Smoothed<pn::Glide>& g = glide;
    return {g.lfFreq.value,  g.lfBoost.value, g.lfAtten.value,     g.hfFreq.value,
            g.hfBoost.value, g.hfBw.value,    g.hfAttenFreq.value, g.hfAtten.value};
}

PassiveEQ::Stage PassiveEQ::stageOf() const {
    const double wz = std::exp(glide.shelfZero.value), wp = std::exp(glide.shelfPole.value);
    const double W = std::exp(-wp / sampleRate);
    const double rz = std::numbers::pi * sampleRate / wz, rp = std::numbers::pi * sampleRate / wp;
    // The shelf is first order (b2 = a2 = 0). At DC its gain is (b0 + b1) / (1 + a1) = (1 - W) /
    // (1 - W) = 1. At fs/2 it is V / (1 + W) = sqrt((1 + rz^2) / (1 + rp^2)), the analogue shelf
    // ratio at pi fs.
    const double V = (1 + W) * std::sqrt((1 + rz * rz) / (1 + rp * rp));
    const dsp::Biquad shelf{(1 - W + V) / 2, (1 - W - V) / 2, 0, -W, 0};
    return {shelf, std::exp(glide.gain.value) * norm, glide.level.value, glide.mix.value};
}

// Clears every channel slot regardless of `numChannels`.
void PassiveEQ::clearSignal() {
    for (int c = 0; c < kMaxChannels; ++c) {
        std::fill(std::begin(x[c]), std::end(x[c]), 0.0);
        shelfState[c] = rolloffState[c] = {};
        dcLow[c] = flux[c] = gPrev[c] = smooth[c] = 0.0;
    }
}

void PassiveEQ::prepare(double fs, int) {
    sampleRate = fs;
    numChannels = 1;
    // Example: 48 kHz gives 32-sample blocks, so a 0.05 s glide takes round(2400 / 32) = 75
    // blocks; any time gives at least one block.
    blockSize = fs <= 50000 ? 32 : fs <= 100000 ? 64 : 128;
    const auto blocks = [&](double seconds) {
        // A rate that is not a number must not reach lround (undefined there).
        const double b = fs * seconds / blockSize;
        return std::isfinite(b) ? int(std::max(1L, std::lround(std::clamp(b, 0.0, 1e9)))) : 1;
    };
    glideBlocks = blocks(glideTime);
    eqGlideBlocks = blocks(eqGlideTime);

    dcCoef = 1.0 - std::exp(-6.281786480669715 / fs);
    leakCoef = 1.0 - std::exp(-2.0 * std::numbers::pi * leakHz / fs);
    smoothCoef = 1.0 - std::exp(-50265.48245743669 / fs);
    invKneeA2 = invSquare(xfmrKneeA);
    invTubeKnee2 = invSquare(tubeKnee);
    invKneeB2 = invSquare(xfmrKneeB);
    rolloff = makeRolloff(fs);

    netDesign.prepare(fs);
    NetCoef ref;
    const double e = referenceGain(ref);
    // A zero or non-finite reference gain leaves the section unnormalised.
    norm = (e != 0.0 && std::isfinite(e)) ? 1.0 / e : 1.0;

    targets();
    appliedShelfEq = shelfEq;
    // Every glide starts at rest on its target, so nothing moves after `prepare`. The cold design
    // of that setting follows, falling back to the reference coefficients.
    eachControl([](pn::Glide& g, double t, Law, bool) {
        g = pn::Glide{};
        g.snap(t);
    });
    walk.settle();
    coldValid = netDesign.design(network(), walk.coef, false);
    if (!coldValid) walk.coef = ref;
    stage = stageOf();
    dirty = gliding = stagePending = false;
    reset();
}

void PassiveEQ::reset() {
    // Pending inputs are applied at once rather than glided.
    if (dirty) {
        targets();
        dirty = false;
        appliedShelfEq = shelfEq;
    }
    bool jumped = false;
    eachControl([&](pn::Glide& g, double t, Law, bool redesigns) {
        if (g.at(t)) return;
        g.snap(t);
        jumped = jumped || redesigns;
    });
    walk.settle();
    // A redesign is needed only if a network control jumped, or if the last design was not a
    // successful cold one.
    if (jumped || !coldValid) {
        NetCoef fresh;
        coldValid = netDesign.design(network(), fresh, false);
        if (coldValid) walk.coef = fresh;
    }
    gliding = false;
    stage = stageOf();
    stagePending = false;
    blockPos = 0;
    clearSignal();
    firstCall = true;
}

void PassiveEQ::controlBlock() {
    // Order matters: the previous walk and the stage ramp both ran over the whole previous block,
    // so they are finished before anything new starts.
    walk.land();
    if (stagePending) {
        stage = nextStage;
        stagePending = false;
    }
    if (dirty) {
        targets();
        dirty = false;
        // Toggling `shelfEq` uses its own glide length for this retarget.
        const int M = shelfEq == appliedShelfEq ? glideBlocks : eqGlideBlocks;
        appliedShelfEq = shelfEq;
        eachControl([&](pn::Glide& g, double t, Law law, bool) {
            if (g.retarget(t, M, [law](double v) { return warp(law, v); })) gliding = true;
        });
    }
    if (!gliding) return;

    bool designRequest = false, stageRequest = false, warm = false, still = false;
    eachControl([&](pn::Glide& g, double, Law law, bool redesigns) {
        if (g.left == 0) return;
        if (g.advance([law](double w) { return unwarp(law, w); })) {
            still = true;
            warm = warm || redesigns;
        }
        (redesigns ? designRequest : stageRequest) = true;
    });
    gliding = still;

    // On failure the walk is not started, so the current coefficients stay. `coldValid` turns
    // false, which makes `reset` redesign.
    if (designRequest) {
        if (netDesign.design(network(), walk.next, warm)) {
            walk.start(1, blockSize);
            coldValid = !warm;
        } else {
            coldValid = false;
        }
    }
    if (stageRequest) {
        nextStage = stageOf();
        // Per-sample increments take the stage to `nextStage` over exactly one control block.
        // `nextStage` itself is adopted at the next block, which drops accumulated rounding.
        shelfStep[0] = (nextStage.shelf.b0 - stage.shelf.b0) / blockSize;
        shelfStep[1] = (nextStage.shelf.b1 - stage.shelf.b1) / blockSize;
        shelfStep[2] = (nextStage.shelf.a1 - stage.shelf.a1) / blockSize;
        makeupStep = (nextStage.makeup - stage.makeup) / blockSize;
        levelStep = (nextStage.level - stage.level) / blockSize;
        mixStep = (nextStage.mix - stage.mix) / blockSize;
        stagePending = true;
    }
}

void PassiveEQ::outputStage(const simd::Kernels& k, float* const* io, const double* const* y1, int nc, int n) {
    simd::ShelfOutput p{{stage.shelf.b0, stage.shelf.b1, stage.shelf.a1, stage.makeup, stage.level, stage.mix},
                        {shelfStep[0], shelfStep[1], shelfStep[2], makeupStep, levelStep, mixStep},
                        stagePending,
                        {rolloff.b0, rolloff.b1, rolloff.b2, rolloff.a1, rolloff.a2},
                        dcCoef,
                        smoothCoef,
                        k2,
                        k3,
                        invTubeKnee2,
                        xfmrKa != 0.0 || xfmrKb != 0.0,
                        leakCoef,
                        kFluxScale / sampleRate,
                        sampleRate / kFluxScale,
                        xfmrKa,
                        invKneeA2,
                        xfmrKb,
                        invKneeB2};
    double state[7][2];
    double* const rows[7][kMaxChannels] = {{&shelfState[0].s1, &shelfState[1].s1},
                                           {&rolloffState[0].s1, &rolloffState[1].s1},
                                           {&rolloffState[0].s2, &rolloffState[1].s2},
                                           {&dcLow[0], &dcLow[1]},
                                           {&smooth[0], &smooth[1]},
                                           {&flux[0], &flux[1]},
                                           {&gPrev[0], &gPrev[1]}};
    // Both channel slots are read, but only the first `nc` are written back.
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < kMaxChannels; ++c) state[r][c] = *rows[r][c];
    k.shelfOutput(p, state, y1, io, nc, n);
    for (int r = 0; r < 7; ++r)
        for (int c = 0; c < nc; ++c) *rows[r][c] = state[r][c];
    // The kernel advances `p.stage` along the ramp. Copying it back lets the next stretch of the
    // same block continue from there.
    stage.shelf.b0 = p.stage[0];
    stage.shelf.b1 = p.stage[1];
    stage.shelf.a1 = p.stage[2];
    stage.makeup = p.stage[3];
    stage.level = p.stage[4];
    stage.mix = p.stage[5];
}

void PassiveEQ::process(float* const* channels, int numSamples) {
    if (numSamples < 1) return;
    // Inputs set before the first call are applied without a glide.
    if (firstCall) {
        if (dirty) reset();
        firstCall = false;
    }
    // The per-channel state holds kMaxChannels channels; more are never run.
    const int nc = std::clamp(numChannels, 0, kMaxChannels);
    const simd::Kernels& k = simd::kernels();
    // The coefficients in the step's form, packed again after every control
    // block and walked in that form.
    pn::Packed<NetCoef::kStates> packed;
    packed.pack(walk.coef);
    double* states[kMaxChannels] = {x[0], x[1]};
    // A control block's stretch at a time: the network for every sample,
    // then each channel's output stage over the stretch.
    for (int i = 0; i < numSamples;) {
        if (blockPos == 0) {
            // While the walk moves, `packed` goes back through `walk.hold` before the control
            // block changes the walk, and again at the end of the call. After each control block
            // the coefficients are packed anew.
            if (walk.walking()) walk.hold(packed);
            controlBlock();
            packed.pack(walk.coef);
        }
        // A stretch never crosses a block boundary. Example: blockSize 32, blockPos 20 and 100
        // samples give stretches of 12, 32, 32 and 24, leaving blockPos at 24.
        const int seg = std::min(numSamples - i, blockSize - blockPos);
        double w[kMaxChannels][kMaxBlockSize], y1[kMaxChannels][kMaxBlockSize];
        for (int c = 0; c < nc; ++c)
            for (int j = 0; j < seg; ++j) w[c][j] = dsp::limitInput(channels[c][i + j]);
        const double* ins[kMaxChannels] = {w[0], w[1]};
        double* outs[kMaxChannels] = {y1[0], y1[1]};
        pn::run(k, packed, walk.increments(), states, ins, nc, seg, outs);
        float* io[kMaxChannels] = {};
        for (int c = 0; c < nc; ++c) io[c] = channels[c] + i;
        outputStage(k, io, outs, nc, seg);
        blockPos = (blockPos + seg) % blockSize;
        i += seg;
    }
    if (walk.walking()) walk.hold(packed);
}

}  // namespace dravo::tq
