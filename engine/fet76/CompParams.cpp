/*
 * Turns a Params set into the coefficients that the compressor's sample loop reads. setParams
 * stores the knobs and chooses the normal or ALL constant group from the ratio. It maps attack and
 * release through power curves and per-ratio tables, and interpolates saturation and detector
 * tables across both knobs. It then derives every per-sample rate at the internal rate. While
 * running, the gains ramp, a group change re-bases the charge, and the charge is clamped to the
 * rail; otherwise the gains are set at once.
 */
#include <algorithm>
#include <cmath>

#include "dsp/Ramp.h"
#include "fet76/Comp.h"
#include "fet76/Tables.h"

namespace dravo::fet76 {

namespace {

// Attack positions of the table rows: 0, 0.05, 0.1, then steps of 0.1, so the tables need 12 rows
// for rows F and F+1.
constexpr double kGk[12] = {0, 0.05, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1};
constexpr double kSatUnity = 0.9520939767360688;  // saturation constant of unit detector gain

// A knob position clamped to 0..1; NaN reads as the control's default.
double knob(double v, double fallback) { return std::isnan(v) ? fallback : std::clamp(v, 0.0, 1.0); }

// Linear interpolation in a 201-entry dB table at 200 steps, then dB to linear; pos 0.5 reads
// table[100] exactly, pos 1 gives i 199 with fraction 1, so table[200].
double gainOf(float const* table, double pos) {
    const double x = pos * 200.0;  // pos already within 0..1
    const int i = std::min(static_cast<int>(x), 199);
    const double dB = table[i] + (x - i) * (static_cast<double>(table[i + 1]) - table[i]);
    return std::pow(10.0, dB / 20.0);
}

// A power that is a whole number from 1 to 32, else 0.
int wholeExponent(double p) { return (p >= 1.0 && p <= 32.0 && p == std::floor(p)) ? static_cast<int>(p) : 0; }

// The ALL-group field when it is set, else its normal-group field.
double pick(bool all, double allValue, double normal) { return (all && !std::isnan(allValue)) ? allValue : normal; }

// Bilinear lookup: F and J pick the attack row and its fraction, c and h the release column and
// its fraction, in tables of 11 columns.
struct Cell {
    int F, c;
    double J, h;
    double of(float const (*T)[11]) const {
        return (1 - J) * ((1 - h) * T[F][c] + h * T[F][c + 1]) + J * ((1 - h) * T[F + 1][c] + h * T[F + 1][c + 1]);
    }
};

}  // namespace

double Comp::inputGain(double pos) { return gainOf(kInDb, knob(pos, Params{}.input)); }

double Comp::outputGain(double pos) { return gainOf(kOutDb, knob(pos, Params{}.output)); }

void Comp::setParams(Params const& p) {
    params = p;
    const Params defaults;
    Consts const& k = consts;
    const double fs = sampleRate, xr = internalRate;

    const double newIn = inputGain(p.input);
    const double newOut = outputGain(p.output);
    // Ratio 4 or more selects the ALL group, and d clamps the ratio to index the five-entry
    // per-ratio arrays.
    const bool all = p.ratio >= 4;
    const int d = std::clamp(p.ratio, 0, 4);

    // Ramped targets only once processing has started; before that, the gains jump so nothing
    // fades in.
    if (running) {
        // A gain target that changes while running is reached in 50 ms.
        const int len = static_cast<int>(std::lround(0.05 * fs));
        dsp::retarget(newIn, inGain, inGainNow, inStep, inCount, len);
        dsp::retarget(newOut, outGain, outGainNow, outStep, outCount, len);
        if (ratioIdx >= 0 && all != allMode) {
            // Re-base the charge so the total control voltage does not jump.
            charge += (restV + zAdds * zState) - (all ? k.idleAll : k.idle);
            // With the z terms zeroed, the new rest voltage plus the re-based charge equals the
            // old restV + charge + zAdds zState.
            zState = zDrive = zRel = slowV = peak = 0.0;
        }
    } else {
        inGain = inGainNow = newIn;
        outGain = outGainNow = newOut;
        inCount = outCount = 0;
        engagedNow = p.engaged ? 1.0 : 0.0;
    }
    allMode = all;
    ratioIdx = d;

    // Each ALL field is used only if it is set (not NaN), else the normal one.
    dVtUse = pick(all, k.dVtAll, k.dVt);
    asymUse = pick(all, k.asymAll, k.asym);
    const double tauAmax = pick(all, k.tauAmaxAll, k.tauAmax);
    const double tauAmin = pick(all, k.tauAminAll, k.tauAmin);
    const double gamA = pick(all, k.gamAAll, k.gamA);
    const double dI0 = pick(all, k.dI0All, k.dI0);
    const double rMax = pick(all, k.rMaxAll, k.rMax);

    const double attack = knob(p.attack, defaults.attack);
    const double release = knob(p.release, defaults.release);
    // Attack 1 gives t 0 and tauAmin, attack 0 gives tauAmax; the 1e-9 floor keeps attackRate
    // finite.
    const double t = std::pow(1.0 - attack, gamA);
    tauA = std::max(((tauAmax - tauAmin) * t + tauAmin) * k.kA[d], 1e-9);
    // Release 0.85 or more gives r 0 and tauRmin, release 0.1 or less gives r 1 and tauRmax; 0.475
    // gives r 0.5.
    const double r = std::clamp((0.85 - release) / 0.75, 0.0, 1.0);
    // The three ALL release constants are taken together, only when tauRmaxAll is set.
    const bool allRelease = all && !std::isnan(k.tauRmaxAll);
    const double rMaxT = allRelease ? k.tauRmaxAll : k.tauRmax;
    const double rMinT = allRelease ? k.tauRminAll : k.tauRmin;
    const double gamR = allRelease ? k.gamRAll : k.gamR;
    const double tauR = (rMaxT - rMinT) * std::pow(r, gamR) + rMinT;
    attackRate = 1.0 / (tauA * xr);
    // One-pole coefficient 1 - exp(-1/(xr tau)), with tau scaled by kRall in the ALL group.
    releaseCoef = 1.0 - std::exp(-1.0 / (xr * (all ? k.kRall : 1.0) * tauR));

    Cell cell{};
    cell.F = 10;
    for (int f = 0; f < 10; ++f) {
        if (attack <= kGk[f + 1]) {
            cell.F = f;
            break;
        }
    }
    cell.J = (attack - kGk[cell.F]) / (kGk[cell.F + 1] - kGk[cell.F]);
    const double H = release * 10.0;
    // Release 0.37 gives H 3.7, c 3, h 0.7; release 1 gives c 9, h 1, so column 10.
    cell.c = std::min(static_cast<int>(H), 9);
    cell.h = H - cell.c;

    satK = cell.of(kSatK[d]);
    shape = all ? kShapeAll : kShapeNorm;
    // Both shape gains are divided by satK, so the saturation scale of the cell sets them.
    preK = shape[10] / satK;
    fetK = shape[11] / satK;
    evenRest = shape[12];

    if (!all) {
        // Equals 1 when satK is kSatUnity and moves as a power of their ratio.
        detGain = std::pow(satK / kSatUnity, -k.detKpow);
        gapRate = 0.0;
    } else {
        detGain = cell.of(kDetAll) / satK;
        // The saturation constant at release position 0.666, whatever the release knob.
        auto at666 = [](int F) { return 0.33999999999999986 * kSatK[4][F][6] + 0.6600000000000001 * kSatK[4][F][7]; };
        // ALL implies d 4, so kSatK[4] matches the ratio table, interpolated across attack rows
        // like Cell::of.
        const double S = (1 - cell.J) * at666(cell.F) + cell.J * at666(cell.F + 1);
        // Geometric interpolation: J 0.5 between 2 and 8 ms gives 4 ms; gapC entries must be
        // positive for the logarithm.
        const double gapMs = std::exp((1 - cell.J) * std::log(k.gapC[cell.F]) + cell.J * std::log(k.gapC[cell.F + 1]));
        gapRate = k.gapScale * S / (gapMs * 0.001) / xr;
    }

    chargeX = dI0 * tauA;
    // A non-positive rMax turns the series term off.
    seriesInv = rMax > 0.0 ? 1.0 / (rMax * tauA) : 0.0;

    // Zero in the ALL group or without tauX, which leaves the slow path inert.
    xRate = (k.tauX > 0.0 && !all) ? 1.0 / (xr * k.tauX) : 0.0;
    yRate = 1.0 / (xr * k.tauY);
    zRate = 1.0 / (xr * k.tauZ * (all ? 1.0 : k.kTz[d]));
    zUpRate = 1.0 / (xr * k.tauZupAll);
    zDnRate = 1.0 / (xr * k.tauZdnAll);
    z1Release = 1.0 / (xr * k.tauZ1All);
    z1Attack = 1.0 / (xr * k.tauZ1aAll);
    zrUp = 1.0 / (xr * k.tauZrUpAll);
    zrDn = 1.0 / (xr * k.tauZrDnAll);
    pkRelease = 1.0 / (xr * k.tauPkAll);
    // A non-positive tauPkUpAll gives 1, which the sample loop takes as an instant max-hold.
    pkAttack = k.tauPkUpAll > 0.0 ? std::min(1.0 / (xr * k.tauPkUpAll), 1.0) : 1.0;
    zTarget = k.zGain * k.kZ[d];
    zSatInv = k.zSatN > 0.0 ? 1.0 / k.zSatN : 0.0;

    group = all ? 1 : 0;
    kneeDividerNow = law->kneeDivider[group];
    kneeV = all ? law->kneeAllV : k.idle;
    aD = k.a[d];
    bInv = 1.0 / k.b[d];
    bLaw = 1.0 / bInv;
    restV = all ? k.idleAll : k.idle;
    zFactor = all ? k.zMaxAll : k.kZb;
    zAdds = all ? 0.0 : 1.0;
    vWeight = all ? k.kapAll : 1.0;

    railV = law->rail[d];
    // Keeps restV + charge + zAdds zState at or below the rail of the new ratio.
    if (restV + charge + zAdds * zState > railV) charge = railV - restV - zAdds * zState;

    const int g = group;
    // Pre-saturation needs a finite positive U and a positive power for this group.
    preSatOn = std::isfinite(k.preSatU[g]) && k.preSatU[g] > 0.0 && k.preSatM[g] > 0.0;
    if (preSatOn) {
        preSatInvU = 1.0 / k.preSatU[g];
        preSatPow = k.preSatM[g];
        preSatInvPow = 1.0 / k.preSatM[g];
        preSatWhole = wholeExponent(preSatPow);
    }
    clipOn = k.clipT[g] > 0.0 && k.clipN[g] > 0.0 && std::isfinite(railV);
    if (clipOn) {
        const double railGain = tableAt(law->gain[g], tablePos(railV));
        // The gate sits clipGateDb, at least 0.001 dB, above the rail gain: 6 dB gives about 1.995
        // times it, so clipSpan has a non-zero denominator.
        clipGate = std::pow(10.0, std::max(k.clipGateDb, 0.001) / 20.0) * railGain;
        clipSpan = 1.0 / (clipGate - railGain);
        clipInv = 1.0 / (satK * k.clipT[g]);
        clipPow = k.clipN[g];
        clipInvPow = 1.0 / k.clipN[g];
        clipWhole = wholeExponent(clipPow);
    }
}

}  // namespace dravo::fet76
