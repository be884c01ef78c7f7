#include "simd/HessKernels.h"

// The AVX-512 grid-point solves, eight points per vector (simd/HessLanes.h);
// the reduction is the AVX2 one (a matrix row per eight-lane vector was no
// faster: its scalar steps set the pace). Compiled for AVX-512 without
// contraction, so every lane rounds as the scalar code does.
#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)

#include <immintrin.h>

#include <xsimd/xsimd.hpp>

#include "simd/HessLanes.h"

namespace dravo::simd {

namespace {

using V = xsimd::batch<double, xsimd::avx512f>;

// Eight points per vector. Up to six states, three vectors side by side
// (the designs' chunks of 24 points fill them); eight states carry a row
// of sixteen vectors, and a second system beside it spilled more than its
// overlap saved.
struct Lanes {
    using V = simd::V;
    template <int n>
    static constexpr int group = n <= 6 ? 3 : 1;
    // The zero-masked forms (all lanes kept): the plain ones take an
    // undefined pass-through that some compilers warn about.
    static V larger(V c, V a) { return _mm512_maskz_max_pd(0xff, c, a); }
    static void store(hess::C<V> v, int i, int stride, int first, int end, double* x) {
        constexpr int kW = V::size;
        const __m512d lo = _mm512_maskz_unpacklo_pd(0xff, v.re, v.im);  // lanes 0, 2, 4 and 6
        const __m512d hi = _mm512_maskz_unpackhi_pd(0xff, v.re, v.im);  // lanes 1, 3, 5 and 7
        const __m128d lane[kW] = {_mm512_maskz_extractf64x2_pd(3, lo, 0), _mm512_maskz_extractf64x2_pd(3, hi, 0),
                                  _mm512_maskz_extractf64x2_pd(3, lo, 1), _mm512_maskz_extractf64x2_pd(3, hi, 1),
                                  _mm512_maskz_extractf64x2_pd(3, lo, 2), _mm512_maskz_extractf64x2_pd(3, hi, 2),
                                  _mm512_maskz_extractf64x2_pd(3, lo, 3), _mm512_maskz_extractf64x2_pd(3, hi, 3)};
        for (int j = 0; j < kW && first + j < end; ++j) _mm_storeu_pd(x + 2 * (stride * (first + j) + i), lane[j]);
    }
};

constexpr HessKernels kAvx512 = {hess::solve<Lanes>, hess::hessenbergAvx2};

}  // namespace

HessKernels const* hessAvx512() { return &kAvx512; }

}  // namespace dravo::simd

#else

namespace dravo::simd {

HessKernels const* hessAvx512() { return nullptr; }

}  // namespace dravo::simd

#endif
