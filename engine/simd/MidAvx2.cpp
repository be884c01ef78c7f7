#include "simd/Kernels.h"

// The AVX2 + FMA kernels of the mid section (see simd/Avx2Common.h).
#if defined(__AVX2__) && defined(__FMA__)

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "simd/Avx2Common.h"

namespace dravo::simd::avx2 {

// Without the second knee its divisor is exactly 1 for every finite value
// (the flux reaching it is clamped), so its division is left out.
void kneeCurve(double const* phi, int n, double ka, double invKa2, double kb, double invKb2, double* out) {
    if (invKb2 == 0.0) {
        eachBatch(phi, out, n, [&](V x) {
            const V s = x * x;
            return V(ka) * s / (V(1.0) + V(invKa2) * s) + x * V(kb) * s;
        });
        return;
    }
    eachBatch(phi, out, n, [&](V x) {
        const V s = x * x;
        return V(ka) * s / (V(1.0) + V(invKa2) * s) + x * V(kb) * s / (V(1.0) + V(invKb2) * s);
    });
}

namespace {

// The bias curve's Gaussian soft-plus in two halves, so that a loop can
// take each vector maths call on its own: the normal tail erfc(-z / sqrt 2)
// and the sum with the density. The halvings are products, which round
// exactly as the quotients and cost far less.
V normalTail(V z) { return erfc4(-z / V(std::numbers::sqrt2)); }

V gaussSoftPlusFrom(V z, V tail) {
    constexpr double kInvSqrtTwoPi = 0.3989422804014327;
    return z * tail * V(0.5) + V(kInvSqrtTwoPi) * exp4(-z * z * V(0.5));
}

V gaussSoftPlusOf(V z) { return gaussSoftPlusFrom(z, normalTail(z)); }

}  // namespace

void gaussSoftPlus(double const* z, int n, double* out) { eachBatch(z, out, n, gaussSoftPlusOf); }

namespace {

// The soft limit of four values in three steps: the ratio v = |x| / level,
// the power u = v^(+-e) of a vector that the limit may move, and the
// limited values (lanes at or below the floor, and NaN, as they are). The
// outer power (1 + u)^(-1/e) of a vector whose u all lie at or below 2^-8
// (or whose lanes there stay) is its binomial series to u^7 (the terms
// after it stay below 2^-64 for e >= 1), which saves a log and an exp in
// most vectors of a loud signal. The series is exactly 1 where u e^-1 lies
// below 2^-54 (half an ulp under 1): a vector whose v all lie at or below
// the floor or the root where u = e 2^-55 (twice the margin over the error
// of u) comes out as it went in, and takes no power.
struct SoftLimit {
    static constexpr int kTerms = 8;
    static constexpr double kSeriesReach = 0x1p-8;
    V pos, neg, e, negInvE, floor, stays;
    bool series;
    double c[kTerms] = {1.0};

    explicit SoftLimit(MidCurve const& m)
        : pos(m.pos),
          neg(m.neg),
          e(m.e),
          negInvE(-1.0 / m.e),
          floor(m.floor),
          stays(m.e >= 1.0 ? std::max(m.floor, std::pow(m.e * 0x1p-55, 1.0 / m.e)) : m.floor),
          series(m.e >= 1.0) {
        for (int k = 1; k < kTerms; ++k) c[k] = c[k - 1] * (-1.0 / m.e - (k - 1)) / k;
    }

    V level(V x) const { return xsimd::select(x >= V(0.0), pos, neg); }
    V ratio(V x) const { return xsimd::abs(x) / level(x); }
    bool anyMoves(V v) const { return xsimd::any(v > stays); }
    V power(V v) const { return pow4(v, xsimd::select(v > V(1.0), -e, e)); }

    V operator()(V x, V v, V u) const {
        const auto live = v > floor;
        const auto over = v > V(1.0);
        V r;
        if (series && xsimd::all(u <= V(kSeriesReach) || !live)) {
            r = xsimd::fma(V(c[7]), u, V(c[6]));
            r = xsimd::fma(r, u, V(c[5]));
            r = xsimd::fma(r, u, V(c[4]));
            r = xsimd::fma(r, u, V(c[3]));
            r = xsimd::fma(r, u, V(c[2]));
            r = xsimd::fma(r, u, V(c[1]));
            r = xsimd::fma(r, u, V(c[0]));
        } else {
            r = pow4(V(1.0) + u, negInvE);
        }
        return xsimd::select(live, xsimd::select(over, xsimd::copysign(level(x), x) * r, x * r), x);
    }
};

}  // namespace

// Four steps from the state s: with a = 1 - leak and g_k = gain in[i + k],
// the states are s (a, a^2, a^3, a^4) plus the vector of the partial sums
// g_0 a^k + ... + g_k, so that the recursion waits on one fused
// multiply-add and one broadcast per four steps. A vector that reaches the
// limit is run again step by step, clamping as it goes.
void leakyFlux(double const* in, int n, double* state, double leak, double gain, double limit, double clamp,
               double* out) {
    auto serial = [&](double s, int from, int to) {
        baselineKernels()->leakyFlux(in + from, to - from, &s, leak, gain, limit, clamp, out + from);
        return s;
    };
    const double a = 1.0 - leak, a2 = a * a, a3 = a2 * a;
    const V p0 = _mm256_setr_pd(1.0, a, a2, a3), p1 = _mm256_setr_pd(0.0, 1.0, a, a2);
    const V p2 = _mm256_setr_pd(0.0, 0.0, 1.0, a), p3 = _mm256_setr_pd(0.0, 0.0, 0.0, 1.0);
    const V powers = p0 * V(a);
    const V lim(limit), lo(-clamp), hi(clamp), tiny(DBL_MIN);
    V s(*state);
    int i = 0;
    for (; i + kW <= n; i += kW) {
        const V g = load(in + i) * V(gain);
        const V g0(_mm256_permute4x64_pd(g, 0x00)), g1(_mm256_permute4x64_pd(g, 0x55));
        const V g2(_mm256_permute4x64_pd(g, 0xAA)), g3(_mm256_permute4x64_pd(g, 0xFF));
        const V sums = xsimd::fma(g0, p0, xsimd::fma(g1, p1, xsimd::fma(g2, p2, g3 * p3)));
        V next = xsimd::fma(powers, s, sums);
        if (xsimd::any(xsimd::abs(next) >= lim)) {
            s = V(serial(_mm256_cvtsd_f64(s), i, i + kW));
            continue;
        }
        next = xsimd::select(xsimd::abs(next) < tiny, V(0.0), next);
        xsimd::select(next < lo, lo, xsimd::select(hi < next, hi, next)).store_unaligned(out + i);
        // The last lane's own operation in every lane: the recursion then
        // waits on no shuffle. Its flush changes a value only in silence or
        // decay: a branch then, so that the recursion waits on no select.
        s = xsimd::fma(V(a3 * a), s, V(_mm256_permute4x64_pd(sums, 0xFF)));
        if (xsimd::any(xsimd::abs(s) < tiny)) [[unlikely]]
            s = V(0.0);
    }
    *state = serial(_mm256_cvtsd_f64(s), i, n);
}

// The tube and the knee's steps in one pass (the knee's previous values
// are the same loads shifted by one), then, a stretch at a time, one pass
// around each vector maths call, which then keeps little in registers
// across it: the bias curve's tail and its sum, the limit's ratios (listing
// the vectors that the limit may move, so that the vectors which stay take
// no branch), their powers and the limited values, and the residual.
void midStage(double const* up, double const* knee, int n, MidCurve const& c, double* out) {
    const V tiny(DBL_MIN);
    auto flush = [&](V v) { return xsimd::select(xsimd::abs(v) < tiny, V(0.0), v); };
    const V lo(-c.tubeClamp), hi(c.tubeClamp);
    for (int i = 0; i < n; i += kW) {
        const V u = loadPart(up, i, n);
        V a = xsimd::select(u < lo, lo, u);
        a = xsimd::select(a > hi, hi, a);
        const V a2 = a * a;
        V t = u + V(c.k2) * a2 + V(c.k3) * a2 * a / (V(1.0) + V(c.invTubeKnee2) * a2);
        if (knee) t += (loadPart(knee + 1, i, n) - flush(loadPart(knee, i, n))) * V(c.invFluxGain);
        storePart(t, out, i, n);
    }
    const SoftLimit limit(c);
    constexpr int kStretch = 256;
    alignas(32) double first[kStretch], second[kStretch];
    int live[kStretch / kW];
    for (int at = 0; at < n; at += kStretch) {
        const int len = std::min(kStretch, n - at);
        double* t = out + at;
        for (int i = 0; i < len; i += kW) {
            const V z = (loadPart(t, i, len) - V(c.centre)) * V(c.invWidth);
            z.store_aligned(first + i);
            normalTail(z).store_aligned(second + i);
        }
        for (int i = 0; i < len; i += kW) {
            const V g = gaussSoftPlusFrom(V::load_aligned(first + i), V::load_aligned(second + i));
            storePart(loadPart(t, i, len) - V(c.scale) * (g - V(c.rest)), t, i, len);
        }
        int m = 0;
        for (int i = 0; i < len; i += kW) {
            const V v = limit.ratio(loadPart(t, i, len));
            v.store_aligned(first + i);
            live[m] = i;
            m += limit.anyMoves(v);
        }
        for (int k = 0; k < m; ++k) limit.power(V::load_aligned(first + live[k])).store_aligned(second + live[k]);
        for (int k = 0; k < m; ++k) {
            const int i = live[k];
            storePart(limit(loadPart(t, i, len), V::load_aligned(first + i), V::load_aligned(second + i)), t, i, len);
        }
        for (int i = 0; i < len; i += kW) storePart(flush(loadPart(t, i, len) - loadPart(up + at, i, len)), t, i, len);
    }
}

}  // namespace dravo::simd::avx2

#endif
