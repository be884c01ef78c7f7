#pragma once

namespace dravo::tm {

// One discrete state-space filter of the six-state mid network:
// x' = A x + B u, y = C x + D u. Its 49 coefficients are numbered in the
// order A (row-major), B, C, D; the runtime steps them in that order.
struct NetCoef {
    static constexpr int kStates = 6;
    static constexpr int kSize = kStates * kStates + 2 * kStates + 1;

    double A[kStates][kStates] = {};
    double B[kStates] = {};
    double C[kStates] = {};
    double D = 0.0;

    // Calls f(coefficient, index) for the 49 coefficients of c in order
    // (c may be const).
    template <class Coef, class F>
    static void forEach(Coef& c, F&& f) {
        int k = 0;
        for (auto& row : c.A)
            for (auto& a : row) f(a, k++);
        for (auto& b : c.B) f(b, k++);
        for (auto& v : c.C) f(v, k++);
        f(c.D, k);
    }
};

}  // namespace dravo::tm
