#include "tq/NetDesign.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "dsp/Geometric.h"
#include "net/Complex.h"
#include "net/GaussJordan.h"
#include "net/Matrix.h"
#include "net/Refit.h"
#include "net/Solve.h"
#include "tq/Tables.h"

namespace dravo::tq {

namespace {

using net::cx;
constexpr int n = NetDesign::n;
constexpr int m = n + 1;  // fit unknowns: five output coefficients and the feed-through
constexpr int kPoints = NetDesign::gridSize;
constexpr int kRows = 2 * kPoints + m;

constexpr double kInputOhms = 362.819810205;
constexpr double kInputSiemens = 0.0027561890830464335;
constexpr double kSeriesSiemens = 0.009341954312880516;
constexpr double kBoostPotOhms = 64.9959013877;
constexpr double kMagFloor = 1e-12;
constexpr double kPhaseFloor = 1e-12;
constexpr int kColdPasses = 20;
constexpr int kWarmPasses = 3;

// A pot amount as the laws read it: 0..1, with a non-numeric value as 0.
double unit(double x) { return x > 0.0 ? std::min(x, 1.0) : 0.0; }

// A switch element at a possibly fractional position: geometric
// interpolation between neighbouring rows.
template <int N>
double switchElement(const double (&T)[N], double p) {
    return dsp::geometricAt(T, N - 1, p > 0.0 ? std::min(p, double(N - 1)) : 0.0);
}

// An 11-entry pot law read linearly at x in 0..10.
double potLaw(const double (&T)[11], double x) {
    const int i = std::min(int(std::floor(x)), 9);
    return T[i] + (T[i + 1] - T[i]) * (x - i);
}

// The interaction tables of the low pots, log-bilinear: rows follow the
// pot the table belongs to (from 0.1 up; below that the value is scaled
// down linearly), columns the other pot. Row 0 is never read.
double interaction(const double (&T)[11][11], double own, double other) {
    const double r = 10.0 * std::max(own, 0.1) - 1.0;
    const int ri = std::min(int(std::floor(r)), 8);
    const double fr = r - ri;
    const double c = 10.0 * other;
    const int ci = std::min(int(std::floor(c)), 9);
    const double fc = c - ci;
    const auto ln = [&](int row, int col) { return std::log(T[row][col]); };
    const double lo = ln(ri + 1, ci) + (ln(ri + 1, ci + 1) - ln(ri + 1, ci)) * fc;
    const double hi = ln(ri + 2, ci) + (ln(ri + 2, ci + 1) - ln(ri + 2, ci)) * fc;
    return std::exp(lo + (hi - lo) * fr) * std::min(own / 0.1, 1.0);
}

// Continuous state-space model with energy-scaled states.
struct Model {
    double A[n][n];
    double B[n];
    double C[n];
    double D;
};

// Modified nodal analysis of the network. Unknowns: node voltages V0..V6,
// then the currents of capacitors Ca, Cb, Chf, Chc (each flowing from its
// first node to its second). The right-hand side columns are the states
// x0..x4 and the input u, so one Gauss-Jordan elimination gives every
// unknown as a linear function of (x, u).
bool network(const NetDesign::Elements& e, Model& out) {
    constexpr int U = 11;
    constexpr int R = n + 1;
    double G[U][U + R] = {};  // the system, then its right-hand side columns
    const auto rhs = [&](int row) { return G[row] + U; };
    const double gRa = 1.0 / e.Ra;
    const double gUp = 1.0 / ((1.0 - e.xb) * kBoostPotOhms);
    const double gLow = 1.0 / (e.xb * kBoostPotOhms);
    const double gBw = 1.0 / e.Rbw;
    const double gRc = 1.0 / e.Rc;
    const double gCouple = 1.0;
    const auto conductance = [&](int a, int b, double g) {
        G[a][a] += g;
        if (b >= 0) {
            G[b][b] += g;
            G[a][b] -= g;
            G[b][a] -= g;
        }
    };
    const auto capacitor = [&](int row, int a, int b, int state) {
        G[a][row] += 1.0;  // leaves node a
        if (b >= 0) G[b][row] -= 1.0;
        G[row][a] = 1.0;  // V_a - V_b = x_state
        if (b >= 0) G[row][b] = -1.0;
        rhs(row)[state] = 1.0;
    };
    conductance(0, -1, kInputSiemens);  // from the source u
    rhs(0)[n] = kInputSiemens;
    conductance(0, 1, kSeriesSiemens);
    conductance(1, 2, gRa);
    conductance(2, 3, gCouple);
    conductance(0, 3, gUp);
    conductance(3, -1, gLow);
    conductance(4, -1, gBw);  // from the source u
    rhs(4)[n] = gBw;
    rhs(4)[4] = -1.0;  // the inductor current leaves node 4 ...
    rhs(5)[4] = 1.0;   // ... and enters node 5
    conductance(0, 6, gRc);
    capacitor(7, 1, 2, 0);
    capacitor(8, 3, -1, 1);
    capacitor(9, 5, 0, 2);
    capacitor(10, 6, 3, 3);

    if (!net::gaussJordan<U, U + R>(G, 1e-300)) return false;

    const double cap[4] = {e.Ca, e.Cb, e.Chf, e.Chc};
    double raw[n][R];
    for (int c = 0; c < R; ++c) {
        for (int i = 0; i < 4; ++i) raw[i][c] = rhs(7 + i)[c] / cap[i];
        raw[4][c] = (rhs(4)[c] - rhs(5)[c]) / e.Lhf;
    }
    const double s[n] = {std::sqrt(e.Ca), std::sqrt(e.Cb), std::sqrt(e.Chf), std::sqrt(e.Chc), std::sqrt(e.Lhf)};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) out.A[i][j] = raw[i][j] * s[i] / s[j];
        out.B[i] = raw[i][n] * s[i];
        out.C[i] = rhs(2)[i] / s[i];
    }
    out.D = rhs(2)[n];
    return true;
}

}  // namespace

NetDesign::Elements NetDesign::elements(const Controls& c) {
    using namespace tq_tables;
    Elements e{};
    e.Ca = switchElement(CA, c.lfFreq);
    e.Cb = switchElement(CB, c.lfFreq);
    e.Lh = switchElement(LH, c.hfFreq);
    e.Ch = switchElement(CH, c.hfFreq);
    const double Cc = switchElement(CC, c.hfAttenFreq);

    const double a = unit(c.lfAtten), b = unit(c.lfBoost);
    e.Ra = std::max(interaction(PA2, a, b), 0.001);
    e.xb = std::max(interaction(X2, b, a), 1e-6);

    e.ah = std::max(potLaw(AH, 10.0 * unit(c.hfBoost)), 0.001);
    const double rq = potLaw(RQ, 10.0 * unit(c.hfBw));
    const double at = unit(c.hfAtten);
    const double ac = std::max(potLaw(AC, 10.0 * at), 0.001);
    const double pc = potLaw(PC, 10.0 * std::clamp(at, 0.1, 0.9));

    // The boost pot scales the branch impedance and leaves its resonance.
    e.Rbw = rq / (e.ah * e.ah) + kInputOhms * (1.0 - e.ah) / e.ah + 0.388256456707;
    e.Lhf = e.Lh / (e.ah * e.ah);
    e.Chf = e.Ch * e.ah * e.ah;
    e.Rc = pc * (1.0 - ac) / ac + 3.78258451798;
    e.Chc = Cc * ac * ac;
    return e;
}

bool NetDesign::analog(const Controls& c, NetCoef& out) {
    Model md;
    if (!network(elements(c), md)) return false;
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) out.A[i][j] = md.A[i][j];
        out.B[i] = md.B[i];
        out.C[i] = md.C[i];
    }
    out.D = md.D;
    return true;
}

void NetDesign::prepare(double sampleRate) {
    fs = sampleRate;
    fmax = std::min(0.49 * fs, 21500.0);
    phaseValid = false;
    for (int k = 0; k < 10; ++k) grid[k] = 15.0 * std::pow(10.0, k / 5.0);
    for (int k = 0; k < 20; ++k) grid[10 + k] = 1500.0 + k * (fmax - 1500.0) / 19.0;
    discrete.update(grid, fixedPoints, fs);
}

namespace {

// Response data of every grid point: analogue response, discrete state
// solution, fit regressors. A cold design solves point by point with the
// general solve in standard complex arithmetic; a warm one reduces both
// models to Hessenberg form once and solves every point from those.
// Flattened so that the outputs are summed in place: returned out of line,
// their two parts reach the packed divisions of the fit through two stores
// and a wider load that the store buffer cannot forward.
[[gnu::flatten]] bool fitPoints(const Model& md, const double (*Ad)[n], const double* Bd, const double* grid,
                                const cx* z, const net::FitView<m>& v, bool warm) {
    net::PointSolutions<n, kPoints> sol;
    cx* const h = sol.responses();
    cx(*const q)[n] = sol.discrete();
    if (warm) {
        double Ha[n][n], hbA[n], Qa[n][n], cq[n], Hd[n][n], hbD[n], Qd[n][n];
        net::hessenbergForm<n>(md.A, md.B, Ha, hbA, Qa);
        net::rowTimes<n>(md.C, Qa, cq);
        net::hessenbergForm<n>(Ad, Bd, Hd, hbD, Qd);
        if (!net::warmPoints<n>(Ha, hbA, cq, md.D, Hd, hbD, Qd, grid, z, kPoints, h, q)) return false;
    }
    if (!warm)
        for (int k = 0; k < kPoints; ++k) {
            cx xa[n];
            if (!net::resolvent<n>(md.A, md.B, net::analogPoint(grid[k]), xa) || !net::resolvent<n>(Ad, Bd, z[k], q[k]))
                return false;
            h[k] = net::output<n>(md.C, xa, md.D);
        }
    return net::fitPoints<m>(v, 0, kPoints, h, q[0], md.C, md.D, kMagFloor, !warm, nullptr);
}

}  // namespace

bool NetDesign::design(const Controls& c, NetCoef& out, bool warm) {
    // A non-finite amount keeps the caller's coefficients, never an index.
    for (double amount : {c.lfBoost, c.lfAtten, c.hfBoost, c.hfBw, c.hfAtten})
        if (!std::isfinite(amount)) return false;
    const Elements e = elements(c);
    Model md;
    if (!network(e, md)) return false;

    // The shelf has always summed its hold with fused products; plain sums
    // would move its coefficients by rounding.
    double Ad[n][n], Bd[n];
    net::zeroOrderHold<n, net::FmaSum>(md.A, md.B, fs, Ad, Bd);

    // Extra points around the high branch's resonance.
    const double f0 = 1.0 / (2.0 * std::numbers::pi * std::sqrt(e.Lh * e.Ch));
    const double q = std::max(2.0 * std::numbers::pi * f0 * e.Lhf / e.Rbw, 0.5);
    for (int i = 0; i < 5; ++i) grid[fixedPoints + i] = std::min(f0 * std::exp((i - 2) * 0.5 / q), fmax);

    double g = 0.0;
    for (int j = 0; j < n; ++j) g += md.C[j] * md.C[j];
    g = std::sqrt(g);
    if (!(g > 0.0)) return false;
    warm = warm && phaseValid;

    const net::FitView<m> v{regress, offset, nullptr, phase, kPoints};
    if (!fitPoints(md, Ad, Bd, grid, discrete.update(grid, kPoints, fs), v, warm)) return false;
    // The fit solves for p in Cd = C + g p: every output column is scaled
    // by the norm of C (a divisor of 1/g) instead of its own maximum.
    double colScale[n];
    std::fill(colScale, colScale + n, 1.0 / g);
    net::scaleColumns(v, colScale);

    double X[kRows][m], rhs[kRows], tau[m], rDiag[m];
    const net::LsqView<m> lsq{X, rhs, tau, rDiag};
    const int rows = net::buildLeastSquares(v, X);
    net::qrFactor<m>(X, rows, tau, rDiag);
    const int passes = warm ? kWarmPasses : kColdPasses;
    double p[m];
    for (int pass = 0; pass <= passes; ++pass)
        if (!net::phaseRound(v, lsq, p, pass < passes, kPhaseFloor)) return false;

    double Cd[n], Dd;
    net::correctOutput<m>(md.C, md.D, p, colScale, Cd, Dd);
    if (!net::storeFinite<n>(Ad, Bd, Cd, Dd, out)) return false;
    phaseValid = true;
    return true;
}

}  // namespace dravo::tq
