#pragma once

#include <algorithm>

#include "dsp/Flush.h"

namespace dravo::pn {

// One sample u through the state-space filter c with the states s of one
// channel: y = C s + D u from the states before the update, then s = A s + B u
// with every new state below the state floor stored as 0. All three passive
// networks run here, so a vector kernel for them replaces this function only.
template <class Coef>
inline double step(const Coef& c, double* s, double u) {
    constexpr int n = Coef::kStates;
    double y = c.D * u;
    for (int j = 0; j < n; ++j) y += c.C[j] * s[j];
    double next[n];
    for (int r = 0; r < n; ++r) {
        double v = c.B[r] * u;
        for (int j = 0; j < n; ++j) v += c.A[r][j] * s[j];
        next[r] = dsp::floorState(v);
    }
    std::copy(next, next + n, s);
    return y;
}

}  // namespace dravo::pn
