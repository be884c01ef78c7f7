#pragma once

#include <cmath>
#include <type_traits>
#include <utility>

#include "simd/FitKernels.h"
#include "simd/HessKernels.h"

// Real fixed-size matrix routines of the network designs: product, matrix
// exponential and zero-order hold, Householder reduction to Hessenberg form and Cholesky solve.
// Matrices are row-major C arrays passed as pointers to their rows; the size
// is deduced from the row length.
namespace dravo::net {

// Accumulation policies of the matrix product: each term added as a product
// and a sum (PlainSum) or by a fused multiply-add (FmaSum).
struct PlainSum {};
struct FmaSum {};

// Z = X Y, each entry summed over the inner index in ascending order; only
// the first `rows` rows of Z are computed (all of them by default). Z must
// not alias X or Y. The products run as vector kernels (simd/FitKernels.h),
// which round exactly as the scalar loops would.
template <int m, class Sum = PlainSum>
void mul(const double (*X)[m], const double (*Y)[m], double (*Z)[m], int rows = m) {
    static_assert(std::is_same_v<Sum, PlainSum> || std::is_same_v<Sum, FmaSum>);
    simd::FitKernels const& k = simd::fitKernels();
    (std::is_same_v<Sum, FmaSum> ? k.mulFma : k.mulPlain)(&X[0][0], &Y[0][0], &Z[0][0], m, rows);
}

constexpr int kMaxSquarings = 60;

// Number of squarings for a matrix whose infinity norm (times T) is rho: the
// smallest s that brings the scaled norm to at most 1/4, none for a norm of
// at most 1/4 already, never more than kMaxSquarings. A NaN norm squares not
// at all; an infinite one the most (and the result is not finite).
inline int expmSquarings(double rho) {
    if (!(rho > 0.0)) return 0;
    const double c = std::ceil(std::log2(rho));
    if (c < -1.0) return 0;
    if (c + 2.0 >= kMaxSquarings) return kMaxSquarings;  // clamp before the int conversion
    return static_cast<int>(c) + 2;
}

// Infinity norm of M T with every entry taken as |m| T.
template <int m>
double normInfScaled(const double (*M)[m], double T) {
    double rho = 0.0;
    for (int i = 0; i < m; ++i) {
        double row = 0.0;
        for (int k = 0; k < m; ++k) row += std::abs(M[i][k]) * T;
        if (row > rho) rho = row;
    }
    return rho;
}

// E = exp(M T) by scaling and squaring: thirteen Taylor terms (orders 0 to
// 12, no convergence test) of M T / 2^s, then s squarings. With lastRowZero
// (M's last row is zero, as in an augmented hold matrix) every Taylor term
// past the first keeps a zero last row and E keeps the last row of the
// identity, so the products leave that row out. While everything is finite
// this gives the same bits as the full products; once an entry is not
// finite the rows above the last stay non-finite either way.
template <int m, class Sum = PlainSum>
void expm(const double (*M)[m], double T, double (*E)[m], bool lastRowZero = false) {
    const int s = expmSquarings(normInfScaled(M, T));
    const double Ts = std::ldexp(T, -s);
    const int live = lastRowZero ? m - 1 : m;
    double X[m][m], term[m][m], tmp[m][m];
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) {
            X[i][j] = M[i][j] * Ts;
            E[i][j] = (i == j) ? 1.0 : 0.0;
            // The first product I X, as its sum rounds it: x + 0 (a zero
            // entry's sum is +0).
            tmp[i][j] = X[i][j] + 0.0;
        }
    if (lastRowZero)
        for (int j = 0; j < m; ++j) tmp[m - 1][j] = term[m - 1][j] = 0.0;
    simd::FitKernels const& kernels = simd::fitKernels();
    for (int k = 1; k <= 12; ++k) {
        if (k > 1) mul<m, Sum>(term, X, tmp, live);
        kernels.taylorTerm(&tmp[0][0], live * m, k, &term[0][0], &E[0][0]);
    }
    // The squarings alternate between E and tmp.
    double(*from)[m] = E;
    double(*to)[m] = tmp;
    if (lastRowZero)
        for (int j = 0; j < m; ++j) tmp[m - 1][j] = E[m - 1][j];
    for (int q = 0; q < s; ++q) {
        mul<m, Sum>(from, from, to, live);
        std::swap(from, to);
    }
    if (from != E)
        for (int i = 0; i < live; ++i)
            for (int j = 0; j < m; ++j) E[i][j] = from[i][j];
}

// The zero-order hold of dx/dt = A x + B u at rate fs: Ad = exp(A / fs) and
// Bd = the integral of exp(A t) B over one sample, both read from the
// exponential of the augmented matrix [[A, B], [0, 0]] / fs.
template <int n, class Sum = PlainSum>
void zeroOrderHold(const double (*A)[n], const double* B, double fs, double (*Ad)[n], double* Bd) {
    // Every entry written once: a cleared matrix costs a block clear that
    // starts slowly.
    double M[n + 1][n + 1], E[n + 1][n + 1];
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) M[i][j] = A[i][j];
        M[i][n] = B[i];
    }
    for (int j = 0; j <= n; ++j) M[n][j] = 0.0;
    expm<n + 1, Sum>(M, 1.0 / fs, E, true);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) Ad[i][j] = E[i][j];
        Bd[i] = E[i][n];
    }
}

// Householder reduction of A to upper Hessenberg form H = Q^T A Q, with b
// transformed alongside (b := Q^T b) and Q accumulated from the identity,
// by the chosen level's kernel (simd/HessKernels.h). For each column j up
// to n - 3: the reflector v of the entries below the diagonal (skipped when
// their or v's squared norm is not above 0), then A = P A, A = A P, Q = Q P
// and b = P b with P = I - (2 / |v|^2) v v^T, each product summed in
// ascending order, and the entries below the subdiagonal set to 0.
template <int n>
void hessenberg(double (*A)[n], double* b, double (*Q)[n]) {
    static_assert(n == 5 || n == 6 || n == 8);
    simd::hessKernels().hessenberg(n, &A[0][0], b, &Q[0][0]);
}

// Solves M x = b for symmetric positive definite M by an in-place Cholesky
// factorisation L L^T of its lower triangle; x replaces b. False (b untouched)
// when a pivot is not positive, NaN included.
template <int m>
bool cholSolve(double (*M)[m], double* b) {
    for (int i = 0; i < m; ++i) {
        double d = M[i][i];
        for (int k = 0; k < i; ++k) d -= M[i][k] * M[i][k];
        if (!(d > 0.0)) return false;
        M[i][i] = std::sqrt(d);
        for (int j = i + 1; j < m; ++j) {
            double s = M[j][i];
            for (int k = 0; k < i; ++k) s -= M[j][k] * M[i][k];
            M[j][i] = s / M[i][i];
        }
    }
    for (int i = 0; i < m; ++i) {
        double s = b[i];
        for (int k = 0; k < i; ++k) s -= M[i][k] * b[k];
        b[i] = s / M[i][i];
    }
    for (int i = m - 1; i >= 0; --i) {
        double s = b[i];
        for (int k = i + 1; k < m; ++k) s -= M[k][i] * b[k];
        b[i] = s / M[i][i];
    }
    return true;
}

}  // namespace dravo::net
