#include "tf/NetDesign.h"

#include <algorithm>
#include <cmath>

#include "dsp/Geometric.h"
#include "tf/Tables.h"

namespace dravo::tf {

namespace {

using net::cx;
constexpr int n = NetDesign::n;

// Circuit equations e_i dx_i/dt = K x + bIn u, y = cOut x, in the states
// (C1, C2, L, Cp voltages and currents, then L1, L2, C, Cb). The diagonal
// entries of the inductor branches (2, 4, 5) are their series resistances,
// filled in per design.
constexpr double K[n][n] = {
    {-1, 0, 0, -1, 0, 0, 0, 0},    //
    {0, -1, 0, 1, 1, -1, 0, -1},   //
    {0, 0, 0, 1, 0, 0, 0, 0},      // -Rl at [2][2]
    {-1, 1, -1, -2, -1, 1, 0, 1},  //
    {0, -1, 0, 1, 0, 0, -1, 0},    // -Rh at [4][4]
    {0, 1, 0, -1, 0, 0, 1, 1},     // -Rh at [5][5]
    {0, 0, 0, 0, 1, -1, 0, 0},     //
    {0, -1, 0, 1, 0, -1, 0, -1},   //
};
// The source current u - x0 - x3 flows through C1 into node b.
constexpr double bIn[n] = {1, 0, 0, 1, 0, 0, 0, 0};
// Twice the load voltage: y = 2 (x3 - x1 - x7).
constexpr double cOut[n] = {0, -2, 0, 2, 0, 0, 0, -2};

constexpr double kCornerFactors[5] = {0.5, 0.8, 1.0, 1.25, 2.0};
constexpr int kColdRounds = 10, kColdSteps = 10, kWarmRounds = 3, kWarmSteps = 2;

// Positions outside 0..10, or not a number, act as the nearest end (NaN as 0).
double clampPosition(double x) { return x >= 0.0 ? std::min(x, 10.0) : 0.0; }

// Corner frequency at a position between two entries of a corner table.
double cornerHz(const double* table, double p) { return dsp::geometricAt(table, 10, p); }

}  // namespace

void NetDesign::prepare(double sampleRate) {
    fs = sampleRate;
    baseCount = net::baseGrid(fs, baseFreqs, fmax);
    discrete.update(baseFreqs, baseCount, fs);
    prevValid = false;
}

void NetDesign::elements(const double (*table)[5], double position, double* out) {
    const double p = clampPosition(position);
    const dsp::TableCell c = dsp::cellOf(p, 10);
    for (int j = 0; j < 5; ++j) out[j] = dsp::geometricByLog(table[c.i][j], table[c.i + 1][j], c.t);
}

void NetDesign::takePhases(const std::complex<double>* targets, int count) {
    std::copy(targets, targets + count, phase);
    lastCount = count;
    prevValid = true;
}

int NetDesign::buildGrid(double lc, double hc) {
    int N = baseCount;
    std::copy(baseFreqs, baseFreqs + baseCount, freqs);
    const auto addCorner = [&](double fc) {
        for (double m : kCornerFactors) freqs[N++] = std::min(fmax, m * fc);
    };
    if (lc > 0.0) addCorner(lc < 1.0 ? tf_tables::LC_HZ[1] : cornerHz(tf_tables::LC_HZ, lc));
    if (hc < 10.0) addCorner(hc > 9.0 ? tf_tables::HC_HZ[9] : cornerHz(tf_tables::HC_HZ, hc));
    return N;
}

bool NetDesign::model(const Controls& at, Model& m) {
    const double lc = clampPosition(at.lowCut);
    const double hc = clampPosition(at.highCut);
    double l[5], h[5];
    elements(tf_tables::LC, lc, l);
    elements(tf_tables::HC, hc, h);
    const double e[n] = {l[0], l[2], l[1], l[4], h[0], h[2], h[1], h[4]};
    double s[n];
    for (int i = 0; i < n; ++i) {
        if (!(e[i] > 0.0)) return false;
        s[i] = std::sqrt(e[i]);
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) m.A[i][j] = K[i][j] / (s[i] * s[j]);
        m.B[i] = bIn[i] / s[i];
        m.C[i] = cOut[i] / s[i];
    }
    m.A[2][2] = -l[3] / (s[2] * s[2]);
    m.A[4][4] = -h[3] / (s[4] * s[4]);
    m.A[5][5] = -h[3] / (s[5] * s[5]);
    // Without the low cut the series capacitors are shorts and the shunt
    // inductor is open: its three states drop out.
    m.removed = lc > 0.0 ? 0 : 3;
    for (int i = 0; i < m.removed; ++i) {
        for (int j = 0; j < n; ++j) m.A[i][j] = m.A[j][i] = 0.0;
        m.B[i] = m.C[i] = 0.0;
    }
    return true;
}

bool NetDesign::design(const Controls& at, NetCoef& out, bool warm) {
    Model m;
    if (!model(at, m)) return false;
    const auto& A = m.A;
    const auto& B = m.B;
    const auto& C = m.C;
    const int gone = m.removed;

    double Ad[n][n], Bd[n];
    net::zeroOrderHold<n>(A, B, fs, Ad, Bd);
    for (int i = 0; i < gone; ++i) Ad[i][i] = 0.0;

    // Output re-fit on the grid.
    const int N = buildGrid(clampPosition(at.lowCut), clampPosition(at.highCut));
    const cx* const z = discrete.update(freqs, N, fs);
    const bool runWarm = warm && prevValid && N == lastCount;
    const net::FitView<n + 1> fit{regress, offset, weight, phase, N, fitted};
    double colScale[n] = {};
    double Ha[n][n], hbA[n], Qa[n][n], cq[n], Hd[n][n], hbD[n], Qd[n][n];
    if (runWarm) {
        net::hessenbergForm(A, B, Ha, hbA, Qa);
        net::rowTimes(C, Qa, cq);
        net::hessenbergForm(Ad, Bd, Hd, hbD, Qd);
    }
    // Warm: every point's response and solution at once; cold: point by
    // point. Then the fit takes them all.
    net::PointSolutions<n, kMaxPoints> sol;
    cx* const h = sol.responses();
    cx(*const g)[n] = sol.discrete();
    if (runWarm && !net::warmPoints<n>(Ha, hbA, cq, 0.0, Hd, hbD, Qd, freqs, z, N, h, g)) return false;
    if (!runWarm)
        for (int p = 0; p < N; ++p) {
            cx x[n];
            if (!net::resolvent(A, B, net::analogPoint(freqs[p]), x) || !net::resolvent(Ad, Bd, z[p], g[p]))
                return false;
            h[p] = net::output<n>(C, x, 0.0);
        }
    if (!net::fitPoints(fit, 0, N, h, g[0], C, 0.0, net::kMagFloor, !runWarm, colScale)) return false;
    double corr[n + 1] = {};
    const net::LsqView<n + 1> lsq{lsMatrix, rhs, tau, rDiag};
    if (!net::refit(fit, lsq, colScale, runWarm ? kWarmRounds : kColdRounds, runWarm ? kWarmSteps : kColdSteps, corr))
        return false;

    double Cd[n], Dd;
    net::correctOutput<n + 1>(C, 0.0, corr, colScale, Cd, Dd);
    for (int i = 0; i < gone; ++i) Cd[i] = 0.0;
    if (!net::storeFinite<n>(Ad, Bd, Cd, Dd, out)) return false;
    prevValid = true;
    lastCount = N;
    return true;
}

}  // namespace dravo::tf
