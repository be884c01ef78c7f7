#pragma once

#include <algorithm>

namespace dravo::fet76 {

// One linear ramp step from v towards target, stopping at it.
inline double toward(double v, double target, double step) {
    return v < target ? std::min(v + step, target) : std::max(v - step, target);
}

}  // namespace dravo::fet76
