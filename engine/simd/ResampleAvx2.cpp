#include "simd/Kernels.h"

// The AVX2 + FMA dot products and resamplers (see simd/Avx2Common.h).
#if defined(__AVX2__) && defined(__FMA__)

#include <algorithm>

#include "simd/Avx2Common.h"
#include "simd/ResampleRun.h"

namespace dravo::simd::avx2 {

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

namespace {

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

}  // namespace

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

void interpolate(double const* taps, int slots, int phases, double const* x, int n, double* out) {
    run::interpolate<V>(taps, slots, phases, x, n, out);
}

void upsampleRun(double const* taps, int slots, int phases, double const* x0, double const* x1, int chans, int n,
                 double* out) {
    run::upsampleRun<V>(taps, slots, phases, x0, x1, chans, n, out, upsample);
}

namespace {

// Eight outputs at a time, each vector of taps serving all eight; the last
// len % 4 taps join each sum at its end. With the step a constant, the
// eight windows are fixed offsets from one pointer, which takes the address
// arithmetic out of the loop (a third faster at 345 taps).
template <int step>
void decimateBy(double const* taps, int len, double const* x, int n, double* out) {
    const int body = len / kW * kW;
    // The four sums from output i on, each with the tail taps in order (in
    // registers: a store and a reload of each sum would wait for the store).
    auto tail = [&](int i, V s) {
        for (int j = body; j < len; ++j) {
            double const* e = x + step * i + j;
            s = xsimd::fma(V(taps[j]), V(_mm256_setr_pd(e[0], e[step], e[2 * step], e[3 * step])), s);
        }
        s.store_unaligned(out + i);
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
        tail(i, laneSums(a0, a1, a2, a3));
        tail(i + kW, laneSums(a4, a5, a6, a7));
    }
    for (; i < n; ++i) out[i] = dot(taps, x + step * i, len);
}

}  // namespace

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

}  // namespace dravo::simd::avx2

#endif
