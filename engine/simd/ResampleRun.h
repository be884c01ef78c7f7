#pragma once

// The folded polyphase passes of the vector levels' up-samplers and
// interpolation, templates on the vector type: simd/ResampleAvx2.cpp and
// simd/ResampleAvx512.cpp include them, each instantiating them with its
// own type only, so that no instantiation is shared between files compiled
// for different instruction sets. Every lane takes the same operations in
// the same order at every width, so the levels give the same bits.
#if defined(__AVX2__) && defined(__FMA__)

#include <immintrin.h>

#include <algorithm>
#include <xsimd/xsimd.hpp>

#include "simd/Kernels.h"

// Hidden, as the kernels that use them (see simd/Avx2Common.h).
#pragma GCC visibility push(hidden)

namespace dravo::simd::run {

// The up-sampler over a run of inputs, one channel at a time, two vectors
// of host samples per pass (lane k the window that starts k entries
// later): the taps serve every window of the pass, and the two entries of
// a mirrored pair are plain loads. Row 0 adds its symmetric pairs before
// their product; so does a row that mirrors itself (slots 1 on); rows p and
// phases - p take their sum and their difference, (t_p[j] +- t_p[S - j])
// (x[j] +- x[S - j]), and split them at the end: half the products of the
// plain sums.
constexpr int kRunSlots = 128;  // longer rows go sample by sample

template <class V>
constexpr int kRunLanes = 2 * V::size;

// The taps of a pair of slots j and slots - j (or slots - 1 - j for row 0):
// rows 0 and phases / 2, and the sum and difference of rows 1 and 3, each
// broadcast to every lane as it is loaded (a load as cheap as a vector's,
// and the table a fraction of the size to fill).
struct alignas(32) RunTap {
    double zero, self, sum, diff;
};

// a b + c, rounded once. (xsimd has no fused form for its AVX-512 type:
// its fma there would multiply and add.)
template <class V>
V fma(V a, V b, V c) {
    if constexpr (sizeof(V) == 64)
        return _mm512_fmadd_pd(a, b, c);
    else
        return xsimd::fma(a, b, c);
}

// v, for AVX-512 as a value the compiler must hold in a register: a load
// that two instructions use is then made once, not folded into both (the
// wide passes are bound by their loads; the narrow ones are not).
template <class V>
V held(V v) {
    if constexpr (sizeof(V) == 64) {
        typename V::register_type r = v;
        asm("" : "+v"(r));
        return r;
    }
    return v;
}

template <class V>
V tapOf(double const& t) {
    return held(V(t));
}

// tap(p, j): the tap of row p at slot j (a lambda of the calling level).
template <int phases, class Tap>
void fillRunTaps(Tap tap, int slots, RunTap* tv) {
    constexpr int self = phases / 2;
    for (int j = 0; 2 * j <= slots; ++j) {
        const int k = slots - j;
        // A middle slot counts in both rows: twice in the sum, not in the difference.
        tv[j].zero = tap(0, j);
        tv[j].self = phases > 1 && j > 0 ? tap(self, j) : 0.0;
        tv[j].sum = phases > 2 && j > 0 ? (k == j ? 2.0 * tap(1, j) : tap(1, j) + tap(1, k)) : 0.0;
        tv[j].diff = phases > 2 && j > 0 && k != j ? tap(1, j) - tap(1, k) : 0.0;
    }
}

// The windows of the pass over lanes (at most kRunLanes) samples from x:
// x itself while all kRunLanes windows lie in it, else a copy padded with
// zeros, so that nothing past the last window is read.
template <class V>
double const* passWindow(double const* x, int lanes, int slots, double* pad) {
    if (lanes == kRunLanes<V>) return x;
    const int have = lanes + slots - 1;
    std::copy_n(x, have, pad);
    std::fill(pad + have, pad + kRunLanes<V> + slots - 1, 0.0);
    return pad;
}

// One pass over the window w (kRunLanes + slots - 1 entries): row p of
// lane k into row[p][k].
template <class V, int phases>
void runPass(RunTap const* tv, int slots, double const* w, double (*row)[kRunLanes<V>]) {
    constexpr int kW = V::size;
    auto load = [](double const* p) __attribute__((always_inline)) { return held(V::load_unaligned(p)); };
    // Named sums, two vectors each: an array of them would live in memory.
    V z0(0.0), z1(0.0), h0(0.0), h1(0.0), s0(0.0), s1(0.0), d0(0.0), d1(0.0);
    // The partner of slot j in the rows after 0, slots - j, is slot j - 1's
    // in row 0: each load serves twice.
    V y0 = load(w + slots - 1), y1 = load(w + kW + slots - 1);
    // Slot 0 pairs in row 0 only (with the last slot, or alone).
    if (slots > 1) {
        z0 = (load(w) + y0) * tapOf<V>(tv[0].zero);
        z1 = (load(w + kW) + y1) * tapOf<V>(tv[0].zero);
    } else {
        z0 = load(w) * tapOf<V>(tv[0].zero);
        z1 = load(w + kW) * tapOf<V>(tv[0].zero);
    }
    auto others = [&](RunTap const& t, V x0, V x1) __attribute__((always_inline)) {
        const V b0 = x0 + y0, b1 = x1 + y1;
        h0 = fma<V>(b0, tapOf<V>(t.self), h0);
        h1 = fma<V>(b1, tapOf<V>(t.self), h1);
        if constexpr (phases == 4) {
            s0 = fma<V>(b0, tapOf<V>(t.sum), s0);
            s1 = fma<V>(b1, tapOf<V>(t.sum), s1);
            d0 = fma<V>(x0 - y0, tapOf<V>(t.diff), d0);
            d1 = fma<V>(x1 - y1, tapOf<V>(t.diff), d1);
        }
    };
    const int fused = (slots - 2) / 2;  // the slots j >= 1 that pair in row 0 and in the others
    for (int j = 1; j <= fused; ++j) {
        double const *p = w + j, *q = w + slots - 1 - j;
        const V x0 = load(p), x1 = load(p + kW), q0 = load(q), q1 = load(q + kW);
        z0 = fma<V>(x0 + q0, tapOf<V>(tv[j].zero), z0);
        z1 = fma<V>(x1 + q1, tapOf<V>(tv[j].zero), z1);
        if constexpr (phases > 1) others(tv[j], x0, x1);
        y0 = q0;
        y1 = q1;
    }
    const int last = fused + 1;  // the middle of row 0 (odd slots) or of the others (even)
    if (slots > 1) {
        const V x0 = load(w + last), x1 = load(w + last + kW);
        if (slots % 2) {
            z0 = fma<V>(x0, tapOf<V>(tv[last].zero), z0);
            z1 = fma<V>(x1, tapOf<V>(tv[last].zero), z1);
            if constexpr (phases > 1) others(tv[last], x0, x1);
        } else if constexpr (phases > 1) {
            y0 = y1 = V(0.0);
            others(tv[last], x0, x1);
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

// Four phases of four lanes from k, transposed: the phases of each lane side
// by side, in t[lane] (a template on the vector type only to stay apart
// from the other level's copy).
template <class V>
void transpose4(double const (*row)[kRunLanes<V>], int k, __m256d* t) {
    const __m256d r0 = _mm256_loadu_pd(row[0] + k), r1 = _mm256_loadu_pd(row[1] + k);
    const __m256d r2 = _mm256_loadu_pd(row[2] + k), r3 = _mm256_loadu_pd(row[3] + k);
    const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
    const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
    t[0] = _mm256_permute2f128_pd(t0, t2, 0x20);
    t[1] = _mm256_permute2f128_pd(t1, t3, 0x20);
    t[2] = _mm256_permute2f128_pd(t0, t2, 0x31);
    t[3] = _mm256_permute2f128_pd(t1, t3, 0x31);
}

// Four phases of both channels for four lanes from k: per lane the phases
// transposed, then the channels interleaved.
template <class V>
void storeStereo4(double const (*row)[4][kRunLanes<V>], int k, double* out) {
    __m256d col[2][4];
    transpose4<V>(row[0], k, col[0]);
    transpose4<V>(row[1], k, col[1]);
    for (int l = 0; l < 4; ++l) {
        const __m256d lo = _mm256_unpacklo_pd(col[0][l], col[1][l]), hi = _mm256_unpackhi_pd(col[0][l], col[1][l]);
        _mm256_storeu_pd(out + 8 * (k + l), _mm256_permute2f128_pd(lo, hi, 0x20));
        _mm256_storeu_pd(out + 8 * (k + l) + 4, _mm256_permute2f128_pd(lo, hi, 0x31));
    }
}

template <class V, int phases>
void upsampleRunOf(double const* taps, int slots, double const* x0, double const* x1, int chans, int n, double* out) {
    constexpr int lanesPerPass = kRunLanes<V>;
    const int stride = (slots + 3) / 4 * 4;
    RunTap tv[kRunSlots / 2 + 1];
    fillRunTaps<phases>([&](int p, int j) { return taps[p * stride + j]; }, slots, tv);
    alignas(sizeof(V)) double pad[lanesPerPass + kRunSlots];
    alignas(sizeof(V)) double row[2][4][lanesPerPass];
    for (int i = 0; i < n; i += lanesPerPass) {
        const int lanes = std::min(lanesPerPass, n - i);
        for (int c = 0; c < chans; ++c)
            runPass<V, phases>(tv, slots, passWindow<V>((c ? x1 : x0) + i, lanes, slots, pad), row[c]);
        double* o = out + 2 * phases * i;
        if (phases == 4 && chans == 2 && lanes == lanesPerPass) {
            for (int k = 0; k < lanesPerPass; k += 4) storeStereo4<V>(row, k, o);
            continue;
        }
        for (int k = 0; k < lanes; ++k)
            for (int p = 0; p < phases; ++p)
                for (int c = 0; c < chans; ++c) o[2 * (phases * k + p) + c] = row[c][p][k];
    }
}

// The mid's interpolation: the same passes over taps laid out slot by slot,
// four phases of a sample stored side by side.
template <class V, int phases>
void interpolateRun(double const* taps, int slots, double const* x, int n, double* out) {
    constexpr int lanesPerPass = kRunLanes<V>;
    RunTap tv[kRunSlots / 2 + 1];
    fillRunTaps<phases>([&](int p, int j) { return taps[4 * j + p]; }, slots, tv);
    alignas(sizeof(V)) double pad[lanesPerPass + kRunSlots];
    alignas(sizeof(V)) double row[4][lanesPerPass];
    for (int i = 0; i < n; i += lanesPerPass) {
        const int lanes = std::min(lanesPerPass, n - i);
        runPass<V, phases>(tv, slots, passWindow<V>(x + i, lanes, slots, pad), row);
        if (phases == 4 && lanes == lanesPerPass) {
            for (int k = 0; k < lanesPerPass; k += 4) {
                __m256d t[4];
                transpose4<V>(row, k, t);
                for (int l = 0; l < 4; ++l) _mm256_storeu_pd(out + phases * (i + k + l), t[l]);
            }
            continue;
        }
        for (int k = 0; k < lanes; ++k)
            for (int p = 0; p < phases; ++p) out[phases * (i + k) + p] = row[p][k];
    }
}

// The table's entries. Rows longer than the passes take go to the plain
// sums (interpolation) or sample by sample to one (up-sampling).
template <class V>
void interpolate(double const* taps, int slots, int phases, double const* x, int n, double* out) {
    if (slots > kRunSlots) return baselineKernels()->interpolate(taps, slots, phases, x, n, out);
    if (phases == 4)
        interpolateRun<V, 4>(taps, slots, x, n, out);
    else if (phases == 2)
        interpolateRun<V, 2>(taps, slots, x, n, out);
    else
        interpolateRun<V, 1>(taps, slots, x, n, out);
}

template <class V, class One>
void upsampleRun(double const* taps, int slots, int phases, double const* x0, double const* x1, int chans, int n,
                 double* out, One one) {
    if (slots > kRunSlots) {
        for (int i = 0; i < n; ++i) one(taps, slots, phases, x0 + i, x1 + i, chans, out + 2 * phases * i);
        return;
    }
    if (phases == 4)
        upsampleRunOf<V, 4>(taps, slots, x0, x1, chans, n, out);
    else if (phases == 2)
        upsampleRunOf<V, 2>(taps, slots, x0, x1, chans, n, out);
    else
        upsampleRunOf<V, 1>(taps, slots, x0, x1, chans, n, out);
}

}  // namespace dravo::simd::run

#pragma GCC visibility pop

#endif
