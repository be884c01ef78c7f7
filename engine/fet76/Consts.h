#pragma once

#include <limits>
#include <string>

// Constants of the fitted FET compressor model. Fields left NaN here are
// filled from kFitted when a model is built; an ALL-group field that stays
// NaN falls back to its normal-group field.
namespace dravo::fet76 {

struct Consts {
    static constexpr double nan = std::numeric_limits<double>::quiet_NaN();

    double v0 = 0.0;   // control voltage of the first gain-law knot
    double dv = 0.02;  // knot spacing
    double lnRho[13] = {nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan};
    double idle = nan;
    double idleAll = nan;
    double lnRhoAll[13] = {nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan};
    double kneeAll = nan;
    double railDb[5] = {38.96, 40.35, 40.7, 40.36, 42.98};
    double a[5] = {0.0, nan, nan, nan, nan};
    double b[5] = {1.0, nan, nan, nan, nan};
    double tauAmax = nan, tauAmin = nan, gamA = nan;
    double tauRmax = nan, tauRmin = nan, gamR = nan;
    double dVt = nan;
    double dI0 = nan;
    double rMax = nan;
    double asym = nan;
    double kA[5] = {1.0, nan, nan, nan, nan};
    double kTz[5] = {1.0, nan, nan, nan, 1.0};
    double kRall = nan;
    double tauRmaxAll = nan, tauRminAll = nan, gamRAll = nan;
    double tauAmaxAll = nan, tauAminAll = nan, gamAAll = nan;
    double dVtAll = nan, dI0All = nan, asymAll = nan, rMaxAll = nan;
    double detKpow = nan;
    double zMaxAll = nan, zSatAll = nan, zThrAll = nan, zPowAll = nan;
    double tauZ1aAll = nan, tauZ1All = nan, tauZupAll = nan, tauZdnAll = nan;
    double zrSatAll = nan, tauZrUpAll = nan, tauZrDnAll = nan, kRsAll = nan, kRzAll = nan;
    double kRz = nan, kZb = nan, zSatN = nan;
    double kapAll = nan;
    double gapScale = nan, gapT = nan, gapT2 = nan, zGapAll = nan;
    double tauPkAll = nan, tauPkUpAll = nan;
    double gapC[12] = {nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan, nan};
    double tauX = nan, tauY = nan;
    double zGain = nan, tauZ = nan;
    double kZ[5] = {1.0, nan, nan, nan, nan};
    double shapeDb[6] = {-9.0, -12.0, -15.0, -18.0, -22.0, -26.0};
    double shapeW[6] = {1.0, 0.85, 0.72, 0.5, 0.27, 0.2};
    double capGrow = 0.08;
    double preFadeDb[6] = {-28.0, -31.0, -34.0, -37.0, -40.0, -43.0};
    double preFadeV[6] = {1.0, 0.894, 0.668, 0.556, 0.411, 0.34};
    double clipT[2] = {0.57, 0.35};
    double clipN[2] = {10.0, 8.0};
    double clipGateDb = 3.0;
    double preSatU[2] = {24.0, nan};
    double preSatM[2] = {5.0, 5.0};

    // Stores value in the field that name addresses ("idle", "lnRho7",
    // "a4", ...); a name that addresses nothing is ignored.
    void set(std::string const& name, double value);
};

struct Fitted {
    char const* name;
    double value;
};

// The fitted constants, applied in this order by every new model.
extern const Fitted kFitted[110];

}  // namespace dravo::fet76
