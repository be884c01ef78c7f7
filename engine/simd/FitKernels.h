#pragma once

// Vector kernels of the network designs: the loops over the grid points of
// one re-fit (net/Refit.h), its QR factorisation, and a step of the Taylor
// sum of the matrix exponential and its matrix products (net/Matrix.h). The regressors are interleaved complex values,
// count rows of m each (G_k0 .. G_k(m-1), real part first); the offsets r_k
// and phase targets phi_k interleaved alike; a null weight means unit
// weights. w_k below is weight[k] times the row scale rs.
namespace dravo::simd {

constexpr int kFitMaxUnknowns = 12;  // the largest m the kernels take

struct FitKernels {
    // With rho_k = r_k + the sum over i of G_ki p_i (ascending i): phi_k =
    // rho_k / |rho_k| wherever |rho_k| is above floor.
    void (*phases)(double const* regress, double const* offset, double const* p, int m, int count, double floor,
                   double* phase);
    // cost = the sum over k of (w_k ln |rho_k|)^2 in ascending k, and
    // unless rho is null the responses rho_k (interleaved) into rho. False
    // when some |rho_k|^2 is not above 0 (cost and rho then unset).
    bool (*logCost)(double const* regress, double const* offset, double const* weight, double rs, double const* p,
                    int m, int count, double* cost, double* rho);
    // The normal equations of the log-magnitude error at p: with e_k = w_k
    // ln |rho_k| and J_ki = w_k Re(conj(rho_k) G_ki) / |rho_k|^2, writes
    // nm = J^T J (m x m, row-major), g = J^T e and cost = the sum of e_k^2,
    // each summed in ascending k, and rho as logCost writes it. False when
    // some |rho_k|^2 is not above 0 (the outputs are then unusable).
    bool (*normal)(double const* regress, double const* offset, double const* weight, double rs, double const* p, int m,
                   int count, double* nm, double* g, double* cost, double* rho);
    // Householder QR in place of a rows x m matrix stored column by column
    // (entry (r, c) at X[c rows + r]), column j = 0 .. m-1 in turn: alpha =
    // -+sqrt(sum of squares of the column from row j down), the sign
    // opposite to the diagonal entry's (+ when it is not positive); the
    // diagonal entry becomes x_jj - alpha; tau_j = 2 / (the vector's sum of
    // squares), 0 when that is not positive or not a number; rDiag_j =
    // alpha; the reflection then applies to the later columns.
    void (*qrFactor)(double* X, int rows, int m, double* tau, double* rDiag);
    // rhs = Q^T rhs: the stored reflections of qrFactor applied in order.
    void (*qrApply)(double const* X, int rows, int m, double const* tau, double* rhs);
    // One Taylor term of n entries: term[i] = product[i] / k, then sum[i] +=
    // term[i]. A quotient and a sum round alike on every level.
    void (*taylorTerm)(double const* product, int n, double k, double* term, double* sum);
    // The first `rows` rows of Z = X Y for m x m row-major matrices, each
    // entry summed over the inner index in ascending order from 0: mulPlain
    // by a product and a sum per term, mulFma by a fused multiply-add per
    // term. Z's other rows are left alone; Z must not alias X or Y.
    void (*mulPlain)(double const* X, double const* Y, double* Z, int m, int rows);
    void (*mulFma)(double const* X, double const* Y, double* Z, int m, int rows);
    // Every point's row of 2m doubles (count rows) divided entry by entry
    // by divisor (2m doubles).
    void (*divideRows)(double* regress, int count, int m, double const* divisor);
    // A point's regressors from its n complex state solutions g (2n
    // doubles): row = g / mag entry by entry, and each colMax[i] (n of
    // them) rises to |g_i| where that is larger, |g_i| taken as the
    // square root of re^2 + im^2 within 1e-290 .. 1e290 (squared) and as
    // the complex absolute value outside.
    void (*pointRow)(double const* g, int n, double mag, double* row, double* colMax);
    // phases for responses rho_k that logCost or normal returned: the
    // same bits as phases computing them again.
    void (*phasesOf)(double const* rho, int count, double floor, double* phase);
    // The weighted regressors spread into columns of stride doubles, for
    // the least-squares matrix: re[c stride + k] = Re G_kc w_k and
    // im[c stride + k] = Im G_kc w_k for every point k and column c.
    void (*spreadRows)(double const* regress, double const* weight, double rs, int m, int count, double* re, double* im,
                       int stride);
};

// Whether x / k is x (1 / k) for every x: k a power of two with a normal
// reciprocal. The vector levels' Taylor terms then multiply, which is
// quicker and rounds alike. (Compiled for the baseline, so that no level's
// code stands in for another's.)
bool reciprocalIsExact(double k);

// The tables of each level; fitAvx2 and fitAvx512 are null in a build
// without them. The AVX-512 table gives the AVX2 table's bits. Each is
// compiled for its level: call it only where the processor runs that level
// (simd::pick does).
FitKernels const* fitBaseline();
FitKernels const* fitAvx2();
FitKernels const* fitAvx512();
FitKernels const& fitKernels();

}  // namespace dravo::simd
