#pragma once

#include <algorithm>

namespace dravo::fet76 {

// One linear ramp step from v towards target, stopping at it.
inline double toward(double v, double target, double step) {
    return v < target ? std::min(v + step, target) : std::max(v - step, target);
}

// Advances a counted linear ramp by k samples; the last step lands exactly
// on the target, and a ramp with no count left stays where it is.
inline void advance(double& now, double target, double step, int& count, int k = 1) {
    if (count <= 0) return;
    if (k >= count) {
        now = target;
        count = 0;
    } else {
        now += k * step;
        count -= k;
    }
}

}  // namespace dravo::fet76
