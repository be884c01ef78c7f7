#pragma once

namespace dravo::tq {

// One five-state state-space filter of the shelving network:
// x' = A x + B u, y = C x + D u. Its 36 coefficients are numbered in the
// order A (row-major), B, C, D (net::forEachCoef); the runtime walks them
// in that order.
struct NetCoef {
    static constexpr int kStates = 5;
    static constexpr int kCount = kStates * kStates + 2 * kStates + 1;

    double A[kStates][kStates] = {};
    double B[kStates] = {};
    double C[kStates] = {};
    double D = 0.0;
};

}  // namespace dravo::tq
