#pragma once

#include <cmath>
#include <utility>

// Small dense real solves by elimination with partial pivoting on the
// absolute value.
namespace dravo::net {

// Gauss-Jordan elimination of the augmented matrix [A | R] (A: n x n, R: the
// remaining cols - n columns) with partial pivoting on the absolute value;
// afterwards the R columns hold A^-1 R. False when a pivot's magnitude is
// not above floor (or is not a number).
template <int n, int cols>
bool gaussJordan(double (*M)[cols], double floor) {
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int r = k + 1; r < n; ++r)
            if (std::fabs(M[r][k]) > std::fabs(M[p][k])) p = r;
        if (!(std::fabs(M[p][k]) > floor)) return false;
        if (p != k) std::swap(M[p], M[k]);
        const double inv = 1.0 / M[k][k];
        for (int c = k; c < cols; ++c) M[k][c] *= inv;
        for (int r = 0; r < n; ++r) {
            const double f = M[r][k];
            if (r == k || f == 0.0) continue;
            for (int c = k; c < cols; ++c) M[r][c] -= f * M[k][c];
        }
    }
    return true;
}

// Gaussian elimination with back substitution of M x = b (M: n x n); x
// replaces b, M is destroyed. False on a zero or non-numeric pivot.
template <int n>
bool gaussSolve(double (*M)[n], double* b) {
    for (int k = 0; k < n; ++k) {
        int piv = k;
        for (int r = k + 1; r < n; ++r)
            if (std::fabs(M[r][k]) > std::fabs(M[piv][k])) piv = r;
        if (!(std::fabs(M[piv][k]) > 0.0)) return false;
        std::swap(M[k], M[piv]);
        std::swap(b[k], b[piv]);
        for (int r = k + 1; r < n; ++r) {
            const double f = M[r][k] / M[k][k];
            for (int c = k; c < n; ++c) M[r][c] -= f * M[k][c];
            b[r] -= f * b[k];
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        for (int c = i + 1; c < n; ++c) b[i] -= M[i][c] * b[c];
        b[i] /= M[i][i];
    }
    return true;
}

}  // namespace dravo::net
