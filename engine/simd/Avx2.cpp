#include "simd/Kernels.h"

// The AVX2 + FMA kernels of the networks and the shelf's output stage,
// and the table of every AVX2 kernel (the others live in the other
// simd/*Avx2.cpp files, see simd/Avx2Common.h). Each of those files is
// compiled for AVX2 and FMA (and without contraction of products and sums
// into fused multiply-adds: it fuses exactly where it says so); the
// dispatcher calls them only on processors that have both. They
// instantiate no template that baseline code instantiates too (the linker
// would keep one copy of it for both), hence the plain loops and the
// vector types only.
#if defined(__AVX2__) && defined(__FMA__)

#include <algorithm>
#include <cfloat>

#include "dsp/Flush.h"
#include "simd/Avx2Common.h"

namespace dravo::simd {

namespace {

// The shared vector helpers, and the other files' kernels for the table.
using namespace avx2;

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
    // The immediates stay literal: j is known only once the loops unroll.
    auto statesOf = [&](int j) -> V {
        return j % 2 ? _mm256_permute4x64_pd(cur[j / 2], 0xEE) : _mm256_permute4x64_pd(cur[j / 2], 0x44);
    };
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
