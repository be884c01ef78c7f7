#pragma once

#include <cmath>

// The editor's frequency axis, shared by the response curves, the key curve
// and the analyser display.
namespace dravo::ui::axis {

constexpr int kPoints = 322;

// Point j of the axis: 20 x 1000^(j / 321) Hz, 20 Hz to 20 kHz.
inline double hz(int j) { return 20.0 * std::pow(1000.0, j / 321.0); }

// A position turned into an index within lo..hi. The limits apply to the
// floating-point value, so a huge, infinite or NaN position (NaN reads lo)
// never reaches the integer conversion.
inline int clampedIndex(double p, int lo, int hi) {
    if (!(p > lo)) return lo;
    if (p >= hi) return hi;
    return static_cast<int>(p);
}

}  // namespace dravo::ui::axis
