#pragma once

// Vector kernels of the network re-fit (net/Refit.h): the loops over the
// grid points of one fit. The regressors are interleaved complex values,
// count rows of m each (G_k0 .. G_k(m-1), real part first); the offsets r_k
// and phase targets phi_k interleaved alike; a null weight means unit
// weights. w_k below is weight[k] times the row scale rs.
namespace dravo::simd {

constexpr int kFitMaxUnknowns = 12;  // the largest m the kernels take

struct FitKernels {
    // rho_k = r_k + sum over i of G_ki p_i (ascending i) for every point.
    void (*fitted)(double const* regress, double const* offset, double const* p, int m, int count, double* rho);
    // phi_k = rho_k / |rho_k| wherever |rho_k| is above floor.
    void (*phases)(double const* regress, double const* offset, double const* p, int m, int count, double floor,
                   double* phase);
    // cost = the sum over k of (w_k ln |rho_k|)^2 in ascending k. False
    // when some |rho_k|^2 is not above 0 (cost then unset).
    bool (*logCost)(double const* regress, double const* offset, double const* weight, double rs, double const* p,
                    int m, int count, double* cost);
    // The normal equations of the log-magnitude error at p: with e_k = w_k
    // ln |rho_k| and J_ki = w_k Re(conj(rho_k) G_ki) / |rho_k|^2, writes
    // nm = J^T J (m x m, row-major), g = J^T e and cost = the sum of e_k^2,
    // each summed in ascending k. False when some |rho_k|^2 is not above 0
    // (the outputs are then unusable).
    bool (*normal)(double const* regress, double const* offset, double const* weight, double rs, double const* p, int m,
                   int count, double* nm, double* g, double* cost);
};

// The tables of each level; fitAvx2 is null in a build without it.
FitKernels const* fitBaseline();
FitKernels const* fitAvx2();
FitKernels const& fitKernels();

}  // namespace dravo::simd
