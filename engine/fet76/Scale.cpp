/*
 * Converts knob positions to printed numbers and back. The level law is a steep line up to
 * kLevelBreak and 48 dB per full turn above it. Attack follows a slightly bowed curve that is
 * inverted by bisection, and release is linear.
 */
#include "fet76/Scale.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dravo::fet76::scale {

namespace {
constexpr double kLevelBreak = 0.2470134077614349;  // end of the steep low-level piece
constexpr double kLevelSlope = 97.1676;
constexpr double kLevelFloor = -60.0017;
constexpr double kAttackStart = 0.0098;  // positions below read as attack 1
}  // namespace

double levelMark(double pos) {
    // Zero, negative and NaN positions read as minus infinity.
    if (!(pos > 0.0)) return -std::numeric_limits<double>::infinity();
    if (pos <= kLevelBreak) return kLevelSlope * pos + kLevelFloor;
    return (std::min(pos, 1.0) - 1.0) * 48.0;
}

double levelPos(double dB) {
    if (std::isnan(dB)) return 0.0;
    // The sign is dropped, so +12 dB and -12 dB give the same position. -24 dB gives 0.5, and
    // -60.0017 dB or lower gives 0.
    const double d = -std::fabs(dB);
    if (d >= -36.0) return d / 48.0 + 1.0;
    if (d > kLevelFloor) return (d - kLevelFloor) / kLevelSlope;
    return 0.0;
}

double attackNum(double pos) {
    if (!(pos > kAttackStart)) return 1.0;
    const double t = std::min((pos - kAttackStart) / (1.0 - kAttackStart), 1.0);
    return 1.0 + 6.0 * (t + 0.01972 * t * (1.0 - t));
}

double attackPos(double num) {
    if (!(num > 1.0)) return 0.0;
    if (num >= 7.0) return 1.0;
    double lo = kAttackStart, hi = 1.0;
    // attackNum rises steadily on this range, so 40 halvings narrow the position to a width of
    // about 2^-40.
    for (int i = 0; i < 40; ++i) {
        const double m = (lo + hi) / 2.0;
        if (attackNum(m) < num)
            lo = m;
        else
            hi = m;
    }
    return (lo + hi) / 2.0;
}

double releaseNum(double pos) {
    if (std::isnan(pos)) pos = 0.0;
    return 1.0 + 6.0 * std::clamp(pos, 0.0, 1.0);
}

double releasePos(double num) {
    if (std::isnan(num)) return 0.0;
    return std::clamp((num - 1.0) / 6.0, 0.0, 1.0);
}

}  // namespace dravo::fet76::scale
