/*
 * Prepares, clears and transfers the state of the compressor model. prepare derives the
 * oversampling factor, resampling kernel and ring sizes from the host rate, sets every filter and
 * ramp step, fetches the gain-law tables, applies params and ends with reset. law must be in place
 * before reset, because reset reads restGain. The tables come from a process-wide cache, guarded
 * by a mutex and rebuilt only when the constants differ bytewise. takeControl and copyAudio move
 * control and per-channel audio state between models, and setHf and hfDepth drive the
 * high-frequency make-up.
 */
#include "fet76/Comp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <numbers>

#include "dsp/Kaiser.h"
#include "fet76/Tables.h"

namespace dravo::fet76 {

namespace {

constexpr double kInHpW = 18.9350072417164;    // 2 pi x 3.0136 Hz
constexpr double kOutHpW = 45.33443862836215;  // 2 pi x 7.2152 Hz

// Piecewise-linear weight over descending dB breakpoints: w[0] at or above
// db[0], w[5] below db[5].
double breakpoints(double g, double const* db, double const* w) {
    if (g >= db[0]) return w[0];
    if (g < db[5]) return w[5];
    // Example with db {0, -3, -6, -9, -12, -15}: g = -4 stops the scan at a = 1, giving w[1] plus
    // a third of the way to w[2].
    int a = 0;
    while (g < db[a + 1]) ++a;
    return w[a] + (g - db[a]) * (w[a + 1] - w[a]) / (db[a + 1] - db[a]);
}

template <typename T>
void copyInto(std::vector<T>& to, std::vector<T> const& from) {
    // Copies only the overlap, so vectors of different lengths neither grow nor overrun, and the
    // tail of to keeps its values.
    std::copy_n(from.begin(), std::min(to.size(), from.size()), to.begin());
}

}  // namespace

Comp::Comp() {
    // Constants come first because prepare reads v0 and dv for the table range and builds the law
    // from them.
    for (Fitted const& f : kFitted) consts.set(f.name, f.value);
    prepare(sampleRate);
}

double Comp::restGain() const { return tableAt(law->gain[group], tablePos(restV)); }

double Comp::gainDb(double gain, double rest, double floor) {
    // Floor first: std::max passes a NaN first argument through, and a meter
    // must never read NaN.
    return 20.0 * std::log10(std::max(floor, gain / rest));
}

// A floor of 1e-6 limits the meter to -120 dB.
double Comp::reductionDb() const { return gainDb(lastGain, restGain(), 1e-6); }

void Comp::designKernel() {
    // Taps of the prototype at the internal rate; factor 4 and half 43 give 345.
    const int N = 2 * half * factor + 1;
    const double beta = factor == 4 ? 22.469 : factor == 2 ? 21.75 : 17.375;
    // The numerator is in cycles per host sample; dividing by factor turns it into cycles per
    // internal sample, the rate the kernel runs at.
    const double fc = (factor == 4 ? 0.49344 : factor == 2 ? 0.27844 : 0.13375) / factor;
    kernel.assign(N, 0.0);
    // A fixed count of terms: the series has converged long before it.
    dsp::kaiserLowpass(kernel.data(), N, fc, beta, {40, 0.0});

    // The up-sampler's taps, one row of 2 half + 1 slots (padded with zeros
    // to a multiple of four) per phase, reversed so that it runs forward over
    // the ring: slot i weighs the input 2 half - i samples before the newest.
    // Phase 0 spans all slots, the others all but the oldest (their tap 0);
    // phases beyond the factor are 0. Times the factor for the up-sampler's
    // gain (a power of two, so the products round as they would after the
    // sum).
    const int slots = 2 * half + 1, stride = (slots + 3) / 4 * 4;
    // There are always four rows, so phases at or beyond factor read zeros.
    upTaps.assign(static_cast<size_t>(4) * stride, 0.0);
    for (int l = 0; l < factor; ++l)
        for (int i = 0; i < slots; ++i) {
            // Example at factor 4 and half 43 (slots 87, stride 88): phase 1, slot 86 takes
            // kernel[1], while slot 0 would need kernel[345], which is past N, so it stays 0.
            const int k = factor * (slots - 1 - i) + l;
            if (k < N) upTaps[static_cast<size_t>(l) * stride + i] = factor * kernel[k];
        }
}

void Comp::prepare(double rate) {
    if (!(rate > 0.0 && std::isfinite(rate))) rate = 48000.0;  // a host that gives no usable rate
    sampleRate = rate;
    // 44.1 or 48 kHz run at 4x, 88.2 or 96 kHz at 2x, and 120 kHz and up at 1x.
    factor = rate < 60000.0 ? 4 : rate < 120000.0 ? 2 : 1;
    internalRate = rate * factor;
    half = factor == 1 ? 60 : 43;
    designKernel();
    // The up- and down-sampling filters each delay by half host samples (their centre lies at half
    // x factor internal samples), so the total is 2 half.
    latency = 2 * half;
    // A window of 2 half + 1 host samples plus one stretch of kChunk: 119 at half 43.
    ringLen = 2 * half + 1 + kChunk;
    // For example 4 x (119 + 32) = 604 sub-samples per copy.
    downLen = factor * (ringLen + kChunk);

    for (int c = 0; c < 2; ++c) {
        // Doubled length, so the window ending at any position can be read contiguously.
        upRing[c].assign(2 * ringLen, 0.0);
        keyRing[c].assign(2 * ringLen, 0.0);
        downRing[c].assign(2 * downLen, 0.0);
        dryRing[c].assign(2 * half + 1, 0.0f);
        inHp[c] = secondOrderPass(true, kInHpW / rate, 1.3998);
        keyHp[c] = inHp[c];
        outHp[c] = secondOrderPass(true, kOutHpW / rate, 1.4388);
        // The corner is 1680 Hz, held to 0.49 of the rate so that the tangent stays finite; the
        // first-order high-pass takes 1 / tan(pi f / rate).
        hfHp[c] = firstOrderHighPass(1.0 / std::tan(std::numbers::pi * std::min(0.49 * rate, 1680.0) / rate));
    }
    hfRing.assign(ringLen, 0.0);

    hpFilter.type = 0;
    lpFilter.type = 1;
    for (SlopeFilter* f : {&hpFilter, &lpFilter}) {
        f->rate = rate;
        // 20 ms crossfades: a step of 1 / 960 per sample at 48 kHz.
        f->xfadeStep = 1.0 / (0.02 * rate);
    }
    bandStep = 1.0 / (0.02 * rate);
    // glide runs once per 16 keyControl calls, so each update applies 16 samples' worth of a 10 ms
    // time constant.
    glideCoef = 1.0 - std::exp(-16.0 / (0.01 * rate));
    rampStep = 1.0 / (0.05 * rate);
    engagedStep = 1.0 / (0.005 * rate);
    ratioIdx = -1;
    // Not running, so the setParams and keyCoefs calls below make their values jump instead of
    // ramping.
    running = false;
    keyCoefs();

    // The table covers v0 - 6 dv to v0 + 18 dv in 4095 steps of 24 dv / 4095.
    tableStart = consts.v0 - 6.0 * consts.dv;
    tableStep = 24.0 * consts.dv / 4095.0;
    // law must be set before reset, whose restGain reads it.
    law = sharedLaw();
    setParams(params);
    reset();
}

std::shared_ptr<const Comp::Law> Comp::sharedLaw() const {
    // Built on the message thread during preparation; the audio thread only
    // reads through the model's own pointer.
    static std::mutex lock;
    // Only the constants of the last build are kept, so a model with other constants triggers a
    // rebuild; shared_ptr keeps the replaced tables alive for models still holding them.
    static Consts builtFor;
    static std::shared_ptr<const Law> cached;
    std::lock_guard<std::mutex> guard(lock);
    // A bytewise comparison, so NaN constants (read as fallbacks in buildLaw) match themselves,
    // which == would not.
    if (!cached || std::memcmp(&builtFor, &consts, sizeof(Consts)) != 0) {
        auto l = std::make_shared<Law>();
        buildLaw(*l);
        cached = l;
        builtFor = consts;
    }
    return cached;
}

void Comp::buildLaw(Law& l) const {
    Consts const& k = consts;
    // Group 0 uses lnRho with its knee at idle; group 1 takes lnRhoAll and kneeAll, and each NaN
    // falls back to the normal knot or to idle.
    l.kneeDivider[0] = fill(k.lnRho, k.idle, l.gain[0], l.weight[0]);
    double knotsAll[13];
    for (int i = 0; i < 13; ++i) knotsAll[i] = std::isnan(k.lnRhoAll[i]) ? k.lnRho[i] : k.lnRhoAll[i];
    l.kneeAllV = std::isnan(k.kneeAll) ? k.idle : k.kneeAll;
    l.kneeDivider[1] = fill(knotsAll, l.kneeAllV, l.gain[1], l.weight[1]);
    preFill(l.gain[0], k.idle, l.pre[0]);
    preFill(l.gain[1], k.idleAll, l.pre[1]);
    // Ratio indices 0 to 3 take their rails from the normal table at idle, and index 4 takes its
    // rail from the ALL table at idleAll.
    for (int j = 0; j < 5; ++j) l.rail[j] = railOf(l.gain[j == 4 ? 1 : 0], j == 4 ? k.idleAll : k.idle, k.railDb[j]);
}

double Comp::fill(double const* lnRho, double knee, float* gain, float* weight) const {
    const double v0 = consts.v0, dv = consts.dv;
    double y[13], s[12], m[13];
    y[0] = lnRho[0];
    // A running maximum makes the knots non-decreasing, so every secant s is non-negative.
    for (int k = 1; k < 13; ++k) y[k] = std::max(y[k - 1], lnRho[k]);
    for (int k = 0; k < 12; ++k) s[k] = (y[k + 1] - y[k]) / dv;
    m[0] = s[0];
    m[12] = s[11];
    // Interior slopes are the harmonic mean of the neighbouring secants, and zero where either
    // secant is flat, which keeps the Hermite curve from overshooting between its knots.
    for (int k = 1; k < 12; ++k) m[k] = s[k - 1] * s[k] > 0.0 ? 2.0 * s[k - 1] * s[k] / (s[k - 1] + s[k]) : 0.0;
    auto L = [&](double x) {
        const double u = (x - v0) / dv;
        // Outside the 13 knots the curve continues linearly with the end secants.
        if (u <= 0.0) return y[0] + s[0] * (x - v0);
        if (u >= 12.0) return y[12] + s[11] * (x - (v0 + 12.0 * dv));
        const int k = std::min(static_cast<int>(u), 11);
        const double t = u - k, t2 = t * t, t3 = t2 * t;
        return (2 * t3 - 3 * t2 + 1) * y[k] + (t3 - 2 * t2 + t) * dv * m[k] + (-2 * t3 + 3 * t2) * y[k + 1] +
               (t3 - t2) * dv * m[k + 1];
    };
    // D fixes the gain at the knee voltage at exactly 1, since gain = D / (e^L(v) + 1).
    const double D = std::exp(L(knee)) + 1.0;
    for (int j = 0; j < kTableSize; ++j) {
        gain[j] = static_cast<float>(D / (std::exp(L(tableStart + j * tableStep)) + 1.0));
        // The shaping weight is looked up from the entry's gain in dB through the descending
        // shapeDb breakpoints.
        const double g = gainDb(gain[j], 1.0, 1e-9);
        weight[j] = static_cast<float>(breakpoints(g, consts.shapeDb, consts.shapeW));
    }
    return D;
}

void Comp::preFill(float const* gain, double rest, float* out) const {
    // Entries are weighed by their gain in dB relative to the gain at the rest point, so each pre
    // value depends on the reduction from rest.
    const double r = gainDb(tableAt(gain, tablePos(rest)), 1.0, 1e-9);
    for (int j = 0; j < kTableSize; ++j) {
        const double g = gainDb(gain[j], 1.0, 1e-9) - r;
        out[j] = static_cast<float>(breakpoints(g, consts.preFadeDb, consts.preFadeV));
    }
}

double Comp::railOf(float const* table, double rest, double db) const {
    // A NaN rail in dB means no rail, returned as infinity.
    if (std::isnan(db)) return std::numeric_limits<double>::infinity();
    const double top = tableStart + (kTableSize - 1) * tableStep;
    const double p = (rest - tableStart) / tableStep;
    if (!(p < kTableSize - 1)) return top;  // floor(p) > 4094, or a NaN rest point
    // The rail is where the table falls db below the rest gain; db 20 aims at one tenth of it.
    const double target = std::pow(10.0, -db / 20.0) * tableAt(table, tablePos(rest));
    // Scans upward from the rest entry for the first strictly falling segment that reaches the
    // target, then interpolates inside it; the clamp absorbs rounding. If no segment reaches it,
    // the table top is returned.
    for (int k = std::max(static_cast<int>(std::floor(p)), 0); k <= kTableSize - 2; ++k) {
        if (table[k + 1] <= target && table[k + 1] < table[k])
            return tableStart + tableStep * (k + std::clamp((table[k] - target) / (table[k] - table[k + 1]), 0.0, 1.0));
    }
    return top;
}

void Comp::reset() {
    for (int c = 0; c < 2; ++c) {
        std::fill(upRing[c].begin(), upRing[c].end(), 0.0);
        std::fill(keyRing[c].begin(), keyRing[c].end(), 0.0);
        std::fill(downRing[c].begin(), downRing[c].end(), 0.0);
        std::fill(dryRing[c].begin(), dryRing[c].end(), 0.0f);
        inHpState[c] = outHpState[c] = keyHpState[c] = {};
        hfHpState[c] = {};
        for (int s = 0; s < 3; ++s) punchState[c][s] = {};
    }
    std::fill(hfRing.begin(), hfRing.end(), 0.0);

    for (int b = 0; b < 3; ++b) {
        // Band mixes and values jump to their targets with fresh coefficients and cleared states.
        bandMixNow[b] = bandMixTarget[b];
        bandToTargets(b, true);
    }
    bandMixNow[3] = bandMixTarget[3];
    lpLogHz = lpLogHzTarget;
    lpFilter.xfade = 1.0;
    lpFilter.cutoff = std::exp2(lpLogHz);
    for (int b = 0; b < 2; ++b) {
        // Both banks are redesigned at the new cutoff and cleared.
        lpFilter.design(b);
        lpFilter.clear(b);
        hpFilter.clear(b);
    }
    hpFilter.xfade = 1.0;
    glideCount = 0;
    keyMixNow = keyMixTarget;
    hfNow = hfTarget;

    upPos = downPos = dryPos = 0;
    charge = zState = zDrive = zRel = slowV = peak = 0.0;
    relNow = {};
    posNow = {};
    running = false;
    inGainNow = inGain;
    outGainNow = outGain;
    inCount = outCount = 0;
    engagedNow = params.engaged ? 1.0 : 0.0;
    // Set to the rest gain, so reductionDb reads 0 dB after a reset.
    lastGain = restGain();
}

void Comp::takeControl(Comp const& o) {
    // Ring positions come from other, so this model's own rings are read at other's indices.
    upPos = o.upPos;
    downPos = o.downPos;
    dryPos = o.dryPos;
    ratioIdx = o.ratioIdx;
    running = o.running;
    inGain = o.inGain;
    outGain = o.outGain;
    inGainNow = o.inGainNow;
    outGainNow = o.outGainNow;
    inStep = o.inStep;
    outStep = o.outStep;
    inCount = o.inCount;
    outCount = o.outCount;
    engagedNow = o.engagedNow;
    charge = o.charge;
    zState = o.zState;
    zDrive = o.zDrive;
    zRel = o.zRel;
    slowV = o.slowV;
    peak = o.peak;
    relNow = o.relNow;
    posNow = o.posNow;
    lastGain = o.lastGain;
    keyMixNow = o.keyMixNow;
    keyMixTarget = o.keyMixTarget;
    hfNow = o.hfNow;
    hfTarget = o.hfTarget;

    // The slope filters take bank, slopes, crossfade and cutoff, then redesign both banks here,
    // while their states stay.
    for (auto [to, from] : {std::pair{&hpFilter, &o.hpFilter}, std::pair{&lpFilter, &o.lpFilter}}) {
        to->bank = from->bank;
        to->slope[0] = from->slope[0];
        to->slope[1] = from->slope[1];
        to->xfade = from->xfade;
        to->cutoff = from->cutoff;
        to->design(0);
        to->design(1);
    }
    lsLogHzTarget = o.lsLogHzTarget;
    blLogHzTarget = o.blLogHzTarget;
    hsLogHzTarget = o.hsLogHzTarget;
    lpLogHzTarget = o.lpLogHzTarget;
    lsDbTarget = o.lsDbTarget;
    blDbTarget = o.blDbTarget;
    hsDbTarget = o.hsDbTarget;
    blLnQTarget = o.blLnQTarget;
    lsLogHz = o.lsLogHz;
    blLogHz = o.blLogHz;
    hsLogHz = o.hsLogHz;
    lpLogHz = o.lpLogHz;
    lsDbNow = o.lsDbNow;
    blDbNow = o.blDbNow;
    hsDbNow = o.hsDbNow;
    blLnQ = o.blLnQ;
    for (int b = 0; b < 4; ++b) {
        bandMixNow[b] = o.bandMixNow[b];
        bandMixTarget[b] = o.bandMixTarget[b];
    }
    for (int b = 0; b < 3; ++b) band[b] = o.band[b];
    glideCount = o.glideCount;
    // The make-up ring holds gain reduction, so it moves with the control state; only the overlap
    // is copied.
    copyInto(hfRing, o.hfRing);
}

void Comp::copyAudio(Comp const& from, int fc, int tc) {
    // Channel fromCh of from becomes channel toCh here; rings copy only their overlap.
    copyInto(upRing[tc], from.upRing[fc]);
    copyInto(keyRing[tc], from.keyRing[fc]);
    copyInto(downRing[tc], from.downRing[fc]);
    copyInto(dryRing[tc], from.dryRing[fc]);
    inHp[tc] = from.inHp[fc];
    inHpState[tc] = from.inHpState[fc];
    outHp[tc] = from.outHp[fc];
    outHpState[tc] = from.outHpState[fc];
    keyHp[tc] = from.keyHp[fc];
    keyHpState[tc] = from.keyHpState[fc];
    hfHp[tc] = from.hfHp[fc];
    hfHpState[tc] = from.hfHpState[fc];
    for (int s = 0; s < 3; ++s) {
        bandState[tc][s] = from.bandState[fc][s];
        punchState[tc][s] = from.punchState[fc][s];
    }
    hpFilter.copyChannel(from.hpFilter, fc, tc);
    lpFilter.copyChannel(from.lpFilter, fc, tc);
    // The make-up ring is shared by both channels and is copied whole.
    copyInto(hfRing, from.hfRing);
}

void Comp::setHf(bool on) {
    const double t = on ? 1.0 : 0.0;
    if (hfTarget == t) return;
    hfTarget = t;
    // Not running, so the make-up switch jumps.
    if (!running) {
        hfNow = t;
    } else if (on && hfNow <= 0.0) {
        // Switching on from silence while running fills the ring with the present reduction and
        // clears the high-pass states, so the make-up starts from the present level. For example,
        // lastGain at half the rest gain gives about 6.02 dB, and gain above rest reads 0.
        const double gr = std::max(-gainDb(lastGain, restGain(), 1e-12), 0.0);
        std::fill(hfRing.begin(), hfRing.end(), gr);
        hfHpState[0] = hfHpState[1] = {};
    }
}

double Comp::hfDepth(double grDb) {
    // A zero, negative or NaN reduction gives no depth; beyond the last breakpoint the depth stays
    // flat.
    if (!(grDb > 0.0)) return 0.0;
    if (grDb >= kHfDepthG[18]) return kHfDepthD[18];
    // The scan finds the first breakpoint at or above grDb and interpolates linearly from the one
    // before it.
    int m = 1;
    while (grDb > kHfDepthG[m]) ++m;
    const double t = (grDb - kHfDepthG[m - 1]) / (kHfDepthG[m] - kHfDepthG[m - 1]);
    return kHfDepthD[m - 1] + t * (kHfDepthD[m] - kHfDepthD[m - 1]);
}

}  // namespace dravo::fet76
