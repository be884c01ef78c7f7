#pragma once

#include <cfloat>
#include <cmath>

// The guards at a model's edges and in its recursions: inputs far outside
// any audio level enter as silence, recursive states and outputs never
// carry subnormals.
namespace dravo::dsp {

// Inputs at or above this magnitude (and NaN) enter a passive network as 0.
constexpr double kInputLimit = 10000.0;

// States of a network recursion below this magnitude are stored as 0.
constexpr double kStateFloor = 1e-30;

inline double limitInput(double x) { return std::fabs(x) < kInputLimit ? x : 0.0; }

// A network state below kStateFloor becomes 0.
inline double floorState(double v) { return std::fabs(v) < kStateFloor ? 0.0 : v; }

// Zero and subnormal values become +0, so recursions never run on denormals.
inline double flushSubnormal(double v) { return std::fabs(v) < DBL_MIN ? 0.0 : v; }

// The output sample; a subnormal one leaves as a zero of its sign.
inline float toOutput(double v) {
    const float f = static_cast<float>(v);
    return std::fabs(f) < FLT_MIN ? std::copysign(0.0f, f) : f;
}

}  // namespace dravo::dsp
