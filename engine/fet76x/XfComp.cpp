/*
 * Runs one FET model, or two during a ratio change. startFade copies current's state into
 * previous, which keeps the old ratio. fadeChunk then feeds both the same input and blends them
 * with fadeWeight: first holdLen samples of previous alone, then xfadeLen samples easing toward
 * current. A ratio requested during a fade is queued and started when the fade ends.
 */
#include "fet76x/XfComp.h"

#include <algorithm>
#include <cmath>

namespace dravo::fet76x {

namespace {

fet76::Params withRatio(fet76::Params p, int ratio) {
    p.ratio = ratio;
    return p;
}

// Smootherstep weight of `current` at step s of a crossfade of len samples
// (negative s: still in the hold).
double fadeWeight(int s, int len) {
    if (s < 0) return 0.0;
    // g reaches 1 at the last step, s = len - 1. With len 240, s = 119 gives g = 0.5 and a weight
    // of 0.5.
    const double g = (s + 1.0) / len;
    return g * g * g * (g * (6.0 * g - 15.0) + 10.0);
}

}  // namespace

int samplesIn(double seconds, double rate) {
    const double n = std::round(seconds * rate);
    // NaN, or anything that rounds below 1, gives 1; 0.005 s at 48 kHz gives 240.
    return n >= 1.0 ? static_cast<int>(std::min(n, 1e9)) : 1;
}

void XfComp::applyPending() {
    if (!pending) return;
    params = pendingParams;
    current.setParams(params);
    pending = false;
}

void XfComp::prepare(double sampleRate, int) {
    applyPending();
    current.prepare(sampleRate);
    previous.prepare(sampleRate);
    running = false;
    fadeLeft = 0;
    holdLen = 2 * current.half + 2;
    xfadeLen = samplesIn(0.005, sampleRate);
    for (auto& s : scratch) s.assign(kChunk, 0.0f);
}

void XfComp::reset() {
    applyPending();
    current.reset();
    previous.reset();
    running = false;
    fadeLeft = 0;
}

void XfComp::setParams(fet76::Params const& p, bool allowFade) {
    if (allowFade && running) {
        const int d = std::clamp(p.ratio, 0, 4);
        const int c = std::clamp(params.ratio, 0, 4);
        if (fadeLeft > 0) {
            // The ratio waits for the running crossfade; the rest applies now.
            pending = d != c;
            pendingParams = p;
            params = withRatio(p, params.ratio);
            prevParams = withRatio(p, prevParams.ratio);
            current.setParams(params);
            previous.setParams(prevParams);
            return;
        }
        if (d != c) {
            startFade(p);
            return;
        }
    } else {
        // When the pair is not audible or not running, any fade is dropped and the settings apply
        // directly.
        fadeLeft = 0;
        pending = false;
    }
    current.setParams(p);
    params = p;
}

void XfComp::startFade(fet76::Params const& p) {
    previous.setParams(params);
    previous.takeControl(current);
    for (int c = 0; c < 2; ++c) previous.copyAudio(current, c, c);
    prevParams = withRatio(p, params.ratio);
    previous.setParams(prevParams);
    current.setParams(p);
    params = p;
    fadeLeft = holdLen + xfadeLen;
}

void XfComp::fadeChunk(float* ch0, float* ch1, int m) {
    float* io[2] = {ch0, ch1};
    const int channels = ch1 ? 2 : 1;
    for (int c = 0; c < channels; ++c) std::copy(io[c], io[c] + m, scratch[c].begin());
    current.process(ch0, ch1, m);
    previous.process(scratch[0].data(), ch1 ? scratch[1].data() : nullptr, m);
    // start is -holdLen at a fade's first sample, so the weight stays 0 through the hold.
    const int start = xfadeLen - fadeLeft;
    for (int j = 0; j < m; ++j) {
        const double g = fadeWeight(start + j, xfadeLen);
        for (int c = 0; c < channels; ++c) io[c][j] = static_cast<float>(g * io[c][j] + (1.0 - g) * scratch[c][j]);
    }
    fadeLeft -= m;
    if (fadeLeft == 0 && pending) {
        pending = false;
        // The queued ratio fades from the model that has just become fully audible.
        startFade(pendingParams);
    }
}

void XfComp::process(float* ch0, float* ch1, int n) {
    running = true;
    int done = 0;
    while (fadeLeft > 0 && done < n) {
        const int m = std::min({fadeLeft, n - done, kChunk});
        fadeChunk(ch0 + done, ch1 ? ch1 + done : nullptr, m);
        done += m;
    }
    // After a fade only current is processed, so previous goes stale until the next startFade
    // copies into it again.
    if (done < n) current.process(ch0 + done, ch1 ? ch1 + done : nullptr, n - done);
}

void XfComp::setHf(bool on) {
    current.setHf(on);
    previous.setHf(on);
}

void XfComp::takeOver(XfComp const& from) {
    running = from.running;
    fadeLeft = from.fadeLeft;
    pending = from.pending;
    pendingParams = from.pendingParams;
    params = from.params;
    prevParams = from.prevParams;
    // previous only matters while a fade runs, so it is taken over only then.
    if (fadeLeft > 0) {
        // The models were not audible here, so their settings may be stale.
        current.setParams(params);
        previous.setParams(prevParams);
        previous.takeControl(from.previous);
    }
    current.takeControl(from.current);
}

void XfComp::copyAudio(XfComp const& from, int fromCh, int toCh) {
    current.copyAudio(from.current, fromCh, toCh);
    if (fadeLeft > 0) previous.copyAudio(from.previous, fromCh, toCh);
}

}  // namespace dravo::fet76x
