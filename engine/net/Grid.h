#pragma once

#include <algorithm>
#include <cmath>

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

}  // namespace dravo::net
