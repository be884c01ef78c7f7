#pragma once

#include "dsp/Flush.h"

// Second- and first-order sections in the forms every part of the engine
// runs them in. Coefficients are kept apart from the state words so that
// several channels can share one design.
namespace dravo::dsp {

struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

struct BiquadState {
    double s1 = 0.0, s2 = 0.0;
};

struct OnePole {
    double b0 = 1.0, b1 = 0.0, a1 = 0.0;
};

struct OnePoleState {
    double x1 = 0.0, y1 = 0.0;
};

// One sample through a biquad in transposed direct form II.
inline double run(Biquad const& c, BiquadState& s, double x) {
    const double y = c.b0 * x + s.s1;
    s.s1 = c.b1 * x - c.a1 * y + s.s2;
    s.s2 = c.b2 * x - c.a2 * y;
    return y;
}

// The same with both state words floored as a network's states are, for
// stages whose decaying tail must end in zeros.
inline double runFloored(Biquad const& c, BiquadState& s, double x) {
    const double y = c.b0 * x + s.s1;
    s.s1 = floorState(c.b1 * x - c.a1 * y + s.s2);
    s.s2 = floorState(c.b2 * x - c.a2 * y);
    return y;
}

// One sample through a first-order section in direct form I.
inline double run(OnePole const& c, OnePoleState& s, double x) {
    const double y = c.b0 * x + c.b1 * s.x1 - c.a1 * s.y1;
    s.x1 = x;
    s.y1 = y;
    return y;
}

}  // namespace dravo::dsp
