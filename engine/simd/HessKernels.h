#pragma once

#include <type_traits>

// The grid-point solves of the network designs, one table per
// instruction-set level: one upper Hessenberg model (s I - H) y = b solved
// at many points s. The baseline table runs the scalar lockstep solve; the
// others solve several points side by side in vector lanes with the same
// operations in the same order, so that every level gives the same bits.
namespace dravo::simd {

// One model in Hessenberg form: H (n x n row-major, upper Hessenberg; the
// entries below the subdiagonal are not read), the real right-hand side b
// and Q (n x n row-major), which takes a solution back to the model's
// states, x = Q y, or null to keep y. With an output row c (n entries, or
// null), only the response c x + d of each point is wanted.
struct HessModel {
    int n;  // 5, 6 or 8
    double const* H;
    double const* b;
    double const* Q;
    double const* c = nullptr;
    double d = 0.0;
};

struct HessKernels {
    // For each of count points s (complex, a real and an imaginary part per
    // point), solves (s I - H) y = b by Gaussian elimination with adjacent
    // row swaps in textbook complex arithmetic and writes x = Q y (y itself
    // without Q) to x[n p .. n p + n - 1], complex, for point p. False when
    // any point meets a pivot whose squared magnitude is not above 1e-300;
    // x is then incomplete. With an output row, x[p] is instead the one
    // complex c x + d of point p (x as above, summed in ascending order, as
    // net::output sums it).
    bool (*solve)(HessModel const& m, double const* s, int count, double* x);
    // Householder reduction of the n x n row-major A (n = 5, 6 or 8) to
    // upper Hessenberg form H = Q^T A Q in place, b := Q^T b, Q (n x n
    // row-major) written; every level gives net::hessenberg's bits.
    void (*hessenberg)(int n, double* A, double* b, double* Q);
};

// f(std::integral_constant<int, n>) for the model sizes the kernels take
// (5, 6 and 8); false for any other.
template <class F>
bool atSize(int n, F f) {
    switch (n) {
        case 5: return f(std::integral_constant<int, 5>{});
        case 6: return f(std::integral_constant<int, 6>{});
        case 8: return f(std::integral_constant<int, 8>{});
        default: return false;
    }
}

// The tables of each level; hessAvx2 and hessAvx512 are null in a build
// without them. Each is compiled for its level: call it only where the
// processor runs that level (simd::pick does).
HessKernels const* hessBaseline();
HessKernels const* hessAvx2();
HessKernels const* hessAvx512();

// The chosen level's table.
HessKernels const& hessKernels();

}  // namespace dravo::simd
