#pragma once

// What the AVX-512 re-fit kernel files (simd/Fit*Avx512.cpp) share: the
// lane masks and the kernels that simd/FitAvx512.cpp gathers into its
// table. Only those files include it; they alone are compiled for AVX-512.
// Each kernel gives the bits of its AVX2 counterpart: every lane takes the
// same operations in the same order, eight doubles to a vector instead of
// four. The masked loads, stores, gathers and lane permutations they need
// are intrinsics (the vector library has none of them).
#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)

#include <immintrin.h>

// Hidden, as in simd/Avx2Common.h: the kernels bind within the library.
#pragma GCC visibility push(hidden)

namespace dravo::simd::avx512 {

constexpr int kW = 8;  // doubles per vector

// The first count (0 .. 8, more taken as 8) lanes.
constexpr __mmask8 lanesBelow(int count) {
    return count >= kW ? __mmask8(0xFF) : count <= 0 ? __mmask8(0) : __mmask8((1u << count) - 1);
}

// The entries from p + i before p + n (at most a vector), zeros after
// them; nothing past p + n is read.
inline __m512d loadPart(double const* p, int i, int n) { return _mm512_maskz_loadu_pd(lanesBelow(n - i), p + i); }
inline void storePart(__m512d v, double* p, int i, int n) { _mm512_mask_storeu_pd(p + i, lanesBelow(n - i), v); }

// The phase updates (simd/FitPhasesAvx512.cpp).
void phases(double const* regress, double const* offset, double const* p, int m, int count, double floor,
            double* phase);
void phasesOf(double const* rho, int count, double floor, double* phase);

// The Householder factorisation (simd/FitQrAvx512.cpp).
void qrFactor(double* X, int rows, int m, double* tau, double* rDiag);

// The matrix products (simd/FitProductAvx512.cpp).
template <bool fused>
void mul(double const* X, double const* Y, double* Z, int m, int rows);
extern template void mul<false>(double const* X, double const* Y, double* Z, int m, int rows);
extern template void mul<true>(double const* X, double const* Y, double* Z, int m, int rows);

}  // namespace dravo::simd::avx512

#pragma GCC visibility pop

#endif
