#pragma once

// Dense complex Gaussian elimination with partial pivoting, for the tests'
// independent circuit analyses.

#include <complex>
#include <utility>
#include <vector>

namespace dravo::test {

using cx = std::complex<double>;

// Solves M x = b for any row-indexable matrix; M is destroyed and the
// solution replaces b.
template <class Matrix, class Vector>
void solveInPlace(Matrix& M, Vector& b, int n) {
    for (int k = 0; k < n; ++k) {
        int p = k;
        for (int r = k + 1; r < n; ++r)
            if (std::abs(M[r][k]) > std::abs(M[p][k])) p = r;
        std::swap(M[k], M[p]);
        std::swap(b[k], b[p]);
        for (int r = k + 1; r < n; ++r) {
            const cx f = M[r][k] / M[k][k];
            for (int c = k; c < n; ++c) M[r][c] -= f * M[k][c];
            b[r] -= f * b[k];
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        for (int c = i + 1; c < n; ++c) b[i] -= M[i][c] * b[c];
        b[i] /= M[i][i];
    }
}

template <int n>
void solve(cx (&M)[n][n], cx (&b)[n]) {
    solveInPlace(M, b, n);
}

inline std::vector<cx> solve(std::vector<std::vector<cx>> M, std::vector<cx> b) {
    solveInPlace(M, b, static_cast<int>(b.size()));
    return b;
}

}  // namespace dravo::test
