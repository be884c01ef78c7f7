#pragma once

namespace dravo::tm {

// One discrete state-space filter of the six-state mid network:
// x' = A x + B u, y = C x + D u. Its 49 coefficients are numbered in the
// order A (row-major), B, C, D (net::forEachCoef); the runtime steps them
// in that order.
struct NetCoef {
    static constexpr int kStates = 6;
    static constexpr int kCount = kStates * kStates + 2 * kStates + 1;

    double A[kStates][kStates] = {};
    double B[kStates] = {};
    double C[kStates] = {};
    double D = 0.0;
};

}  // namespace dravo::tm
