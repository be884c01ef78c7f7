#pragma once

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/Dot.h"

// Two reference kernels that stand for the plug-ins a user compares the strip
// with on the same machine: a 4x-oversampled limiter (polyphase FIR up, a
// peak limiter per sub-sample, FIR down, with the compressor's tap counts)
// and an 8-band biquad equaliser. Both process stereo in place, in double
// precision, written the plain way such plug-ins are (four partial sums in
// the long filters, as the strip's own baseline filters have them, and
// transposed direct form II biquads).
namespace peers {

using dravo::dsp::dot;

class Limiter {
public:
    static constexpr int kFactor = 4, kHalf = 43, kTaps = 2 * kHalf * kFactor + 1, kPhase = 2 * kHalf + 1;

    explicit Limiter(double rate) {
        // Blackman-windowed sinc at 0.45 of the host rate, DC gain 1 per phase.
        std::vector<double> h(kTaps);
        double sum = 0.0;
        const double fc = 0.45 / kFactor, M = (kTaps - 1) / 2.0;
        for (int i = 0; i < kTaps; ++i) {
            const double n = i - M, x = 2.0 * std::numbers::pi * i / (kTaps - 1);
            const double w = 0.42 - 0.5 * std::cos(x) + 0.08 * std::cos(2.0 * x);
            h[i] = w * (n == 0.0 ? 2.0 * fc : std::sin(2.0 * std::numbers::pi * fc * n) / (std::numbers::pi * n));
            sum += h[i];
        }
        for (double& v : h) v /= sum;
        down = h;
        up.assign(kFactor * kPhase, 0.0);
        for (int l = 0; l < kFactor; ++l)
            for (int k = 0; kFactor * k + l < kTaps; ++k)
                up[l * kPhase + kPhase - 1 - k] = kFactor * h[kFactor * k + l];
        release = 1.0 - std::exp(-1.0 / (0.05 * rate * kFactor));
        for (auto& r : upRing) r.assign(2 * kPhase, 0.0);
        for (auto& r : downRing) r.assign(2 * kTaps, 0.0);
    }

    void process(float* l, float* r, int n) {
        float* io[2] = {l, r};
        for (int i = 0; i < n; ++i) {
            double x[kFactor][2];
            for (int c = 0; c < 2; ++c) {
                upRing[c][upPos] = upRing[c][upPos + kPhase] = io[c][i];
                for (int p = 0; p < kFactor; ++p)
                    x[p][c] = dot(up.data() + p * kPhase, upRing[c].data() + upPos + 1, kPhase);
            }
            if (++upPos == kPhase) upPos = 0;
            for (int p = 0; p < kFactor; ++p) {
                const double peak = std::max(std::fabs(x[p][0]), std::fabs(x[p][1]));
                const double want = peak > kCeiling ? kCeiling / peak : 1.0;
                gain = want < gain ? want : gain + release * (want - gain);
                for (int c = 0; c < 2; ++c) downRing[c][downPos] = downRing[c][downPos + kTaps] = x[p][c] * gain;
                if (++downPos == kTaps) downPos = 0;
            }
            for (int c = 0; c < 2; ++c)
                io[c][i] = static_cast<float>(dot(down.data(), downRing[c].data() + downPos, kTaps));
        }
    }

private:
    static constexpr double kCeiling = 0.89;
    std::vector<double> up, down, upRing[2], downRing[2];
    int upPos = 0, downPos = 0;
    double gain = 1.0, release = 0.0;
};

class Equaliser {
public:
    static constexpr int kBands = 8;

    explicit Equaliser(double rate) {
        // Peaking bands an octave and a half apart, alternating boost and cut.
        for (int b = 0; b < kBands; ++b) {
            const double f = 40.0 * std::pow(2.8, b), A = std::pow(10.0, (b % 2 ? -3.0 : 4.0) / 40.0);
            const double w = 2.0 * std::numbers::pi * std::min(f, 0.45 * rate) / rate, alpha = std::sin(w) / 1.4;
            const double a0 = 1.0 + alpha / A;
            bands[b] = {(1.0 + alpha * A) / a0, -2.0 * std::cos(w) / a0, (1.0 - alpha * A) / a0,
                        -2.0 * std::cos(w) / a0, (1.0 - alpha / A) / a0};
        }
    }

    void process(float* l, float* r, int n) {
        float* io[2] = {l, r};
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < n; ++i) {
                double x = io[c][i];
                for (int b = 0; b < kBands; ++b) {
                    Band const& k = bands[b];
                    double* s = state[c][b];
                    const double y = k.b0 * x + s[0];
                    s[0] = k.b1 * x - k.a1 * y + s[1];
                    s[1] = k.b2 * x - k.a2 * y;
                    x = y;
                }
                io[c][i] = static_cast<float>(x);
            }
    }

private:
    struct Band {
        double b0, b1, b2, a1, a2;
    };
    Band bands[kBands] = {};
    double state[2][kBands][2] = {};
};

}  // namespace peers
