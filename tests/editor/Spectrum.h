#pragma once

// Independent evaluation for the editor's measurement tests: the magnitude of
// a sampled impulse response at one frequency, summed directly in double
// precision (no FFT, no interpolation between bins).

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

namespace spectrum {

template <typename T>
double magnitudeAt(const std::vector<T>& h, double f, double fs) {
    const double w = -2.0 * std::numbers::pi * f / fs;
    std::complex<double> sum = 0.0;
    for (size_t n = 0; n < h.size(); ++n)
        sum += static_cast<double>(h[n]) * std::polar(1.0, w * static_cast<double>(n));
    return std::abs(sum);
}

}  // namespace spectrum
