#include "simd/Kernels.h"

// The AVX2 + FMA kernels. This file alone is compiled for AVX2 and FMA (and
// without contraction of products and sums into fused multiply-adds: it
// fuses exactly where it says so); the dispatcher calls it only on
// processors that have both. It instantiates no
// template that baseline code instantiates too (the linker would keep one
// copy of it for both), hence the plain loops and the vector types only.
#if defined(__AVX2__) && defined(__FMA__)

#include <immintrin.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>
#include <xsimd/xsimd.hpp>

#include "dsp/Flush.h"
#include "simd/Power.h"

#ifdef DRAVO_LIBMVEC
// glibc's vector maths library, four doubles at a time for AVX2 (each
// within 4 ulp). Its exp and log together take half the time of its pow.
extern "C" __m256d _ZGVdN4v_exp(__m256d x);
extern "C" __m256d _ZGVdN4v_log(__m256d x);
extern "C" __m256d _ZGVdN4v_erfc(__m256d x);
#endif

namespace dravo::simd {

namespace {

using V = xsimd::batch<double, xsimd::fma3<xsimd::avx2>>;
constexpr int kW = V::size;

V load(double const* p) { return V::load_unaligned(p); }

// x^y for x >= 0 as exp(y log x): 0 at x = 0 for y > 0.
V pow4(V x, V y) {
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
V exp4(V x) { return _ZGVdN4v_exp(x); }
V erfc4(V x) { return _ZGVdN4v_erfc(x); }
#else
template <double (*f)(double)>
V eachLane(V x) {
    alignas(32) double a[kW];
    x.store_aligned(a);
    for (double& v : a) v = f(v);
    return V::load_aligned(a);
}
double scalarExp(double x) { return std::exp(x); }
double scalarErfc(double x) { return std::erfc(x); }
V exp4(V x) { return eachLane<scalarExp>(x); }
V erfc4(V x) { return eachLane<scalarErfc>(x); }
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

// Four vector partial sums per window, so that the additions form
// independent chains.
double dot(double const* a, double const* x, int n) {
    V s0(0.0), s1(0.0), s2(0.0), s3(0.0);
    int i = 0;
    for (; i + 4 * kW <= n; i += 4 * kW) {
        s0 = xsimd::fma(load(a + i), load(x + i), s0);
        s1 = xsimd::fma(load(a + i + kW), load(x + i + kW), s1);
        s2 = xsimd::fma(load(a + i + 2 * kW), load(x + i + 2 * kW), s2);
        s3 = xsimd::fma(load(a + i + 3 * kW), load(x + i + 3 * kW), s3);
    }
    for (; i + kW <= n; i += kW) s0 = xsimd::fma(load(a + i), load(x + i), s0);
    double s = xsimd::hadd((s0 + s1) + (s2 + s3));
    for (; i < n; ++i) s = std::fma(a[i], x[i], s);
    return s;
}

void dot2(double const* a, double const* x0, double const* x1, int n, double* out) {
    // Named partial sums: an array of them would live in memory.
    V p0(0.0), p1(0.0), p2(0.0), p3(0.0), q0(0.0), q1(0.0), q2(0.0), q3(0.0);
    int i = 0;
    for (; i + 4 * kW <= n; i += 4 * kW) {
        const V t0 = load(a + i), t1 = load(a + i + kW), t2 = load(a + i + 2 * kW), t3 = load(a + i + 3 * kW);
        p0 = xsimd::fma(t0, load(x0 + i), p0);
        q0 = xsimd::fma(t0, load(x1 + i), q0);
        p1 = xsimd::fma(t1, load(x0 + i + kW), p1);
        q1 = xsimd::fma(t1, load(x1 + i + kW), q1);
        p2 = xsimd::fma(t2, load(x0 + i + 2 * kW), p2);
        q2 = xsimd::fma(t2, load(x1 + i + 2 * kW), q2);
        p3 = xsimd::fma(t3, load(x0 + i + 3 * kW), p3);
        q3 = xsimd::fma(t3, load(x1 + i + 3 * kW), q3);
    }
    for (; i + kW <= n; i += kW) {
        const V t = load(a + i);
        p0 = xsimd::fma(t, load(x0 + i), p0);
        q0 = xsimd::fma(t, load(x1 + i), q0);
    }
    double r0 = xsimd::hadd((p0 + p1) + (p2 + p3)), r1 = xsimd::hadd((q0 + q1) + (q2 + q3));
    for (; i < n; ++i) {
        r0 = std::fma(a[i], x0[i], r0);
        r1 = std::fma(a[i], x1[i], r1);
    }
    out[0] = r0;
    out[1] = r1;
}

// (1 + s)^a for s <= kSeriesTop and -1 <= a < 0 by its binomial series:
// kSeriesTerms terms, each coefficient at most 1 in size, leave a remainder
// below 1e-16 relative, and Horner's order takes a tenth of a log and an
// exp. Limiting levels mostly lie far below the top.
constexpr double kSeriesTop = 0.125;
constexpr int kSeriesTerms = 18;
constexpr double kInverse[kSeriesTerms] = {0.0,      1.0,      1.0 / 2,  1.0 / 3,  1.0 / 4,  1.0 / 5,
                                           1.0 / 6,  1.0 / 7,  1.0 / 8,  1.0 / 9,  1.0 / 10, 1.0 / 11,
                                           1.0 / 12, 1.0 / 13, 1.0 / 14, 1.0 / 15, 1.0 / 16, 1.0 / 17};

// The soft knee of one vector of levels, its series coefficients worked
// out once per call.
struct Knee {
    double floor, p, negInvP;
    int whole;
    bool series;
    double c[kSeriesTerms];
    Knee(double floor, double p, int whole, double negInvP)
        : floor(floor), p(p), negInvP(negInvP), whole(whole), series(negInvP >= -1.0 && negInvP < 0.0), c{1.0} {
        for (int k = 1; k < kSeriesTerms; ++k) c[k] = c[k - 1] * (negInvP - (k - 1)) * kInverse[k];
    }
    // Inline wherever it is used: a call per vector costs as much as the
    // series.
    __attribute__((always_inline)) V operator()(V x) const {
        const V xp = whole ? wholePower(x, whole) : pow4(x, V(p));
        const auto live = x > V(floor);
        if (series && xsimd::all(xp <= V(kSeriesTop) || !live)) {
            // The even and the odd terms in two chains over s^2.
            const V s2 = xp * xp;
            V even(c[kSeriesTerms - 2]), odd(c[kSeriesTerms - 1]);
#pragma GCC unroll 16
            for (int k = kSeriesTerms - 4; k >= 0; k -= 2) {
                even = xsimd::fma(even, s2, V(c[k]));
                odd = xsimd::fma(odd, s2, V(c[k + 1]));
            }
            return xsimd::select(live, xsimd::fma(odd, xp, even), V(1.0));
        }
        return xsimd::select(live, pow4(V(1.0) + xp, V(negInvP)), V(1.0));
    }
};

void softKnee(double const* q, int n, double floor, double p, int whole, double negInvP, double* out) {
    const Knee knee(floor, p, whole, negInvP);
    eachBatch(
        q, out, n, [&](V x) __attribute__((always_inline)) { return knee(x); });
}

// Without the second knee its divisor is exactly 1 for every finite value
// (the flux reaching it is clamped), so its division is left out.
void kneeCurve(double const* phi, int n, double ka, double invKa2, double kb, double invKb2, double* out) {
    if (invKb2 == 0.0) {
        eachBatch(phi, out, n, [&](V x) {
            const V s = x * x;
            return V(ka) * s / (V(1.0) + V(invKa2) * s) + x * V(kb) * s;
        });
        return;
    }
    eachBatch(phi, out, n, [&](V x) {
        const V s = x * x;
        return V(ka) * s / (V(1.0) + V(invKa2) * s) + x * V(kb) * s / (V(1.0) + V(invKb2) * s);
    });
}

// The halvings as products, which round exactly as the quotients and cost
// far less.
V gaussSoftPlusOf(V x) {
    constexpr double kInvSqrtTwoPi = 0.3989422804014327;
    return x * erfc4(-x / V(std::numbers::sqrt2)) * V(0.5) + V(kInvSqrtTwoPi) * exp4(-x * x * V(0.5));
}

void gaussSoftPlus(double const* z, int n, double* out) { eachBatch(z, out, n, gaussSoftPlusOf); }

// The soft limit of four values. Vectors with every lane at or below the
// floor are left as they are. The outer power (1 + u)^(-1/e) of a vector
// whose u all lie at or below 2^-8 is its binomial series to u^7 (the terms
// after it stay below 2^-64 for e >= 1), which saves a log and an exp in
// most vectors of a loud signal.
struct SoftLimit {
    static constexpr int kTerms = 8;
    static constexpr double kSeriesReach = 0x1p-8;
    V pos, neg, e, negInvE, floor;
    bool series;
    double c[kTerms] = {1.0};

    explicit SoftLimit(MidCurve const& m)
        : pos(m.pos), neg(m.neg), e(m.e), negInvE(-1.0 / m.e), floor(m.floor), series(m.e >= 1.0) {
        for (int k = 1; k < kTerms; ++k) c[k] = c[k - 1] * (-1.0 / m.e - (k - 1)) / k;
    }

    V operator()(V x) const {
        const V level = xsimd::select(x >= V(0.0), pos, neg);
        const V v = xsimd::abs(x) / level;
        const auto live = v > floor;
        if (xsimd::none(live)) return x;
        const auto over = v > V(1.0);
        const V u = pow4(v, xsimd::select(over, -e, e));
        V r;
        if (series && xsimd::all(u <= V(kSeriesReach) || !live)) {
            r = xsimd::fma(V(c[7]), u, V(c[6]));
            r = xsimd::fma(r, u, V(c[5]));
            r = xsimd::fma(r, u, V(c[4]));
            r = xsimd::fma(r, u, V(c[3]));
            r = xsimd::fma(r, u, V(c[2]));
            r = xsimd::fma(r, u, V(c[1]));
            r = xsimd::fma(r, u, V(c[0]));
        } else {
            r = pow4(V(1.0) + u, negInvE);
        }
        return xsimd::select(live, xsimd::select(over, xsimd::copysign(level, x) * r, x * r), x);
    }
};

// Four rows at a time, from broadcasts of the old states: each row's terms
// in two chains of fused multiply-adds (the B term and the even columns,
// the odd columns), so that the recursion waits on half as many of them.
template <int n>
void networkChannel(double const* cols, double* x, double u, double& y) {
    constexpr int rows = (n + 4) / 4 * 4, vecs = rows / kW, tail = n % kW;
    double const* bd = cols + n * rows;
    V even[vecs], odd[vecs];
#pragma GCC unroll 4
    for (int v = 0; v < vecs; ++v) {
        even[v] = load(bd + v * kW) * V(u);
        odd[v] = load(cols + rows + v * kW) * V(x[1]);
    }
#pragma GCC unroll 8
    for (int j = 0; j < n; ++j) {
        if (j == 1) continue;
        const V sj(x[j]);
#pragma GCC unroll 4
        for (int v = 0; v < vecs; ++v) {
            V& acc = j % 2 ? odd[v] : even[v];
            acc = xsimd::fma(load(cols + j * rows + v * kW), sj, acc);
        }
    }
    const V floor(dsp::kStateFloor);
    alignas(32) double last[kW];
#pragma GCC unroll 4
    for (int v = 0; v < vecs; ++v) {
        const V sum = even[v] + odd[v];
        const V kept = xsimd::select(xsimd::abs(sum) < floor, V(0.0), sum);
        if (v < n / kW) {
            kept.store_unaligned(x + v * kW);
            continue;
        }
        // The last vector: the states' tail, then the output in lane tail.
        sum.store_aligned(last);
        y = last[tail];
        kept.store_aligned(last);
        for (int r = 0; r < tail; ++r) x[v * kW + r] = last[r];
    }
}

template <int n>
void network(double const* cols, double* const* s, double const* u, int chans, double* y) {
    for (int c = 0; c < chans; ++c) networkChannel<n>(cols, s[c], u[c], y[c]);
}

// A run of samples of two channels sharing a network's coefficients in one
// pass: lane l holds row l / 2 of channel l % 2, the output row's lanes
// following the states'. Every lane takes the
// one-channel kernel's operations in its order (the B term and the even
// columns, the odd columns, then their sum), so the results are the same.
// Each column's multiplier is its pair of states repeated, permuted in
// registers; the state floor is a branch that only samples with a state
// below it take.
template <int n>
void networkPair(double const* cols, double* const* s, double const* const* u, int count, double* const* y) {
    constexpr int chans = 2, rows = (n + 4) / 4 * 4, states = chans * n;
    constexpr int vecs = (states + chans + kW - 1) / kW, stateVecs = (states + kW - 1) / kW;
    constexpr int outVec = states / kW, outLane = states % kW;
    // The state lanes of the last state vector's movemask.
    constexpr int lastMask = states % kW == 0 ? 0xF : (1 << (states % kW)) - 1;
    alignas(32) double pc[n + 1][vecs * kW];
    for (int j = 0; j <= n; ++j)
        for (int l = 0; l < vecs * kW; ++l) pc[j][l] = cols[j * rows + l / chans];  // rows past n hold 0
    alignas(32) double st[stateVecs * kW] = {};
    for (int l = 0; l < states; ++l) st[l] = s[l % chans][l / chans];
    // Column j's multiplier: its state of each channel in every lane.
    V cur[stateVecs];
    for (int v = 0; v < stateVecs; ++v) cur[v] = V::load_aligned(st + v * kW);
    auto statesOf = [&](int j) -> V { return _mm256_permute4x64_pd(cur[j / 2], j % 2 ? 0xEE : 0x44); };
    const V floor(dsp::kStateFloor);
    for (int i = 0; i < count; ++i) {
        const __m128d in = _mm_setr_pd(u[0][i], u[1][i]);
        const V uu = _mm256_insertf128_pd(_mm256_castpd128_pd256(in), in, 1);
        V even[vecs], odd[vecs];
        const V x1 = statesOf(1);
#pragma GCC unroll 8
        for (int v = 0; v < vecs; ++v) {
            even[v] = V::load_aligned(pc[n] + v * kW) * uu;
            odd[v] = V::load_aligned(pc[1] + v * kW) * x1;
        }
#pragma GCC unroll 8
        for (int j = 0; j < n; ++j) {
            if (j == 1) continue;
            const V xj = statesOf(j);
#pragma GCC unroll 8
            for (int v = 0; v < vecs; ++v) {
                V& acc = j % 2 ? odd[v] : even[v];
                acc = xsimd::fma(V::load_aligned(pc[j] + v * kW), xj, acc);
            }
        }
        V sum[vecs];
#pragma GCC unroll 8
        for (int v = 0; v < vecs; ++v) sum[v] = even[v] + odd[v];
        alignas(32) double out[kW];
        sum[outVec].store_aligned(out);
        for (int c = 0; c < chans; ++c) y[c][i] = out[outLane + c];
        int low = 0;
#pragma GCC unroll 8
        for (int v = 0; v < stateVecs; ++v) {
            const int m = _mm256_movemask_pd(xsimd::abs(sum[v]) < floor);
            low |= v + 1 < stateVecs ? m : m & lastMask;
        }
        if (low) [[unlikely]] {
#pragma GCC unroll 8
            for (int v = 0; v < stateVecs; ++v) sum[v] = xsimd::select(xsimd::abs(sum[v]) < floor, V(0.0), sum[v]);
        }
#pragma GCC unroll 8
        for (int v = 0; v < stateVecs; ++v) cur[v] = sum[v];
    }
    for (int v = 0; v < stateVecs; ++v) cur[v].store_aligned(st + v * kW);
    for (int l = 0; l < states; ++l) s[l % chans][l / chans] = st[l];
}

template <int n>
void networkRun(double* cols, double const* rate, double* const* s, double const* const* u, int chans, int count,
                double* const* y) {
    if (!rate && chans == 2) return networkPair<n>(cols, s, u, count, y);
    constexpr int entries = (n + 1) * ((n + 4) / 4 * 4);
    for (int i = 0; i < count; ++i) {
        if (rate)
            for (int e = 0; e < entries; e += kW) (load(cols + e) + load(rate + e)).store_unaligned(cols + e);
        for (int c = 0; c < chans; ++c) networkChannel<n>(cols, s[c], u[c][i], y[c][i]);
    }
}

// Four samples at a time in the baseline's order of operations, both
// branches of the eq fade computed and chosen per lane; the remainder on
// the baseline.
void filterOutput(double const* x, double const* const* ys, double const* const* w, double const* e, int count,
                  float* io) {
    const V one(1.0), zero(0.0);
    const __m128 sign = _mm_set1_ps(-0.0f), tiny = _mm_set1_ps(FLT_MIN);
    int i = 0;
    for (; i + kW <= count; i += kW) {
        const V xv = load(x + i);
        V y = load(w[0] + i) * xv;
        for (int s = 0; s < 3; ++s)
            if (ys[s]) y = y + load(w[s + 1] + i) * load(ys[s] + i);
        const V ev = load(e + i);
        const V old = _mm256_cvtps_pd(_mm_loadu_ps(io + i));
        const V out = xsimd::select(ev >= one, y, xsimd::select(ev > zero, xv * (one - ev) + ev * y, old));
        const __m128 f = _mm256_cvtpd_ps(out);
        const __m128 small = _mm_cmplt_ps(_mm_andnot_ps(sign, f), tiny);
        _mm_storeu_ps(io + i, _mm_blendv_ps(f, _mm_and_ps(f, sign), small));
    }
    if (i == count) return;
    double const* restYs[3] = {};
    for (int s = 0; s < 3; ++s) restYs[s] = ys[s] ? ys[s] + i : nullptr;
    double const* restW[4] = {w[0] + i, w[1] + i, w[2] + i, w[3] + i};
    baselineKernels()->filterOutput(x + i, restYs, restW, e + i, count - i, io + i);
}

// The lanes of a vector at p + i that lie before p + n.
__m256i lanesBefore(int i, int n) {
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(n - i), _mm256_setr_epi64x(0, 1, 2, 3));
}

// The first n - i (at most kW) entries of p, zeros after them; nothing past
// p + n is read.
V loadPart(double const* p, int i, int n) {
    if (n - i >= kW) return load(p + i);
    return _mm256_maskload_pd(p + i, lanesBefore(i, n));
}

void storePart(V v, double* p, int i, int n) {
    if (n - i >= kW) return v.store_unaligned(p + i);
    _mm256_maskstore_pd(p + i, lanesBefore(i, n), v);
}

// The lane sums of four vectors, each as (l0 + l1) + (l2 + l3), in one vector.
V laneSums(V p0, V p1, V p2, V p3) {
    const __m256d h01 = _mm256_hadd_pd(p0, p1), h23 = _mm256_hadd_pd(p2, p3);
    return V(_mm256_permute2f128_pd(h01, h23, 0x20)) + V(_mm256_permute2f128_pd(h01, h23, 0x31));
}

// Each vector of inputs serves every phase and each vector of taps both
// channels; the four lanes of a phase's sum are added at the end.
template <bool two, int rows>
void upsampleWith(double const* taps, int slots, double const* x0, double const* x1, double* out) {
    const int stride = (slots + 3) / 4 * 4;
    V a0(0.0), a1(0.0), a2(0.0), a3(0.0), b0(0.0), b1(0.0), b2(0.0), b3(0.0);
    for (int i = 0; i < slots; i += kW) {
        const V u = loadPart(x0, i, slots), v = two ? loadPart(x1, i, slots) : V(0.0);
        const V t0 = load(taps + i);
        a0 = xsimd::fma(t0, u, a0);
        if constexpr (two) b0 = xsimd::fma(t0, v, b0);
        if constexpr (rows > 1) {
            const V t1 = load(taps + stride + i);
            a1 = xsimd::fma(t1, u, a1);
            if constexpr (two) b1 = xsimd::fma(t1, v, b1);
        }
        if constexpr (rows > 2) {
            const V t2 = load(taps + 2 * stride + i), t3 = load(taps + 3 * stride + i);
            a2 = xsimd::fma(t2, u, a2);
            a3 = xsimd::fma(t3, u, a3);
            if constexpr (two) {
                b2 = xsimd::fma(t2, v, b2);
                b3 = xsimd::fma(t3, v, b3);
            }
        }
    }
    alignas(32) double lane[2][kW];
    laneSums(a0, a1, a2, a3).store_aligned(lane[0]);
    if constexpr (two) laneSums(b0, b1, b2, b3).store_aligned(lane[1]);
    for (int p = 0; p < rows; ++p)
        for (int c = 0; c < (two ? 2 : 1); ++c) out[2 * p + c] = lane[c][p];
}

template <bool two>
void upsampleRows(double const* taps, int slots, int phases, double const* x0, double const* x1, double* out) {
    if (phases > 2)
        upsampleWith<two, 4>(taps, slots, x0, x1, out);
    else if (phases > 1)
        upsampleWith<two, 2>(taps, slots, x0, x1, out);
    else
        upsampleWith<two, 1>(taps, slots, x0, x1, out);
}

void upsample(double const* taps, int slots, int phases, double const* x0, double const* x1, int chans, double* out) {
    if (phases == 1) {
        // One phase: its row is a plain dot product, in four chains.
        if (chans > 1)
            dot2(taps, x0, x1, slots, out);
        else
            out[0] = dot(taps, x0, slots);
        return;
    }
    if (chans > 1)
        upsampleRows<true>(taps, slots, phases, x0, x1, out);
    else
        upsampleRows<false>(taps, slots, phases, x0, x1, out);
}

// The up-sampler over a run of inputs, one channel at a time, eight host
// samples per pass in two vectors (lane k the window that starts k entries
// later): the taps serve eight windows, and the two entries of a mirrored
// pair are plain loads. Row 0 adds its symmetric pairs before their
// product; so does a row that mirrors itself (slots 1 on); rows p and
// phases - p take their sum and their difference, (t_p[j] +- t_p[S - j])
// (x[j] +- x[S - j]), and split them at the end: half the products of the
// plain sums.
constexpr int kRunLanes = 2 * kW;
constexpr int kRunSlots = 128;  // longer rows go sample by sample

// The taps of a pair of slots j and slots - j (or slots - 1 - j for row 0),
// each in every lane: rows 0 and phases / 2, and the sum and difference of
// rows 1 and 3.
struct alignas(32) RunTap {
    double zero[kW], self[kW], sum[kW], diff[kW];
};

V tapOf(double const (&t)[kW]) { return V::load_aligned(t); }

// tap(p, j): the tap of row p at slot j.
template <int phases, class Tap>
void fillRunTaps(Tap tap, int slots, RunTap* tv) {
    constexpr int self = phases / 2;
    for (int j = 0; 2 * j <= slots; ++j) {
        const int k = slots - j;
        // A middle slot counts in both rows: twice in the sum, not in the difference.
        V(tap(0, j)).store_aligned(tv[j].zero);
        V(phases > 1 && j > 0 ? tap(self, j) : 0.0).store_aligned(tv[j].self);
        V(phases > 2 && j > 0 ? (k == j ? 2.0 * tap(1, j) : tap(1, j) + tap(1, k)) : 0.0).store_aligned(tv[j].sum);
        V(phases > 2 && j > 0 && k != j ? tap(1, j) - tap(1, k) : 0.0).store_aligned(tv[j].diff);
    }
}

// The windows of the pass over lanes (at most kRunLanes) samples from x:
// x itself while all kRunLanes windows lie in it, else a copy padded with
// zeros, so that nothing past the last window is read.
double const* passWindow(double const* x, int lanes, int slots, double* pad) {
    if (lanes == kRunLanes) return x;
    const int have = lanes + slots - 1;
    std::copy_n(x, have, pad);
    std::fill(pad + have, pad + kRunLanes + slots - 1, 0.0);
    return pad;
}

// One pass over the window w (kRunLanes + slots - 1 entries): row p of
// lane k into row[p][k].
template <int phases>
void runPass(RunTap const* tv, int slots, double const* w, double (*row)[kRunLanes]) {
    // Named sums, two vectors each: an array of them would live in memory.
    V z0(0.0), z1(0.0), h0(0.0), h1(0.0), s0(0.0), s1(0.0), d0(0.0), d1(0.0);
    // Slot 0 pairs in row 0 only (with the last slot, or alone).
    if (slots > 1) {
        z0 = (load(w) + load(w + slots - 1)) * tapOf(tv[0].zero);
        z1 = (load(w + kW) + load(w + kW + slots - 1)) * tapOf(tv[0].zero);
    } else {
        z0 = load(w) * tapOf(tv[0].zero);
        z1 = load(w + kW) * tapOf(tv[0].zero);
    }
    auto others = [&](RunTap const& t, V x0, V y0, V x1, V y1) __attribute__((always_inline)) {
        const V b0 = x0 + y0, b1 = x1 + y1;
        h0 = xsimd::fma(b0, tapOf(t.self), h0);
        h1 = xsimd::fma(b1, tapOf(t.self), h1);
        if constexpr (phases == 4) {
            s0 = xsimd::fma(b0, tapOf(t.sum), s0);
            s1 = xsimd::fma(b1, tapOf(t.sum), s1);
            d0 = xsimd::fma(x0 - y0, tapOf(t.diff), d0);
            d1 = xsimd::fma(x1 - y1, tapOf(t.diff), d1);
        }
    };
    const int fused = (slots - 2) / 2;  // the slots j >= 1 that pair in row 0 and in the others
    for (int j = 1; j <= fused; ++j) {
        double const *p = w + j, *q = w + slots - 1 - j;
        const V x0 = load(p), x1 = load(p + kW);
        z0 = xsimd::fma(x0 + load(q), tapOf(tv[j].zero), z0);
        z1 = xsimd::fma(x1 + load(q + kW), tapOf(tv[j].zero), z1);
        if constexpr (phases > 1) others(tv[j], x0, load(q + 1), x1, load(q + 1 + kW));
    }
    const int last = fused + 1;  // the middle of row 0 (odd slots) or of the others (even)
    if (slots > 1) {
        const V x0 = load(w + last), x1 = load(w + last + kW);
        if (slots % 2) {
            z0 = xsimd::fma(x0, tapOf(tv[last].zero), z0);
            z1 = xsimd::fma(x1, tapOf(tv[last].zero), z1);
            if constexpr (phases > 1) others(tv[last], x0, load(w + last + 1), x1, load(w + last + 1 + kW));
        } else if constexpr (phases > 1) {
            others(tv[last], x0, V(0.0), x1, V(0.0));
        }
    }
    z0.store_aligned(row[0]);
    z1.store_aligned(row[0] + kW);
    if constexpr (phases == 2) {
        h0.store_aligned(row[1]);
        h1.store_aligned(row[1] + kW);
    }
    if constexpr (phases == 4) {
        ((s0 + d0) * V(0.5)).store_aligned(row[1]);
        ((s1 + d1) * V(0.5)).store_aligned(row[1] + kW);
        h0.store_aligned(row[2]);
        h1.store_aligned(row[2] + kW);
        ((s0 - d0) * V(0.5)).store_aligned(row[3]);
        ((s1 - d1) * V(0.5)).store_aligned(row[3] + kW);
    }
}

// Four phases of both channels for four lanes from k: per lane the phases
// transposed into a vector, then the channels interleaved.
void storeStereo4(double const (*row)[4][kRunLanes], int k, double* out) {
    V col[2][kW];
    for (int c = 0; c < 2; ++c) {
        const V r0 = load(row[c][0] + k), r1 = load(row[c][1] + k), r2 = load(row[c][2] + k), r3 = load(row[c][3] + k);
        const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
        const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
        col[c][0] = _mm256_permute2f128_pd(t0, t2, 0x20);
        col[c][1] = _mm256_permute2f128_pd(t1, t3, 0x20);
        col[c][2] = _mm256_permute2f128_pd(t0, t2, 0x31);
        col[c][3] = _mm256_permute2f128_pd(t1, t3, 0x31);
    }
    for (int l = 0; l < kW; ++l) {
        const __m256d lo = _mm256_unpacklo_pd(col[0][l], col[1][l]), hi = _mm256_unpackhi_pd(col[0][l], col[1][l]);
        _mm256_storeu_pd(out + 8 * (k + l), _mm256_permute2f128_pd(lo, hi, 0x20));
        _mm256_storeu_pd(out + 8 * (k + l) + kW, _mm256_permute2f128_pd(lo, hi, 0x31));
    }
}

template <int phases>
void upsampleRunOf(double const* taps, int slots, double const* x0, double const* x1, int chans, int n, double* out) {
    const int stride = (slots + 3) / 4 * 4;
    RunTap tv[kRunSlots / 2 + 1];
    fillRunTaps<phases>([&](int p, int j) { return taps[p * stride + j]; }, slots, tv);
    alignas(32) double pad[kRunLanes + kRunSlots];
    alignas(32) double row[2][4][kRunLanes];
    for (int i = 0; i < n; i += kRunLanes) {
        const int lanes = std::min(kRunLanes, n - i);
        for (int c = 0; c < chans; ++c)
            runPass<phases>(tv, slots, passWindow((c ? x1 : x0) + i, lanes, slots, pad), row[c]);
        double* o = out + 2 * phases * i;
        if (phases == 4 && chans == 2 && lanes == kRunLanes) {
            storeStereo4(row, 0, o);
            storeStereo4(row, kW, o);
            continue;
        }
        for (int k = 0; k < lanes; ++k)
            for (int p = 0; p < phases; ++p)
                for (int c = 0; c < chans; ++c) o[2 * (phases * k + p) + c] = row[c][p][k];
    }
}

// The mid's interpolation: the same passes over taps laid out slot by slot,
// four phases of a sample stored side by side.
template <int phases>
void interpolateRun(double const* taps, int slots, double const* x, int n, double* out) {
    RunTap tv[kRunSlots / 2 + 1];
    fillRunTaps<phases>([&](int p, int j) { return taps[4 * j + p]; }, slots, tv);
    alignas(32) double pad[kRunLanes + kRunSlots];
    alignas(32) double row[4][kRunLanes];
    for (int i = 0; i < n; i += kRunLanes) {
        const int lanes = std::min(kRunLanes, n - i);
        runPass<phases>(tv, slots, passWindow(x + i, lanes, slots, pad), row);
        if (phases == 4 && lanes == kRunLanes) {
            for (int k = 0; k < kRunLanes; k += kW) {
                const V r0 = load(row[0] + k), r1 = load(row[1] + k), r2 = load(row[2] + k), r3 = load(row[3] + k);
                const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
                const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
                double* o = out + phases * (i + k);
                _mm256_storeu_pd(o, _mm256_permute2f128_pd(t0, t2, 0x20));
                _mm256_storeu_pd(o + kW, _mm256_permute2f128_pd(t1, t3, 0x20));
                _mm256_storeu_pd(o + 2 * kW, _mm256_permute2f128_pd(t0, t2, 0x31));
                _mm256_storeu_pd(o + 3 * kW, _mm256_permute2f128_pd(t1, t3, 0x31));
            }
            continue;
        }
        for (int k = 0; k < lanes; ++k)
            for (int p = 0; p < phases; ++p) out[phases * (i + k) + p] = row[p][k];
    }
}

// Rows longer than the passes take go to the plain sums.
void interpolate(double const* taps, int slots, int phases, double const* x, int n, double* out) {
    if (slots > kRunSlots) return baselineKernels()->interpolate(taps, slots, phases, x, n, out);
    if (phases == 4)
        interpolateRun<4>(taps, slots, x, n, out);
    else if (phases == 2)
        interpolateRun<2>(taps, slots, x, n, out);
    else
        interpolateRun<1>(taps, slots, x, n, out);
}

void upsampleRun(double const* taps, int slots, int phases, double const* x0, double const* x1, int chans, int n,
                 double* out) {
    if (slots > kRunSlots) {
        for (int i = 0; i < n; ++i) upsample(taps, slots, phases, x0 + i, x1 + i, chans, out + 2 * phases * i);
        return;
    }
    if (phases == 4)
        upsampleRunOf<4>(taps, slots, x0, x1, chans, n, out);
    else if (phases == 2)
        upsampleRunOf<2>(taps, slots, x0, x1, chans, n, out);
    else
        upsampleRunOf<1>(taps, slots, x0, x1, chans, n, out);
}

// Eight outputs at a time, each vector of taps serving all eight; the last
// len % 4 taps join each sum at its end. With the step a constant, the
// eight windows are fixed offsets from one pointer, which takes the address
// arithmetic out of the loop (a third faster at 345 taps).
template <int step>
void decimateBy(double const* taps, int len, double const* x, int n, double* out) {
    const int body = len / kW * kW;
    auto tail = [&](int i, double s) {
        for (int j = body; j < len; ++j) s = std::fma(taps[j], x[step * i + j], s);
        return s;
    };
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        V a0(0.0), a1(0.0), a2(0.0), a3(0.0), a4(0.0), a5(0.0), a6(0.0), a7(0.0);
        double const* w = x + step * i;
        for (int m = 0; m < body; m += kW) {
            const V t = load(taps + m);
            a0 = xsimd::fma(t, load(w + m), a0);
            a1 = xsimd::fma(t, load(w + step + m), a1);
            a2 = xsimd::fma(t, load(w + 2 * step + m), a2);
            a3 = xsimd::fma(t, load(w + 3 * step + m), a3);
            a4 = xsimd::fma(t, load(w + 4 * step + m), a4);
            a5 = xsimd::fma(t, load(w + 5 * step + m), a5);
            a6 = xsimd::fma(t, load(w + 6 * step + m), a6);
            a7 = xsimd::fma(t, load(w + 7 * step + m), a7);
        }
        alignas(32) double lane[2 * kW];
        laneSums(a0, a1, a2, a3).store_aligned(lane);
        laneSums(a4, a5, a6, a7).store_aligned(lane + kW);
        for (int k = 0; k < 2 * kW; ++k) out[i + k] = tail(i + k, lane[k]);
    }
    for (; i < n; ++i) out[i] = dot(taps, x + step * i, len);
}

// The steps the resamplers use; any other as one dot product per output.
void decimate(double const* taps, int len, int step, double const* x, int n, double* out) {
    switch (step) {
        case 1: return decimateBy<1>(taps, len, x, n, out);
        case 2: return decimateBy<2>(taps, len, x, n, out);
        case 4: return decimateBy<4>(taps, len, x, n, out);
        default:
            for (int i = 0; i < n; ++i) out[i] = dot(taps, x + step * i, len);
    }
}

// The scalar code's operations in its order, none of them fused: the
// same results as the baseline.
void fetElement(double const* x, double const* zr, int n, double D, double k, double* y) {
    for (int i = 0; i < n; i += kW) {
        const V xv = loadPart(x, i, n), z = loadPart(zr, i, n);
        const V r = z * z + V(4.0) * (z - V(1.0)) * V(k) * xv;
        storePart(V(2.0) * V(D) * xv / (z + xsimd::sqrt(xsimd::select(r < V(0.0), V(0.0), r))), y, i, n);
    }
}

void fetShape(double* v, double const* cn, double const* ce, double const* hi, double const* lo, int n, double const* s,
              double invSat) {
    const V lowest(-s[7]), highest(s[6]);
    for (int i = 0; i < n; i += kW) {
        const V x = loadPart(v, i, n), h = loadPart(hi, i, n), l = loadPart(lo, i, n);
        V u = x * V(invSat);
        u = xsimd::select(u < lowest, lowest, xsimd::select(highest < u, highest, u));
        const V w = u * u;
        const V even = V(s[0]) + V(s[2]) * w + V(s[4]) * w * w, odd = V(s[1]) + V(s[3]) * w + V(s[5]) * w * w;
        const V r = x + loadPart(cn, i, n) * w * (loadPart(ce, i, n) * even + u * odd);
        storePart(xsimd::select(r > h, h, xsimd::select(r < l, l, xsimd::select(r == r, r, V(0.0)))), v, i, n);
    }
}

// Four steps from the state s: with a = 1 - leak and g_k = gain in[i + k],
// the states are s (a, a^2, a^3, a^4) plus the vector of the partial sums
// g_0 a^k + ... + g_k, so that the recursion waits on one fused
// multiply-add and one broadcast per four steps. A vector that reaches the
// limit is run again step by step, clamping as it goes.
void leakyFlux(double const* in, int n, double* state, double leak, double gain, double limit, double clamp,
               double* out) {
    auto serial = [&](double s, int from, int to) {
        baselineKernels()->leakyFlux(in + from, to - from, &s, leak, gain, limit, clamp, out + from);
        return s;
    };
    const double a = 1.0 - leak, a2 = a * a, a3 = a2 * a;
    const V p0 = _mm256_setr_pd(1.0, a, a2, a3), p1 = _mm256_setr_pd(0.0, 1.0, a, a2);
    const V p2 = _mm256_setr_pd(0.0, 0.0, 1.0, a), p3 = _mm256_setr_pd(0.0, 0.0, 0.0, 1.0);
    const V powers = p0 * V(a);
    const V lim(limit), lo(-clamp), hi(clamp), tiny(DBL_MIN);
    V s(*state);
    int i = 0;
    for (; i + kW <= n; i += kW) {
        const V g = load(in + i) * V(gain);
        const V g0(_mm256_permute4x64_pd(g, 0x00)), g1(_mm256_permute4x64_pd(g, 0x55));
        const V g2(_mm256_permute4x64_pd(g, 0xAA)), g3(_mm256_permute4x64_pd(g, 0xFF));
        const V sums = xsimd::fma(g0, p0, xsimd::fma(g1, p1, xsimd::fma(g2, p2, g3 * p3)));
        V next = xsimd::fma(powers, s, sums);
        if (xsimd::any(xsimd::abs(next) >= lim)) {
            s = V(serial(_mm256_cvtsd_f64(s), i, i + kW));
            continue;
        }
        next = xsimd::select(xsimd::abs(next) < tiny, V(0.0), next);
        xsimd::select(next < lo, lo, xsimd::select(hi < next, hi, next)).store_unaligned(out + i);
        // The last lane's own operation in every lane: the recursion then
        // waits on no shuffle.
        const V last = xsimd::fma(V(a3 * a), s, V(_mm256_permute4x64_pd(sums, 0xFF)));
        s = xsimd::select(xsimd::abs(last) < tiny, V(0.0), last);
    }
    *state = serial(_mm256_cvtsd_f64(s), i, n);
}

// Three passes over the values, so that each loop around the vector maths
// calls keeps its constants in registers: the tube and the knee's steps
// (its previous values are the same loads shifted by one), the bias curve,
// then the soft limit and the residual.
void midStage(double const* up, double const* knee, int n, MidCurve const& c, double* out) {
    const V tiny(DBL_MIN);
    auto flush = [&](V v) { return xsimd::select(xsimd::abs(v) < tiny, V(0.0), v); };
    const V lo(-c.tubeClamp), hi(c.tubeClamp);
    for (int i = 0; i < n; i += kW) {
        const V u = loadPart(up, i, n);
        V a = xsimd::select(u < lo, lo, u);
        a = xsimd::select(a > hi, hi, a);
        const V a2 = a * a;
        V t = u + V(c.k2) * a2 + V(c.k3) * a2 * a / (V(1.0) + V(c.invTubeKnee2) * a2);
        if (knee) t += (loadPart(knee + 1, i, n) - flush(loadPart(knee, i, n))) * V(c.invFluxGain);
        storePart(t, out, i, n);
    }
    eachBatch(out, out, n,
              [&](V t) { return t - V(c.scale) * (gaussSoftPlusOf((t - V(c.centre)) * V(c.invWidth)) - V(c.rest)); });
    const SoftLimit limit(c);
    for (int i = 0; i < n; i += kW) storePart(flush(limit(loadPart(out, i, n)) - loadPart(up, i, n)), out, i, n);
}

// The two channels side by side in the lanes of one 128-bit vector, each
// operation the scalar code's in its order (none fused); a single channel
// runs a silent second lane that is never stored. The recursions (shelf,
// roll-off, DC blocker, smoother, flux) run first over up to kShelfRun
// samples; the memoryless rest (tube, knee steps, level and mix, the float
// output) then takes two samples of both channels per 256-bit vector.
constexpr int kShelfRun = 64;

void shelfOutput(ShelfOutput& p, double (*state)[2], double const* const* y1, float* const* io, int chans, int n) {
    if (chans < 1) return baselineKernels()->shelfOutput(p, state, y1, io, chans, n);  // the stage's walk alone
    using D = __m128d;
    auto set = [](double v) { return _mm_set1_pd(v); };
    auto abs2 = [](D v) { return _mm_andnot_pd(_mm_set1_pd(-0.0), v); };
    auto tiny = [&](D v, double limit) { return _mm_cmplt_pd(abs2(v), _mm_set1_pd(limit)); };
    auto below = [&](D v, double limit) { return _mm_andnot_pd(tiny(v, limit), v); };  // v with |v| < limit made 0
    auto clamp2 = [](D v, double lo, double hi) {
        const D l = _mm_set1_pd(lo), h = _mm_set1_pd(hi);
        v = _mm_blendv_pd(v, l, _mm_cmplt_pd(v, l));
        return _mm_blendv_pd(v, h, _mm_cmplt_pd(h, v));
    };
    auto clamp4 = [](V v, double lo, double hi) {
        const V l(lo), h(hi);
        v = _mm256_blendv_pd(v, l, _mm256_cmp_pd(v, l, _CMP_LT_OQ));
        return V(_mm256_blendv_pd(v, h, _mm256_cmp_pd(h, v, _CMP_LT_OQ)));
    };
    auto below4 = [](V v, double limit) {
        return V(_mm256_andnot_pd(_mm256_cmp_pd(xsimd::abs(v), V(limit), _CMP_LT_OQ), v));
    };
    const bool two = chans > 1, kneeB = p.invKb2 != 0.0;
    const double* r = p.rolloff;
    const double* y1b = two ? y1[1] : y1[0];
    // A single channel's silent lane starts from zeros and stays there.
    D st[7];
    for (int k = 0; k < 7; ++k) st[k] = two ? _mm_loadu_pd(state[k]) : _mm_load_sd(state[k]);
    D &s1 = st[0], &r1 = st[1], &r2 = st[2], &low = st[3], &sm = st[4], &fl = st[5], &gp = st[6];
    const int live = two ? 3 : 1;
    // Per sample of a run: y4, the smoother and the flux of both channels,
    // the level and the mix; a run of odd length ends on a silent sample.
    alignas(32) double y4s[kShelfRun + 1][2], sms[kShelfRun + 1][2], fls[kShelfRun + 1][2];
    double lvs[kShelfRun + 1], mxs[kShelfRun + 1];
    for (int at = 0; at < n; at += kShelfRun) {
        const int m = std::min(kShelfRun, n - at);
        for (int i = 0; i < m; ++i) {
            if (p.walking)
                for (int k = 0; k < 6; ++k) p.stage[k] += p.steps[k];
            const D y = _mm_setr_pd(y1[0][at + i], two ? y1b[at + i] : 0.0);
            // The sample without the floors and the flux clamp first: when
            // none of them would change a value (nearly always), it is the
            // exact result, and the recursions do not wait on them.
            const D y2 = _mm_add_pd(_mm_mul_pd(set(p.stage[0]), y), s1);
            const D s1n = _mm_sub_pd(_mm_mul_pd(set(p.stage[1]), y), _mm_mul_pd(set(p.stage[2]), y2));
            const D y3 = _mm_add_pd(_mm_mul_pd(set(r[0]), y2), r1);
            const D r1n = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(set(r[1]), y2), _mm_mul_pd(set(r[3]), y3)), r2);
            const D r2n = _mm_sub_pd(_mm_mul_pd(set(r[2]), y2), _mm_mul_pd(set(r[4]), y3));
            const D lowN = _mm_add_pd(low, _mm_mul_pd(set(p.dcCoef), _mm_sub_pd(y3, low)));
            D y4 = _mm_mul_pd(_mm_sub_pd(y3, lowN), set(p.stage[3]));
            const D smN = _mm_add_pd(sm, _mm_mul_pd(set(p.smoothCoef), _mm_sub_pd(y4, sm)));
            const D flN = p.transformer
                              ? _mm_add_pd(_mm_sub_pd(fl, _mm_mul_pd(set(p.leak), fl)), _mm_mul_pd(y4, set(p.toFlux)))
                              : fl;
            D hit = _mm_or_pd(_mm_or_pd(tiny(s1n, dsp::kStateFloor), tiny(r1n, dsp::kStateFloor)),
                              _mm_or_pd(tiny(r2n, dsp::kStateFloor), tiny(lowN, DBL_MIN)));
            hit = _mm_or_pd(hit, tiny(smN, DBL_MIN));
            if (p.transformer)
                hit = _mm_or_pd(hit, _mm_or_pd(tiny(flN, DBL_MIN), _mm_cmpgt_pd(abs2(flN), _mm_set1_pd(1e6))));
            if (_mm_movemask_pd(hit) & live) [[unlikely]] {
                s1 = below(s1n, dsp::kStateFloor);
                r1 = below(r1n, dsp::kStateFloor);
                r2 = below(r2n, dsp::kStateFloor);
                low = below(lowN, DBL_MIN);
                y4 = _mm_mul_pd(_mm_sub_pd(y3, low), set(p.stage[3]));
                sm = below(_mm_add_pd(sm, _mm_mul_pd(set(p.smoothCoef), _mm_sub_pd(y4, sm))), DBL_MIN);
                if (p.transformer)
                    fl = below(
                        clamp2(_mm_add_pd(_mm_sub_pd(fl, _mm_mul_pd(set(p.leak), fl)), _mm_mul_pd(y4, set(p.toFlux))),
                               -1e6, 1e6),
                        DBL_MIN);
            } else {
                s1 = s1n;
                r1 = r1n;
                r2 = r2n;
                low = lowN;
                sm = smN;
                fl = flN;
            }
            _mm_store_pd(y4s[i], y4);
            _mm_store_pd(sms[i], sm);
            _mm_store_pd(fls[i], fl);
            lvs[i] = p.stage[4];
            mxs[i] = p.stage[5];
        }
        if (m % 2) {
            _mm_store_pd(y4s[m], _mm_setzero_pd());
            _mm_store_pd(sms[m], _mm_setzero_pd());
            _mm_store_pd(fls[m], _mm_setzero_pd());
            lvs[m] = 0.0;
            mxs[m] = 1.0;
        }
        // The knee value before each vector's first sample in its upper half.
        V before = _mm256_insertf128_pd(V(0.0), gp, 1);
        for (int i = 0; i < m; i += 2) {
            const bool pair = i + 1 < m;
            const V y4 = V::load_aligned(y4s[i]);
            const V a = clamp4(V::load_aligned(sms[i]), -16.0, 16.0), aa = a * a;
            const V tube = V(p.k3) * a * a * a / (V(1.0) + aa * V(p.invTubeKnee2));
            V y5 = y4 + V(p.k2) * a * a + tube;
            if (p.transformer) {
                const V phi = clamp4(V::load_aligned(fls[i]), -400.0, 400.0), p2 = phi * phi;
                V b = phi * V(p.kb) * p2;
                if (kneeB) b = b / (V(1.0) + p2 * V(p.invKb2));
                const V g = below4(V(p.ka) * p2 / (V(1.0) + p2 * V(p.invKa2)) + b, DBL_MIN);
                const V prev = _mm256_permute2f128_pd(before, g, 0x21);
                y5 = y5 + (g - prev) * V(p.fromFlux);
                before = g;
                gp = pair ? _mm256_extractf128_pd(g, 1) : _mm256_castpd256_pd128(g);
            }
            const V level = _mm256_setr_pd(lvs[i], lvs[i], lvs[i + 1], lvs[i + 1]);
            const V mix = _mm256_setr_pd(mxs[i], mxs[i], mxs[i + 1], mxs[i + 1]);
            float* const o0 = io[0] + at + i;
            float* const o1 = two ? io[1] + at + i : o0;
            const V u = _mm256_setr_pd(o0[0], two ? o1[0] : 0.0f, pair ? o0[1] : 0.0f, pair && two ? o1[1] : 0.0f);
            const V wet = y5 * level, blend = mix * level * y5 + (V(1.0) - mix) * u;
            const V out = _mm256_blendv_pd(blend, wet, _mm256_cmp_pd(mix, V(1.0), _CMP_GE_OQ));
            // The output in single precision; a subnormal one leaves as a zero of its sign.
            __m128 f = _mm256_cvtpd_ps(out);
            const __m128 fsign = _mm_set1_ps(-0.0f);
            const __m128 tinyF = _mm_cmplt_ps(_mm_andnot_ps(fsign, f), _mm_set1_ps(FLT_MIN));
            f = _mm_blendv_ps(f, _mm_and_ps(f, fsign), tinyF);
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, f);
            o0[0] = lanes[0];
            if (two) o1[0] = lanes[1];
            if (pair) {
                o0[1] = lanes[2];
                if (two) o1[1] = lanes[3];
            }
        }
    }
    for (int k = 0; k < 7; ++k) {
        if (two)
            _mm_storeu_pd(state[k], st[k]);
        else
            _mm_storel_pd(state[k], st[k]);
    }
}

// std::clamp's comparisons, so a NaN passes through as it does there.
V clampTo(V v, V lo, V hi) { return xsimd::select(v < lo, lo, xsimd::select(hi < v, hi, v)); }

// Four sub-samples at a time; with two channels each value goes to two
// neighbouring lanes.
bool fetPrepare(double const (*gp)[2], int subs, int chans, float const* weight, FetLaw const& f, FetLanes const& o) {
    bool clipping = false;
    const int lanes = subs * chans;
    for (int s = 0; s < subs; s += kW) {
        V a, b;
        if (subs - s >= kW) {
            a = load(&gp[s][0]);
            b = load(&gp[s + 2][0]);
        } else {
            alignas(32) double pair[2 * kW] = {1.0, 0.0, 1.0, 0.0, 1.0, 0.0, 1.0, 0.0};  // gain 1 at 0
            std::copy_n(&gp[s][0], 2 * (subs - s), pair);
            a = V::load_aligned(pair);
            b = V::load_aligned(pair + kW);
        }
        const V g = _mm256_permute4x64_pd(_mm256_unpacklo_pd(a, b), 0xD8);
        const V p = _mm256_permute4x64_pd(_mm256_unpackhi_pd(a, b), 0xD8);
        const V J = f.clipOn ? clampTo((V(f.clipGate) - g) * V(f.clipSpan), V(0.0), V(1.0)) : V(0.0);
        storePart(J, o.clip, s, subs);
        clipping = clipping || _mm256_movemask_pd(_mm256_and_pd(J > V(0.0), _mm256_castsi256_pd(lanesBefore(s, subs))));
        const __m128i j = _mm256_cvttpd_epi32(p);
        // Each lane's two neighbouring entries in one load, then sorted into
        // the entries below and above.
        alignas(16) int at[kW];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), j);
        auto entries = [&](int l) { return _mm_loadl_epi64(reinterpret_cast<__m128i const*>(weight + at[l])); };
        const __m128 e01 = _mm_castsi128_ps(_mm_unpacklo_epi64(entries(0), entries(1)));
        const __m128 e23 = _mm_castsi128_ps(_mm_unpacklo_epi64(entries(2), entries(3)));
        const V w0 = _mm256_cvtps_pd(_mm_shuffle_ps(e01, e23, _MM_SHUFFLE(2, 0, 2, 0)));
        const V w1 = _mm256_cvtps_pd(_mm_shuffle_ps(e01, e23, _MM_SHUFFLE(3, 1, 3, 1)));
        const V wgt = w0 + (p - V(_mm256_cvtepi32_pd(j))) * (w1 - w0);
        const V cb = V(1.0) + V(f.capGrow) * (V(1.0) - wgt);
        const V e = V(f.evenRest) + V(1.0 - f.evenRest) * clampTo((g - V(1.0)) * V(f.invKneeSpan), V(0.0), V(1.0));
        const V values[5] = {V(f.D) / g, V(f.satK) * wgt, V(f.hiScale) * cb, V(f.loScale) * cb, e};
        double* const to[5] = {o.zr, o.cn, o.hi, o.lo, o.ce};
        for (int v = 0; v < 5; ++v) {
            if (chans == 1) {
                storePart(values[v], to[v], s, lanes);
                continue;
            }
            storePart(_mm256_permute4x64_pd(values[v], 0x50), to[v], 2 * s, lanes);
            storePart(_mm256_permute4x64_pd(values[v], 0xFA), to[v], 2 * s + kW, lanes);
        }
    }
    return clipping;
}

// Four lanes at a time, the levels of the lanes without clip set to 0 as
// the knee's padding is: each batch meets the knee as softKnee's would.
void fetClip(double* y, double const* clip, int n, int chans, double inv, double p, int whole, double negInvP) {
    const Knee knee(0.001, p, whole, negInvP);
    const V zero(0.0);
    for (int i = 0; i < n; i += kW) {
        V j;
        if (chans == 1) {
            j = loadPart(clip, i, n);
        } else {
            // Two lanes per sub-sample: its amount in both.
            const int s = i / 2, subs = n / 2;
            const __m128d pair = subs - s >= 2 ? _mm_loadu_pd(clip + s) : _mm_load_sd(clip + s);
            j = _mm256_permute4x64_pd(_mm256_castpd128_pd256(pair), 0x50);
        }
        const V x = loadPart(y, i, n);
        const auto on = j > zero;
        const V r = xsimd::select(on, xsimd::abs(x) * V(inv), zero);
        const V k = knee(r);
        const V out = xsimd::select(on && r > V(0.001), x + j * (x * k - x), x);
        storePart(out, y, i, n);
    }
}

constexpr Kernels kAvx2 = {Level::avx2,   dot,         dot2,          softKnee,      interpolate,   kneeCurve,
                           gaussSoftPlus, network<5>,  network<6>,    network<8>,    upsample,      decimate,
                           fetElement,    fetShape,    leakyFlux,     midStage,      shelfOutput,   fetPrepare,
                           fetClip,       upsampleRun, networkRun<5>, networkRun<6>, networkRun<8>, filterOutput};

}  // namespace

Kernels const* avx2Kernels() { return &kAvx2; }

}  // namespace dravo::simd

#else

namespace dravo::simd {

Kernels const* avx2Kernels() { return nullptr; }

}  // namespace dravo::simd

#endif
