/*
 * Designs and runs the side-chain filter as two banks of coefficients with per-channel state. tick
 * reads the active bank and, while xfade is below 1, blends linearly from the other bank's output.
 * step must be called once per sample to move xfade by xfadeStep. setSlope switches banks on an
 * audible slope change and redesigns both, so the old bank keeps its own slope and state until the
 * blend completes.
 */
#include "fet76/SlopeFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dravo::fet76 {

namespace {
constexpr double kButterQ2 = 1.4142135623730951;  // 2 Q for a second-order Butterworth
constexpr double kButterQ4a = 1.082392200292394;  // 2 Q of the fourth-order sections
constexpr double kButterQ4b = 2.613125929752753;
}  // namespace

int SlopeFilter::normSlope(int s) { return (s == 12 || s == 24) ? s : 6; }

double SlopeFilter::design(int b) {
    const int s = slope[b];
    const bool firstOrderHp = (s == 6 && type == 0);
    // The cutoff stays below 0.49 of the rate so tan stays finite; 30000 Hz at 48 kHz is designed
    // at 23520 Hz. Every design except the 6 dB/oct high-pass also gets a 5 Hz floor.
    double f = std::min(cutoff, 0.49 * rate);
    if (!firstOrderHp) f = std::max(f, 5.0);
    const double w = 2.0 * std::numbers::pi * f / rate;
    Bank& k = banks[b];
    if (s == 12) {
        k.quad[0] = secondOrderPass(type == 0, w, kButterQ2);
    } else if (s == 24) {
        k.quad[0] = secondOrderPass(type == 0, w, kButterQ4a);
        k.quad[1] = secondOrderPass(type == 0, w, kButterQ4b);
    } else if (type == 0) {
        k.first = firstOrderHighPass(1.0 / std::tan(std::numbers::pi * f / rate));
    } else {
        k.quad[0] = firstOrderLowPass(std::tan(std::numbers::pi * f / rate));
    }
    return f;
}

double SlopeFilter::tickBank(Bank& b, int s, int channel, double x) const {
    BiquadState* q = b.quadState[channel];
    if (s == 12) return run(b.quad[0], q[0], x);
    // The two sections run in series, section 0 first.
    if (s == 24) return run(b.quad[1], q[1], run(b.quad[0], q[0], x));
    if (type == 0) return run(b.first, b.firstState[channel], x);
    return run(b.quad[0], q[0], x);
}

double SlopeFilter::tick(int channel, double x) {
    const double yc = tickBank(banks[bank], slope[bank], channel, x);
    if (xfade >= 1.0) return yc;
    const int other = 1 - bank;
    const double yo = tickBank(banks[other], slope[other], channel, x);
    // At xfade 0.25 the output is three quarters old bank and one quarter new bank.
    return yo + xfade * (yc - yo);
}

void SlopeFilter::setSlope(int requested, bool audible, double cutoffHz) {
    const int s = normSlope(requested);
    if (s != slope[bank]) {
        if (audible) {
            bank = 1 - bank;
            xfade = 0.0;
        } else {
            xfade = 1.0;
        }
        slope[bank] = s;
        // Only the newly selected bank is cleared; the bank fading out keeps ringing on its own
        // state.
        clear(bank);
    }
    cutoff = cutoffHz;
    design(0);
    design(1);
}

void SlopeFilter::clear(int b) {
    Bank& k = banks[b];
    for (int c = 0; c < 2; ++c) {
        k.firstState[c] = {};
        k.quadState[c][0] = {};
        k.quadState[c][1] = {};
    }
}

void SlopeFilter::step() { xfade = std::min(xfade + xfadeStep, 1.0); }

void SlopeFilter::copyChannel(SlopeFilter const& from, int fromCh, int toCh) {
    for (int b = 0; b < 2; ++b) {
        banks[b].firstState[toCh] = from.banks[b].firstState[fromCh];
        banks[b].quadState[toCh][0] = from.banks[b].quadState[fromCh][0];
        banks[b].quadState[toCh][1] = from.banks[b].quadState[fromCh][1];
    }
}

}  // namespace dravo::fet76
