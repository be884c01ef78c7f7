#pragma once

#include <algorithm>
#include <cmath>

// Linear ramps: counted ones that land exactly on their target after a
// fixed number of samples, and stepped ones that move by a fixed step until
// they reach it.
namespace dravo::dsp {

// One linear step from v towards target, stopping at it.
inline double toward(double v, double target, double step) {
    return v < target ? std::min(v + step, target) : std::max(v - step, target);
}

// One step towards target, stopping at it. A remainder within rounding of a
// step counts as arrived, so that a fade of len steps of 1 / len ends on time.
inline double approach(double now, double target, double step) {
    const double gap = target - now;
    if (std::abs(gap) <= step * (1.0 + 1e-9)) return target;
    return gap > 0.0 ? now + step : now - step;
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

// Starts a counted ramp from now to a new target over length samples (at
// least one); a ramp that is already there stops at once.
inline void retarget(double newTarget, double& target, double now, double& step, int& count, int length) {
    if (newTarget == target) return;
    target = newTarget;
    if (now == newTarget) {
        count = 0;
    } else {
        count = std::max(length, 1);
        step = (newTarget - now) / count;
    }
}

// A counted linear ramp with its state in one place.
struct Ramp {
    double value = 1.0;
    double target = 1.0;
    double step = 0.0;
    int left = 0;

    void setTarget(double newTarget, int length) { retarget(newTarget, target, value, step, left, length); }
    void snap(double newTarget) {
        target = value = newTarget;
        left = 0;
    }
    void advance() { dsp::advance(value, target, step, left); }
};

}  // namespace dravo::dsp
