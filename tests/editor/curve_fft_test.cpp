/*
 * Checks the Fft class against a direct double-precision DFT. The complex transform is run in
 * place on random complex input. The real transform takes a real signal packed as n/2 complex
 * pairs, and its n/2 outputs must equal the lower half of the full DFT. Both tests use seeded
 * noise, so a failure repeats, and an error bound that grows with the transform length.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "Fft.h"

namespace {

using dravo::ui::Fft;
using cx = std::complex<double>;

// A fixed seed makes every run draw the same values, uniform in [-1, 1).
std::vector<float> noise(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> x(static_cast<size_t>(n));
    for (auto& v : x) v = d(gen);
    return x;
}

// Direct DFT in double precision.
cx dft(const std::vector<float>& x, int k) {
    const int n = static_cast<int>(x.size());
    cx sum = 0.0;
    // Each term is x[i]·e^(-2πi·k·i/n), summed in double so the reference adds little rounding of
    // its own; the cost is O(n) per bin.
    for (int i = 0; i < n; ++i) sum += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * std::numbers::pi * k * i / n);
    return sum;
}

// Single-precision rounding grows with log2(n); relative to the signal's energy.
double tolerance(int n) { return 1e-6 * std::log2(n) * std::sqrt(n); }

TEST(CurveFft, ComplexTransformMatchesTheDirectSum) {
    for (int n : {2, 4, 8, 64, 1024}) {
        const std::vector<float> re = noise(n, 1), im = noise(n, 2);
        std::vector<std::complex<float>> x(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) x[i] = {re[i], im[i]};
        Fft::transform(x.data(), n, Fft::twiddles(n).data());
        for (int k = 0; k < n; ++k) {
            // The input is re + i·im, so by linearity its transform is DFT(re) + i·DFT(im), built
            // from two real reference sums.
            const cx want = dft(re, k) + cx(0.0, 1.0) * dft(im, k);
            ASSERT_NEAR(std::abs(cx(x[k].real(), x[k].imag()) - want), 0.0, tolerance(n)) << n << " bin " << k;
        }
    }
}

TEST(CurveFft, RealTransformGivesTheLowerHalfOfTheFullOne) {
    for (int n : {4, 8, 16, 256, 2048}) {
        const std::vector<float> x = noise(n, 3);
        std::vector<std::complex<float>> packed(static_cast<size_t>(n / 2));
        // Even samples go to the real parts and odd samples to the imaginary parts: for n = 4,
        // x0..x3 become {x0 + i·x1, x2 + i·x3}.
        for (int m = 0; m < n / 2; ++m) packed[m] = {x[2 * m], x[2 * m + 1]};
        Fft::realForward(packed.data(), n, Fft::twiddles(n).data());
        // Only bins 0 to n/2 - 1 are compared, as these are all that the packed array holds.
        for (int k = 0; k < n / 2; ++k)
            ASSERT_NEAR(std::abs(cx(packed[k].real(), packed[k].imag()) - dft(x, k)), 0.0, tolerance(n))
                << n << " bin " << k;
    }
}

}  // namespace
