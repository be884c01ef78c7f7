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

void Fft::transform(std::complex<float>* data, int n, const std::complex<float>* twiddle, int stride) {
    for (int i = 1, j = 0; i < n; ++i) {
        int bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) std::swap(data[i], data[j]);
    }
    // Lengths 2 and 4 together: their factors are 1 and -i, no products needed.
    int first = 2;
    if (n >= 4) {
        for (int start = 0; start < n; start += 4) {
            std::complex<float>* p = data + start;
            const std::complex<float> a = p[0] + p[1], b = p[0] - p[1], c = p[2] + p[3], d = p[2] - p[3];
            const std::complex<float> dj(d.imag(), -d.real());  // -i d
            p[0] = a + c;
            p[2] = a - c;
            p[1] = b + dj;
            p[3] = b - dj;
        }
        first = 8;
    }
    // The products are written out: std::complex's operator* takes a slow
    // path for infinities and NaN that no butterfly here needs.
    for (int len = first; len <= n; len <<= 1) {
        const int half = len >> 1;
        const int step = n / len * stride;
        for (int start = 0; start < n; start += len) {
            std::complex<float>* a = data + start;
            std::complex<float>* b = a + half;
            for (int k = 0; k < half; ++k) {
                const std::complex<float> w = twiddle[k * step];
                const float re = b[k].real() * w.real() - b[k].imag() * w.imag();
                const float im = b[k].real() * w.imag() + b[k].imag() * w.real();
                const std::complex<float> u = a[k];
                a[k] = {u.real() + re, u.imag() + im};
                b[k] = {u.real() - re, u.imag() - im};
            }
        }
    }
}

void Fft::realForward(std::complex<float>* data, int n, const std::complex<float>* twiddle) {
    const int half = n / 2;
    transform(data, half, twiddle, 2);
    // With Z the half-length transform, X[k] = E[k] + W^k O[k], where
    // E[k] = (Z[k] + conj Z[h - k]) / 2 and O[k] = -i (Z[k] - conj Z[h - k]) / 2;
    // k and h - k are computed together, in place.
    const std::complex<float> z0 = data[0];
    data[0] = {z0.real() + z0.imag(), 0.0f};
    for (int k = 1; k <= half / 2; ++k) {
        const int m = half - k;
        const std::complex<float> zk = data[k], zm = data[m];
        const float er = 0.5f * (zk.real() + zm.real()), ei = 0.5f * (zk.imag() - zm.imag());
        const float orr = 0.5f * (zk.imag() + zm.imag()), oi = -0.5f * (zk.real() - zm.real());
        // X[k] = E + W^k O; X[h - k] = conj(E) + W^(h - k) conj(O), and W^(h - k) = -conj(W^k).
        const std::complex<float> w = twiddle[k];
        const float tr = w.real() * orr - w.imag() * oi, ti = w.real() * oi + w.imag() * orr;
        data[k] = {er + tr, ei + ti};
        data[m] = {er - tr, ti - ei};
    }
}

}  // namespace dravo::ui
