/*
 * Turns the side-chain settings into filter designs and moves them smoothly. keyCoefs converts the
 * key settings into targets for a side-chain high-pass, three equaliser bands and a low-pass, and
 * designs the three punch stages. setKey stores the settings, sets the external key gain and, when
 * the path turns on while running, seeds it from the audio path. keyFilter runs one channel's
 * sample through these filters. keyControl ramps the mixes and slope-filter crossfades on each
 * call and, every sixteenth call, lets glide move frequencies, gains and Q towards their targets,
 * redesigning only the bands that moved.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/Ramp.h"
#include "fet76/Comp.h"

namespace dravo::fet76 {

using dsp::toward;

namespace {

constexpr double kPunchZ[3] = {35.2, 268.8, 1207.7};
constexpr double kPunchP[3] = {98.9, 464.0, 3413.3};
constexpr double kPunchGain = 0.2692465;

// Design frequencies are kept between 5 Hz and 0.49 x rate; NaN reads as 5 Hz.
double limitHz(double hz, double rate) {
    if (!(hz >= 5.0)) hz = 5.0;
    return std::min(hz, 0.49 * rate);
}

double finiteOr(double v, double fallback) { return std::isfinite(v) ? v : fallback; }

bool active(Comp::KeyParams const& k) {
    return k.scfHz > 0.0 || k.punch || k.extKey || k.key.ls || k.key.bl || k.key.hs || k.key.lp;
}

// One glide step towards the target, landing on it within tol; true when v moved.
bool glideTo(double& v, double target, double coef, double tol) {
    if (v == target) return false;
    v += coef * (target - v);
    // Snapping within tol ends the glide, so the v == target test stops further redesigns.
    if (std::fabs(target - v) < tol) v = target;
    return true;
}

// Cookbook shelf with slope 1; high selects the high shelf.
Biquad shelf(bool high, double w, double A) {
    // k is 2 sqrt(A) alpha of the cookbook form at slope 1, written as sqrt(2A) sin w.
    const double cw = std::cos(w), k = std::sqrt(2.0 * A) * std::sin(w);
    const double sgn = high ? -1.0 : 1.0;  // the high shelf mirrors the sign of the cosine terms
    const double ap = A + 1.0, am = A - 1.0;
    const double a0 = ap + sgn * am * cw + k;
    // Every coefficient is divided by a0, so the normalised a0 is 1 and is not stored.
    Biquad c;
    c.b0 = A * (ap - sgn * am * cw + k) / a0;
    c.b1 = sgn * 2.0 * A * (am - sgn * ap * cw) / a0;
    c.b2 = A * (ap - sgn * am * cw - k) / a0;
    c.a1 = -sgn * 2.0 * (am + sgn * ap * cw) / a0;
    c.a2 = (ap + sgn * am * cw - k) / a0;
    return c;
}

Biquad bell(double w, double A, double Q) {
    const double alpha = std::sin(w) / (2.0 * Q), cw = std::cos(w);
    const double a0 = 1.0 + alpha / A;
    // The bell's a1 equals its b1; both are -2 cos w / a0.
    return {(1.0 + alpha * A) / a0, -2.0 * cw / a0, (1.0 - alpha * A) / a0, -2.0 * cw / a0, (1.0 - alpha / A) / a0};
}

}  // namespace

void Comp::designBand(int b) {
    const double logHz = b == 0 ? lsLogHz : b == 1 ? blLogHz : hsLogHz;
    const double dB = b == 0 ? lsDbNow : b == 1 ? blDbNow : hsDbNow;
    // Angular frequency in radians per host sample; 1000 Hz at 48 kHz gives about 0.1309.
    const double w = 2.0 * std::numbers::pi * limitHz(std::exp2(logHz), sampleRate) / sampleRate;
    // A is the square root of the linear gain, as the cookbook forms take it; 6 dB gives A of
    // about 1.41.
    const double A = std::pow(10.0, dB / 40.0);
    // Q is kept as its logarithm, so it glides by equal ratios.
    band[b] = b == 1 ? bell(w, A, std::exp(blLnQ)) : shelf(b == 2, w, A);
}

void Comp::bandToTargets(int b, bool clearStates) {
    if (b == 0) {
        lsLogHz = lsLogHzTarget;
        lsDbNow = lsDbTarget;
    } else if (b == 1) {
        blLogHz = blLogHzTarget;
        blDbNow = blDbTarget;
        blLnQ = blLnQTarget;
    } else {
        hsLogHz = hsLogHzTarget;
        hsDbNow = hsDbTarget;
    }
    designBand(b);
    // clearStates zeroes both channels' histories of this band.
    if (clearStates) bandState[0][b] = bandState[1][b] = {};
}

void Comp::lowPassToTarget() {
    lpLogHz = lpLogHzTarget;
    // Jumps the low-pass to its target: the current bank takes the slope, and both banks are
    // redesigned and cleared.
    lpFilter.slope[lpFilter.bank] = SlopeFilter::normSlope(key.key.lpSlope);
    lpFilter.cutoff = std::exp2(lpLogHz);
    for (int b = 0; b < 2; ++b) {
        lpFilter.design(b);
        lpFilter.clear(b);
    }
    lpFilter.xfade = 1.0;
}

void Comp::keyCoefs() {
    KeyEqParams const& k = key.key;
    hpFilter.setSlope(k.hpSlope, running && key.scfHz > 0.0, key.scfHz > 0.0 ? key.scfHz : 1000.0);

    // Frequencies are held as log2, so glides move by equal ratios.
    auto logHz = [](double hz) { return std::log2(hz >= 5.0 ? hz : 5.0); };  // NaN reads as 5 Hz
    lsLogHzTarget = logHz(k.lsHz);
    blLogHzTarget = logHz(k.blHz);
    hsLogHzTarget = logHz(k.hsHz);
    lpLogHzTarget = logHz(k.lpHz);
    lsDbTarget = finiteOr(k.lsDb, 0.0);
    blDbTarget = finiteOr(k.blDb, 0.0);
    hsDbTarget = finiteOr(k.hsDb, 0.0);
    // A Q below 0.05, or NaN, reads as 0.05 before the logarithm.
    blLnQTarget = std::log(k.blQ >= 0.05 ? k.blQ : 0.05);

    const bool on[4] = {k.ls, k.bl, k.hs, k.lp};
    for (int b = 0; b < 3; ++b) {
        // A band switched on from silence starts at its targets with cleared states instead of
        // gliding from stale values.
        if (on[b] && bandMixNow[b] <= 0.0) bandToTargets(b, true);
        bandMixTarget[b] = on[b] ? 1.0 : 0.0;
    }
    if (k.lp && bandMixNow[3] <= 0.0) lowPassToTarget();
    bandMixTarget[3] = k.lp ? 1.0 : 0.0;
    // Not running, so every mix and value jumps to its target.
    if (!running) {
        for (int b = 0; b < 3; ++b) {
            bandMixNow[b] = bandMixTarget[b];
            bandToTargets(b, false);
        }
        bandMixNow[3] = bandMixTarget[3];
        lpLogHz = lpLogHzTarget;
    }
    // The low-pass is given its present cutoff rather than its target, so a running glide
    // continues from where it is.
    lpFilter.setSlope(k.lpSlope, running && bandMixNow[3] > 0.0, std::exp2(lpLogHz));

    for (int s = 0; s < 3; ++s) {
        // Each punch stage is a bilinear first-order shelf with its zero at kPunchZ and its pole
        // at kPunchP hertz, both held to 0.49 of the rate; its gain at DC is exactly 1.
        const double Kz = std::tan(std::numbers::pi * std::min(kPunchZ[s], 0.49 * sampleRate) / sampleRate);
        const double Kp = 1.0 / std::tan(std::numbers::pi * std::min(kPunchP[s], 0.49 * sampleRate) / sampleRate);
        punch[s] = {(1.0 / Kz + 1.0) / (Kp + 1.0), (1.0 - 1.0 / Kz) / (Kp + 1.0), (1.0 - Kp) / (Kp + 1.0)};
    }
}

void Comp::setKey(KeyParams const& kp) {
    // Activity is compared before and after the new settings, so the seeding below happens only
    // when the path switches on.
    const bool wasActive = active(key);
    key = kp;
    // The external key level as a linear gain: 6 dB gives about 1.995, and a non-finite result
    // reads as 1.
    keyGain = kp.extKey ? finiteOr(std::pow(10.0, kp.extKeyDb / 20.0), 1.0) : 1.0;
    keyCoefs();
    const bool isActive = active(key);
    keyMixTarget = isActive ? 1.0 : 0.0;
    if (!running) {
        keyMixNow = keyMixTarget;
    } else if (isActive && !wasActive && keyMixNow <= 0.0) {
        // Start the key path from the audio path's state so the detector
        // moves smoothly from the audio to the key signal.
        for (int c = 0; c < 2; ++c) {
            keyHp[c] = inHp[c];
            keyHpState[c] = inHpState[c];
            // Copies the audio up-ring, so the key up-sampler starts with the same history.
            std::copy(upRing[c].begin(), upRing[c].end(), keyRing[c].begin());
            for (int s = 0; s < 3; ++s) punchState[c][s] = {};
        }
        hpFilter.clear(0);
        hpFilter.clear(1);
        hpFilter.xfade = 1.0;
    }
}

double Comp::keyFilter(int ch, double x) {
    // The side-chain high-pass runs only when a corner is set.
    if (key.scfHz > 0.0) x = hpFilter.tick(ch, x);
    for (int b = 0; b < 4; ++b) {
        const double m = bandMixNow[b];
        if (m <= 0.0) continue;  // a silent band keeps its state as it is
        const double y = b < 3 ? run(band[b], bandState[ch][b], x) : lpFilter.tick(ch, x);
        // A partial mix blends linearly: m = 0.25 gives x + 0.25 (y - x).
        x = m >= 1.0 ? y : x + m * (y - x);
    }
    if (key.punch) {
        for (int s = 0; s < 3; ++s) x = run(punch[s], punchState[ch][s], x);
        x *= kPunchGain;
    }
    return x;
}

void Comp::keyControl() {
    keyMixNow = toward(keyMixNow, keyMixTarget, rampStep);
    hpFilter.step();
    bool any = false;
    // With no band heard or pending, the band ramps, the low-pass crossfade and the glides are all
    // skipped.
    for (int b = 0; b < 4; ++b) any = any || bandMixNow[b] > 0.0 || bandMixTarget[b] > 0.0;
    if (!any) return;
    for (int b = 0; b < 4; ++b) bandMixNow[b] = toward(bandMixNow[b], bandMixTarget[b], bandStep);
    lpFilter.step();
    // glide runs on every sixteenth call, after glideCount has counted from 0 to 15.
    if (glideCount < 15) {
        ++glideCount;
        return;
    }
    glideCount = 0;
    glide();
}

void Comp::glide() {
    auto audible = [&](int b) { return bandMixNow[b] > 0.0 || bandMixTarget[b] > 0.0; };
    const double c = glideCoef;
    if (audible(0)) {
        // Every value of a band glides on each update, so no short-circuit.
        bool moved = glideTo(lsLogHz, lsLogHzTarget, c, 1e-4);
        moved = glideTo(lsDbNow, lsDbTarget, c, 0.001) || moved;
        // Only a band whose values moved is redesigned.
        if (moved) designBand(0);
    }
    if (audible(1)) {
        bool moved = glideTo(blLogHz, blLogHzTarget, c, 1e-4);
        moved = glideTo(blDbNow, blDbTarget, c, 0.001) || moved;
        moved = glideTo(blLnQ, blLnQTarget, c, 1e-4) || moved;
        if (moved) designBand(1);
    }
    if (audible(2)) {
        bool moved = glideTo(hsLogHz, hsLogHzTarget, c, 1e-4);
        moved = glideTo(hsDbNow, hsDbTarget, c, 0.001) || moved;
        if (moved) designBand(2);
    }
    // When the cutoff moved, the low-pass is redesigned through setSlope.
    if (audible(3) && glideTo(lpLogHz, lpLogHzTarget, c, 1e-4))
        lpFilter.setSlope(key.key.lpSlope, running && bandMixNow[3] > 0.0, std::exp2(lpLogHz));
}

}  // namespace dravo::fet76
