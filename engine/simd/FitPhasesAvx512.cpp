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
    const Paired<m> pp(p);
    for (int k0 = 0; k0 < count; k0 += kChunk) {
        const int c = count - k0 < kChunk ? count - k0 : kChunk;
        alignas(64) double y[2 * kChunk + 2 * kW], q[kChunk + kW];
        fittedChunk(regress, offset, pp, k0, c, y, q);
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
            const __m512d qs = _mm512_maskz_compress_pd(0x55, squaresOf(r));
            _mm256_store_pd(q + j, __builtin_shufflevector(qs, qs, 0, 1, 2, 3));
        }
        chunkPhases(y, q, c, floor, phase + 2 * k0);
    }
}

}  // namespace dravo::simd::avx512

#endif
