#include "tl/ListenBand.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dravo::tl {

namespace {

constexpr double kQ = 0.7071067811865476;  // Butterworth

// A section whose output is not finite is put back to rest and gives 0, so
// the band recovers by itself.
double tick(ListenBand::Biquad& q, double x) {
    const double y = dsp::run(q.coef, q.state, x);
    if (std::isfinite(y)) return y;
    q.state = {};
    return 0.0;
}

double run(ListenBand::Set& s, double x) {
    if (s.lo > 0.0) x = tick(s.hp2, tick(s.hp1, x));
    if (s.hi > 0.0) x = tick(s.lp2, tick(s.lp1, x));
    return x;
}

double smoothstep(double v) { return v * v * (3.0 - 2.0 * v); }

void clearState(ListenBand::Set& s) {
    for (ListenBand::Biquad* q : {&s.hp1, &s.hp2, &s.lp1, &s.lp2}) q->state = {};
}

// Sets the coefficients of both sections of a pair, keeping their states.
void designPair(ListenBand::Biquad& first, ListenBand::Biquad& second, double f, double sampleRate, bool highPass) {
    const double k = std::tan(std::numbers::pi * f / sampleRate);
    const double n = 1.0 / (1.0 + k / kQ + k * k);
    const double g = highPass ? n : k * k * n;
    for (ListenBand::Biquad* q : {&first, &second}) {
        q->coef = {g, highPass ? -2.0 * g : 2.0 * g, g, 2.0 * (k * k - 1.0) * n, (1.0 - k / kQ + k * k) * n};
    }
}

}  // namespace

void ListenBand::prepare(double newSampleRate) {
    sampleRate = newSampleRate;
    // 1.0 first: a NaN rate then yields a step of 1 rather than a NaN level.
    fadeStep = 1.0 / std::max(1.0, 0.02 * sampleRate);
    level = 0.0;
    ch[0] = Channel{};
    ch[1] = Channel{};
}

void ListenBand::reset() {
    level = 0.0;
    rest();
}

void ListenBand::rest() {
    for (Channel& c : ch) {
        clearState(c.sets[0]);
        clearState(c.sets[1]);
        c.xfade = 1.0;
        c.pending = false;
    }
}

double ListenBand::limit(double f) const {
    if (!(f > 0.0)) return 0.0;  // also NaN: an unusable limit leaves the side open
    return std::min(std::max(f, 10.0), 0.45 * sampleRate);
}

void ListenBand::design(Set& set, double lo, double hi) const {
    set.lo = lo;
    set.hi = hi;
    if (lo > 0.0) designPair(set.hp1, set.hp2, lo, sampleRate, true);
    if (hi > 0.0) designPair(set.lp1, set.lp2, hi, sampleRate, false);
}

// Moves to the other set with new limits and starts a crossfade from the set
// heard so far.
void ListenBand::start(Channel& c, double lo, double hi) const {
    c.active = 1 - c.active;
    Set& s = c.sets[c.active];
    design(s, lo, hi);
    clearState(s);
    c.xfade = 0.0;
}

void ListenBand::setRange(int channel, double lo, double hi) {
    Channel& c = ch[channel > 0 ? 1 : 0];
    const double newLo = limit(lo);
    const double newHi = limit(hi);
    Set& s = c.sets[c.active];
    const bool same = newLo == s.lo && newHi == s.hi;

    if (level <= 0.0) {  // nothing audible: redesign in place
        c.pending = false;
        c.xfade = 1.0;
        if (!same) design(s, newLo, newHi);
        return;
    }
    if (c.pending || (!same && c.xfade < 1.0)) {  // wait for the running crossfade
        c.pending = !same;
        c.pendingLo = newLo;
        c.pendingHi = newHi;
        return;
    }
    if (!same) start(c, newLo, newHi);
}

void ListenBand::process(float* const* channels, int numChannels, int numSamples, bool on) {
    if (numChannels <= 0 || numSamples <= 0 || (!on && level <= 0.0)) return;
    if (on && level <= 0.0) rest();  // a band always starts from rest

    double endLevel = level;
    for (int c = 0; c < std::min(numChannels, 2); ++c) {
        Channel& k = ch[c];
        float* p = channels[c];
        double lv = level;
        for (int i = 0; i < numSamples; ++i) {
            lv = on ? std::min(lv + fadeStep, 1.0) : std::max(lv - fadeStep, 0.0);
            const double x = std::isfinite(p[i]) ? p[i] : 0.0;
            double y = run(k.sets[k.active], x);
            if (k.xfade < 1.0) {
                const double u = run(k.sets[1 - k.active], x);
                k.xfade = std::min(k.xfade + fadeStep, 1.0);
                y = u + smoothstep(k.xfade) * (y - u);
                if (k.xfade >= 1.0 && k.pending) {
                    k.pending = false;
                    start(k, k.pendingLo, k.pendingHi);
                }
            }
            p[i] = static_cast<float>(x + smoothstep(lv) * (y - x));
        }
        endLevel = lv;
    }
    level = endLevel;
}

}  // namespace dravo::tl
