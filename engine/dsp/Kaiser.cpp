/*
 * Computes the order-0 modified Bessel function by its power series and uses it as a Kaiser window
 * over a sinc, scaling the taps to sum to one for unity gain at DC.
 */
#include "dsp/Kaiser.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace dravo::dsp {

double besselI0(double x, SeriesStop stop) {
    double sum = 1.0;
    double term = 1.0;
    // Each term is the previous one times (x / 2k) squared. With relTol 0 the break never fires,
    // so exactly maxTerms - 1 terms follow the leading 1.
    for (int k = 1; k < stop.maxTerms; ++k) {
        const double r = x / (2.0 * k);
        term *= r * r;
        sum += term;
        if (term < stop.relTol * sum) break;
    }
    return sum;
}

void kaiserLowpass(double* taps, int length, double cutoff, double beta, SeriesStop stop) {
    constexpr double pi = std::numbers::pi;
    const double centre = (length - 1) / 2.0;
    const double norm = besselI0(beta, stop);
    double sum = 0.0;
    for (int k = 0; k < length; ++k) {
        const double d = k - centre;
        const double r = d / centre;
        const double w = besselI0(beta * std::sqrt(std::max(1.0 - r * r, 0.0)), stop) / norm;
        const double h = d == 0.0 ? 2.0 * cutoff : std::sin(2.0 * pi * cutoff * d) / (pi * d);
        taps[k] = w * h;
        sum += taps[k];
    }
    for (int k = 0; k < length; ++k) taps[k] /= sum;
}

}  // namespace dravo::dsp
