#include "Fft.h"

#include <cmath>
#include <numbers>
#include <utility>

namespace dravo::ui {

std::vector<std::complex<float>> Fft::twiddles(int n) {
    std::vector<std::complex<float>> w(static_cast<size_t>(n / 2));
    for (int k = 0; k < n / 2; ++k) {
        const float a = static_cast<float>(k) * (-2.0f * std::numbers::pi_v<float>) / static_cast<float>(n);
        w[static_cast<size_t>(k)] = {std::cos(a), std::sin(a)};
    }
    return w;
}

void Fft::transform(std::complex<float>* data, int n, const std::complex<float>* twiddle) {
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    // The products are written out: std::complex's operator* takes a slow
    // path for infinities and NaN that no butterfly here needs.
    for (int len = 2; len <= n; len <<= 1) {
        const int half = len >> 1;
        const int stride = n / len;
        for (int start = 0; start < n; start += len) {
            std::complex<float>* a = data + start;
            std::complex<float>* b = a + half;
            for (int k = 0; k < half; ++k) {
                const std::complex<float> w = twiddle[k * stride];
                const float re = b[k].real() * w.real() - b[k].imag() * w.imag();
                const float im = b[k].real() * w.imag() + b[k].imag() * w.real();
                const std::complex<float> u = a[k];
                a[k] = {u.real() + re, u.imag() + im};
                b[k] = {u.real() - re, u.imag() - im};
            }
        }
    }
}

}  // namespace dravo::ui
