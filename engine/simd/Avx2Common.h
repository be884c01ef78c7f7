#pragma once

// What the AVX2 + FMA kernel files of the steady path and the re-fit
// (simd/*Avx2.cpp) share: the vector type, loads and stores, the vector
// maths and the per-vector loop, and the kernels that simd/Avx2.cpp and
// simd/FitAvx2.cpp gather into their tables. Only those files include it;
// they alone are compiled for AVX2 and FMA. Its functions are inline in
// their own namespace, so that no baseline code shares a symbol with them.
#if defined(__AVX2__) && defined(__FMA__)

#include <immintrin.h>

#include <cmath>
#include <xsimd/xsimd.hpp>

#include "simd/Kernels.h"

#ifdef DRAVO_LIBMVEC
// glibc's vector maths library, four doubles at a time for AVX2 (each
// within 4 ulp). Its exp and log together take half the time of its pow.
extern "C" __m256d _ZGVdN4v_exp(__m256d x);
extern "C" __m256d _ZGVdN4v_log(__m256d x);
extern "C" __m256d _ZGVdN4v_erfc(__m256d x);
#endif

// Hidden, as an unnamed namespace would be: each kernel binds within the
// library, so that the calls between those of one file can be inlined
// (position-independent code may not inline a function that another
// library could replace), and the plug-in exports none of them.
#pragma GCC visibility push(hidden)

namespace dravo::simd::avx2 {

using V = xsimd::batch<double, xsimd::fma3<xsimd::avx2>>;
constexpr int kW = V::size;

inline V load(double const* p) { return V::load_unaligned(p); }

// x^y for x >= 0 as exp(y log x): 0 at x = 0 for y > 0.
inline V pow4(V x, V y) {
#ifdef DRAVO_LIBMVEC
    return _ZGVdN4v_exp(y * V(_ZGVdN4v_log(x)));
#else
    alignas(32) double a[kW], b[kW];
    x.store_aligned(a);
    y.store_aligned(b);
    for (int i = 0; i < kW; ++i) a[i] = std::pow(a[i], b[i]);
    return V::load_aligned(a);
#endif
}

#ifdef DRAVO_LIBMVEC
inline V exp4(V x) { return _ZGVdN4v_exp(x); }
inline V erfc4(V x) { return _ZGVdN4v_erfc(x); }
#else
template <double (*f)(double)>
V eachLane(V x) {
    alignas(32) double a[kW];
    x.store_aligned(a);
    for (double& v : a) v = f(v);
    return V::load_aligned(a);
}
inline double scalarExp(double x) { return std::exp(x); }
inline double scalarErfc(double x) { return std::erfc(x); }
inline V exp4(V x) { return eachLane<scalarExp>(x); }
inline V erfc4(V x) { return eachLane<scalarErfc>(x); }
#endif

// out[i..] = f(in[i..]) a vector at a time; a short last vector is padded
// with zeros, which f must accept. out may be in.
template <class F>
void eachBatch(double const* in, double* out, int n, F f) {
    for (int i = 0; i < n; i += kW) {
        if (n - i >= kW) {
            f(load(in + i)).store_unaligned(out + i);
            continue;
        }
        alignas(32) double lane[kW] = {};
        for (int j = 0; i + j < n; ++j) lane[j] = in[i + j];
        f(V::load_aligned(lane)).store_aligned(lane);
        for (int j = 0; i + j < n; ++j) out[i + j] = lane[j];
    }
}

// The lanes of a vector at p + i that lie before p + n.
inline __m256i lanesBefore(int i, int n) {
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(n - i), _mm256_setr_epi64x(0, 1, 2, 3));
}

// The first n - i (at most kW) entries of p, zeros after them; nothing past
// p + n is read.
inline V loadPart(double const* p, int i, int n) {
    if (n - i >= kW) return load(p + i);
    return _mm256_maskload_pd(p + i, lanesBefore(i, n));
}

inline void storePart(V v, double* p, int i, int n) {
    if (n - i >= kW) return v.store_unaligned(p + i);
    _mm256_maskstore_pd(p + i, lanesBefore(i, n), v);
}

// The kernels of the other files, gathered into the table in simd/Avx2.cpp.

// The dot products and resamplers (simd/ResampleAvx2.cpp).
double dot(double const* a, double const* x, int n);
void dot2(double const* a, double const* x0, double const* x1, int n, double* out);
void upsample(double const* taps, int slots, int phases, double const* x0, double const* x1, int chans, double* out);
void upsampleRun(double const* taps, int slots, int phases, double const* x0, double const* x1, int chans, int n,
                 double* out);
void interpolate(double const* taps, int slots, int phases, double const* x, int n, double* out);
void decimate(double const* taps, int len, int step, double const* x, int n, double* out);

// The compressor (simd/FetAvx2.cpp).
void softKnee(double const* q, int n, double floor, double p, int whole, double negInvP, double* out);
void fetElement(double const* x, double const* zr, int n, double D, double k, double* y);
void fetShape(double* v, double const* cn, double const* ce, double const* hi, double const* lo, int n, double const* s,
              double invSat);
bool fetPrepare(double const (*gp)[2], int subs, int chans, float const* weight, FetLaw const& f, FetLanes const& o);
void fetClip(double* y, double const* clip, int n, int chans, double inv, double p, int whole, double negInvP);

// The mid section (simd/MidAvx2.cpp).
void kneeCurve(double const* phi, int n, double ka, double invKa2, double kb, double invKb2, double* out);
void gaussSoftPlus(double const* z, int n, double* out);
void leakyFlux(double const* in, int n, double* state, double leak, double gain, double limit, double clamp,
               double* out);
void midStage(double const* up, double const* knee, int n, MidCurve const& c, double* out);

// The re-fit's Householder QR (simd/FitQrAvx2.cpp) and its matrix
// exponential's Taylor terms and products (simd/FitProductAvx2.cpp),
// gathered into the re-fit table in simd/FitAvx2.cpp.
void qrFactor(double* X, int rows, int m, double* tau, double* rDiag);
void qrApply(double const* X, int rows, int m, double const* tau, double* rhs);
void taylorTerm(double const* product, int n, double k, double* term, double* sum);
template <bool fused>
void mul(double const* X, double const* Y, double* Z, int m, int rows);
extern template void mul<false>(double const* X, double const* Y, double* Z, int m, int rows);
extern template void mul<true>(double const* X, double const* Y, double* Z, int m, int rows);

}  // namespace dravo::simd::avx2

#pragma GCC visibility pop

#endif
