#include "simd/HessKernels.h"

// The AVX2 grid-point solves, four points per vector (simd/HessLanes.h), and
// the Householder reduction, a matrix row per two vectors. Compiled for AVX2
// and FMA without contraction, so every lane rounds as the scalar code does;
// like simd/Avx2.cpp it instantiates no template that baseline code
// instantiates too.
#if defined(__AVX2__) && defined(__FMA__)

#include <immintrin.h>

#include <cmath>
#include <utility>

#include <xsimd/xsimd.hpp>

#include "simd/HessLanes.h"

namespace dravo::simd {

namespace {

using V = xsimd::batch<double, xsimd::fma3<xsimd::avx2>>;
using Mask = V::batch_bool_type;
constexpr int kW = V::size;

// Four points per vector; as many vectors side by side as keep the chains
// of divisions overlapping with the carried rows (mostly) in registers.
struct Lanes {
    using V = simd::V;
    template <int n>
    static constexpr int group = n <= 6 ? 3 : 2;
    static V larger(V c, V a) { return _mm256_max_pd(c, a); }
    static void store(hess::C<V> v, int i, int stride, int first, int end, double* x) {
        const __m256d lo = _mm256_unpacklo_pd(v.re, v.im);  // lanes 0 and 2
        const __m256d hi = _mm256_unpackhi_pd(v.re, v.im);  // lanes 1 and 3
        const __m128d lane[kW] = {_mm256_castpd256_pd128(lo), _mm256_castpd256_pd128(hi), _mm256_extractf128_pd(lo, 1),
                                  _mm256_extractf128_pd(hi, 1)};
        for (int j = 0; j < kW && first + j < end; ++j) _mm_storeu_pd(x + 2 * (stride * (first + j) + i), lane[j]);
    }
};

// The reduction works on matrices padded to eight columns (two vectors per
// row); the padding starts at zero and never reaches the real entries.
using Padded = double[8][8];

// The column products beta sum v_i M_i of rows lo..n-1, summed down the
// rows, as two vectors.
template <int n, int lo>
void columnProducts(Padded const& M, double const* v, V beta, V& d0, V& d1) {
    d0 = V(0.0);
    d1 = V(0.0);
#pragma GCC unroll 8
    for (int i = lo; i < n; ++i) {
        const V vi(v[i]);
        d0 = d0 + vi * V::load_aligned(M[i]);
        d1 = d1 + vi * V::load_aligned(M[i] + kW);
    }
    d0 = beta * d0;
    d1 = beta * d1;
}

// M := P M on rows lo..n-1 with P = I - beta v v^T: the column products d =
// beta sum v_i M_i summed down the rows, then M_i -= d v_i. On a transposed
// matrix (Q^T) this is M := M P, with the same roundings as the
// row-by-row sums.
template <int n, int lo>
void reflect(Padded& M, double const* v, V beta) {
    V d0, d1;
    columnProducts<n, lo>(M, v, beta, d0, d1);
#pragma GCC unroll 8
    for (int i = lo; i < n; ++i) {
        const V vi(v[i]);
        (V::load_aligned(M[i]) - d0 * vi).store_aligned(M[i]);
        (V::load_aligned(M[i] + kW) - d1 * vi).store_aligned(M[i] + kW);
    }
}

// to = from^T, four 4 x 4 blocks.
void transpose(Padded const& from, Padded& to) {
    for (int bi = 0; bi < 8; bi += kW)
        for (int bj = 0; bj < 8; bj += kW) {
            const __m256d r0 = _mm256_load_pd(from[bi] + bj), r1 = _mm256_load_pd(from[bi + 1] + bj);
            const __m256d r2 = _mm256_load_pd(from[bi + 2] + bj), r3 = _mm256_load_pd(from[bi + 3] + bj);
            const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
            const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
            _mm256_store_pd(to[bj] + bi, _mm256_permute2f128_pd(t0, t2, 0x20));
            _mm256_store_pd(to[bj + 1] + bi, _mm256_permute2f128_pd(t1, t3, 0x20));
            _mm256_store_pd(to[bj + 2] + bi, _mm256_permute2f128_pd(t0, t2, 0x31));
            _mm256_store_pd(to[bj + 3] + bi, _mm256_permute2f128_pd(t1, t3, 0x31));
        }
}

// A := A P on columns lo..n-1 (those of v's entries): the row products d =
// beta A v come from A^T a vector of rows at a time, summed in ascending
// column order; each row then takes d_r v, the columns left of lo kept
// as they are.
template <int n, int lo>
void reflectColumns(Padded& a, Padded& at, double const* v, V beta) {
    transpose(a, at);
    V d0, d1;
    columnProducts<n, lo>(at, v, beta, d0, d1);
    alignas(32) double d[8];
    d0.store_aligned(d);
    d1.store_aligned(d + kW);
    const V v0 = V::load_aligned(v), v1 = V::load_aligned(v + kW);
    alignas(32) static constexpr double kColumn[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    const Mask m0 = V::load_aligned(kColumn) >= V(lo), m1 = V::load_aligned(kColumn + kW) >= V(lo);
#pragma GCC unroll 8
    for (int r = 0; r < n; ++r) {
        const V dr(d[r]);
        const V a0 = V::load_aligned(a[r]), a1 = V::load_aligned(a[r] + kW);
        xsimd::select(m0, a0 - dr * v0, a0).store_aligned(a[r]);
        xsimd::select(m1, a1 - dr * v1, a1).store_aligned(a[r] + kW);
    }
}

// Column j of the scalar reduction's steps with the row updates as
// vectors; Q is accumulated transposed.
template <int n, int j>
void reduceColumn(Padded& a, Padded& at, Padded& qt, double* b) {
    constexpr int lo = j + 1;
    double e = 0.0;
#pragma GCC unroll 8
    for (int i = lo; i < n; ++i) e += a[i][j] * a[i][j];
    if (!(e > 0.0)) return;
    alignas(32) double v[8] = {};
#pragma GCC unroll 8
    for (int i = lo; i < n; ++i) v[i] = a[i][j];
    v[lo] += (v[lo] > 0.0) ? std::sqrt(e) : -std::sqrt(e);
    double vv = 0.0;
#pragma GCC unroll 8
    for (int i = lo; i < n; ++i) vv += v[i] * v[i];
    if (!(vv > 0.0)) return;
    const double beta = 2.0 / vv;
    reflect<n, lo>(a, v, V(beta));
    reflectColumns<n, lo>(a, at, v, V(beta));
    reflect<n, lo>(qt, v, V(beta));
    double db = 0.0;
#pragma GCC unroll 8
    for (int i = lo; i < n; ++i) db += v[i] * b[i];
#pragma GCC unroll 8
    for (int i = lo; i < n; ++i) b[i] -= beta * db * v[i];
#pragma GCC unroll 8
    for (int i = j + 2; i < n; ++i) a[i][j] = 0.0;
}

// The n entries of a row, by vectors where a row is two of them: the
// compiler's block copy of a whole matrix (rep movs) starts slowly for so
// few bytes.
template <int n>
void copyRow(double const* from, double* to) {
    if constexpr (n == 2 * kW) {
        V::load_unaligned(from).store_unaligned(to);
        V::load_unaligned(from + kW).store_unaligned(to + kW);
    } else {
        for (int k = 0; k < n; ++k) to[k] = from[k];
    }
}

template <int n, int... j>
void reduce(double* A, double* b, double* Q, std::integer_sequence<int, j...>) {
    // Zeroed by vector stores, not by the compiler's block clear (rep
    // stos), which starts slowly for so few bytes.
    alignas(32) Padded a, at, qt;
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i)
        for (double* row : {a[i], qt[i]}) {
            V(0.0).store_aligned(row);
            V(0.0).store_aligned(row + kW);
        }
    for (int i = 0; i < n; ++i) {
        qt[i][i] = 1.0;
        copyRow<n>(A + i * n, a[i]);
    }
    (reduceColumn<n, j>(a, at, qt, b), ...);
    transpose(qt, at);
    for (int i = 0; i < n; ++i) {
        copyRow<n>(a[i], A + i * n);
        copyRow<n>(at[i], Q + i * n);
    }
}

constexpr HessKernels kAvx2 = {hess::solve<Lanes>, hess::hessenbergAvx2};

}  // namespace

void hess::hessenbergAvx2(int n, double* A, double* b, double* Q) {
    atSize(n, [&](auto size) {
        reduce<size()>(A, b, Q, std::make_integer_sequence<int, size() - 2>{});
        return true;
    });
}

HessKernels const* hessAvx2() { return &kAvx2; }

}  // namespace dravo::simd

#else

namespace dravo::simd {

HessKernels const* hessAvx2() { return nullptr; }

}  // namespace dravo::simd

#endif
