#include "simd/HessKernels.h"

// The AVX2 grid-point solves: four points per vector of doubles, real and
// imaginary parts in separate vectors, the row swap of each point a lane
// select. Compiled for AVX2 and FMA without contraction, so every lane
// rounds as the scalar solve does; like simd/Avx2.cpp it instantiates no
// template that baseline code instantiates too.
#if defined(__AVX2__) && defined(__FMA__)

#include <immintrin.h>

#include <xsimd/xsimd.hpp>

namespace dravo::simd {

namespace {

using V = xsimd::batch<double, xsimd::fma3<xsimd::avx2>>;
using Mask = V::batch_bool_type;
constexpr int kW = V::size;
// Vectors of points solved side by side, so that their divisions overlap.
constexpr int kGroup = 2;
constexpr int kPoints = kW * kGroup;
constexpr double kPivotFloor = 1e-300;

struct C {
    V re, im;
};

C sub(C a, C b) { return {a.re - b.re, a.im - b.im}; }
C add(C a, C b) { return {a.re + b.re, a.im + b.im}; }
C mul(C a, C b) { return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re}; }
V mag2(C a) { return a.re * a.re + a.im * a.im; }
C select(Mask m, C a, C b) { return {xsimd::select(m, a.re, b.re), xsimd::select(m, a.im, b.im)}; }

// Numerator times the conjugate of the denominator, times r, the
// reciprocal of the denominator's squared magnitude.
C quot(C a, C b, V r) { return {(a.re * b.re + a.im * b.im) * r, (a.im * b.re - a.re * b.im) * r}; }

// kPoints systems (s I - H) y = b; false when any lane meets a pivot not
// above the floor. Row i + 1 is formed at step i, from its subdiagonal on.
// A pivot's squared magnitude is the larger of the two compared at its
// step, so its reciprocal and its floor test serve the back substitution
// too.
template <int n>
bool eliminate(HessModel const& m, C const (&s)[kGroup], C (&y)[kGroup][n]) {
    C W[kGroup][n][n];  // every entry is formed before it is read
    C r[kGroup][n];
    V inv[kGroup][n];
    Mask ok(true);
    const auto formRow = [&](int i, int from) {
        double const* h = m.H + i * n;
        for (int g = 0; g < kGroup; ++g) {
            for (int k = from; k < n; ++k) W[g][i][k] = {V(-h[k]), V(0.0)};
            W[g][i][i] = {s[g].re - V(h[i]), s[g].im};
        }
    };
    for (int g = 0; g < kGroup; ++g)
        for (int i = 0; i < n; ++i) r[g][i] = {V(m.b[i]), V(0.0)};
    formRow(0, 0);
    // The loops are unrolled so that every row and column index is a
    // constant (the smaller models gain most).
#pragma GCC unroll 8
    for (int i = 0; i + 1 < n; ++i) {
        formRow(i + 1, i);
        for (int g = 0; g < kGroup; ++g) {
            C* p = W[g][i];
            C* q = W[g][i + 1];
            const V a = mag2(p[i]);
            const V c = mag2(q[i]);
            const Mask swap = c > a;
#pragma GCC unroll 8
            for (int k = i; k < n; ++k) {
                const C pk = p[k];
                p[k] = select(swap, q[k], pk);
                q[k] = select(swap, pk, q[k]);
            }
            const C ri = r[g][i];
            r[g][i] = select(swap, r[g][i + 1], ri);
            r[g][i + 1] = select(swap, ri, r[g][i + 1]);
            const V pivot = xsimd::select(swap, c, a);
            ok = ok & (pivot > V(kPivotFloor));
            inv[g][i] = V(1.0) / pivot;
            const C f = quot(q[i], p[i], inv[g][i]);
#pragma GCC unroll 8
            for (int k = i + 1; k < n; ++k) q[k] = sub(q[k], mul(f, p[k]));
            r[g][i + 1] = sub(r[g][i + 1], mul(f, r[g][i]));
        }
    }
#pragma GCC unroll 8
    for (int i = n - 1; i >= 0; --i)
        for (int g = 0; g < kGroup; ++g) {
            C sum{V(0.0), V(0.0)};
#pragma GCC unroll 8
            for (int k = i + 1; k < n; ++k) sum = add(sum, mul(W[g][i][k], y[g][k]));
            if (i == n - 1) {
                const V last = mag2(W[g][i][i]);
                ok = ok & (last > V(kPivotFloor));
                inv[g][i] = V(1.0) / last;
            }
            y[g][i] = quot(sub(r[g][i], sum), W[g][i][i], inv[g][i]);
        }
    return xsimd::all(ok);
}

// Entry i of the solutions of the points of one vector, first to first +
// kW - 1, each point's value stored as one complex (the lanes at or past
// end are dropped).
template <int n>
void storeLanes(C v, int i, int first, int end, double* x) {
    const __m256d lo = _mm256_unpacklo_pd(v.re, v.im);  // lanes 0 and 2
    const __m256d hi = _mm256_unpackhi_pd(v.re, v.im);  // lanes 1 and 3
    const __m128d lane[kW] = {_mm256_castpd256_pd128(lo), _mm256_castpd256_pd128(hi), _mm256_extractf128_pd(lo, 1),
                              _mm256_extractf128_pd(hi, 1)};
    for (int j = 0; j < kW && first + j < end; ++j) _mm_storeu_pd(x + 2 * (n * (first + j) + i), lane[j]);
}

// The points a group at a time; the lanes past the last point repeat it
// (their results are dropped).
template <int n>
bool solvePoints(HessModel const& m, double const* s, int count, double* x) {
    for (int first = 0; first < count; first += kPoints) {
        alignas(32) double re[kPoints], im[kPoints];
        for (int j = 0; j < kPoints; ++j) {
            const int p = first + j < count ? first + j : count - 1;
            re[j] = s[2 * p];
            im[j] = s[2 * p + 1];
        }
        C z[kGroup], y[kGroup][n];
        for (int g = 0; g < kGroup; ++g) z[g] = {V::load_aligned(re + g * kW), V::load_aligned(im + g * kW)};
        if (!eliminate<n>(m, z, y)) return false;
        for (int i = 0; i < n; ++i)
            for (int g = 0; g < kGroup; ++g) {
                C xi = y[g][i];
                if (m.Q) {
                    double const* qi = m.Q + i * n;
                    xi = {V(0.0), V(0.0)};
                    for (int k = 0; k < n; ++k) xi = add(xi, {V(qi[k]) * y[g][k].re, V(qi[k]) * y[g][k].im});
                }
                storeLanes<n>(xi, i, first + g * kW, count, x);
            }
    }
    return true;
}

bool solve(HessModel const& m, double const* s, int count, double* x) {
    return atSize(m.n, [&](auto size) { return solvePoints<size()>(m, s, count, x); });
}

constexpr HessKernels kAvx2 = {solve};

}  // namespace

HessKernels const* hessAvx2() { return &kAvx2; }

}  // namespace dravo::simd

#else

namespace dravo::simd {

HessKernels const* hessAvx2() { return nullptr; }

}  // namespace dravo::simd

#endif
