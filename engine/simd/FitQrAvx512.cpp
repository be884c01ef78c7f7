#include "simd/FitKernels.h"

// The AVX-512 Householder factorisation of the re-fit (see
// simd/FitAvx512Common.h). Every sum is the AVX2 kernel's: its four-lane
// partial sums are the halves of eight-lane ones, and each column's update
// takes its fused multiply-adds in the same form at the same positions. What
// changes is the order of independent work: a reflection's products with
// every later column are summed in one sweep that loads the Householder
// vector once, where AVX2 sweeps a pair of columns at a time, so that the
// columns' chains of additions run side by side.
#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)

#include <array>
#include <cmath>
#include <utility>

#include "simd/FitAvx512Common.h"

namespace dravo::simd::avx512 {

namespace {

// The chains of x . x over n entries.
Chains squares(double const* x, int n) {
    Chains c;
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512d p = load(x + i), q = load(x + i + kW);
        c.a = _mm512_fmadd_pd(p, p, c.a);
        c.b = _mm512_fmadd_pd(q, q, c.b);
    }
    for (; i + 4 <= n; i += 4) {
        const __m512d p = loadLow(x + i);
        c.a = _mm512_mask3_fmadd_pd(p, p, c.a, kLow);
    }
    return c;
}

// x . x from its chains: the chains combined, then the entries past the
// last four-entry vector.
double squaresSum(Chains const& c, double const* x, int n) {
    double s = hsum(c);
    for (int i = n / 4 * 4; i < n; ++i) s = std::fma(x[i], x[i], s);
    return s;
}

// The chains once x[0] has changed: the first lane of s0, summed again.
Chains withNewFirst(Chains c, double const* x, int n) {
    double t = 0.0;
    int i = 0;
    for (; i + 16 <= n; i += 16) t = std::fma(x[i], x[i], t);
    for (; i + 4 <= n; i += 4) t = std::fma(x[i], x[i], t);
    c.a = _mm512_mask_mov_pd(c.a, 1, _mm512_set1_pd(t));
    return c;
}

// x -= f v over [from, n): fnmadd by vectors up to the last whole
// four-entry vector from `from`, the scalar fma of -f after it, as the AVX2
// update takes them.
void update(double const* v, double f, int from, int n, double* x) {
    const int end = from + (n - from) / 4 * 4;
    const __m512d fv = _mm512_set1_pd(f);
    int i = from;
    for (; i + kW <= end; i += kW) _mm512_storeu_pd(x + i, _mm512_fnmadd_pd(fv, load(v + i), load(x + i)));
    if (i < end) _mm256_storeu_pd(x + i, _mm256_fnmadd_pd(low(fv), _mm256_loadu_pd(v + i), _mm256_loadu_pd(x + i)));
    for (i = end; i < n; ++i) x[i] = std::fma(-f, v[i], x[i]);
}

// The update of the column after a reflection's, as the AVX2 kernel's
// first pair takes it (x[0] apart, the rest from x + 1), with the chains of
// the squares of the updated x[1 .. n), the next column's part.
Chains updateWithSquares(double const* v, double f, int n, double* x) {
    x[0] = std::fma(-f, v[0], x[0]);
    const __m512d fv = _mm512_set1_pd(f);
    double const* w = v + 1;
    double* y = x + 1;
    const int k = n - 1;
    Chains c;
    int i = 0;
    for (; i + 16 <= k; i += 16) {
        const __m512d p = _mm512_fnmadd_pd(fv, load(w + i), load(y + i));
        const __m512d q = _mm512_fnmadd_pd(fv, load(w + i + kW), load(y + i + kW));
        _mm512_storeu_pd(y + i, p);
        _mm512_storeu_pd(y + i + kW, q);
        c.a = _mm512_fmadd_pd(p, p, c.a);
        c.b = _mm512_fmadd_pd(q, q, c.b);
    }
    for (; i + 4 <= k; i += 4) {
        const __m256d p = _mm256_fnmadd_pd(low(fv), _mm256_loadu_pd(w + i), _mm256_loadu_pd(y + i));
        _mm256_storeu_pd(y + i, p);
        c.a = _mm512_mask3_fmadd_pd(widen(p), widen(p), c.a, kLow);
    }
    for (; i < k; ++i) y[i] = std::fma(-f, w[i], y[i]);
    return c;
}

// The products v . x_c over n entries of the L columns after a reflection
// (x[c] their entries from its row), in one sweep. The columns that AVX2
// takes in pairs sum as its paired product does: one eight-lane chain over
// blocks of eight, a four-entry vector into its low half, the halves added,
// then the scalar tail. A last unpaired column sums as the single product
// does: four chains over blocks of sixteen, four-entry vectors into the
// first, then the scalar tail.
template <int L>
void laterProducts(double const* v, int n, double* const* x, double* d) {
    constexpr int P = L / 2 * 2;  // the paired columns
    __m512d a[L];
    __m512d b = _mm512_setzero_pd();  // s2 | s3 of the unpaired column
#pragma GCC unroll 12
    for (int c = 0; c < L; ++c) a[c] = _mm512_setzero_pd();
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m512d v0 = load(v + i), v1 = load(v + i + kW);
#pragma GCC unroll 12
        for (int c = 0; c < P; ++c)
            a[c] = _mm512_fmadd_pd(v1, load(x[c] + i + kW), _mm512_fmadd_pd(v0, load(x[c] + i), a[c]));
        if constexpr (P < L) {
            a[P] = _mm512_fmadd_pd(v0, load(x[P] + i), a[P]);
            b = _mm512_fmadd_pd(v1, load(x[P] + i + kW), b);
        }
    }
    if constexpr (P > 0) {
        int j = i;
        if (j + kW <= n) {
            const __m512d v0 = load(v + j);
#pragma GCC unroll 12
            for (int c = 0; c < P; ++c) a[c] = _mm512_fmadd_pd(v0, load(x[c] + j), a[c]);
            j += kW;
        }
        if (j + 4 <= n) {
            const __m512d v0 = loadLow(v + j);
#pragma GCC unroll 12
            for (int c = 0; c < P; ++c) a[c] = _mm512_mask3_fmadd_pd(v0, loadLow(x[c] + j), a[c], kLow);
            j += 4;
        }
#pragma GCC unroll 12
        for (int c = 0; c < P; ++c) {
            double s = hadd4(_mm256_add_pd(low(a[c]), high(a[c])));
            for (int r = j; r < n; ++r) s = std::fma(v[r], x[c][r], s);
            d[c] = s;
        }
    }
    if constexpr (P < L) {
        for (; i + 4 <= n; i += 4) a[P] = _mm512_mask3_fmadd_pd(loadLow(v + i), loadLow(x[P] + i), a[P], kLow);
        Chains c;
        c.a = a[P];
        c.b = b;
        double s = hsum(c);
        for (; i < n; ++i) s = std::fma(v[i], x[P][i], s);
        d[P] = s;
    }
}

// Column j and its reflection of the later columns, which hands on the
// chains of the next column's squares.
template <int m, int j>
void factorColumn(double* X, int rows, double* tau, double* rDiag, Chains& next) {
    constexpr int L = m - 1 - j;  // later columns
    double* v = X + j * rows + j;
    const int n = rows - j;
    const double ss = squaresSum(next, v, n);
    const double alpha = v[0] > 0.0 ? -std::sqrt(ss) : std::sqrt(ss);
    v[0] -= alpha;
    const double vv = squaresSum(withNewFirst(next, v, n), v, n);
    tau[j] = vv > 0.0 ? 2.0 / vv : 0.0;  // also 0 for a NaN
    rDiag[j] = alpha;
    if constexpr (L > 0) {
        double* x[L];
        double d[L];
        for (int c = 0; c < L; ++c) x[c] = X + (j + 1 + c) * rows + j;
        laterProducts<L>(v, n, x, d);
        if constexpr (L >= 2) {
            // The first pair's columns as AVX2 updates them, the first with
            // the squares of its part below the diagonal.
            next = updateWithSquares(v, tau[j] * d[0], n, x[0]);
            update(v, tau[j] * d[1], 1, n, x[1]);
            x[1][0] = std::fma(-(tau[j] * d[1]), v[0], x[1][0]);
            for (int c = 2; c < L; ++c) update(v, tau[j] * d[c], 0, n, x[c]);
        } else {
            update(v, tau[j] * d[0], 0, n, x[0]);
            next = squares(x[0] + 1, n - 1);
        }
    }
}

template <int m, int... j>
void factorOf(double* X, int rows, double* tau, double* rDiag, std::integer_sequence<int, j...>) {
    Chains next = squares(X, rows);
    (factorColumn<m, j>(X, rows, tau, rDiag, next), ...);
}

template <int... size>
constexpr auto factorTable(std::integer_sequence<int, size...>) {
    using Factor = void (*)(double*, int, double*, double*);
    return std::array<Factor, sizeof...(size)>{[](double* X, int rows, double* tau, double* rDiag) {
        factorOf<size + 1>(X, rows, tau, rDiag, std::make_integer_sequence<int, size + 1>{});
    }...};
}

}  // namespace

// Sizes beyond the table take the AVX2 kernel.
void qrFactor(double* X, int rows, int m, double* tau, double* rDiag) {
    static constexpr auto table = factorTable(std::make_integer_sequence<int, kFitMaxUnknowns>{});
    if (m >= 1 && m <= kFitMaxUnknowns)
        table[m - 1](X, rows, tau, rDiag);
    else
        fitAvx2()->qrFactor(X, rows, m, tau, rDiag);
}

}  // namespace dravo::simd::avx512

#endif
