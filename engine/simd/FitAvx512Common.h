#pragma once

// What the AVX-512 re-fit kernel files (simd/Fit*Avx512.cpp) share: the
// lane masks, the AVX2 kernels' sums in eight-lane form, and the kernels
// that simd/FitAvx512.cpp gathers into its table. Only those files include it; they alone are compiled for AVX-512.
// Each kernel gives the bits of its AVX2 counterpart: every lane takes the
// same operations in the same order, eight doubles to a vector instead of
// four. The masked loads, stores, gathers and lane permutations they need
// are intrinsics (the vector library has none of them).
#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)

#include <immintrin.h>

#include <cmath>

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

constexpr __mmask8 kLow = 0x0F;  // the lanes of a four-double vector

inline __m512d load(double const* p) { return _mm512_loadu_pd(p); }
inline __m512d loadLow(double const* p) { return _mm512_maskz_loadu_pd(kLow, p); }

// The halves of a vector (the intrinsics' casts and extractions trip a
// GCC 12 warning on an uninitialised operand).
inline __m256d low(__m512d x) { return __builtin_shufflevector(x, x, 0, 1, 2, 3); }
inline __m256d high(__m512d x) { return __builtin_shufflevector(x, x, 4, 5, 6, 7); }
inline __m512d widen(__m256d x) { return __builtin_shufflevector(x, _mm256_setzero_pd(), 0, 1, 2, 3, 4, 5, 6, 7); }

// The sum of a four-lane vector as the AVX2 kernels end theirs: (x0 + x2) +
// (x1 + x3).
inline double hadd4(__m256d x) {
    const __m128d s = _mm_add_pd(_mm256_castpd256_pd128(x), _mm256_extractf128_pd(x, 1));
    return _mm_cvtsd_f64(_mm_add_sd(s, _mm_unpackhi_pd(s, s)));
}

// The four four-lane chains of the AVX2 sums over blocks of sixteen
// entries, two to a vector: a = (s0 | s1), b = (s2 | s3). Four-entry
// vectors after the blocks go into s0, the low half of a.
struct Chains {
    __m512d a = _mm512_setzero_pd(), b = _mm512_setzero_pd();
};

// The chains combined as the AVX2 sum combines them: (s0 + s1) + (s2 + s3).
inline double hsum(Chains const& c) {
    return hadd4(_mm256_add_pd(_mm256_add_pd(low(c.a), high(c.a)), _mm256_add_pd(low(c.b), high(c.b))));
}

// a . x over n entries as the AVX2 dot product sums it: four chains over
// blocks of sixteen, four-entry vectors into the first, the chains
// combined, then the scalar tail.
inline double dot(double const* a, double const* x, int n) {
    Chains c;
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        c.a = _mm512_fmadd_pd(load(a + i), load(x + i), c.a);
        c.b = _mm512_fmadd_pd(load(a + i + kW), load(x + i + kW), c.b);
    }
    for (; i + 4 <= n; i += 4) c.a = _mm512_mask3_fmadd_pd(loadLow(a + i), loadLow(x + i), c.a, kLow);
    double s = hsum(c);
    for (; i < n; ++i) s = std::fma(a[i], x[i], s);
    return s;
}

constexpr int kChunk = 64;  // points per pass of the point kernels, as with AVX2

// p with every entry twice, to meet the interleaved regressors, as the
// vectors of two points' rows take it: each four doubles in both halves,
// and the two after the last four in lanes 0, 1 and 4, 5.
template <int m>
struct Paired {
    __m512d pv[m / 2], pt;
    explicit Paired(double const* p) {
        alignas(64) double pp[2 * m + 2] = {};
        for (int i = 0; i < m; ++i) pp[2 * i] = pp[2 * i + 1] = p[i];
        for (int s = 0; s < m / 2; ++s) pv[s] = _mm512_maskz_broadcast_f64x4(0xFF, _mm256_loadu_pd(pp + 4 * s));
        pt = _mm512_maskz_broadcast_f64x2(0xFF, _mm_loadu_pd(pp + m / 2 * 4));
    }
};

// Two four-double vectors as one (the intrinsics' casts trip a GCC 12
// warning on an uninitialised operand).
inline __m512d joined(__m256d a, __m256d b) { return __builtin_shufflevector(a, b, 0, 1, 2, 3, 4, 5, 6, 7); }

// (a[0], a[1]) in lanes 0 and 1, (b[0], b[1]) in lanes 4 and 5.
inline __m512d pairAt(double const* a, double const* b) {
    return _mm512_mask_broadcast_f64x2(_mm512_maskz_broadcast_f64x2(0x03, _mm_loadu_pd(a)), 0x30, _mm_loadu_pd(b));
}

// The responses of two points (rows G0, G1 of 2m doubles, offsets r0, r1)
// in lanes 0, 1 and 4, 5, each lane as the AVX2 kernel computes it: the
// products of a row and p (doubled, pp) summed in four lanes from 0, the
// lanes added pairwise, the last two products, then the offset.
template <int m>
__m512d fittedPair(double const* G0, double const* G1, double const* r0, double const* r1, Paired<m> const& p) {
    constexpr int n = 2 * m, steps = n / 4;
    __m512d acc = _mm512_setzero_pd();
#pragma GCC unroll 8
    for (int s = 0; s < steps; ++s)
        acc = _mm512_fmadd_pd(joined(_mm256_loadu_pd(G0 + 4 * s), _mm256_loadu_pd(G1 + 4 * s)), p.pv[s], acc);
    __m512d y = _mm512_add_pd(acc, _mm512_maskz_permutex_pd(0xFF, acc, 0x4E));
    if constexpr (n % 4 != 0) y = _mm512_fmadd_pd(pairAt(G0 + 4 * steps, G1 + 4 * steps), p.pt, y);
    return _mm512_add_pd(pairAt(r0, r1), y);
}

// Each point's squared magnitude re^2 + im^2 in the lane of its real part.
inline __m512d squaresOf(__m512d y) {
    const __m512d q = _mm512_mul_pd(y, y);
    return _mm512_add_pd(q, _mm512_maskz_permute_pd(0xFF, q, 0x55));
}

// The responses of the c points from k0 (interleaved) into y and their
// squared magnitudes into q, two points at a time; y takes 2c + 2 doubles
// and q c + 1 (a last lone point is taken twice).
template <int m>
void fittedChunk(double const* regress, double const* offset, Paired<m> const& p, int k0, int c, double* y, double* q) {
    for (int j = 0; j < c; j += 2) {
        const int k = k0 + j, k1 = j + 1 < c ? k + 1 : k;
        const __m512d r = fittedPair<m>(regress + 2 * m * k, regress + 2 * m * k1, offset + 2 * k, offset + 2 * k1, p);
        const __m512d both = _mm512_maskz_compress_pd(0x33, r);
        _mm256_storeu_pd(y + 2 * j, low(both));
        const __m512d qs = _mm512_maskz_compress_pd(0x11, squaresOf(r));
        _mm_storeu_pd(q + j, _mm256_castpd256_pd128(low(qs)));
    }
}

// The phase updates (simd/FitPhasesAvx512.cpp).
void phases(double const* regress, double const* offset, double const* p, int m, int count, double floor,
            double* phase);
void phasesOf(double const* rho, int count, double floor, double* phase);

// The log-magnitude cost and normal equations (simd/FitNormalAvx512.cpp).
bool logCost(double const* regress, double const* offset, double const* weight, double rs, double const* p, int m,
             int count, double* cost, double* rho);
bool normal(double const* regress, double const* offset, double const* weight, double rs, double const* p, int m,
            int count, double* nm, double* g, double* cost, double* rho);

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
