#pragma once

// One discrete filter of the filter section: x' = A x + B u, y = C x + D u.
namespace dravo::tf {

struct NetCoef {
    static constexpr int kStates = 8;
    static constexpr int kCount = kStates * kStates + 2 * kStates + 1;  // 81

    double A[kStates][kStates];  // row-major
    double B[kStates];
    double C[kStates];
    double D;
};

}  // namespace dravo::tf
