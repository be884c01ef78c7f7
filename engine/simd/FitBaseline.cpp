/*
 * Portable scalar versions of the re-fit, QR, Taylor-term and matrix-product kernels, bound into
 * one constant table that fitBaseline hands out. Every loop sums in the ascending order that
 * FitKernels.h sets out, so these results are the reference the vector levels match. fitKernels
 * passes the three level tables to pick once, on first call, and then returns the same table on
 * every later call.
 */
#include <cmath>
#include <complex>

#include "simd/Dispatch.h"
#include "simd/FitKernels.h"

// The portable re-fit kernels: the fit's scalar arithmetic, operation for
// operation.
namespace dravo::simd {

namespace {

// rho_k as the scalar fit sums it: the offset, then each term in turn.
void fittedAt(double const* G, double const* r, double const* p, int m, double& re, double& im) {
    // The offset comes first and the terms are added in ascending i. Reordering these additions
    // would change the rounding.
    re = r[0];
    im = r[1];
    for (int i = 0; i < m; ++i) {
        re = re + G[2 * i] * p[i];
        im = im + G[2 * i + 1] * p[i];
    }
}

// A null weight counts as 1. For example, weight null and rs 2 give w_k = 2.
double weightAt(double const* weight, double rs, int k) { return (weight ? weight[k] : 1.0) * rs; }

// |y| as net::magnitude takes it: a square root in the normal range, else
// the overflow-safe complex absolute value.
double magnitudeOf(double re, double im) {
    const double q = re * re + im * im;
    // A NaN q fails both tests, and so does an overflowed or underflowed q. All of these go to
    // std::abs, which avoids squaring.
    return q > 1e-290 && q < 1e290 ? std::sqrt(q) : std::abs(std::complex<double>(re, im));
}

// phi_k = y / |y| where |y| is above floor.
void phaseAt(double re, double im, double floor, double* phase) {
    const double a = magnitudeOf(re, im);
    // At or below floor, or for a NaN magnitude, the previous phase entry is left untouched.
    if (a > floor) {
        phase[0] = re / a;
        phase[1] = im / a;
    }
}

void phases(double const* regress, double const* offset, double const* p, int m, int count, double floor,
            double* phase) {
    for (int k = 0; k < count; ++k) {
        double re, im;
        // Point k's row starts 2 m k doubles in, m complex regressors each.
        fittedAt(regress + 2 * m * k, offset + 2 * k, p, m, re, im);
        phaseAt(re, im, floor, phase + 2 * k);
    }
}

void phasesOf(double const* rho, int count, double floor, double* phase) {
    for (int k = 0; k < count; ++k) phaseAt(rho[2 * k], rho[2 * k + 1], floor, phase + 2 * k);
}

// The responses kept for phasesOf.
void keep(double* rho, int k, double re, double im) {
    // A null rho means the responses are not kept.
    if (!rho) return;
    rho[2 * k] = re;
    rho[2 * k + 1] = im;
}

bool logCost(double const* regress, double const* offset, double const* weight, double rs, double const* p, int m,
             int count, double* cost, double* rho) {
    double F = 0.0;
    for (int k = 0; k < count; ++k) {
        double re, im;
        fittedAt(regress + 2 * m * k, offset + 2 * k, p, m, re, im);
        const double a = re * re + im * im;
        // The negated test also rejects NaN. It returns before cost is written, and rho may then
        // hold only the earlier points.
        if (!(a > 0.0)) return false;
        keep(rho, k, re, im);
        // 0.5 ln|rho|^2 is ln|rho| without a square root. For example, a = e^2 gives 1 before
        // weighting.
        const double e = weightAt(weight, rs, k) * 0.5 * std::log(a);
        F += e * e;
    }
    *cost = F;
    return true;
}

// J^T J is symmetric, and each of its products commutes: the lower
// triangle is accumulated and mirrored.
bool normal(double const* regress, double const* offset, double const* weight, double rs, double const* p, int m,
            int count, double* nm, double* g, double* cost, double* rho) {
    for (int i = 0; i < m * m; ++i) nm[i] = 0.0;
    for (int i = 0; i < m; ++i) g[i] = 0.0;
    double F = 0.0;
    for (int k = 0; k < count; ++k) {
        double const* G = regress + 2 * m * k;
        double re, im;
        fittedAt(G, offset + 2 * k, p, m, re, im);
        const double a = re * re + im * im;
        if (!(a > 0.0)) return false;
        keep(rho, k, re, im);
        const double w = weightAt(weight, rs, k);
        const double e = w * 0.5 * std::log(a);
        F += e * e;
        double J[kFitMaxUnknowns];
        // This is the derivative of 0.5 ln(re^2 + im^2) with respect to p_i. The fixed array needs
        // m <= kFitMaxUnknowns.
        for (int i = 0; i < m; ++i) J[i] = w * (re * G[2 * i] + im * G[2 * i + 1]) / a;
        for (int i = 0; i < m; ++i) {
            g[i] += J[i] * e;
            // Only entries j <= i are accumulated here.
            for (int j = 0; j <= i; ++j) nm[i * m + j] += J[i] * J[j];
        }
    }
    // The upper triangle is copied from the lower one.
    for (int i = 0; i < m; ++i)
        for (int j = i + 1; j < m; ++j) nm[i * m + j] = nm[j * m + i];
    *cost = F;
    return true;
}

// Each reflection's products summed down the rows in ascending order.
void reflect(double const* v, int from, int rows, double tau, double* x) {
    double d = 0.0;
    // d = v . x over rows from..rows-1, then x -= tau d v.
    for (int i = from; i < rows; ++i) d += v[i] * x[i];
    const double f = tau * d;
    for (int i = from; i < rows; ++i) x[i] -= f * v[i];
}

void qrFactor(double* X, int rows, int m, double* tau, double* rDiag) {
    for (int j = 0; j < m; ++j) {
        double* v = X + j * rows;
        double ss = 0.0;
        for (int i = j; i < rows; ++i) ss += v[i] * v[i];
        // The sign opposite to v[j] avoids cancellation in v[j] - alpha. For example, with column
        // [3, 4], ss = 25, alpha = -5, v becomes [8, 4], vv = 80 and tau = 0.025.
        const double alpha = v[j] > 0.0 ? -std::sqrt(ss) : std::sqrt(ss);
        v[j] -= alpha;
        double vv = 0.0;
        for (int i = j; i < rows; ++i) vv += v[i] * v[i];
        tau[j] = vv > 0.0 ? 2.0 / vv : 0.0;  // also 0 for a NaN
        rDiag[j] = alpha;
        // The reflector stays in column j for qrApply, and R's diagonal goes to rDiag.
        for (int c = j + 1; c < m; ++c) reflect(v, j, rows, tau[j], X + c * rows);
    }
}

void qrApply(double const* X, int rows, int m, double const* tau, double* rhs) {
    // Applying the reflections in ascending j gives Q^T rhs.
    for (int j = 0; j < m; ++j) reflect(X + j * rows, j, rows, tau[j], rhs);
}

void taylorTerm(double const* product, int n, double k, double* term, double* sum) {
    for (int i = 0; i < n; ++i) {
        term[i] = product[i] / k;
        sum[i] += term[i];
    }
}

// Row by row, the row's entries summed side by side over the inner index.
template <bool fused>
void mul(double const* X, double const* Y, double* Z, int m, int rows) {
    for (int i = 0; i < rows; ++i) {
        double* z = Z + i * m;
        for (int j = 0; j < m; ++j) z[j] = 0.0;
        for (int k = 0; k < m; ++k) {
            const double x = X[i * m + k];
            // fused is a template constant, so each instance takes one form for every term.
            for (int j = 0; j < m; ++j) z[j] = fused ? std::fma(x, Y[k * m + j], z[j]) : z[j] + x * Y[k * m + j];
        }
    }
}

void divideRows(double* regress, int count, int m, double const* divisor) {
    for (int k = 0; k < count; ++k)
        for (int i = 0; i < 2 * m; ++i) regress[2 * m * k + i] /= divisor[i];
}

void pointRow(double const* g, int n, double mag, double* row, double* colMax) {
    for (int i = 0; i < n; ++i) {
        row[2 * i] = g[2 * i] / mag;
        row[2 * i + 1] = g[2 * i + 1] / mag;
        const double a = magnitudeOf(g[2 * i], g[2 * i + 1]);
        // colMax is only raised, so the caller must initialise it.
        if (a > colMax[i]) colMax[i] = a;
    }
}

void spreadRows(double const* regress, double const* weight, double rs, int m, int count, double* re, double* im,
                int stride) {
    for (int k = 0; k < count; ++k) {
        const double w = weightAt(weight, rs, k);
        for (int c = 0; c < m; ++c) {
            // Column c occupies re[c stride .. c stride + count - 1].
            re[c * stride + k] = regress[2 * (m * k + c)] * w;
            im[c * stride + k] = regress[2 * (m * k + c) + 1] * w;
        }
    }
}

// The order must match FitKernels' field order.
constexpr FitKernels kFitBaseline = {phases,     logCost,   normal,     qrFactor, qrApply,  taylorTerm,
                                     mul<false>, mul<true>, divideRows, pointRow, phasesOf, spreadRows};

}  // namespace

FitKernels const* fitBaseline() { return &kFitBaseline; }

bool reciprocalIsExact(double k) {
    int e;
    // frexp gives exactly 0.5 only for a power of two. For example, k = 8 gives 0.5 and 1/8 is
    // normal, so true; k = 6 gives 0.75, so false; k = 0 gives 0, so false.
    return std::frexp(k, &e) == 0.5 && std::isnormal(1.0 / k);
}

FitKernels const& fitKernels() {
    // The static local is initialised once, including under concurrent first calls.
    static FitKernels const& chosen = pick(fitBaseline, fitAvx2, fitAvx512);
    return chosen;
}

}  // namespace dravo::simd
