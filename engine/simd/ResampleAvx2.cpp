#include "simd/Kernels.h"

// The AVX2 + FMA dot products and resamplers (see simd/Avx2Common.h).
#if defined(__AVX2__) && defined(__FMA__)

#include <algorithm>

#include "simd/Avx2Common.h"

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

namespace {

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

}  // namespace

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

namespace {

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
