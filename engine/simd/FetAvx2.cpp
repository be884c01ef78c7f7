#include "simd/Kernels.h"

// The AVX2 + FMA compressor kernels (see simd/Avx2Common.h).
#if defined(__AVX2__) && defined(__FMA__)

#include <algorithm>

#include "simd/Avx2Common.h"
#include "simd/Power.h"

namespace dravo::simd::avx2 {

namespace {

// (1 + s)^a for s <= kSeriesTop and -1 <= a < 0 by its binomial series:
// kSeriesTerms terms, each coefficient at most 1 in size, leave a remainder
// below 1e-16 relative, and Horner's order takes a tenth of a log and an
// exp. Limiting levels mostly lie far below the top.
constexpr double kSeriesTop = 0.125;
constexpr int kSeriesTerms = 18;
constexpr double kInverse[kSeriesTerms] = {0.0,      1.0,      1.0 / 2,  1.0 / 3,  1.0 / 4,  1.0 / 5,
                                           1.0 / 6,  1.0 / 7,  1.0 / 8,  1.0 / 9,  1.0 / 10, 1.0 / 11,
                                           1.0 / 12, 1.0 / 13, 1.0 / 14, 1.0 / 15, 1.0 / 16, 1.0 / 17};

// The soft knee of one vector of levels, its series coefficients worked
// out once per call.
struct Knee {
    double floor, p, negInvP;
    int whole;
    bool series;
    double c[kSeriesTerms];
    Knee(double floor, double p, int whole, double negInvP)
        : floor(floor), p(p), negInvP(negInvP), whole(whole), series(negInvP >= -1.0 && negInvP < 0.0), c{1.0} {
        for (int k = 1; k < kSeriesTerms; ++k) c[k] = c[k - 1] * (negInvP - (k - 1)) * kInverse[k];
    }
    // Inline wherever it is used: a call per vector costs as much as the
    // series.
    __attribute__((always_inline)) V operator()(V x) const {
        const V xp = whole ? wholePower(x, whole) : pow4(x, V(p));
        const auto live = x > V(floor);
        if (series && xsimd::all(xp <= V(kSeriesTop) || !live)) {
            // The even and the odd terms in two chains over s^2.
            const V s2 = xp * xp;
            V even(c[kSeriesTerms - 2]), odd(c[kSeriesTerms - 1]);
#pragma GCC unroll 16
            for (int k = kSeriesTerms - 4; k >= 0; k -= 2) {
                even = xsimd::fma(even, s2, V(c[k]));
                odd = xsimd::fma(odd, s2, V(c[k + 1]));
            }
            return xsimd::select(live, xsimd::fma(odd, xp, even), V(1.0));
        }
        return xsimd::select(live, pow4(V(1.0) + xp, V(negInvP)), V(1.0));
    }
};

}  // namespace

void softKnee(double const* q, int n, double floor, double p, int whole, double negInvP, double* out) {
    const Knee knee(floor, p, whole, negInvP);
    eachBatch(
        q, out, n, [&](V x) __attribute__((always_inline)) { return knee(x); });
}

// The scalar code's operations in its order, none of them fused: the
// same results as the baseline.
void fetElement(double const* x, double const* zr, int n, double D, double k, double* y) {
    for (int i = 0; i < n; i += kW) {
        const V xv = loadPart(x, i, n), z = loadPart(zr, i, n);
        const V r = z * z + V(4.0) * (z - V(1.0)) * V(k) * xv;
        storePart(V(2.0) * V(D) * xv / (z + xsimd::sqrt(xsimd::select(r < V(0.0), V(0.0), r))), y, i, n);
    }
}

void fetShape(double* v, double const* cn, double const* ce, double const* hi, double const* lo, int n, double const* s,
              double invSat) {
    const V lowest(-s[7]), highest(s[6]);
    for (int i = 0; i < n; i += kW) {
        const V x = loadPart(v, i, n), h = loadPart(hi, i, n), l = loadPart(lo, i, n);
        V u = x * V(invSat);
        u = xsimd::select(u < lowest, lowest, xsimd::select(highest < u, highest, u));
        const V w = u * u;
        const V even = V(s[0]) + V(s[2]) * w + V(s[4]) * w * w, odd = V(s[1]) + V(s[3]) * w + V(s[5]) * w * w;
        const V r = x + loadPart(cn, i, n) * w * (loadPart(ce, i, n) * even + u * odd);
        storePart(xsimd::select(r > h, h, xsimd::select(r < l, l, xsimd::select(r == r, r, V(0.0)))), v, i, n);
    }
}

namespace {

// std::clamp's comparisons, so a NaN passes through as it does there.
V clampTo(V v, V lo, V hi) { return xsimd::select(v < lo, lo, xsimd::select(hi < v, hi, v)); }

}  // namespace

// Four sub-samples at a time; with two channels each value goes to two
// neighbouring lanes.
bool fetPrepare(double const (*gp)[2], int subs, int chans, float const* weight, FetLaw const& f, FetLanes const& o) {
    bool clipping = false;
    const int lanes = subs * chans;
    for (int s = 0; s < subs; s += kW) {
        V a, b;
        if (subs - s >= kW) {
            a = load(&gp[s][0]);
            b = load(&gp[s + 2][0]);
        } else {
            alignas(32) double pair[2 * kW] = {1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0};  // gain 1 at 0
            std::copy_n(&gp[s][0], 2 * (subs - s), pair);
            a = V::load_aligned(pair);
            b = V::load_aligned(pair + kW);
        }
        const V g = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xD8);
        const V p = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0xD8);
        const V J = f.clipOn ? clampTo((V(f.clipGate) - g) * V(f.clipSpan), V(0.0), V(1.0)) : V(0.0);
        storePart(J, o.clip, s, subs);
        clipping = clipping || _mm256_movemask_pd(_mm256_and_pd(J > V(0.0), _mm256_castsi256_pd(lanesBefore(s, subs))));
        const __m128i j = _mm256_cvttpd_epi32(p);
        // Each lane's two neighbouring entries in one load, then sorted into
        // the entries below and above.
        alignas(16) int at[kW];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), j);
        auto entries = [&](int l) { return _mm_loadl_epi64(reinterpret_cast<__m128i const*>(weight + at[l])); };
        const __m128 e01 = _mm_castsi128_ps(_mm_unpacklo_epi64(entries(0), entries(1)));
        const __m128 e23 = _mm_castsi128_ps(_mm_unpacklo_epi64(entries(2), entries(3)));
        const V w0 = _mm256_cvtps_pd(_mm_shuffle_ps(e01, e23, _MM_SHUFFLE(2, 0, 2, 0)));
        const V w1 = _mm256_cvtps_pd(_mm_shuffle_ps(e01, e23, _MM_SHUFFLE(3, 1, 3, 1)));
        const V wgt = w0 + (p - V(_mm256_cvtepi32_pd(j))) * (w1 - w0);
        const V cb = V(1.0) + V(f.capGrow) * (V(1.0) - wgt);
        const V e = V(f.evenRest) + V(1.0 - f.evenRest) * clampTo((g - V(1.0)) * V(f.invKneeSpan), V(0.0), V(1.0));
        const V values[5] = {V(f.D) / g, V(f.satK) * wgt, V(f.hiScale) * cb, V(f.loScale) * cb, e};
        double* const to[5] = {o.zr, o.cn, o.hi, o.lo, o.ce};
        for (int v = 0; v < 5; ++v) {
            if (chans == 1) {
                storePart(values[v], to[v], s, lanes);
                continue;
            }
            storePart(_mm256_permute4x64_pd(values[v], 0x50), to[v], 2 * s, lanes);
            storePart(_mm256_permute4x64_pd(values[v], 0xFA), to[v], 2 * s + kW, lanes);
        }
    }
    return clipping;
}

// Four lanes at a time, the levels of the lanes without clip set to 0 as
// the knee's padding is: each batch meets the knee as softKnee's would.
void fetClip(double* y, double const* clip, int n, int chans, double inv, double p, int whole, double negInvP) {
    const Knee knee(0.001, p, whole, negInvP);
    const V zero(0.0);
    for (int i = 0; i < n; i += kW) {
        V j;
        if (chans == 1) {
            j = loadPart(clip, i, n);
        } else {
            // Two lanes per sub-sample: its amount in both.
            const int s = i / 2, subs = n / 2;
            const __m128d pair = subs - s >= 2 ? _mm_loadu_pd(clip + s) : _mm_load_sd(clip + s);
            j = _mm256_permute4x64_pd(_mm256_castpd128_pd256(pair), 0x50);
        }
        const V x = loadPart(y, i, n);
        const auto on = j > zero;
        const V r = xsimd::select(on, xsimd::abs(x) * V(inv), zero);
        const V k = knee(r);
        const V out = xsimd::select(on && r > V(0.001), x + j * (x * k - x), x);
        storePart(out, y, i, n);
    }
}

}  // namespace dravo::simd::avx2

#endif
