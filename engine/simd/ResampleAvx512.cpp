#include "simd/Kernels.h"

// The AVX-512 resamplers, and the AVX-512 table of the steady kernels: the
// AVX2 table with these in place of its own. Each lane takes the AVX2
// kernel's operations in its order, so the two levels give the same bits;
// the wider vectors halve the instructions of the passes and the
// decimation's products.
#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)

#include <immintrin.h>

#include <array>

#include "simd/Avx2Common.h"
#include "simd/ResampleRun.h"

#pragma GCC visibility push(hidden)

namespace dravo::simd::avx512 {

namespace {

using V = xsimd::batch<double, xsimd::avx512f>;

// A vector in both halves. (Here and below the masked forms with every lane
// set: GCC 12's plain broadcasts, unpacks and permutations start from an
// undefined vector, which -Wmaybe-uninitialized takes for a read of one.)
__m512d both(__m256d v) { return _mm512_maskz_broadcast_f64x4(0xff, v); }

// The AVX2 decimation's blocks of eight outputs, blocks of them at a time:
// each output in four partial sums over the taps j mod 4, as there, with
// two outputs to a vector: the one whose window starts four entries later
// (d = 4 / step outputs on) takes the upper half of the same load, against
// the same four taps in both halves. The last len % 4 taps join each sum
// at its end; the outputs past the last block of eight are dot products.
template <int step, int blocks>
void decimateBlocks(double const* taps, int len, double const* w, double* out) {
    constexpr int d = 4 / step;
    // The outputs whose vectors start at o(k), k < 4, and o(k) + d cover a block.
    constexpr auto o = [](int k) { return k / d * 2 * d + k % d; };
    constexpr int b = 8 * step;  // the second block's windows
    const int body = len / 4 * 4;
    __m512d a0 = _mm512_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
    for (int m = 0; m < body; m += 4) {
        const __m512d t = both(_mm256_loadu_pd(taps + m));
        double const* x = w + m;
        a0 = _mm512_fmadd_pd(t, _mm512_loadu_pd(x + step * o(0)), a0);
        a1 = _mm512_fmadd_pd(t, _mm512_loadu_pd(x + step * o(1)), a1);
        a2 = _mm512_fmadd_pd(t, _mm512_loadu_pd(x + step * o(2)), a2);
        a3 = _mm512_fmadd_pd(t, _mm512_loadu_pd(x + step * o(3)), a3);
        if constexpr (blocks > 1) {
            a4 = _mm512_fmadd_pd(t, _mm512_loadu_pd(x + b + step * o(0)), a4);
            a5 = _mm512_fmadd_pd(t, _mm512_loadu_pd(x + b + step * o(1)), a5);
            a6 = _mm512_fmadd_pd(t, _mm512_loadu_pd(x + b + step * o(2)), a6);
            a7 = _mm512_fmadd_pd(t, _mm512_loadu_pd(x + b + step * o(3)), a7);
        }
    }
    // Each output's (l0 + l1) + (l2 + l3) in registers: the sums of adjacent
    // lanes of two vectors, then of adjacent pairs of them, which leaves in
    // position k the output o(k / 4 * 2 + k % 2) + (k / 2 % 2) d; `at` puts
    // them in order. The tail taps then take a gather of the block's entries.
    // (A store and a reload of each lane would wait for the store.)
    constexpr std::array<long long, 8> at = [o] {
        std::array<long long, 8> p{};
        for (int k = 0; k < 8; ++k) p[static_cast<size_t>(o(k / 4 * 2 + k % 2) + k / 2 % 2 * d)] = k;
        return p;
    }();
    const __m512i order = _mm512_loadu_si512(at.data());
    const __m512i strided = _mm512_setr_epi64(0, step, 2 * step, 3 * step, 4 * step, 5 * step, 6 * step, 7 * step);
    auto finish = [&](__m512d c0, __m512d c1, __m512d c2, __m512d c3, int first) {
        const __m512d s01 =
            _mm512_add_pd(_mm512_maskz_unpacklo_pd(0xff, c0, c1), _mm512_maskz_unpackhi_pd(0xff, c0, c1));
        const __m512d s23 =
            _mm512_add_pd(_mm512_maskz_unpacklo_pd(0xff, c2, c3), _mm512_maskz_unpackhi_pd(0xff, c2, c3));
        const __m512d r = _mm512_add_pd(_mm512_maskz_shuffle_f64x2(0xff, s01, s23, 0x88),
                                        _mm512_maskz_shuffle_f64x2(0xff, s01, s23, 0xdd));
        __m512d sum = _mm512_maskz_permutexvar_pd(0xff, order, r);
        for (int j = body; j < len; ++j) {
            const __m512d xs = _mm512_mask_i64gather_pd(_mm512_setzero_pd(), 0xff, strided, w + step * first + j, 8);
            sum = _mm512_fmadd_pd(_mm512_set1_pd(taps[j]), xs, sum);
        }
        _mm512_storeu_pd(out + first, sum);
    };
    finish(a0, a1, a2, a3, 0);
    if constexpr (blocks > 1) finish(a4, a5, a6, a7, 8);
}

template <int step>
void decimateBy(double const* taps, int len, double const* x, int n, double* out) {
    int i = 0;
    for (; i + 16 <= n; i += 16) decimateBlocks<step, 2>(taps, len, x + step * i, out + i);
    if (i + 8 <= n) {
        decimateBlocks<step, 1>(taps, len, x + step * i, out + i);
        i += 8;
    }
    for (; i < n; ++i) out[i] = avx2::dot(taps, x + step * i, len);
}

// The steps the resamplers use; any other as one dot product per output.
void decimate(double const* taps, int len, int step, double const* x, int n, double* out) {
    switch (step) {
        case 1: return decimateBy<1>(taps, len, x, n, out);
        case 2: return decimateBy<2>(taps, len, x, n, out);
        case 4: return decimateBy<4>(taps, len, x, n, out);
        default: return avx2Kernels()->decimate(taps, len, step, x, n, out);
    }
}

void interpolate(double const* taps, int slots, int phases, double const* x, int n, double* out) {
    run::interpolate<V>(taps, slots, phases, x, n, out);
}

void upsampleRun(double const* taps, int slots, int phases, double const* x0, double const* x1, int chans, int n,
                 double* out) {
    run::upsampleRun<V>(taps, slots, phases, x0, x1, chans, n, out, avx2::upsample);
}

}  // namespace

}  // namespace dravo::simd::avx512

#pragma GCC visibility pop

namespace dravo::simd {

// Built on first use from whatever entries the AVX2 table has, with this
// level's instructions: the dispatcher asks for it only once it has chosen
// this level (while the library loads).
Kernels const* avx512Kernels() {
    static const Kernels table = [] {
        Kernels k = *avx2Kernels();
        k.level = Level::avx512;
        k.interpolate = avx512::interpolate;
        k.upsampleRun = avx512::upsampleRun;
        k.decimate = avx512::decimate;
        return k;
    }();
    return &table;
}

}  // namespace dravo::simd

#else

namespace dravo::simd {

Kernels const* avx512Kernels() { return nullptr; }

}  // namespace dravo::simd

#endif
