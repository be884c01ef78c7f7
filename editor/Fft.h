#pragma once

#include <complex>
#include <vector>

namespace dravo::ui {

// In-place radix-2 decimation-in-time FFT in single precision, shared by the
// response measurement and the analyser. The caller keeps the twiddle
// factors, so a transform of a fixed size allocates nothing.
class Fft {
public:
    // The N/2 factors e^(-2 pi i k / N), angle k x (-2 pi) / N in single precision.
    static std::vector<std::complex<float>> twiddles(int n);

    // Forward transform of n points (a power of two, at least 2): bit-reversal
    // permutation, then butterflies of length 2, 4, ..., n.
    static void transform(std::complex<float>* data, int n, const std::complex<float>* twiddle);
};

}  // namespace dravo::ui
