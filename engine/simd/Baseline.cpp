/*
 * Scalar kernels, each a plain loop over arrays the caller owns, collected into the constant table
 * kBaseline that baselineKernels hands to the dispatcher. Small helpers (kneeOf, gaussSoftPlusOf,
 * knees, tube, network) are shared, so one formula serves several kernels. State that outlives a
 * call goes through pointer arguments and is updated in place: leakyFlux's *state, shelfOutput's
 * state rows and walking stage, network's s, and networkRun's cols, which drift by rate each
 * sample.
 */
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
    // s[c][j] sums window c's products whose index is j mod 4. The tail goes into s[c][0]: for n =
    // 6, indices 4 and 5 both add to s[c][0].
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
    // The grouping (0+1)+(2+3) fixes the rounding; regrouping changes the low bits.
    for (int c = 0; c < 2; ++c) out[c] = (s[c][0] + s[c][1]) + (s[c][2] + s[c][3]);
}

// (1 + q^p)^negInvP, with q^whole from wholePower in place of pow when whole is nonzero. For q =
// 1, p = 2, negInvP = -0.5 this gives 2^-0.5 ≈ 0.707.
double kneeOf(double q, double p, int whole, double negInvP) {
    return std::pow(1.0 + (whole ? wholePower(q, whole) : std::pow(q, p)), negInvP);
}

void softKnee(double const* q, int n, double floor, double p, int whole, double negInvP, double* out) {
    // Values at or below floor, and NaN, skip both powers and give exactly 1.0.
    for (int i = 0; i < n; ++i) out[i] = q[i] > floor ? kneeOf(q[i], p, whole, negInvP) : 1.0;
}

void interpolate(double const* taps, int slots, int phases, double const* x, int n, double* out) {
    for (int i = 0; i < n; ++i) {
        // There are four accumulators and taps hold four per slot, so phases must not exceed 4. x
        // must be readable to x[n + slots - 2].
        double acc[4] = {};
        for (int j = 0; j < slots; ++j)
            for (int p = 0; p < 4; ++p) acc[p] += taps[4 * j + p] * x[i + j];
        for (int p = 0; p < phases; ++p) out[i * phases + p] = acc[p];
    }
}

// Two knees of w values, all read before any is written (out may be phi),
// in fixed-width loops that the compiler maps onto vector lanes.
template <int w>
void knees(double const* phi, double ka, double invKa2, double kb, double invKb2, double* out) {
    double v[w];
    for (int k = 0; k < w; ++k) v[k] = phi[k];
    for (int k = 0; k < w; ++k) {
        const double s = v[k] * v[k];
        // With s = v²: ka·s/(1+invKa2·s) + v·kb·s/(1+invKb2·s). For v = 1, ka = 1, invKa2 = 1, kb
        // = 0 this gives 0.5.
        v[k] = ka * s / (1.0 + invKa2 * s) + v[k] * kb * s / (1.0 + invKb2 * s);
    }
    for (int k = 0; k < w; ++k) out[k] = v[k];
}

void kneeCurve(double const* phi, int n, double ka, double invKa2, double kb, double invKb2, double* out) {
    int i = 0;
    for (; i + 4 <= n; i += 4) knees<4>(phi + i, ka, invKa2, kb, invKb2, out + i);
    for (; i < n; ++i) knees<1>(phi + i, ka, invKa2, kb, invKb2, out + i);
}

double gaussSoftPlusOf(double z) {
    constexpr double kInvSqrtTwoPi = 0.3989422804014327;
    // erfc(-z/√2)/2 is the normal CDF, so the result is z·Φ(z) + φ(z). It is 0.3989 at z = 0,
    // tends to 0 for very negative z and to z for large z.
    return z * std::erfc(-z / std::numbers::sqrt2) / 2.0 + kInvSqrtTwoPi * std::exp(-z * z / 2.0);
}

void gaussSoftPlus(double const* z, int n, double* out) {
    for (int i = 0; i < n; ++i) out[i] = gaussSoftPlusOf(z[i]);
}

// The tube stage of w values, in fixed-width loops that the compiler maps
// onto vector lanes (u and t are apart, as midStage's up and out are).
template <int w>
void tube(MidCurve const& c, double const* __restrict u, double* __restrict t) {
    const double clamp = c.tubeClamp, k2 = c.k2, k3 = c.k3, knee = c.invTubeKnee2;
    double a[w];
    // Only the copy a is clamped, so u passes through the linear term unclamped. For clamp = 1 and
    // u = 3, t = 3 + k2 + k3/(1+knee).
    for (int k = 0; k < w; ++k) a[k] = u[k] < -clamp ? -clamp : u[k];
    for (int k = 0; k < w; ++k) a[k] = a[k] > clamp ? clamp : a[k];
    for (int k = 0; k < w; ++k) {
        const double a2 = a[k] * a[k];
        t[k] = u[k] + k2 * a2 + k3 * a2 * a[k] / (1.0 + knee * a2);
    }
}

// In stretches: the tube four values at a time, the transformer's steps
// and the bias curve, gathering the values above the soft limit's floor so
// that its powers run in a loop of their own, with no branch that the
// signal decides; then the residuals.
void midStage(double const* up, double const* knee, int n, MidCurve const& c, double* out) {
    constexpr int kStretch = 64;
    const double negInvE = -1.0 / c.e;
    for (int from = 0; from < n; from += kStretch) {
        // The last stretch may be shorter than kStretch.
        const int to = std::min(n, from + kStretch);
        int i = from;
        for (; i + 4 <= to; i += 4) tube<4>(c, up + i, out + i);
        for (; i < to; ++i) tube<1>(c, up + i, out + i);
        if (knee)
            for (i = from; i < to; ++i) out[i] += (knee[i + 1] - dsp::flushSubnormal(knee[i])) * c.invFluxGain;
        // Each index is written to above[m], but m advances only when the value passes the floor.
        // An uncounted index is overwritten by the next one, so the gather has no branch and m
        // never exceeds kStretch.
        int above[kStretch];
        int m = 0;
        for (i = from; i < to; ++i) {
            const double t = out[i] - c.scale * (gaussSoftPlusOf((out[i] - c.centre) * c.invWidth) - c.rest);
            out[i] = t;
            above[m] = i;
            // For example, with pos = 2, floor = 0.5 and t = 1.5, v is 0.75, so the index is kept.
            m += std::fabs(t) / (t >= 0.0 ? c.pos : c.neg) > c.floor ? 1 : 0;
        }
        for (int j = 0; j < m; ++j) {
            const double t = out[above[j]];
            const double level = t >= 0.0 ? c.pos : c.neg;
            const double v = std::fabs(t) / level;
            const bool over = v > 1.0;
            // Both branches equal t·(1+v^e)^(-1/e). For v > 1 the v^-e form keeps the inner power
            // at or below 1, so large values cannot overflow. For v = 2, e = 2: level·1.25^-0.5 =
            // 2·level/√5 = t/√5.
            const double r = std::pow(1.0 + std::pow(v, over ? -c.e : c.e), negInvE);
            out[above[j]] = over ? std::copysign(level, t) * r : t * r;
        }
        // Only the stage's change from up is returned.
        for (i = from; i < to; ++i) out[i] = dsp::flushSubnormal(out[i] - up[i]);
    }
}

// Row by row, each summed from its B term in ascending column order.
// Inlined into the runs, whose samples would otherwise each pay a call.
template <int n>
[[gnu::always_inline]] inline void network(double const* cols, double* const* s, double const* u, int chans,
                                           double* y) {
    // Each column is padded to a multiple of four rows: 8 for n = 5 or 6, 12 for n = 8. Entry r <
    // n of a column feeds state r and entry n feeds the output. The column at n·rows, bd, carries
    // the input's weights.
    constexpr int rows = (n + 4) / 4 * 4;
    double const* bd = cols + n * rows;
    for (int c = 0; c < chans; ++c) {
        double* x = s[c];
        // The output reads the state before it is updated.
        double out = bd[n] * u[c];
        for (int j = 0; j < n; ++j) out += cols[j * rows + n] * x[j];
        // New states are buffered so that every row reads the old x; they are copied back only
        // afterwards.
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

// Each phase in four partial sums over i mod 4, kept in registers: the
// last, partial group of four adds to the sums of its entries' positions.
void upsample(double const* taps, int slots, int phases, double const* x0, double const* x1, int chans, double* out) {
    // For slots = 10, stride is 12 and whole is 8. The tail adds t[8]·v[8] to s0 and t[9]·v[9] to
    // s1.
    const int stride = (slots + 3) / 4 * 4, whole = slots / 4 * 4;
    double const* x[2] = {x0, x1};
    for (int c = 0; c < chans; ++c)
        for (int p = 0; p < phases; ++p) {
            double const* t = taps + p * stride;
            double const* v = x[c];
            double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
            int i = 0;
            for (; i < whole; i += 4) {
                s0 += t[i] * v[i];
                s1 += t[i + 1] * v[i + 1];
                s2 += t[i + 2] * v[i + 2];
                s3 += t[i + 3] * v[i + 3];
            }
            if (i < slots) s0 += t[i] * v[i];
            if (i + 1 < slots) s1 += t[i + 1] * v[i + 1];
            if (i + 2 < slots) s2 += t[i + 2] * v[i + 2];
            // Outputs interleave channels: phase p of channel c lands at 2p + c. Only x0 and x1
            // exist, so chans is at most 2.
            out[2 * p + c] = (s0 + s1) + (s2 + s3);
        }
}

void decimate(double const* taps, int len, int step, double const* x, int n, double* out) {
    // Output i reads from x + step·i.
    for (int i = 0; i < n; ++i) out[i] = dsp::dot(taps, x + step * i, len);
}

void fetElement(double const* x, double const* zr, int n, double D, double k, double* y) {
    for (int i = 0; i < n; ++i)
        y[i] = 2.0 * D * x[i] / (zr[i] + std::sqrt(std::max(zr[i] * zr[i] + 4.0 * (zr[i] - 1.0) * k * x[i], 0.0)));
}

void fetShape(double* v, double const* cn, double const* ce, double const* hi, double const* lo, int n, double const* s,
              double invSat) {
    for (int i = 0; i < n; ++i) {
        // s[0], s[2] and s[4] form the even polynomial, weighted by ce. s[1], s[3] and s[5] form
        // the odd one, multiplied by u.
        const double u = std::clamp(v[i] * invSat, -s[7], s[6]);
        const double w = u * u;
        double r = v[i] + cn[i] * w * (ce[i] * (s[0] + s[2] * w + s[4] * w * w) + u * (s[1] + s[3] * w + s[5] * w * w));
        // The result is clamped to [lo, hi]. A NaN fails both comparisons and r == r, so it
        // becomes 0.
        r = r > hi[i] ? hi[i] : r < lo[i] ? lo[i] : (r == r ? r : 0.0);
        v[i] = r;
    }
}

void leakyFlux(double const* in, int n, double* state, double leak, double gain, double limit, double clamp,
               double* out) {
    auto clampAbs = [](double v, double m) { return v < -m ? -m : (v > m ? m : v); };
    double s = *state;
    for (int i = 0; i < n; ++i) {
        // The state is clamped to ±limit before being kept, and only the output is further clamped
        // to ±clamp.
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
            // The rolloff section: r[0..2] weight y2 and r[3..4] feed y3 back through the two
            // states r1 and r2.
            const double y3 = r[0] * y2 + r1;
            r1 = dsp::floorState(r[1] * y2 - r[3] * y3 + r2);
            r2 = dsp::floorState(r[2] * y2 - r[4] * y3);
            // low tracks the DC level, and y3 - low removes it.
            low = dsp::flushSubnormal(low + p.dcCoef * (y3 - low));
            const double y4 = (y3 - low) * makeup;
            sm = dsp::flushSubnormal(sm + p.smoothCoef * (y4 - sm));
            // The tube terms use the smoothed sm, clamped to ±16, not y4 itself.
            const double a = std::clamp(sm, -16.0, 16.0);
            double y5 = y4 + p.k2 * a * a + p.k3 * a * a * a / (1.0 + a * a * p.invTubeKnee2);
            if (p.transformer) {
                fl = dsp::flushSubnormal(std::clamp(fl - p.leak * fl + y4 * p.toFlux, -1e6, 1e6));
                const double phi = std::clamp(fl, -400.0, 400.0);
                const double p2 = phi * phi;
                double b = phi * p.kb * p2;
                if (kneeB) b /= 1.0 + p2 * p.invKb2;  // without a knee the divisor is exactly 1
                const double g = dsp::flushSubnormal(p.ka * p2 / (1.0 + p2 * p.invKa2) + b);
                // Only the change of g since the previous sample is added; gp keeps that previous
                // value.
                y5 += (g - gp) * p.fromFlux;
                gp = g;
            }
            // Below mix = 1 the wet signal is blended with the dry input u.
            io[c][i] = dsp::toOutput(mix >= 1.0 ? y5 * level : mix * level * y5 + (1.0 - mix) * u);
        }
    }
}

bool fetPrepare(double const (*gp)[2], int subs, int chans, float const* weight, FetLaw const& f, FetLanes const& o) {
    bool clipping = false;
    for (int s = 0; s < subs; ++s) {
        const double g = gp[s][0], p = gp[s][1];
        // J rises from 0 to 1 as g falls below clipGate.
        const double J = f.clipOn ? std::clamp((f.clipGate - g) * f.clipSpan, 0.0, 1.0) : 0.0;
        o.clip[s] = J;
        clipping = clipping || J > 0.0;
        const int j = static_cast<int>(p);
        // Linear interpolation at fractional position p: p = 2.25 gives weight[2] +
        // 0.25·(weight[3] - weight[2]). weight[j + 1] is read, so p must stay below the last
        // index.
        const double wgt = weight[j] + (p - j) * (static_cast<double>(weight[j + 1]) - weight[j]);
        const double cb = 1.0 + f.capGrow * (1.0 - wgt);
        const double z = f.D / g, n = f.satK * wgt, h = f.hiScale * cb, l = f.loScale * cb;
        const double e = f.evenRest + (1.0 - f.evenRest) * std::clamp((g - 1.0) * f.invKneeSpan, 0.0, 1.0);
        // Each sub's values are repeated for its chans consecutive entries, at s·chans + c.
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
        // With two channels, interleaved samples share one value: i = 5 reads clip[2]. With one
        // channel, i reads clip[i].
        const double j = clip[i >> (chans - 1)];
        if (!(j > 0.0)) continue;
        const double r = std::fabs(y[i]) * inv;
        // y moves a fraction j toward y·kneeOf(r). Values with r ≤ 0.001 are left as they are.
        if (r > 0.001) y[i] += j * (y[i] * kneeOf(r, p, whole, negInvP) - y[i]);
    }
}

void upsampleRun(double const* taps, int slots, int phases, double const* x0, double const* x1, int chans, int n,
                 double* out) {
    // Each step shifts both windows one sample and fills the next 2·phases outputs.
    for (int i = 0; i < n; ++i) upsample(taps, slots, phases, x0 + i, x1 + i, chans, out + 2 * phases * i);
}

template <int n>
void networkRun(double* cols, double const* rate, double* const* s, double const* const* u, int chans, int count,
                double* const* y) {
    // The n state columns plus the bd column, laid out as network reads them.
    constexpr int entries = (n + 1) * ((n + 4) / 4 * 4);
    for (int i = 0; i < count; ++i) {
        if (rate)
            for (int e = 0; e < entries; ++e) cols[e] += rate[e];
        // A missing second channel gets input 0.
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
        // e ≥ 1 writes y, 0 < e < 1 crossfades from x, and e ≤ 0 leaves io as it was.
        io[i] = dsp::toOutput(e[i] >= 1.0 ? y : (e[i] > 0.0 ? x[i] * (1.0 - e[i]) + e[i] * y : io[i]));
    }
}

// The table is filled by position, so this order must follow the members of Kernels.
constexpr Kernels kBaseline = {Level::baseline, dsp::dot,    dot2,          softKnee,      interpolate,   kneeCurve,
                               gaussSoftPlus,   network<5>,  network<6>,    network<8>,    upsample,      decimate,
                               fetElement,      fetShape,    leakyFlux,     midStage,      shelfOutput,   fetPrepare,
                               fetClip,         upsampleRun, networkRun<5>, networkRun<6>, networkRun<8>, filterOutput};

}  // namespace

Kernels const* baselineKernels() { return &kBaseline; }

}  // namespace dravo::simd
