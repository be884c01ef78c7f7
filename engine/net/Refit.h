#pragma once

#include <algorithm>
#include <cmath>

#include "net/Complex.h"
#include "net/Matrix.h"
#include "net/Solve.h"
#include "simd/Dispatch.h"
#include "simd/FitKernels.h"

// Output re-fit: corrects the output row C and feed-through D of an exactly
// discretised model so that its magnitude follows the analogue one on a grid.
// The fit works in normalised, column-scaled coordinates with m = n + 1
// unknowns (n output coefficients, then the feed-through).
//
// A complete fit: fitPoint for every grid point (colScale zeroed first), then
// refit; or the same pieces one by one (scaleColumns, buildLeastSquares,
// qrFactor, phaseRound R + 1 times, lmStep L times, updatePhases).
namespace dravo::net {

constexpr double kMagFloor = 1e-15;      // analogue magnitude a grid point must exceed
constexpr double kPhaseFloor = 1e-300;   // a response this small keeps its phase target
constexpr double kColumnFloor = 1e-300;  // a column maximum this small scales by 1
constexpr double kRidge = 0.003;         // ridge towards the exact output coefficients
constexpr double kRidgeFeed = 3e-6;      // ridge towards the exact feed-through
constexpr double kWeightKnee = 0.1;      // below this analogue magnitude points weigh less
constexpr double kLambdaStart = 0.001;   // Levenberg-Marquardt damping at the start of a fit
constexpr double kLambdaMax = 1e6;       // damping at which a step gives up

// The per-point data of a fit, in the caller's storage.
template <int m>
struct FitView {
    cx (*regress)[m];      // G_k = (g_k, 1) / |H_k|, columns scaled after scaleColumns
    cx* offset;            // r_k = (C g_k + D0) / |H_k|, the unrefitted model
    double* weight;        // w_k = min(|H_k| / 0.1, 1); nullptr means unit weights
    cx* phase;             // phi_k, unit phase targets kept between designs
    int count;             // N
    cx* fitted = nullptr;  // room for 2N: responses r_k + G_k . p that the fit keeps, or none
};

// The least-squares system of a fit, in the caller's storage. The matrix of
// 2N + m rows fills the storage column by column (its columns are what the
// factorisation sweeps), so entry (r, c) sits at flat index c (2N + m) + r.
template <int m>
struct LsqView {
    double (*matrix)[m];  // room for 2N + m rows; Householder vectors and R after qrFactor
    double* rhs;          // 2N + m
    double* tau;          // m
    double* rDiag;        // m
};

inline double rowScale(int count) { return count > 0 ? 1.0 / std::sqrt(static_cast<double>(count)) : 0.0; }

template <int m>
double weightOf(const FitView<m>& v, int k) {
    return v.weight ? v.weight[k] : 1.0;
}

// The regressors and offsets as the interleaved doubles the vector kernels
// take (a complex value is an array of its two parts).
template <int m>
const double* regressData(const FitView<m>& v) {
    static_assert(m <= simd::kFitMaxUnknowns);
    return reinterpret_cast<const double*>(v.regress);
}
template <int m>
const double* offsetData(const FitView<m>& v) {
    return reinterpret_cast<const double*>(v.offset);
}

// Points from .. from + count - 1 from their analogue responses H[j] and
// discrete state solutions g + j (m - 1), g = (z I - Ad)^-1 Bd. Raises the
// running column maxima colMax[0..m-2] with |g_i| unless colMax is nullptr
// (a caller that chooses its own scales); with setPhase the phase targets
// become the analogue phases. False when some |H| is not above magFloor.
// Every point takes the operations it would take alone; the magnitudes of
// a few points come first, so that their roots and then the points'
// divisions do not wait for one another.
template <int m>
bool fitPoints(const FitView<m>& v, int from, int count, const cx* H, const cx* g, const double* C, double D0,
               double magFloor, bool setPhase, double* colMax) {
    constexpr int n = m - 1;
    constexpr int kBatch = 8;
    const simd::FitKernels& kernels = simd::fitKernels();
    for (int b = 0; b < count; b += kBatch) {
        const int size = std::min(kBatch, count - b);
        double mag[kBatch];
        for (int j = 0; j < size; ++j) mag[j] = magnitude(H[b + j]);
        for (int j = 0; j < size; ++j)
            if (!(mag[j] > magFloor)) return false;
        for (int j = 0; j < size; ++j) {
            const int k = from + b + j;
            const cx* const gj = g + (b + j) * n;
            // Without maxima the quotients are a few, not worth a kernel call.
            if (colMax)
                kernels.pointRow(reinterpret_cast<const double*>(gj), n, mag[j],
                                 reinterpret_cast<double*>(v.regress[k]), colMax);
            else
                for (int i = 0; i < n; ++i) v.regress[k][i] = gj[i] / mag[j];
            v.regress[k][n] = cx(1.0 / mag[j], 0.0);
            v.offset[k] = output<n>(C, gj, D0) / mag[j];
            // mag is a number here, so the plain minimum is fmin's.
            if (v.weight) v.weight[k] = std::min(mag[j] / kWeightKnee, 1.0);
            if (setPhase) v.phase[k] = H[b + j] / mag[j];
        }
    }
    return true;
}

// One point k as fitPoints takes it.
template <int m>
bool fitPoint(const FitView<m>& v, int k, cx H, const cx* g, const double* C, double D0, double magFloor, bool setPhase,
              double* colMax) {
    return fitPoints(v, k, 1, &H, g, C, D0, magFloor, setPhase, colMax);
}

// Turns the column maxima into scales (1 where not above kColumnFloor) and
// divides the output columns by them; the feed-through column stays.
template <int m>
void scaleColumns(const FitView<m>& v, double* colScale) {
    double divisor[2 * m];
    for (int i = 0; i + 1 < m; ++i) {
        if (!(colScale[i] > kColumnFloor)) colScale[i] = 1.0;
        divisor[2 * i] = divisor[2 * i + 1] = colScale[i];
    }
    divisor[2 * m - 2] = divisor[2 * m - 1] = 1.0;  // x / 1 is x
    simd::fitKernels().divideRows(reinterpret_cast<double*>(v.regress), v.count, m, divisor);
}

// Weighted real and imaginary rows of the regressors, then the ridge rows,
// column by column into X's storage. Returns the row count 2N + m.
template <int m>
int buildLeastSquares(const FitView<m>& v, double (*X)[m]) {
    const int N = v.count;
    const int rows = 2 * N + m;
    const double rs = rowScale(N);
    double* col = &X[0][0];
    // Every data row is written below; only the ridge rows need clearing.
    for (int c = 0; c < m; ++c)
        for (int r = 2 * N; r < rows; ++r) col[c * rows + r] = 0.0;
    simd::fitKernels().spreadRows(regressData(v), v.weight, rs, m, N, col, col + N, rows);
    for (int c = 0; c + 1 < m; ++c) col[c * rows + 2 * N + c] = kRidge;
    col[(m - 1) * rows + 2 * N + m - 1] = kRidgeFeed;
    return rows;
}

// Householder QR in place of the column-by-column matrix: the vectors stay
// below and on the diagonal, R above it with its diagonal in rDiag.
template <int m>
void qrFactor(double (*X)[m], int rows, double* tau, double* rDiag) {
    static_assert(m <= simd::kFitMaxUnknowns);
    simd::fitKernels().qrFactor(&X[0][0], rows, m, tau, rDiag);
}

// Least-squares solution t of a factorised system for the right-hand side
// rhs (overwritten by Q^T rhs). False when a diagonal entry of R is exactly 0.
template <int m>
bool qrSolve(const double (*X)[m], int rows, const double* tau, const double* rDiag, double* rhs, double* t) {
    const double* col = &X[0][0];
    simd::fitKernels().qrApply(col, rows, m, tau, rhs);
    for (int j = 0; j < m; ++j)
        if (rDiag[j] == 0.0) return false;
    // The solution builds up in registers: through t, which may alias the
    // factors, every entry would wait for the one before to be stored and
    // loaded again.
    double x[m];
#pragma GCC unroll 16
    for (int j = m - 1; j >= 0; --j) {
        double s = 0.0;
#pragma GCC unroll 16
        for (int c = j + 1; c < m; ++c) s += col[c * rows + j] * x[c];
        x[j] = (rhs[j] - s) / rDiag[j];
    }
    for (int j = 0; j < m; ++j) t[j] = x[j];
    return true;
}

// phi_k = the phase of r_k + G_k . p where its magnitude is above floor.
template <int m>
void updatePhases(const FitView<m>& v, const double* p, double floor) {
    simd::fitKernels().phases(regressData(v), offsetData(v), p, m, v.count, floor, reinterpret_cast<double*>(v.phase));
}

// One phase-fixing round: solves for the whole correction t that moves the
// unrefitted model onto the complex targets phi_k, then (with update) takes
// the phases of the result as the next targets.
template <int m>
bool phaseRound(const FitView<m>& v, const LsqView<m>& q, double* t, bool update, double phaseFloor) {
    const int N = v.count;
    const int rows = 2 * N + m;
    const double rs = rowScale(N);
    for (int k = 0; k < N; ++k) {
        const cx d = v.phase[k] - v.offset[k];
        const double w = weightOf(v, k) * rs;
        q.rhs[k] = w * d.real();
        q.rhs[N + k] = w * d.imag();
    }
    for (int r = 2 * N; r < rows; ++r) q.rhs[r] = 0.0;
    if (!qrSolve<m>(q.matrix, rows, q.tau, q.rDiag, q.rhs, t)) return false;
    if (update) updatePhases(v, t, phaseFloor);
    return true;
}

// The ridge terms of the cost at p, added to F in order.
template <int m>
double withRidge(double F, const double* p) {
    for (int i = 0; i + 1 < m; ++i) F += (kRidge * p[i]) * (kRidge * p[i]);
    return F + (kRidgeFeed * p[m - 1]) * (kRidgeFeed * p[m - 1]);
}

// Log-magnitude cost of the correction p with its ridge terms; false when a
// corrected response has a squared magnitude not above 0.
template <int m>
bool logCost(const FitView<m>& v, const double* p, double& cost, double* rho = nullptr) {
    double F = 0.0;
    if (!simd::fitKernels().logCost(regressData(v), offsetData(v), v.weight, rowScale(v.count), p, m, v.count, &F, rho))
        return false;
    cost = withRidge<m>(F, p);
    return true;
}

// The state of a Levenberg-Marquardt fit that carries over between its
// steps: the damping (lambda), and the damped problem's normal equations,
// gradient and cost at the current correction once a pass has computed
// them (known), and which half of the view's fitted storage holds the
// responses at the current correction (kept; -1 for none).
template <int m>
struct LmState {
    double lambda = kLambdaStart;
    bool known = false;
    int kept = -1;
    double Nm[m][m], g[m], F;
};

// The half of v.fitted that a pass at another correction may write (the
// one not kept), or -1 without that storage.
template <int m>
int spareHalf(const FitView<m>& v, const LmState<m>& s) {
    return v.fitted ? (s.kept == 0 ? 1 : 0) : -1;
}

template <int m>
double* fittedHalf(const FitView<m>& v, int half) {
    return half < 0 ? nullptr : reinterpret_cast<double*>(v.fitted + half * v.count);
}

// The normal equations, gradient and cost of the log-magnitude error with
// the ridge terms at p; false when a corrected response has a squared
// magnitude not above 0. The responses go to rho unless it is null.
template <int m>
bool normalAt(const FitView<m>& v, const double* p, LmState<m>& s, double* rho) {
    if (!simd::fitKernels().normal(regressData(v), offsetData(v), v.weight, rowScale(v.count), p, m, v.count,
                                   &s.Nm[0][0], s.g, &s.F, rho))
        return false;
    s.F = withRidge<m>(s.F, p);
    for (int i = 0; i + 1 < m; ++i) {
        s.Nm[i][i] += 9e-6;
        s.g[i] += 9e-6 * p[i];
    }
    s.Nm[m - 1][m - 1] += 9e-12;
    s.g[m - 1] += 9e-12 * p[m - 1];
    return true;
}

// One Levenberg-Marquardt step on the weighted log-magnitude error; s
// carries over between the steps of one fit (start it default-constructed).
// With more (another step follows) each trial's pass computes the normal
// equations too, so that an accepted trial hands them to the next step;
// the last step's trials need only their cost. Each pass keeps its
// responses in the spare half of v.fitted, so that the final phase update
// need not compute those at the accepted correction again. A step whose
// every trial is rejected leaves p as it was. False (the fit fails) only
// when a response at p has a squared magnitude not above 0.
template <int m>
bool lmStep(const FitView<m>& v, double* p, LmState<m>& s, bool more) {
    if (s.lambda >= kLambdaMax) return true;
    if (!s.known) {
        if (!normalAt(v, p, s, fittedHalf(v, spareHalf(v, s)))) return false;
        s.kept = spareHalf(v, s);
        s.known = true;
    }
    const int spare = spareHalf(v, s);
    double* const rho = fittedHalf(v, spare);
    LmState<m> next;
    while (s.lambda < kLambdaMax) {
        double S[m][m];
        double trial[m];
        for (int i = 0; i < m; ++i) {
            for (int j = 0; j < m; ++j) S[i][j] = s.Nm[i][j];
            S[i][i] *= 1.0 + s.lambda;
            trial[i] = -s.g[i];
        }
        if (cholSolve<m>(S, trial)) {
            for (int i = 0; i < m; ++i) trial[i] += p[i];
            const bool costed = more ? normalAt(v, trial, next, rho) : logCost(v, trial, next.F, rho);
            if (costed && next.F < s.F) {
                for (int i = 0; i < m; ++i) p[i] = trial[i];
                const double lambda = std::fmax(s.lambda / 3.0, 1e-9);
                if (more) s = next;  // a cost alone leaves the rest of next unset
                s.lambda = lambda;
                s.known = more;
                s.kept = spare;
                s.F = next.F;
                return true;
            }
        }
        s.lambda *= 4.0;
    }
    return true;
}

// The phase update at the end of a fit at its correction p: from the
// responses a Levenberg-Marquardt pass kept at p where there are any.
template <int m>
void finalPhases(const FitView<m>& v, const LmState<m>& s, const double* p) {
    if (s.kept < 0) return updatePhases(v, p, kPhaseFloor);
    simd::fitKernels().phasesOf(fittedHalf(v, s.kept), v.count, kPhaseFloor, reinterpret_cast<double*>(v.phase));
}

// The complete fit after every point has been added: column scaling, the
// factorisation, rounds + 1 phase-fixing solves, lmSteps Levenberg-Marquardt
// steps and the final phase update. p receives the scaled correction.
template <int m>
bool refit(const FitView<m>& v, const LsqView<m>& q, double* colScale, int rounds, int lmSteps, double* p) {
    scaleColumns(v, colScale);
    const int rows = buildLeastSquares(v, q.matrix);
    qrFactor<m>(q.matrix, rows, q.tau, q.rDiag);
    for (int r = 0; r <= rounds; ++r)
        if (!phaseRound(v, q, p, r < rounds, kPhaseFloor)) return false;
    LmState<m> lm;
    for (int s = 0; s < lmSteps; ++s)
        if (!lmStep(v, p, lm, s + 1 < lmSteps)) return false;
    finalPhases(v, lm, p);
    return true;
}

// Corrected output row and feed-through from a scaled correction p.
template <int m>
void correctOutput(const double* C, double D0, const double* p, const double* colScale, double* Cout, double& Dout) {
    for (int i = 0; i + 1 < m; ++i) Cout[i] = C[i] + p[i] / colScale[i];
    Dout = D0 + p[m - 1];
}

// Stores the discrete model (Ad, Bd) with its corrected output (Cd, D) in
// out when every coefficient is finite, else leaves out as it was. Checked
// on the pieces, so that no cleared record is filled and then copied.
template <int n, class Coef>
bool storeFinite(const double (*Ad)[n], const double* Bd, const double* Cd, double D, Coef& out) {
    bool finite = std::isfinite(D);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) finite &= std::isfinite(Ad[i][j]);
        finite &= std::isfinite(Bd[i]);
        finite &= std::isfinite(Cd[i]);
    }
    if (!finite) return false;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) out.A[i][j] = Ad[i][j];
        out.B[i] = Bd[i];
        out.C[i] = Cd[i];
    }
    out.D = D;
    return true;
}

}  // namespace dravo::net
