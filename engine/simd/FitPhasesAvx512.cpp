#include "simd/FitKernels.h"

// The AVX-512 phase updates of the re-fit (see simd/FitAvx512Common.h): each
// response rho_k is summed along its regressor row as the AVX2 kernel sums
// it, four doubles at a time, but two points share a vector; the magnitudes
// then run eight and the quotients four points at a time.
#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)

#include <cmath>
#include <complex>

#include "simd/FitAvx512Common.h"

namespace dravo::simd::avx512 {

namespace {

constexpr int kChunk = 64;  // points per pass, as in the AVX2 kernel

// Two four-double vectors as one (the intrinsics' casts trip a GCC 12
// warning on an uninitialised operand).
__m512d joined(__m256d a, __m256d b) { return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7); }

// (a[0], a[1]) in lanes 0 and 1, (b[0], b[1]) in lanes 4 and 5.
__m512d pairAt(double const* a, double const* b) {
    return _mm512_mask_broadcast_f64x2(_mm512_maskz_broadcast_f64x2(0x03, _mm_loadu_pd(a)), 0x30, _mm_loadu_pd(b));
}

// The responses of two points (rows G0, G1 of 2m doubles, offsets r0, r1)
// in lanes 0, 1 and 4, 5, each lane as the AVX2 kernel computes it: the
// products of a row and p (doubled, pp) summed in four lanes from 0, the
// lanes added pairwise, the last two products, then the offset.
template <int m>
__m512d fittedPair(double const* G0, double const* G1, double const* r0, double const* r1, __m512d const* pv,
                   __m512d pt) {
    constexpr int n = 2 * m, steps = n / 4;
    __m512d acc = _mm512_setzero_pd();
#pragma GCC unroll 8
    for (int s = 0; s < steps; ++s)
        acc = _mm512_fmadd_pd(joined(_mm256_loadu_pd(G0 + 4 * s), _mm256_loadu_pd(G1 + 4 * s)), pv[s], acc);
    __m512d y = _mm512_add_pd(acc, _mm512_maskz_permutex_pd(0xFF, acc, 0x4E));
    if constexpr (n % 4 != 0) y = _mm512_fmadd_pd(pairAt(G0 + 4 * steps, G1 + 4 * steps), pt, y);
    return _mm512_add_pd(pairAt(r0, r1), y);
}

// Each point's squared magnitude re^2 + im^2 in the lane of its real part.
__m512d squares(__m512d y) {
    const __m512d q = _mm512_mul_pd(y, y);
    return _mm512_add_pd(q, _mm512_maskz_permute_pd(0xFF, q, 0x55));
}

// The phases of a chunk of n responses y (interleaved) with their squared
// magnitudes q, both with room to a whole vector past n.
void chunkPhases(double* y, double* q, int n, double floor, double* phase) {
    alignas(64) double a[kChunk + kW];
    for (int j = n; j % kW; ++j) {
        q[j] = 1.0;
        y[2 * j] = y[2 * j + 1] = 0.0;
    }
    for (int j = 0; j < n; j += kW) _mm512_store_pd(a + j, _mm512_maskz_sqrt_pd(0xFF, _mm512_load_pd(q + j)));
    for (int j = 0; j < n; ++j)
        if (!(q[j] > 1e-290 && q[j] < 1e290)) a[j] = std::abs(std::complex<double>(y[2 * j], y[2 * j + 1]));
    const __m512i twice = _mm512_setr_epi64(0, 0, 1, 1, 2, 2, 3, 3);
    for (int j = 0; j < n; j += 4) {
        const __m512d by = _mm512_maskz_permutexvar_pd(0xFF, twice, _mm512_maskz_loadu_pd(0x0F, a + j));
        _mm512_store_pd(y + 2 * j, _mm512_div_pd(_mm512_load_pd(y + 2 * j), by));
    }
    for (int j = 0; j < n; ++j)
        if (a[j] > floor) _mm_storeu_pd(phase + 2 * j, _mm_load_pd(y + 2 * j));
}

template <int m>
void phasesAt(double const* regress, double const* offset, double const* p, int count, double floor, double* phase) {
    constexpr int n = 2 * m;
    alignas(64) double pp[2 * kFitMaxUnknowns + 4] = {};
    for (int i = 0; i < m; ++i) pp[2 * i] = pp[2 * i + 1] = p[i];
    __m512d pv[n / 4];
    for (int s = 0; s < n / 4; ++s) pv[s] = _mm512_maskz_broadcast_f64x4(0xFF, _mm256_load_pd(pp + 4 * s));
    const __m512d pt = _mm512_maskz_broadcast_f64x2(0xFF, _mm_load_pd(pp + n / 4 * 4));
    for (int k0 = 0; k0 < count; k0 += kChunk) {
        const int c = count - k0 < kChunk ? count - k0 : kChunk;
        alignas(64) double y[2 * kChunk + 2 * kW], q[kChunk + kW];
        for (int j = 0; j < c; j += 2) {
            const int k = k0 + j, k1 = j + 1 < c ? k + 1 : k;  // a last lone point twice
            const __m512d r = fittedPair<m>(regress + n * k, regress + n * k1, offset + 2 * k, offset + 2 * k1, pv, pt);
            const __m512d both = _mm512_maskz_compress_pd(0x33, r);
            _mm256_store_pd(y + 2 * j, __builtin_shufflevector(both, both, 0, 1, 2, 3));
            const __m512d qs = _mm512_maskz_compress_pd(0x11, squares(r));
            _mm_store_pd(q + j, __builtin_shufflevector(qs, qs, 0, 1));
        }
        chunkPhases(y, q, c, floor, phase + 2 * k0);
    }
}

}  // namespace

// The unknown counts of the three designs; other counts take the AVX2
// kernel.
void phases(double const* regress, double const* offset, double const* p, int m, int count, double floor,
            double* phase) {
    switch (m) {
        case 6: return phasesAt<6>(regress, offset, p, count, floor, phase);
        case 7: return phasesAt<7>(regress, offset, p, count, floor, phase);
        case 9: return phasesAt<9>(regress, offset, p, count, floor, phase);
        default: return fitAvx2()->phases(regress, offset, p, m, count, floor, phase);
    }
}

// Four points to a vector: their squared magnitudes, then their phases.
void phasesOf(double const* rho, int count, double floor, double* phase) {
    for (int k0 = 0; k0 < count; k0 += kChunk) {
        const int c = count - k0 < kChunk ? count - k0 : kChunk;
        alignas(64) double y[2 * kChunk + 2 * kW], q[kChunk + kW];
        for (int j = 0; j < c; j += 4) {
            const __m512d r = _mm512_maskz_loadu_pd(lanesBelow(2 * (c - j)), rho + 2 * (k0 + j));
            _mm512_store_pd(y + 2 * j, r);
            const __m512d qs = _mm512_maskz_compress_pd(0x55, squares(r));
            _mm256_store_pd(q + j, __builtin_shufflevector(qs, qs, 0, 1, 2, 3));
        }
        chunkPhases(y, q, c, floor, phase + 2 * k0);
    }
}

}  // namespace dravo::simd::avx512

#endif
