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
    // permutation, then butterflies of length 2, 4, ..., n. `twiddle` holds
    // the factors of n x stride points.
    static void transform(std::complex<float>* data, int n, const std::complex<float>* twiddle, int stride = 1);

    // The lower half of the n-point transform of a real signal x (n a power
    // of two, at least 4), at the cost of an n/2-point transform: on entry
    // data[m] = (x[2m], x[2m + 1]) for m < n/2, on return data[k] = X[k] for
    // k < n/2. `twiddle` holds the n/2 factors of n points.
    static void realForward(std::complex<float>* data, int n, const std::complex<float>* twiddle);
};

}  // namespace dravo::ui
