#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

#include "net/Solve.h"

// Base fitting grid shared by the network designers whose grids are the same.
namespace dravo::net {

constexpr int kBaseGridMax = 38;

// Fills freqs with the base grid for the rate and returns its size: ten
// logarithmic points 15 x 10^(k/5) Hz, twenty linear points from 1500 Hz to
// a = min(0.49 fs, 20500), and from 80 kHz on eight more from 21500 Hz to
// b = min(0.45 fs, 40000). fmax (b at 80 kHz and above when a < b, else a)
// caps every point.
inline int baseGrid(double fs, double* freqs, double& fmax) {
    const double a = std::min(0.49 * fs, 20500.0);
    const double b = std::min(0.45 * fs, 40000.0);
    const bool high = fs >= 80000.0;
    fmax = (high && a < b) ? b : a;
    int n = 0;
    for (int k = 0; k < 10; ++k) freqs[n++] = 15.0 * std::pow(10.0, k / 5.0);
    for (int k = 0; k < 20; ++k) freqs[n++] = 1500.0 + k * (a - 1500.0) / 19.0;
    if (high)
        for (int k = 0; k < 8; ++k) freqs[n++] = 21500.0 + k * (b - 21500.0) / 7.0;
    for (int k = 0; k < n; ++k) freqs[k] = std::min(freqs[k], fmax);
    return n;
}

// The discrete evaluation points z[p] = discretePoint(f[p], fs) of a grid,
// each kept with the frequency and rate it was computed for: a point whose
// frequency is the same as at the last update at that rate keeps its z (the
// base grid from one design to the next, a design point that did not move),
// so only moved points cost a cosine and a sine.
template <int maxPoints>
class DiscretePoints {
public:
    // Brings points 0..count-1 to the frequencies f at the rate fs; returns
    // the points.
    const cx* update(const double* f, int count, double fs) {
        if (!(fs == rate)) {
            rate = fs;
            std::fill(std::begin(at), std::end(at), kNone);
        }
        for (int p = 0; p < count; ++p)
            if (!(f[p] == at[p])) {
                z[p] = discretePoint(f[p], fs);
                at[p] = f[p];
            }
        return z;
    }

    // The points as the last update left them.
    const cx* values() const { return z; }

private:
    static constexpr double kNone = std::numeric_limits<double>::quiet_NaN();
    double rate = kNone;
    double at[maxPoints] = {};
    cx z[maxPoints] = {};
};

}  // namespace dravo::net
