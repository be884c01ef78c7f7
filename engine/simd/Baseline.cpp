#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/Dot.h"
#include "dsp/Flush.h"
#include "simd/Kernels.h"
#include "simd/Power.h"

// The portable kernels: the engine's scalar arithmetic, operation for
// operation.
namespace dravo::simd {

namespace {

// Two windows in one pass over the taps, each summed exactly as dsp::dot
// sums it (four interleaved partial sums).
void dot2(double const* a, double const* x0, double const* x1, int n, double* out) {
    double s[2][4] = {};
    int i = 0;
    for (; i + 4 <= n; i += 4)
        for (int j = 0; j < 4; ++j) {
            s[0][j] += a[i + j] * x0[i + j];
            s[1][j] += a[i + j] * x1[i + j];
        }
    for (; i < n; ++i) {
        s[0][0] += a[i] * x0[i];
        s[1][0] += a[i] * x1[i];
    }
    for (int c = 0; c < 2; ++c) out[c] = (s[c][0] + s[c][1]) + (s[c][2] + s[c][3]);
}

double kneeOf(double q, double p, int whole, double negInvP) {
    return std::pow(1.0 + (whole ? wholePower(q, whole) : std::pow(q, p)), negInvP);
}

void softKnee(double const* q, int n, double floor, double p, int whole, double negInvP, double* out) {
    for (int i = 0; i < n; ++i) out[i] = q[i] > floor ? kneeOf(q[i], p, whole, negInvP) : 1.0;
}

void interpolate(double const* taps, int slots, int phases, double const* x, int n, double* out) {
    for (int i = 0; i < n; ++i) {
        double acc[4] = {};
        for (int j = 0; j < slots; ++j)
            for (int p = 0; p < 4; ++p) acc[p] += taps[4 * j + p] * x[i + j];
        for (int p = 0; p < phases; ++p) out[i * phases + p] = acc[p];
    }
}

void kneeCurve(double const* phi, int n, double ka, double invKa2, double kb, double invKb2, double* out) {
    for (int i = 0; i < n; ++i) {
        const double s = phi[i] * phi[i];
        out[i] = ka * s / (1.0 + invKa2 * s) + phi[i] * kb * s / (1.0 + invKb2 * s);
    }
}

double gaussSoftPlusOf(double z) {
    constexpr double kInvSqrtTwoPi = 0.3989422804014327;
    return z * std::erfc(-z / std::numbers::sqrt2) / 2.0 + kInvSqrtTwoPi * std::exp(-z * z / 2.0);
}

void gaussSoftPlus(double const* z, int n, double* out) {
    for (int i = 0; i < n; ++i) out[i] = gaussSoftPlusOf(z[i]);
}

void midStage(double const* up, double const* knee, int n, MidCurve const& c, double* out) {
    const double negInvE = -1.0 / c.e;
    for (int i = 0; i < n; ++i) {
        const double u = up[i];
        double a = u < -c.tubeClamp ? -c.tubeClamp : u;
        a = a > c.tubeClamp ? c.tubeClamp : a;
        const double a2 = a * a;
        double t = u + c.k2 * a2 + c.k3 * a2 * a / (1.0 + c.invTubeKnee2 * a2);
        if (knee) t += (knee[i + 1] - dsp::flushSubnormal(knee[i])) * c.invFluxGain;
        t = t - c.scale * (gaussSoftPlusOf((t - c.centre) * c.invWidth) - c.rest);
        const double level = t >= 0.0 ? c.pos : c.neg;
        const double v = std::fabs(t) / level;
        if (v > c.floor) {
            const bool over = v > 1.0;
            const double r = std::pow(1.0 + std::pow(v, over ? -c.e : c.e), negInvE);
            t = over ? std::copysign(level, t) * r : t * r;
        }
        out[i] = dsp::flushSubnormal(t - u);
    }
}

// Row by row, each summed from its B term in ascending column order.
template <int n>
void network(double const* cols, double* const* s, double const* u, int chans, double* y) {
    constexpr int rows = (n + 4) / 4 * 4;
    double const* bd = cols + n * rows;
    for (int c = 0; c < chans; ++c) {
        double* x = s[c];
        double out = bd[n] * u[c];
        for (int j = 0; j < n; ++j) out += cols[j * rows + n] * x[j];
        double next[n];
        for (int r = 0; r < n; ++r) {
            double v = bd[r] * u[c];
            for (int j = 0; j < n; ++j) v += cols[j * rows + r] * x[j];
            next[r] = dsp::floorState(v);
        }
        std::copy(next, next + n, x);
        y[c] = out;
    }
}

void upsample(double const* taps, int slots, int phases, double const* x0, double const* x1, int chans, double* out) {
    const int stride = (slots + 3) / 4 * 4;
    double const* x[2] = {x0, x1};
    for (int c = 0; c < chans; ++c)
        for (int p = 0; p < phases; ++p) {
            double s[4] = {};
            for (int i = 0; i < slots; ++i) s[i % 4] += taps[p * stride + i] * x[c][i];
            out[2 * p + c] = (s[0] + s[1]) + (s[2] + s[3]);
        }
}

void decimate(double const* taps, int len, int step, double const* x, int n, double* out) {
    for (int i = 0; i < n; ++i) out[i] = dsp::dot(taps, x + step * i, len);
}

void fetElement(double const* x, double const* zr, int n, double D, double k, double* y) {
    for (int i = 0; i < n; ++i)
        y[i] = 2.0 * D * x[i] / (zr[i] + std::sqrt(std::max(zr[i] * zr[i] + 4.0 * (zr[i] - 1.0) * k * x[i], 0.0)));
}

void fetShape(double* v, double const* cn, double const* ce, double const* hi, double const* lo, int n, double const* s,
              double invSat) {
    for (int i = 0; i < n; ++i) {
        const double u = std::clamp(v[i] * invSat, -s[7], s[6]);
        const double w = u * u;
        double r = v[i] + cn[i] * w * (ce[i] * (s[0] + s[2] * w + s[4] * w * w) + u * (s[1] + s[3] * w + s[5] * w * w));
        r = r > hi[i] ? hi[i] : r < lo[i] ? lo[i] : (r == r ? r : 0.0);
        v[i] = r;
    }
}

void leakyFlux(double const* in, int n, double* state, double leak, double gain, double limit, double clamp,
               double* out) {
    auto clampAbs = [](double v, double m) { return v < -m ? -m : (v > m ? m : v); };
    double s = *state;
    for (int i = 0; i < n; ++i) {
        s = dsp::flushSubnormal(clampAbs(s - leak * s + gain * in[i], limit));
        out[i] = clampAbs(s, clamp);
    }
    *state = s;
}

void shelfOutput(ShelfOutput& p, double (*state)[2], double const* const* y1, float* const* io, int chans, int n) {
    const double* r = p.rolloff;
    const bool kneeB = p.invKb2 != 0.0;
    for (int i = 0; i < n; ++i) {
        if (p.walking)
            for (int k = 0; k < 6; ++k) p.stage[k] += p.steps[k];
        const double b0 = p.stage[0], b1 = p.stage[1], a1 = p.stage[2], makeup = p.stage[3];
        const double level = p.stage[4], mix = p.stage[5];
        for (int c = 0; c < chans; ++c) {
            double &s1 = state[0][c], &r1 = state[1][c], &r2 = state[2][c], &low = state[3][c];
            double &sm = state[4][c], &fl = state[5][c], &gp = state[6][c];
            const double u = io[c][i];
            // The voicing shelf is first order: a biquad's second state would stay 0.
            const double y2 = b0 * y1[c][i] + s1;
            s1 = dsp::floorState(b1 * y1[c][i] - a1 * y2);
            const double y3 = r[0] * y2 + r1;
            r1 = dsp::floorState(r[1] * y2 - r[3] * y3 + r2);
            r2 = dsp::floorState(r[2] * y2 - r[4] * y3);
            low = dsp::flushSubnormal(low + p.dcCoef * (y3 - low));
            const double y4 = (y3 - low) * makeup;
            sm = dsp::flushSubnormal(sm + p.smoothCoef * (y4 - sm));
            const double a = std::clamp(sm, -16.0, 16.0);
            double y5 = y4 + p.k2 * a * a + p.k3 * a * a * a / (1.0 + a * a * p.invTubeKnee2);
            if (p.transformer) {
                fl = dsp::flushSubnormal(std::clamp(fl - p.leak * fl + y4 * p.toFlux, -1e6, 1e6));
                const double phi = std::clamp(fl, -400.0, 400.0);
                const double p2 = phi * phi;
                double b = phi * p.kb * p2;
                if (kneeB) b /= 1.0 + p2 * p.invKb2;  // without a knee the divisor is exactly 1
                const double g = dsp::flushSubnormal(p.ka * p2 / (1.0 + p2 * p.invKa2) + b);
                y5 += (g - gp) * p.fromFlux;
                gp = g;
            }
            io[c][i] = dsp::toOutput(mix >= 1.0 ? y5 * level : mix * level * y5 + (1.0 - mix) * u);
        }
    }
}

bool fetPrepare(double const (*gp)[2], int subs, int chans, float const* weight, FetLaw const& f, FetLanes const& o) {
    bool clipping = false;
    for (int s = 0; s < subs; ++s) {
        const double g = gp[s][0], p = gp[s][1];
        const double J = f.clipOn ? std::clamp((f.clipGate - g) * f.clipSpan, 0.0, 1.0) : 0.0;
        o.clip[s] = J;
        clipping = clipping || J > 0.0;
        const int j = static_cast<int>(p);
        const double wgt = weight[j] + (p - j) * (static_cast<double>(weight[j + 1]) - weight[j]);
        const double cb = 1.0 + f.capGrow * (1.0 - wgt);
        const double z = f.D / g, n = f.satK * wgt, h = f.hiScale * cb, l = f.loScale * cb;
        const double e = f.evenRest + (1.0 - f.evenRest) * std::clamp((g - 1.0) * f.invKneeSpan, 0.0, 1.0);
        for (int c = 0, i = s * chans; c < chans; ++c, ++i) {
            o.zr[i] = z;
            o.cn[i] = n;
            o.hi[i] = h;
            o.lo[i] = l;
            o.ce[i] = e;
        }
    }
    return clipping;
}

void fetClip(double* y, double const* clip, int n, int chans, double inv, double p, int whole, double negInvP) {
    for (int i = 0; i < n; ++i) {
        const double j = clip[i >> (chans - 1)];
        if (!(j > 0.0)) continue;
        const double r = std::fabs(y[i]) * inv;
        if (r > 0.001) y[i] += j * (y[i] * kneeOf(r, p, whole, negInvP) - y[i]);
    }
}

void upsampleRun(double const* taps, int slots, int phases, double const* x0, double const* x1, int chans, int n,
                 double* out) {
    for (int i = 0; i < n; ++i) upsample(taps, slots, phases, x0 + i, x1 + i, chans, out + 2 * phases * i);
}

template <int n>
void networkRun(double* cols, double const* rate, double* const* s, double const* const* u, int chans, int count,
                double* const* y) {
    constexpr int entries = (n + 1) * ((n + 4) / 4 * 4);
    for (int i = 0; i < count; ++i) {
        if (rate)
            for (int e = 0; e < entries; ++e) cols[e] += rate[e];
        const double in[2] = {chans > 0 ? u[0][i] : 0.0, chans > 1 ? u[1][i] : 0.0};
        double out[2];
        network<n>(cols, s, in, chans, out);
        for (int c = 0; c < chans; ++c) y[c][i] = out[c];
    }
}

void filterOutput(double const* x, double const* const* ys, double const* const* w, double const* e, int count,
                  float* io) {
    for (int i = 0; i < count; ++i) {
        double y = w[0][i] * x[i];
        for (int s = 0; s < 3; ++s)
            if (ys[s]) y += w[s + 1][i] * ys[s][i];
        io[i] = dsp::toOutput(e[i] >= 1.0 ? y : (e[i] > 0.0 ? x[i] * (1.0 - e[i]) + e[i] * y : io[i]));
    }
}

constexpr Kernels kBaseline = {Level::baseline, dsp::dot,    dot2,          softKnee,      interpolate,   kneeCurve,
                               gaussSoftPlus,   network<5>,  network<6>,    network<8>,    upsample,      decimate,
                               fetElement,      fetShape,    leakyFlux,     midStage,      shelfOutput,   fetPrepare,
                               fetClip,         upsampleRun, networkRun<5>, networkRun<6>, networkRun<8>, filterOutput};

}  // namespace

Kernels const* baselineKernels() { return &kBaseline; }

}  // namespace dravo::simd
