#pragma once

// The runtime form of a passive section's network: one discrete state-space
// filter x' = A x + B u, y = C x + D u with n states. Its coefficients are
// numbered in the order A (row-major), B, C, D (net::forEachCoef); the
// designers write them and the runtime walks them in that order.
namespace dravo::pn {

template <int n>
struct Coef {
    static constexpr int kStates = n;
    static constexpr int kCount = n * n + 2 * n + 1;

    double A[n][n] = {};
    double B[n] = {};
    double C[n] = {};
    double D = 0.0;

    bool operator==(const Coef&) const = default;
};

}  // namespace dravo::pn
