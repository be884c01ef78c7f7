#include "simd/FitKernels.h"
#include "simd/FitProductTable.h"

// The AVX-512 matrix products of the matrix exponential's Taylor sum (see
// simd/FitAvx512Common.h): a row of every design's matrix in one or two
// vectors, so that half as many instructions as with AVX2 carry its sums
// (the last column of nine taken across rows, as the AVX2 kernel takes it).
#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)

#include "simd/FitAvx512Common.h"

namespace dravo::simd::avx512 {

namespace {

// The product's shape for every size up to kFitMaxUnknowns: a row of Z is C
// vectors (the last one masked to the columns that remain), and R of the
// `rows` rows wanted are summed together, so that R C independent chains of
// additions run side by side. Each entry is still summed over k in
// ascending order from 0, so every lane rounds as the scalar loop does.
template <int m, int rows = m>
struct ProductShape {
    static constexpr int C = (m + kW - 1) / kW;
    static constexpr int tail = m - (C - 1) * kW;        // columns in the last vector
    static constexpr int groups = (rows * C + 15) / 16;  // at most sixteen accumulators at once
    static constexpr int R = (rows + groups - 1) / groups;
};

template <bool fused>
__m512d add(__m512d a, __m512d x, __m512d y) {
    return fused ? _mm512_fmadd_pd(x, y, a) : _mm512_add_pd(a, _mm512_mul_pd(x, y));
}

// R (2 .. 8) rows of a product whose last vector would hold one column:
// the full vectors as in productRows, and that column of the R rows as one
// vector across them, its entries of X blended together from the rows'
// broadcasts (lane r from row r's).
template <int m, bool fused, int R>
void productRowsColumnTail(double const* X, double const* Y, double* Z) {
    constexpr int C = ProductShape<m>::C - 1;
    __m512d acc[R][C];
    __m512d last = _mm512_setzero_pd();
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 2
        for (int c = 0; c < C; ++c) acc[r][c] = _mm512_setzero_pd();
    for (int k = 0; k < m; ++k) {
        __m512d y[C], x[kW];
#pragma GCC unroll 2
        for (int c = 0; c < C; ++c) y[c] = _mm512_loadu_pd(Y + k * m + c * kW);
#pragma GCC unroll 8
        for (int r = 0; r < R; ++r) {
            x[r] = _mm512_set1_pd(X[r * m + k]);
#pragma GCC unroll 2
            for (int c = 0; c < C; ++c) acc[r][c] = add<fused>(acc[r][c], x[r], y[c]);
        }
        __m512d column = x[0];
#pragma GCC unroll 8
        for (int r = 1; r < R; ++r) column = _mm512_mask_mov_pd(column, __mmask8(1u << r), x[r]);
        last = add<fused>(last, column, _mm512_set1_pd(Y[k * m + m - 1]));
    }
#pragma GCC unroll 8
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 2
        for (int c = 0; c < C; ++c) _mm512_storeu_pd(Z + r * m + c * kW, acc[r][c]);
    alignas(64) double column[kW];
    _mm512_store_pd(column, last);
    for (int r = 0; r < R; ++r) Z[r * m + m - 1] = column[r];
}

template <int m, bool fused, int R>
void productRows(double const* X, double const* Y, double* Z) {
    using S = ProductShape<m>;
    if constexpr (S::tail == 1 && S::C > 1 && R > 1 && R <= kW) return productRowsColumnTail<m, fused, R>(X, Y, Z);
    constexpr __mmask8 mask = lanesBelow(S::tail);
    __m512d acc[R][S::C];
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 2
        for (int c = 0; c < S::C; ++c) acc[r][c] = _mm512_setzero_pd();
    for (int k = 0; k < m; ++k) {
        __m512d y[S::C];
#pragma GCC unroll 2
        for (int c = 0; c < S::C; ++c)
            y[c] = c + 1 < S::C ? _mm512_loadu_pd(Y + k * m + c * kW) : _mm512_maskz_loadu_pd(mask, Y + k * m + c * kW);
#pragma GCC unroll 16
        for (int r = 0; r < R; ++r) {
            const __m512d x = _mm512_set1_pd(X[r * m + k]);
#pragma GCC unroll 2
            for (int c = 0; c < S::C; ++c) acc[r][c] = add<fused>(acc[r][c], x, y[c]);
        }
    }
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 2
        for (int c = 0; c < S::C; ++c)
            _mm512_mask_storeu_pd(Z + r * m + c * kW, c + 1 < S::C ? __mmask8(0xFF) : mask, acc[r][c]);
}

// The product's shapes, for the dispatch in simd/FitProductTable.h.
struct Products {
    template <int m, int rows>
    static constexpr int group = ProductShape<m, rows>::R;
    template <int m, bool fused, int R>
    static void rows(double const* X, double const* Y, double* Z) {
        productRows<m, fused, R>(X, Y, Z);
    }
};

}  // namespace

template <bool fused>
void mul(double const* X, double const* Y, double* Z, int m, int rows) {
    ProductDispatch<Products, fused>::mul(X, Y, Z, m, rows);
}

template void mul<false>(double const* X, double const* Y, double* Z, int m, int rows);
template void mul<true>(double const* X, double const* Y, double* Z, int m, int rows);

}  // namespace dravo::simd::avx512

#endif
