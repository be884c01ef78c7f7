#include "tl/ResumeFill.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

namespace dravo::tl {

namespace {

constexpr int kFadeBlock = 512;           // blocks longer than this fade as if this long
constexpr int kMaxFade = 2 * kFadeBlock;  // pre-roll beyond the latency
constexpr int kShortFade = 128;           // fade for blocks under 64 samples
constexpr int kMaxShaped = 256;           // longest fade-in from silence
constexpr int kMinBlock = 16;             // shorter blocks get no pre-roll

// Raised cosine rising from 0 to 1 over length samples, sampled mid-sample.
double rise(int i, int length) { return 0.5 - 0.5 * std::cos(std::numbers::pi * (i + 0.5) / length); }

}  // namespace

void ResumeFill::prepare(int latencySamples) {
    latency = std::max(latencySamples, 0);
    for (int c = 0; c < 2; ++c) {
        pre[c].assign(static_cast<size_t>(latency) + kMaxFade, 0.0f);
        tail[c].assign(static_cast<size_t>(std::max(latency, 1)), 0.0f);
    }
    fadeLeft = fadePos = 0;
}

bool ResumeFill::extrapolate(const float* history, int historyLength, float* out, int outLength) {
    const int h = historyLength;
    if (history == nullptr || h < 1 || h > kMaxHistory || outLength < 0 || (outLength > 0 && out == nullptr))
        return false;

    // Reversed, so that forward prediction runs backward in time.
    double energy = 0.0;
    for (int i = 0; i < h; ++i) {
        hist[i] = history[h - 1 - i];
        energy += hist[i] * hist[i];
    }
    if (!(energy > 1e-20) || !std::isfinite(energy)) return false;

    const int maxOrder = h <= 7 ? 1 : (h < 128 ? h / 4 : kMaxOrder);

    // Burg's method; a step without error energy left ends the recursion at
    // the order reached.
    std::copy_n(hist.begin(), h, fwd.begin());
    std::copy_n(hist.begin(), h, bwd.begin());
    coef.fill(0.0);
    coef[0] = 1.0;
    int order = 0;
    for (int m = 0; m < maxOrder; ++m) {
        double num = 0.0, den = 0.0;
        for (int k = m + 1; k < h; ++k) {
            num += fwd[k] * bwd[k - 1];
            den += fwd[k] * fwd[k] + bwd[k - 1] * bwd[k - 1];
        }
        if (!(den > 0.0)) break;
        const double km = -2.0 * num / den;
        prevCoef = coef;
        for (int i = 1; i <= m + 1; ++i) coef[i] = prevCoef[i] + km * prevCoef[m + 1 - i];
        // Downward, so that bwd[k - 1] still holds the previous order's value.
        for (int k = h - 1; k > m; --k) {
            const double f = fwd[k], b = bwd[k - 1];
            fwd[k] = f + km * b;
            bwd[k] = b + km * f;
        }
        order = m + 1;
    }

    // A dry run first, so that a failing prediction leaves out untouched.
    return predict(order, h, nullptr, outLength) && predict(order, h, out, outLength);
}

bool ResumeFill::predict(int order, int historyLength, float* out, int outLength) {
    for (int i = 0; i < order; ++i) ring[i] = hist[historyLength - 1 - i];
    for (int j = 0; j < outLength; ++j) {
        double g = 0.0;
        for (int i = 0; i < order; ++i) g -= coef[i + 1] * ring[i];
        if (!(std::fabs(g) <= FLT_MAX)) return false;  // not finite, or not as a float
        for (int i = order - 1; i > 0; --i) ring[i] = ring[i - 1];
        if (order > 0) ring[0] = g;
        if (out != nullptr) out[outLength - 1 - j] = static_cast<float>(g);
    }
    return true;
}

int ResumeFill::preroll(const float* const* input, int numChannels, int n, bool crossfade) {
    fadeLeft = fadePos = 0;
    if (latency <= 0 || n < kMinBlock || numChannels < 1) return 0;
    const int fade = n < 64 ? kShortFade : 2 * std::min(n, kFadeBlock);
    const int total = latency + fade;
    const int shaped = std::min(fade, kMaxShaped);
    const int channels = std::min(numChannels, 2);

    bool any = false;
    for (int c = 0; c < channels; ++c) {
        if (pre[c].size() < static_cast<size_t>(total) || tail[c].size() < static_cast<size_t>(latency))
            return 0;  // not prepared for this latency
        float* p = pre[c].data();
        if (extrapolate(input[c], std::min(n, kMaxHistory), p, total))
            any = true;
        else
            std::fill_n(p, total, 0.0f);
        for (int i = 0; i < shaped; ++i) p[i] = static_cast<float>(p[i] * rise(i, shaped));
        std::copy(p + fade, p + total, tail[c].begin());
    }
    if (!any) return 0;
    fadeLeft = crossfade ? latency : 0;
    return total;
}

void ResumeFill::crossfade(float* const* output, int numChannels, int n) {
    const int count = std::min(fadeLeft, n);
    if (count <= 0) return;
    const int channels = std::min(numChannels, 2);
    for (int i = 0; i < count; ++i) {
        const int o = fadePos + i;
        const double w = rise(o, latency);
        for (int c = 0; c < channels; ++c) output[c][i] = static_cast<float>((1.0 - w) * tail[c][o] + w * output[c][i]);
    }
    fadePos += count;
    fadeLeft -= count;
}

}  // namespace dravo::tl
