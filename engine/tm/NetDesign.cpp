#include "tm/NetDesign.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/Geometric.h"
#include "net/Grid.h"
#include "net/Net.h"
#include "tm/Tables.h"

namespace dravo::tm {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Network constants, in the unit in which the dip pot track is 1.
constexpr double kDipLoad = 1505.0442005204254;  // P: load on the dip wiper
constexpr double kGn1 = 140.1522844915563;       // node 1 self-conductance
constexpr double kG13 = 37.90101348838331;       // node 1 to node 3
constexpr double kGn3 = 3339.2849345371906;      // node 3 self-conductance
constexpr double kRpH = 0.0008505617905630281;   // high-peak pot track
constexpr double kRpL = 0.028236921661262043;    // low-peak pot track
constexpr double kSource = 587.8467685093469;    // source current into node 3 per unit input

constexpr int kColdRounds = 10, kColdSteps = 10;
constexpr int kWarmRounds = 3, kWarmSteps = 2;

// Pot law value for an amount 0..10 (below 0 or NaN counts as 0).
double law(const double (&T)[11], double amount) {
    if (!(amount > 0.0)) return T[0];
    if (amount >= 10.0) return 1.0;
    const int i = int(amount);
    const double t = amount - i;
    return T[i] + t * (T[i + 1] - T[i]);
}

// Resonator row at a (possibly fractional) switch position: f0 and Z
// interpolate geometrically, r linearly.
template <int n>
void resonator(const double (&T)[n][3], double position, double out[3]) {
    const double p = std::isnan(position) ? 0.0 : std::clamp(position, 0.0, double(n - 1));
    const auto [i, t] = dsp::cellOf(p, n - 1);
    for (int c = 0; c < 2; ++c) out[c] = dsp::geometricByLog(T[i][c], T[i + 1][c], t);
    out[2] = t <= 0.0 ? T[i][2] : t >= 1.0 ? T[i + 1][2] : T[i][2] + t * (T[i + 1][2] - T[i][2]);
}

struct Branch {
    double e[3];  // coupling over nodes 1, 2, 3
    double rho;   // series resistance
    double L, C;
    double drive;  // direct input drive per unit input
};

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void mul3(const double (*R)[3], const double* v, double* out) {
    for (int i = 0; i < 3; ++i) out[i] = dot3(R[i], v);
}

// Continuous state-space model of the network for a control vector, in
// energy-scaled states (iH, wH, iL, wL, iM, wM); false when an element is
// not positive and finite or the node matrix is singular.
bool network(const Controls& c, NetCoef& m, double f0[3]) {
    const double aL = law(tm_tables::AL, c.lmPeak);
    const double k = law(tm_tables::KK, c.dip);
    const double aH = law(tm_tables::AH, c.hmPeak);
    double rows[3][3];
    resonator(tm_tables::LM, c.lmFreq, rows[0]);
    resonator(tm_tables::MID, c.dipFreq, rows[1]);
    resonator(tm_tables::HM, c.hmFreq, rows[2]);

    double L[3], C[3];
    for (int b = 0; b < 3; ++b) {
        L[b] = rows[b][1] / (kTwoPi * rows[b][0]);
        C[b] = 1.0 / (kTwoPi * rows[b][0] * rows[b][1]);
        if (!(std::isfinite(L[b]) && L[b] > 0.0 && std::isfinite(C[b]) && C[b] > 0.0)) return false;
    }

    const double q = 1.0 + k * (1.0 - k) / kDipLoad;
    const double g11 = (1.0 + (1.0 - k) / kDipLoad) / q + kGn1;
    const double g12 = -1.0 / q;
    const double g22 = (1.0 + k / kDipLoad) / q;
    const double g13 = -kG13;
    const double g33 = kGn3;
    const double det = g33 * (g11 * g22 - g12 * g12) - g13 * g13 * g22;
    if (!(std::isfinite(det) && std::fabs(det) > 1e-300)) return false;
    const double R[3][3] = {
        {g22 * g33 / det, -g12 * g33 / det, -g13 * g22 / det},
        {-g12 * g33 / det, (g11 * g33 - g13 * g13) / det, g12 * g13 / det},
        {-g13 * g22 / det, g12 * g13 / det, (g11 * g22 - g12 * g12) / det},
    };

    // Branches in state order: high peak, low peak, dip.
    const Branch br[3] = {
        {{0.0, 0.0, aH}, aH * (1.0 - aH) * kRpH + rows[2][2], L[2], C[2], 0.5 * aH},
        {{aL, 0.0, -aL}, aL * (1.0 - aL) * kRpL + rows[0][2], L[0], C[0], 0.0},
        {{0.0, -1.0, 0.0}, rows[1][2], L[1], C[1], 0.0},
    };
    const double s[3] = {0.0, 0.0, kSource};
    double Rs[3];
    mul3(R, s, Rs);
    double Re[3][3];
    for (int b = 0; b < 3; ++b) mul3(R, br[b].e, Re[b]);

    double Ap[6][6] = {}, Bp[6] = {}, Cp[6] = {}, E[6];
    for (int b = 0; b < 3; ++b) {
        const int i = 2 * b, w = 2 * b + 1;
        for (int c = 0; c < 3; ++c) Ap[i][2 * c] = -dot3(br[b].e, Re[c]) / br[b].L;
        Ap[i][i] -= br[b].rho / br[b].L;
        Ap[i][w] = -1.0 / br[b].L;
        Ap[w][i] = 1.0 / br[b].C;
        Bp[i] = (-dot3(br[b].e, Rs) + br[b].drive) / br[b].L;
        Cp[i] = ((1.0 - k) * Re[b][0] + k * Re[b][1]) / q;
        E[i] = br[b].L;
        E[w] = br[b].C;
    }
    for (int r = 0; r < 6; ++r) {
        // Most entries are structural zeros, which keep their value
        // without the scale's division and root.
        for (int c = 0; c < 6; ++c) m.A[r][c] = Ap[r][c] == 0.0 ? Ap[r][c] : Ap[r][c] * std::sqrt(E[r] / E[c]);
        m.B[r] = Bp[r] * std::sqrt(E[r]);
        m.C[r] = Cp[r] / std::sqrt(E[r]);
    }
    m.D = ((1.0 - k) * Rs[0] + k * Rs[1]) / q;
    for (int b = 0; b < 3; ++b) f0[b] = rows[b][0];
    return true;
}

}  // namespace

void NetDesign::prepare(double sampleRate) {
    fs = sampleRate;
    baseCount = net::baseGrid(fs, baseFreqs, fmax);
    discrete.update(baseFreqs, baseCount, fs);
    lastCount = -1;
    prevValid = false;
}

bool NetDesign::start(const Controls& controls, bool warmAllowed) {
    // Straight into the model: a design whose start fails reads none of it.
    double f0[3];
    if (!network(controls, analog, f0)) return false;
    net::zeroOrderHold<kStates>(analog.A, analog.B, fs, ad, bd);
    count = baseCount + kResonancePoints;
    std::copy(baseFreqs, baseFreqs + baseCount, freqs);
    // Resonance points in the order low peak, dip, high peak.
    constexpr double kAround[5] = {0.5, 0.8, 1.0, 1.25, 2.0};
    const double order[3] = {f0[0], f0[1], f0[2]};
    int n = baseCount;
    for (double f : order)
        for (double r : kAround) freqs[n++] = std::min(f * r, fmax);
    discrete.update(freqs, count, fs);
    warm = warmAllowed && count == lastCount && prevValid;
    roundsTarget = warm ? kWarmRounds : kColdRounds;
    lmTarget = warm ? kWarmSteps : kColdSteps;
    if (warm) {
        net::hessenbergForm<kStates>(analog.A, analog.B, hessA, hessAb, qA);
        net::hessenbergForm<kStates>(ad, bd, hessD, hessDb, qD);
        // chat = qA^T C, the output row in Hessenberg coordinates.
        net::rowTimes<kStates>(analog.C, qA, chat);
    }
    rowScale = 1.0 / std::sqrt(double(count));
    std::fill(std::begin(colScale), std::end(colScale), 0.0);
    std::fill(std::begin(theta), std::end(theta), 0.0);
    lm = {};
    pointsDone = roundsDone = lmDone = 0;
    return true;
}

net::FitView<NetDesign::kAug> NetDesign::view() { return {regress, offset, weight, phase, count, fitted}; }

bool NetDesign::points(int upto) {
    const net::FitView<kAug> v = view();
    // Warm: the solutions of every point asked for at once; cold: point by
    // point. Then the fit takes them all.
    net::PointSolutions<kStates, kMaxPoints> sol;
    net::cx* const h = sol.responses();
    net::cx(*const g)[kStates] = sol.discrete();
    const int from = pointsDone;
    const net::cx* const z = discrete.values();
    if (warm && upto > from &&
        !net::warmPoints<kStates>(hessA, hessAb, chat, analog.D, hessD, hessDb, qD, freqs + from, z + from, upto - from,
                                  h, g))
        return false;
    if (!warm)
        for (int k = from; k < upto; ++k) {
            net::cx x[kStates];
            if (!net::resolvent<kStates>(analog.A, analog.B, net::analogPoint(freqs[k]), x) ||
                !net::resolvent<kStates>(ad, bd, z[k], g[k - from]))
                return false;
            h[k - from] = net::output<kStates>(analog.C, x, analog.D);
        }
    if (!net::fitPoints(v, from, upto - from, h, g[0], analog.C, analog.D, net::kMagFloor, !warm, colScale))
        return false;
    pointsDone = std::max(pointsDone, upto);
    return true;
}

void NetDesign::solveQR() {
    const net::FitView<kAug> v = view();
    net::scaleColumns(v, colScale);
    const int rows = net::buildLeastSquares(v, lsMatrix);
    net::qrFactor<kAug>(lsMatrix, rows, tau, rDiag);
}

bool NetDesign::rounds(int upto) {
    const net::FitView<kAug> v = view();
    double rhs[kMaxRows];
    const net::LsqView<kAug> q{lsMatrix, rhs, tau, rDiag};
    for (; roundsDone < upto; ++roundsDone)
        if (!net::phaseRound(v, q, theta, roundsDone != roundsTarget, net::kPhaseFloor)) return false;
    return true;
}

bool NetDesign::lmSteps(int upto) {
    const net::FitView<kAug> v = view();
    for (; lmDone < upto; ++lmDone)
        if (!net::lmStep(v, theta, lm, lmDone + 1 < lmTarget)) return false;
    return true;
}

bool NetDesign::finish(NetCoef& out) {
    net::finalPhases(view(), lm, theta);
    double Cd[kStates], Dd;
    net::correctOutput<kAug>(analog.C, analog.D, theta, colScale, Cd, Dd);
    if (!net::storeFinite<kStates>(ad, bd, Cd, Dd, out)) return false;
    prevValid = true;
    lastCount = count;
    return true;
}

bool NetDesign::design(const Controls& controls, bool warmAllowed, NetCoef& out) {
    if (!start(controls, warmAllowed) || !points(count)) return false;
    solveQR();
    return rounds(roundsTarget + 1) && lmSteps(lmTarget) && finish(out);
}

bool NetDesign::step() {
    bool good = true;
    switch (stage) {
        case 0:
            good = start(inputs, false);
            stage = 1;
            break;
        case 1:
            good = points(std::min(count, pointsDone + 8));
            if (pointsDone >= count) stage = 2;
            break;
        case 2:
            solveQR();
            stage = 3;
            break;
        case 3:
            good = rounds(std::min(roundsTarget + 1, roundsDone + 4));
            if (roundsDone > roundsTarget) stage = 4;
            break;
        case 4:
            good = lmSteps(std::min(lmTarget, lmDone + 2));
            if (lmDone >= lmTarget) stage = 5;
            break;
        case 5:
            ok = finish(result);
            stage = 6;
            return true;
        default: return true;
    }
    if (!good) {
        ok = false;
        stage = 6;
        return true;
    }
    return false;
}

}  // namespace dravo::tm
