#include "simd/FitKernels.h"
#include "simd/Kernels.h"

// The AVX2 + FMA re-fit kernels over the grid points, and the table of
// every re-fit kernel (the QR in simd/FitQrAvx2.cpp, the Taylor sum's in
// simd/FitProductAvx2.cpp); compiled for AVX2 and FMA, without
// contraction (see simd/Avx2.cpp). A point's regressor row is contiguous,
// so each corrected response rho_k is summed four doubles at a time along
// its row; the logarithms then run four points at a time.
#if defined(__AVX2__) && defined(__FMA__)

#include <immintrin.h>

#include <algorithm>
#include <complex>
#include <type_traits>

#include "simd/Avx2Common.h"

namespace dravo::simd {

namespace {

using avx2::kW;
using avx2::load;
using avx2::V;
constexpr int kChunk = 64;                                     // points per pass of logarithms
constexpr int kStride = (kFitMaxUnknowns + kW - 1) / kW * kW;  // J padded to whole vectors

// The engine's vector dot product (simd/ResampleAvx2.cpp).
using avx2::dot;

V log4(V x) {
#ifdef DRAVO_LIBMVEC
    return _ZGVdN4v_log(x);
#else
    alignas(32) double a[kW];
    x.store_aligned(a);
    for (double& v : a) v = std::log(v);
    return V::load_aligned(a);
#endif
}

// p with every entry twice, to meet the interleaved regressors.
struct Doubled {
    alignas(32) double pp[2 * kFitMaxUnknowns + kW] = {};
    Doubled(double const* p, int m) {
        for (int i = 0; i < m; ++i) pp[2 * i] = pp[2 * i + 1] = p[i];
    }
};

// Calls f with m as a constant for the unknown counts of the three designs
// (so that their loops have fixed lengths), else as a plain int.
template <class F>
auto byCount(int m, F f) -> decltype(f(m)) {
    switch (m) {
        case 6: return f(std::integral_constant<int, 6>{});
        case 7: return f(std::integral_constant<int, 7>{});
        case 9: return f(std::integral_constant<int, 9>{});
        default: return f(m);
    }
}

// rho_k of the row G (2m doubles) as (re, im).
__m128d fittedAt(double const* G, double const* r, double const* pp, auto m) {
    const int n = 2 * m;
    V acc(0.0);
    int i = 0;
    for (; i + kW <= n; i += kW) acc = xsimd::fma(load(G + i), load(pp + i), acc);
    __m128d s = _mm_add_pd(_mm256_castpd256_pd128(acc), _mm256_extractf128_pd(acc, 1));
    if (i < n) s = _mm_fmadd_pd(_mm_loadu_pd(G + i), _mm_loadu_pd(pp + i), s);
    return _mm_add_pd(_mm_loadu_pd(r), s);
}

double squared(__m128d y) {
    const __m128d q = _mm_mul_pd(y, y);
    return _mm_cvtsd_f64(_mm_add_sd(q, _mm_unpackhi_pd(q, q)));
}

// The phases of a chunk of n responses y (interleaved) with their squared
// magnitudes q, both with room to a whole vector past n: the magnitudes
// four and the quotients two points at a time. Always inlined: out of line
// it measured half as dear again as the whole update inlined.
[[gnu::always_inline]] inline void chunkPhases(double* y, double* q, int n, double floor, double* phase) {
    alignas(32) double a[kChunk + kW];
    for (int j = n; j % kW; ++j) {
        q[j] = 1.0;
        y[2 * j] = y[2 * j + 1] = 0.0;
    }
    for (int j = 0; j < n; j += kW) xsimd::sqrt(V::load_aligned(q + j)).store_aligned(a + j);
    for (int j = 0; j < n; ++j)
        if (!(q[j] > 1e-290 && q[j] < 1e290)) a[j] = std::abs(std::complex<double>(y[2 * j], y[2 * j + 1]));
    for (int j = 0; j < n; j += 2) {
        const V pair = V(_mm256_setr_pd(a[j], a[j], a[j + 1], a[j + 1]));
        (V::load_aligned(y + 2 * j) / pair).store_aligned(y + 2 * j);
    }
    for (int j = 0; j < n; ++j)
        if (a[j] > floor) _mm_storeu_pd(phase + 2 * j, _mm_load_pd(y + 2 * j));
}

// A chunk at a time: the responses, then their phases.
void phases(double const* regress, double const* offset, double const* p, int m, int count, double floor,
            double* phase) {
    const Doubled d(p, m);
    byCount(m, [&](auto m) {
        for (int k0 = 0; k0 < count; k0 += kChunk) {
            const int n = count - k0 < kChunk ? count - k0 : kChunk;
            alignas(32) double y[2 * kChunk + 2 * kW], q[kChunk + kW];
            for (int j = 0; j < n; ++j) {
                const __m128d r = fittedAt(regress + 2 * m * (k0 + j), offset + 2 * (k0 + j), d.pp, m);
                _mm_store_pd(y + 2 * j, r);
                q[j] = squared(r);
            }
            chunkPhases(y, q, n, floor, phase + 2 * k0);
        }
    });
}

void phasesOf(double const* rho, int count, double floor, double* phase) {
    for (int k0 = 0; k0 < count; k0 += kChunk) {
        const int n = count - k0 < kChunk ? count - k0 : kChunk;
        alignas(32) double y[2 * kChunk + 2 * kW], q[kChunk + kW];
        for (int j = 0; j < n; ++j) {
            const __m128d r = _mm_loadu_pd(rho + 2 * (k0 + j));
            _mm_store_pd(y + 2 * j, r);
            q[j] = squared(r);
        }
        chunkPhases(y, q, n, floor, phase + 2 * k0);
    }
}

// One chunk of points from k0: rho_k (interleaved) and w_k ln |rho_k| into
// e. False when some |rho_k|^2 is not above 0.
bool chunkErrors(double const* regress, double const* offset, double const* weight, double rs, double const* pp, auto m,
                 int k0, int n, double* rho, double* e) {
    alignas(32) double a[kChunk + kW];
    bool live = true;
    for (int j = 0; j < n; ++j) {
        const int k = k0 + j;
        const __m128d y = fittedAt(regress + 2 * m * k, offset + 2 * k, pp, m);
        _mm_storeu_pd(rho + 2 * j, y);
        a[j] = squared(y);
        live = live && a[j] > 0.0;
    }
    if (!live) return false;
    alignas(32) double w[kChunk + kW];
    for (int j = 0; j < n; ++j) w[j] = (weight ? weight[k0 + j] : 1.0) * rs;
    for (int j = n; j % kW; ++j) a[j] = w[j] = 1.0;
    for (int j = 0; j < n; j += kW)
        (V::load_aligned(w + j) * V(0.5) * log4(V::load_aligned(a + j))).store_unaligned(e + j);
    return true;
}

// The errors of every point, a chunk at a time: their sum of squares into
// cost, and each chunk handed to each(k0, n, rho, e). False as chunkErrors.
// Unless keep is null the responses go there too.
template <class Each>
bool errors(double const* regress, double const* offset, double const* weight, double rs, double const* p, auto m,
            int count, double* cost, double* keep, Each each) {
    const Doubled d(p, m);
    double F = 0.0;
    for (int k0 = 0; k0 < count; k0 += kChunk) {
        const int n = count - k0 < kChunk ? count - k0 : kChunk;
        alignas(32) double rho[2 * kChunk], e[kChunk + kW];
        if (!chunkErrors(regress, offset, weight, rs, d.pp, m, k0, n, rho, e)) return false;
        if (keep) std::copy(rho, rho + 2 * n, keep + 2 * k0);
        F += dot(e, e, n);
        each(k0, n, rho, e);
    }
    *cost = F;
    return true;
}

bool logCost(double const* regress, double const* offset, double const* weight, double rs, double const* p, int m,
             int count, double* cost, double* rho) {
    return byCount(m, [&](auto m) {
        return errors(regress, offset, weight, rs, p, m, count, cost, rho,
                      [](int, int, double const*, double const*) {});
    });
}

// The first row past r0 that the triangle's accumulators of rows r0 ..
// (that row - 1) cannot hold together (at most twelve vectors).
constexpr int triangleGroupEnd(int r0, int m) {
    int r = r0, vectors = 0;
    while (r < m && (r == r0 || vectors + r / kW + 1 <= 12)) vectors += r++ / kW + 1;
    return r;
}

// acc[r][c] += the sum over the chunk's points j of J[j][r] J[j][c] for c
// <= r (whole vectors), for the rows r0 .. m-1, a group of rows at a time
// with its accumulators held in registers. Each entry is still summed over
// the points in ascending order.
// f(integral_constant<int, r>) for r = r0 .. r1-1: each row's vector count
// is then a constant, so the row loops unroll whatever the build adds to
// them (sanitizer checks keep loop annotations from taking effect).
template <int r0, int r1, class F>
void eachRow(F&& f) {
    [&]<int... k>(std::integer_sequence<int, k...>) { (f(std::integral_constant<int, r0 + k>{}), ...); }
    (std::make_integer_sequence<int, r1 - r0>{});
}

// f(b) for the vectors b = 0 .. (row r's last column) / kW of row r, as
// constants too: a loop over them, even of constant length, is not always
// unrolled, and then keeps the group's accumulators in memory.
template <int r, class F>
void eachBlock(F&& f) {
    [&]<int... b>(std::integer_sequence<int, b...>) { (f(b), ...); }
    (std::make_integer_sequence<int, r / kW + 1>{});
}

// acc[r][c] += the sum over the chunk's points j of J[j][r] J[j][c] for c
// <= r (whole vectors), for the rows r0 .. m-1, a group of rows at a time
// with its accumulators held in registers. Each entry is still summed over
// the points in ascending order.
template <int r0, int m>
void triangle(double const (*J)[kStride], int n, double (*acc)[kStride]) {
    if constexpr (r0 < m) {
        constexpr int r1 = triangleGroupEnd(r0, m);
        constexpr int nb = (r1 - 1) / kW + 1;  // vectors of the group's last row
        V a[r1 - r0][nb];
        eachRow<r0, r1>([&](auto r) { eachBlock<r>([&](int b) { a[r - r0][b] = V::load_aligned(acc[r] + kW * b); }); });
        for (int j = 0; j < n; ++j) {
            V col[nb];
            eachBlock<r1 - 1>([&](int b) { col[b] = V::load_aligned(J[j] + kW * b); });
            eachRow<r0, r1>([&](auto r) {
                const V jr(J[j][r]);
                eachBlock<r>([&](int b) { a[r - r0][b] = xsimd::fma(jr, col[b], a[r - r0][b]); });
            });
        }
        eachRow<r0, r1>([&](auto r) { eachBlock<r>([&](int b) { a[r - r0][b].store_aligned(acc[r] + kW * b); }); });
        triangle<r1, m>(J, n, acc);
    }
}

// The triangle of any other size, row by row through memory.
void triangleAny(double const (*J)[kStride], int n, double (*acc)[kStride], int m) {
    for (int j = 0; j < n; ++j)
        for (int r = 0; r < m; ++r) {
            const V jr(J[j][r]);
            for (int b = 0; b <= r / kW; ++b)
                xsimd::fma(jr, V::load_aligned(J[j] + kW * b), V::load_aligned(acc[r] + kW * b))
                    .store_aligned(acc[r] + kW * b);
        }
}

// The lanes below `count` set, the rest clear.
__m256i laneMask(int count) { return _mm256_cmpgt_epi64(_mm256_set1_epi64x(count), _mm256_setr_epi64x(0, 1, 2, 3)); }

// The last t (1 .. 3) entries of a row of J from their regressors G (2t
// doubles), each as fma(re, Re G, im Im G) s, and zeros after them, which
// later loads can take whole. Built in registers: a vector load of entries
// stored one by one just before would wait for the stores to retire.
V tailOfJ(double const* G, int t, double re, double im, double s) {
    const V lo(_mm256_maskload_pd(G, laneMask(2 * t)));
    const V hi(_mm256_maskload_pd(G + kW, laneMask(2 * t - kW)));
    // (Re G_0, Re G_2, Re G_1, 0) and the same for the imaginary parts,
    // then put in order.
    const V gr(_mm256_permute4x64_pd(_mm256_unpacklo_pd(lo, hi), 0xD8));
    const V gi(_mm256_permute4x64_pd(_mm256_unpackhi_pd(lo, hi), 0xD8));
    const V j = xsimd::fma(V(re), gr, V(im) * gi) * V(s);
    return V(_mm256_and_pd(j, _mm256_castsi256_pd(laneMask(t))));
}

bool normalOf(double const* regress, double const* offset, double const* weight, double rs, double const* p, auto m,
              int count, double* nm, double* g, double* cost, double* rho) {
    const int nv = (m + kW - 1) / kW;  // vectors per padded row
    alignas(32) double acc[kFitMaxUnknowns][kStride] = {};
    alignas(32) double gs[kStride] = {};
    auto each = [&](int k0, int n, double const* rho, double const* e) {
        alignas(32) double J[kChunk][kStride];
        for (int j = 0; j < n; ++j) {
            const int k = k0 + j;
            double const* G = regress + 2 * m * k;
            const double re = rho[2 * j], im = rho[2 * j + 1];
            const double s = (weight ? weight[k] : 1.0) * rs / (re * re + im * im);
            // Re(conj(rho) G_i) for a pair of regressors per vector, then
            // the pairs summed and put back in order.
            const V rr(_mm256_setr_pd(re, im, re, im));
            double* Jj = J[j];
            int i = 0;
            for (; i + kW <= m; i += kW) {
                const __m256d h = _mm256_hadd_pd(load(G + 2 * i) * rr, load(G + 2 * i + kW) * rr);
                (V(_mm256_permute4x64_pd(h, 0xD8)) * V(s)).store_aligned(Jj + i);
            }
            if (i < m) tailOfJ(G + 2 * i, m - i, re, im, s).store_aligned(Jj + i);
            const V ev(e[j]);
            for (int b = 0; b < nv; ++b)
                xsimd::fma(V::load_aligned(Jj + kW * b), ev, V::load_aligned(gs + kW * b)).store_aligned(gs + kW * b);
        }
        if constexpr (std::is_same_v<decltype(m), int>)
            triangleAny(J, n, acc, m);
        else
            triangle<0, decltype(m)::value>(J, n, acc);
    };
    if (!errors(regress, offset, weight, rs, p, m, count, cost, rho, each)) return false;
    for (int r = 0; r < m; ++r) {
        g[r] = gs[r];
        for (int c = 0; c <= r; ++c) nm[r * m + c] = nm[c * m + r] = acc[r][c];
    }
    return true;
}

bool normal(double const* regress, double const* offset, double const* weight, double rs, double const* p, int m,
            int count, double* nm, double* g, double* cost, double* rho) {
    return byCount(m, [&](auto m) { return normalOf(regress, offset, weight, rs, p, m, count, nm, g, cost, rho); });
}

// The rows run end to end: the divisor repeats every 2m entries, so each
// vector of the flat data takes its lanes from a doubled copy.
void divideRows(double* regress, int count, int m, double const* divisor) {
    alignas(32) double twice[4 * kFitMaxUnknowns + kW];
    const int n = 2 * m;
    for (int i = 0; i < 2 * n + kW; ++i) twice[i] = divisor[i % n];
    const int total = n * count;
    int i = 0, at = 0;  // at: the position of i within its row
    for (; i + kW <= total; i += kW) {
        (load(regress + i) / load(twice + at)).store_unaligned(regress + i);
        for (at += kW; at >= n;) at -= n;
    }
    for (; i < total; ++i, at = at + 1 == n ? 0 : at + 1) regress[i] /= divisor[at];
}

// The quotients four entries and the magnitudes four solutions at a time;
// a maximum takes the new value only where it is larger (max_pd keeps its
// second operand on a NaN), as the scalar comparison does.
void pointRow(double const* g, int n, double mag, double* row, double* colMax) {
    const V vm(mag);
    int i = 0;
    for (; i + kW <= 2 * n; i += kW) (load(g + i) / vm).store_unaligned(row + i);
    for (; i < 2 * n; ++i) row[i] = g[i] / mag;
    int c = 0;
    for (; c + kW <= n; c += kW) {
        const V a = load(g + 2 * c), b = load(g + 2 * c + kW);
        const V q(_mm256_permute4x64_pd(_mm256_hadd_pd(a * a, b * b), 0xD8));
        V r = xsimd::sqrt(q);
        if (!xsimd::all((q > V(1e-290)) & (q < V(1e290)))) {  // some need the complex absolute value
            alignas(32) double rs[kW], qs[kW];
            r.store_aligned(rs);
            q.store_aligned(qs);
            for (int j = 0; j < kW; ++j)
                if (!(qs[j] > 1e-290 && qs[j] < 1e290))
                    rs[j] = std::abs(std::complex<double>(g[2 * (c + j)], g[2 * (c + j) + 1]));
            r = V::load_aligned(rs);
        }
        _mm256_storeu_pd(colMax + c, _mm256_max_pd(r, load(colMax + c)));
    }
    for (; c < n; ++c) {
        const std::complex<double> y(g[2 * c], g[2 * c + 1]);
        const double q = y.real() * y.real() + y.imag() * y.imag();
        const double a = q > 1e-290 && q < 1e290 ? std::sqrt(q) : std::abs(y);
        if (a > colMax[c]) colMax[c] = a;
    }
}

// Four points at a time: each column's four complex values become a
// vector of their real and one of their imaginary parts; the points past
// the last four as the portable level spreads them.
void spreadRows(double const* regress, double const* weight, double rs, int m, int count, double* re, double* im,
                int stride) {
    auto at = [&](int k, int c) { return _mm_loadu_pd(regress + 2 * (m * k + c)); };
    int k = 0;
    for (; k + kW <= count; k += kW) {
        const V w = (weight ? load(weight + k) : V(1.0)) * V(rs);
        for (int c = 0; c < m; ++c) {
            const __m256d lo = _mm256_set_m128d(at(k + 1, c), at(k, c));
            const __m256d hi = _mm256_set_m128d(at(k + 3, c), at(k + 2, c));
            (V(_mm256_permute4x64_pd(_mm256_unpacklo_pd(lo, hi), 0xD8)) * w).store_unaligned(re + c * stride + k);
            (V(_mm256_permute4x64_pd(_mm256_unpackhi_pd(lo, hi), 0xD8)) * w).store_unaligned(im + c * stride + k);
        }
    }
    if (k < count)
        fitBaseline()->spreadRows(regress + 2 * m * k, weight ? weight + k : nullptr, rs, m, count - k, re + k, im + k,
                                  stride);
}

constexpr FitKernels kFitAvx2 = {phases,        logCost,          normal,           avx2::qrFactor,
                                 avx2::qrApply, avx2::taylorTerm, avx2::mul<false>, avx2::mul<true>,
                                 divideRows,    pointRow,         phasesOf,         spreadRows};

}  // namespace

FitKernels const* fitAvx2() { return &kFitAvx2; }

}  // namespace dravo::simd

#else

namespace dravo::simd {

FitKernels const* fitAvx2() { return nullptr; }

}  // namespace dravo::simd

#endif
