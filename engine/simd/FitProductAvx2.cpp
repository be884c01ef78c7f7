#include "simd/FitKernels.h"
#include "simd/FitProductTable.h"
#include "simd/Kernels.h"

// The AVX2 + FMA kernels of the matrix exponential's Taylor sum: its terms
// and its matrix products (see simd/Avx2Common.h).
#if defined(__AVX2__) && defined(__FMA__)

#include "simd/Avx2Common.h"

namespace dravo::simd::avx2 {

namespace {

// Division is the slow part: where k is a power of two (with a normal
// reciprocal) the quotient is the product by 1 / k, which is the same real
// value and so rounds alike.
template <bool byReciprocal>
void taylorTermOf(double const* product, int n, double k, double* term, double* sum) {
    const double r = 1.0 / k;
    auto scaled = [&](auto x) { return byReciprocal ? x * decltype(x)(r) : x / decltype(x)(k); };
    int i = 0;
    for (; i + kW <= n; i += kW) {
        const V t = scaled(load(product + i));
        t.store_unaligned(term + i);
        (load(sum + i) + t).store_unaligned(sum + i);
    }
    for (; i < n; ++i) {
        term[i] = scaled(product[i]);
        sum[i] += term[i];
    }
}

}  // namespace

void taylorTerm(double const* product, int n, double k, double* term, double* sum) {
    if (reciprocalIsExact(k))
        taylorTermOf<true>(product, n, k, term, sum);
    else
        taylorTermOf<false>(product, n, k, term, sum);
}

namespace {

// The matrix product, for every size up to kFitMaxUnknowns, with its loops
// fixed: a row of Z is C vectors (the last one masked to the columns that
// remain), and R of the `rows` rows wanted are summed together, so that R C
// independent chains of additions run side by side instead of one row's
// few. Each entry is still summed over k in ascending order from 0, so
// every lane rounds as the scalar loop does.
template <int m, int rows = m>
struct ProductShape {
    static constexpr int C = (m + kW - 1) / kW;
    static constexpr int tail = m - (C - 1) * kW;        // columns in the last vector
    static constexpr int groups = (rows * C + 11) / 12;  // at most twelve accumulators at once
    static constexpr int R = (rows + groups - 1) / groups;
};

template <int m>
__m256i tailMask() {
    constexpr int t = ProductShape<m>::tail;
    return _mm256_setr_epi64x(-1, t > 1 ? -1 : 0, t > 2 ? -1 : 0, t > 3 ? -1 : 0);
}

// R (2 .. 4) rows of a product whose last vector would hold one column:
// the full vectors as in productRows, and that column of the R rows as one
// vector across them, so that no lanes are wasted. Every entry is summed
// over k in ascending order as there.
template <int m, bool fused, int R>
void productRowsColumnTail(double const* X, double const* Y, double* Z) {
    constexpr int C = ProductShape<m>::C - 1;
    V acc[R][C];
    V last(0.0);
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) acc[r][c] = V(0.0);
    auto add = [](V a, V x, V y) { return fused ? xsimd::fma(x, y, a) : a + x * y; };
    for (int k = 0; k < m; ++k) {
        V y[C];
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) y[c] = load(Y + k * m + c * kW);
#pragma GCC unroll 4
        for (int r = 0; r < R; ++r) {
            const V x(X[r * m + k]);
#pragma GCC unroll 4
            for (int c = 0; c < C; ++c) acc[r][c] = add(acc[r][c], x, y[c]);
        }
        auto at = [&](int r) { return r < R ? X[r * m + k] : 0.0; };
        last = add(last, V(_mm256_setr_pd(at(0), at(1), at(2), at(3))), V(Y[k * m + m - 1]));
    }
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) acc[r][c].store_unaligned(Z + r * m + c * kW);
    alignas(32) double column[kW];
    last.store_aligned(column);
    for (int r = 0; r < R; ++r) Z[r * m + m - 1] = column[r];
}

template <int m, bool fused, int R>
void productRows(double const* X, double const* Y, double* Z) {
    using S = ProductShape<m>;
    if constexpr (S::tail == 1 && S::C > 1 && R > 1 && R <= kW) return productRowsColumnTail<m, fused, R>(X, Y, Z);
    const __m256i mask = tailMask<m>();
    auto full = [&](int c) { return c + 1 < S::C || S::tail == kW; };
    V acc[R][S::C];
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int c = 0; c < S::C; ++c) acc[r][c] = V(0.0);
    for (int k = 0; k < m; ++k) {
        V y[S::C];
#pragma GCC unroll 4
        for (int c = 0; c < S::C; ++c)
            y[c] = full(c) ? load(Y + k * m + c * kW) : V(_mm256_maskload_pd(Y + k * m + c * kW, mask));
#pragma GCC unroll 16
        for (int r = 0; r < R; ++r) {
            const V x(X[r * m + k]);
#pragma GCC unroll 4
            for (int c = 0; c < S::C; ++c) acc[r][c] = fused ? xsimd::fma(x, y[c], acc[r][c]) : acc[r][c] + x * y[c];
        }
    }
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int c = 0; c < S::C; ++c) {
            double* z = Z + r * m + c * kW;
            if (full(c))
                acc[r][c].store_unaligned(z);
            else
                _mm256_maskstore_pd(z, mask, acc[r][c]);
        }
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

}  // namespace dravo::simd::avx2

#endif
