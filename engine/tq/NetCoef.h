#pragma once

// One five-state state-space filter of the shelving network:
// x' = A x + B u, y = C x + D u. Stored flat, A row-major, then B, C and D,
// because the runtime interpolates the set element by element.
namespace dravo::tq {

struct NetCoef {
    static constexpr int n = 5;
    static constexpr int size = n * n + 2 * n + 1;

    double v[size] = {};

    double& A(int i, int j) { return v[n * i + j]; }
    double& B(int i) { return v[n * n + i]; }
    double& C(int i) { return v[n * n + n + i]; }
    double& D() { return v[size - 1]; }
    double A(int i, int j) const { return v[n * i + j]; }
    double B(int i) const { return v[n * n + i]; }
    double C(int i) const { return v[n * n + n + i]; }
    double D() const { return v[size - 1]; }
};

}  // namespace dravo::tq
