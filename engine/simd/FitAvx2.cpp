#include "simd/FitKernels.h"
#include "simd/Kernels.h"

// The AVX2 + FMA re-fit kernels (compiled for AVX2 and FMA, without
// contraction; see simd/Avx2.cpp). A point's regressor row is contiguous,
// so each corrected response rho_k is summed four doubles at a time along
// its row; the logarithms then run four points at a time.
#if defined(__AVX2__) && defined(__FMA__)

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <type_traits>
#include <utility>
#include <xsimd/xsimd.hpp>

#ifdef DRAVO_LIBMVEC
extern "C" __m256d _ZGVdN4v_log(__m256d x);
#endif

namespace dravo::simd {

namespace {

using V = xsimd::batch<double, xsimd::fma3<xsimd::avx2>>;
constexpr int kW = V::size;
constexpr int kChunk = 64;                                     // points per pass of logarithms
constexpr int kStride = (kFitMaxUnknowns + kW - 1) / kW * kW;  // J padded to whole vectors

V load(double const* p) { return V::load_unaligned(p); }

// The engine's vector dot product (simd/Avx2.cpp).
double dot(double const* a, double const* b, int n) { return avx2Kernels()->dot(a, b, n); }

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
        eachRow<r0, r1>([&](auto r) {
            for (int b = 0; b <= r / kW; ++b) a[r - r0][b] = V::load_aligned(acc[r] + kW * b);
        });
        for (int j = 0; j < n; ++j) {
            V col[nb];
            for (int b = 0; b < nb; ++b) col[b] = V::load_aligned(J[j] + kW * b);
            eachRow<r0, r1>([&](auto r) {
                const V jr(J[j][r]);
                for (int b = 0; b <= r / kW; ++b) a[r - r0][b] = xsimd::fma(jr, col[b], a[r - r0][b]);
            });
        }
        eachRow<r0, r1>([&](auto r) {
            for (int b = 0; b <= r / kW; ++b) a[r - r0][b].store_aligned(acc[r] + kW * b);
        });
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

// x -= f v over n entries.
void reflectBy(double const* v, int n, double f, double* x) {
    const V fv(f);
    int i = 0;
    for (; i + kW <= n; i += kW) xsimd::fnma(fv, load(v + i), load(x + i)).store_unaligned(x + i);
    for (; i < n; ++i) x[i] = std::fma(-f, v[i], x[i]);
}

// x -= tau (v . x) v over n entries.
void reflect(double const* v, int n, double tau, double* x) { reflectBy(v, n, tau * dot(v, x, n), x); }

// The four chains in which dot sums its products, before they are
// combined: blocks of four vectors, one vector to each chain, then single
// vectors into the first.
struct Chains {
    V s0 = V(0.0), s1 = V(0.0), s2 = V(0.0), s3 = V(0.0);
};

// The chains over k entries from sum(i, chain) = the chain with the term of
// the vector at i added.
template <class Sum>
Chains sweep(int k, Sum sum) {
    Chains c;
    int i = 0;
    for (; i + 4 * kW <= k; i += 4 * kW) {
        c.s0 = sum(i, c.s0);
        c.s1 = sum(i + kW, c.s1);
        c.s2 = sum(i + 2 * kW, c.s2);
        c.s3 = sum(i + 3 * kW, c.s3);
    }
    for (; i + kW <= k; i += kW) c.s0 = sum(i, c.s0);
    return c;
}

double hsum(Chains const& c) { return xsimd::hadd((c.s0 + c.s1) + (c.s2 + c.s3)); }

// The chains of x . x over n entries, and the sum as dot ends it: the
// chains combined, then the scalar tail.
Chains squares(double const* x, int n) {
    return sweep(n, [&](int i, V s) { return xsimd::fma(load(x + i), load(x + i), s); });
}
double squaresSum(Chains const& c, double const* x, int n) {
    double s = hsum(c);
    for (int i = n / kW * kW; i < n; ++i) s = std::fma(x[i], x[i], s);
    return s;
}

// The chains of x . x once x[0] has changed: it is the first term of the
// first chain's first lane, whose terms are summed again in their order.
Chains withNewFirst(Chains c, double const* x, int n) {
    double t = 0.0;
    int i = 0;
    for (; i + 4 * kW <= n; i += 4 * kW) t = std::fma(x[i], x[i], t);
    for (; i + kW <= n; i += kW) t = std::fma(x[i], x[i], t);
    c.s0 = V(_mm256_blend_pd(c.s0, _mm256_set1_pd(t), 1));
    return c;
}

// v . x0 and v . x1 over n entries, sharing the loads of v.
void dots2(double const* v, int n, double const* x0, double const* x1, double& d0, double& d1) {
    V a0(0.0), a1(0.0), b0(0.0), b1(0.0);
    int i = 0;
    for (; i + 2 * kW <= n; i += 2 * kW) {
        const V v0 = load(v + i), v1 = load(v + i + kW);
        a0 = xsimd::fma(v0, load(x0 + i), a0);
        b0 = xsimd::fma(v0, load(x1 + i), b0);
        a1 = xsimd::fma(v1, load(x0 + i + kW), a1);
        b1 = xsimd::fma(v1, load(x1 + i + kW), b1);
    }
    for (; i + kW <= n; i += kW) {
        const V v0 = load(v + i);
        a0 = xsimd::fma(v0, load(x0 + i), a0);
        b0 = xsimd::fma(v0, load(x1 + i), b0);
    }
    d0 = xsimd::hadd(a0 + a1);
    d1 = xsimd::hadd(b0 + b1);
    for (int r = i; r < n; ++r) {
        d0 = std::fma(v[r], x0[r], d0);
        d1 = std::fma(v[r], x1[r], d1);
    }
}

// The same reflection on two columns at once, which share the loads of v.
void reflect2(double const* v, int n, double tau, double* x0, double* x1) {
    double d0, d1;
    dots2(v, n, x0, x1, d0, d1);
    const double f0 = tau * d0, f1 = tau * d1;
    const V g0(f0), g1(f1);
    int i = 0;
    for (; i + kW <= n; i += kW) {
        const V vi = load(v + i);
        xsimd::fnma(g0, vi, load(x0 + i)).store_unaligned(x0 + i);
        xsimd::fnma(g1, vi, load(x1 + i)).store_unaligned(x1 + i);
    }
    for (; i < n; ++i) {
        x0[i] = std::fma(-f0, v[i], x0[i]);
        x1[i] = std::fma(-f1, v[i], x1[i]);
    }
}

// reflect2, and in its update sweep the chains of the squares of the
// updated x0[1 .. n), the next column's part below the diagonal. Every
// entry rounds as in reflect2.
Chains reflect2Squares(double const* v, int n, double tau, double* x0, double* x1) {
    double d0, d1;
    dots2(v, n, x0, x1, d0, d1);
    const double f0 = tau * d0, f1 = tau * d1;
    x0[0] = std::fma(-f0, v[0], x0[0]);
    x1[0] = std::fma(-f1, v[0], x1[0]);
    const V g0(f0), g1(f1);
    double const* w = v + 1;
    double *y0 = x0 + 1, *y1 = x1 + 1;
    const int k = n - 1;
    const Chains c = sweep(k, [&](int i, V s) {
        const V wi = load(w + i);
        xsimd::fnma(g1, wi, load(y1 + i)).store_unaligned(y1 + i);
        const V t = xsimd::fnma(g0, wi, load(y0 + i));
        t.store_unaligned(y0 + i);
        return xsimd::fma(t, t, s);
    });
    for (int i = k / kW * kW; i < k; ++i) {
        y0[i] = std::fma(-f0, w[i], y0[i]);
        y1[i] = std::fma(-f1, w[i], y1[i]);
    }
    return c;
}

// Each column's sums of squares come from the chains of the sweep that
// last changed it, rather than from passes of their own.
void qrFactor(double* X, int rows, int m, double* tau, double* rDiag) {
    Chains next = squares(X, rows);
    for (int j = 0; j < m; ++j) {
        double* v = X + j * rows + j;
        const int n = rows - j;
        const double ss = squaresSum(next, v, n);
        const double alpha = v[0] > 0.0 ? -std::sqrt(ss) : std::sqrt(ss);
        v[0] -= alpha;
        const double vv = squaresSum(withNewFirst(next, v, n), v, n);
        tau[j] = vv > 0.0 ? 2.0 / vv : 0.0;  // also 0 for a NaN
        rDiag[j] = alpha;
        int c = j + 1;
        if (c + 1 < m) {
            next = reflect2Squares(v, n, tau[j], X + c * rows + j, X + (c + 1) * rows + j);
            c += 2;
        } else if (c < m) {
            reflect(v, n, tau[j], X + c * rows + j);
            next = squares(X + c * rows + c, n - 1);
            ++c;
        }
        for (; c + 1 < m; c += 2) reflect2(v, n, tau[j], X + c * rows + j, X + (c + 1) * rows + j);
        if (c < m) reflect(v, n, tau[j], X + c * rows + j);
    }
}

// x -= f v over n entries, and in the same sweep the product of u (the next
// reflection's vector, meeting x + 1) with the updated x + 1 .. x + n - 1,
// summed as dot sums it: four chains over blocks of four vectors, single
// vectors into the first, the chains combined, then the scalar tail. Every
// entry and the sum round as the two separate passes would.
double reflectThenDot(double const* v, double f, double const* u, int n, double* x) {
    x[0] = std::fma(-f, v[0], x[0]);
    const V fv(f);
    double const* w = v + 1;
    double* y = x + 1;
    const int k = n - 1;
    double s = hsum(sweep(k, [&](int i, V a) {
        const V t = xsimd::fnma(fv, load(w + i), load(y + i));
        t.store_unaligned(y + i);
        return xsimd::fma(load(u + i), t, a);
    }));
    for (int i = k / kW * kW; i < k; ++i) {
        y[i] = std::fma(-f, w[i], y[i]);
        s = std::fma(u[i], y[i], s);
    }
    return s;
}

// Each reflection's update runs together with the next one's product.
void qrApply(double const* X, int rows, int m, double const* tau, double* rhs) {
    if (m < 1) return;
    double d = dot(X, rhs, rows);
    for (int j = 0; j + 1 < m; ++j)
        d = reflectThenDot(X + j * rows + j, tau[j] * d, X + (j + 1) * rows + j + 1, rows - j, rhs + j);
    const int j = m - 1;
    reflectBy(X + j * rows + j, rows - j, tau[j] * d, rhs + j);
}

bool normal(double const* regress, double const* offset, double const* weight, double rs, double const* p, int m,
            int count, double* nm, double* g, double* cost, double* rho) {
    return byCount(m, [&](auto m) { return normalOf(regress, offset, weight, rs, p, m, count, nm, g, cost, rho); });
}

// Division is the slow part: where k is a power of two (with a normal
// reciprocal) the quotient is the product by 1 / k, which is the same real
// value and so rounds alike.
template <bool byReciprocal>
void taylorTermOf(double const* product, int n, double k, double* term, double* sum) {
    const double r = 1.0 / k;
    auto scaled = [&](auto x) { return byReciprocal ? x * decltype(x)(r) : x / decltype(x)(k); };
    int i = 0;
    for (; i + kW <= n; i += kW) {
        const V t = scaled(load(product + i));
        t.store_unaligned(term + i);
        (load(sum + i) + t).store_unaligned(sum + i);
    }
    for (; i < n; ++i) {
        term[i] = scaled(product[i]);
        sum[i] += term[i];
    }
}

void taylorTerm(double const* product, int n, double k, double* term, double* sum) {
    int e;
    if (std::frexp(k, &e) == 0.5 && std::isnormal(1.0 / k))
        taylorTermOf<true>(product, n, k, term, sum);
    else
        taylorTermOf<false>(product, n, k, term, sum);
}

// The matrix product, for every size up to kFitMaxUnknowns, with its loops
// fixed: a row of Z is C vectors (the last one masked to the columns that
// remain), and R of the `rows` rows wanted are summed together, so that R C
// independent chains of additions run side by side instead of one row's
// few. Each entry is still summed over k in ascending order from 0, so
// every lane rounds as the scalar loop does.
template <int m, int rows = m>
struct ProductShape {
    static constexpr int C = (m + kW - 1) / kW;
    static constexpr int tail = m - (C - 1) * kW;        // columns in the last vector
    static constexpr int groups = (rows * C + 11) / 12;  // at most twelve accumulators at once
    static constexpr int R = (rows + groups - 1) / groups;
};

template <int m>
__m256i tailMask() {
    constexpr int t = ProductShape<m>::tail;
    return _mm256_setr_epi64x(-1, t > 1 ? -1 : 0, t > 2 ? -1 : 0, t > 3 ? -1 : 0);
}

// R (2 .. 4) rows of a product whose last vector would hold one column:
// the full vectors as in productRows, and that column of the R rows as one
// vector across them, so that no lanes are wasted. Every entry is summed
// over k in ascending order as there.
template <int m, bool fused, int R>
void productRowsColumnTail(double const* X, double const* Y, double* Z) {
    constexpr int C = ProductShape<m>::C - 1;
    V acc[R][C];
    V last(0.0);
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) acc[r][c] = V(0.0);
    auto add = [](V a, V x, V y) { return fused ? xsimd::fma(x, y, a) : a + x * y; };
    for (int k = 0; k < m; ++k) {
        V y[C];
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) y[c] = load(Y + k * m + c * kW);
#pragma GCC unroll 4
        for (int r = 0; r < R; ++r) {
            const V x(X[r * m + k]);
#pragma GCC unroll 4
            for (int c = 0; c < C; ++c) acc[r][c] = add(acc[r][c], x, y[c]);
        }
        auto at = [&](int r) { return r < R ? X[r * m + k] : 0.0; };
        last = add(last, V(_mm256_setr_pd(at(0), at(1), at(2), at(3))), V(Y[k * m + m - 1]));
    }
#pragma GCC unroll 4
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int c = 0; c < C; ++c) acc[r][c].store_unaligned(Z + r * m + c * kW);
    alignas(32) double column[kW];
    last.store_aligned(column);
    for (int r = 0; r < R; ++r) Z[r * m + m - 1] = column[r];
}

template <int m, bool fused, int R>
void productRows(double const* X, double const* Y, double* Z) {
    using S = ProductShape<m>;
    if constexpr (S::tail == 1 && S::C > 1 && R > 1 && R <= kW) return productRowsColumnTail<m, fused, R>(X, Y, Z);
    const __m256i mask = tailMask<m>();
    auto full = [&](int c) { return c + 1 < S::C || S::tail == kW; };
    V acc[R][S::C];
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int c = 0; c < S::C; ++c) acc[r][c] = V(0.0);
    for (int k = 0; k < m; ++k) {
        V y[S::C];
#pragma GCC unroll 4
        for (int c = 0; c < S::C; ++c)
            y[c] = full(c) ? load(Y + k * m + c * kW) : V(_mm256_maskload_pd(Y + k * m + c * kW, mask));
#pragma GCC unroll 16
        for (int r = 0; r < R; ++r) {
            const V x(X[r * m + k]);
#pragma GCC unroll 4
            for (int c = 0; c < S::C; ++c) acc[r][c] = fused ? xsimd::fma(x, y[c], acc[r][c]) : acc[r][c] + x * y[c];
        }
    }
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 4
        for (int c = 0; c < S::C; ++c) {
            double* z = Z + r * m + c * kW;
            if (full(c))
                acc[r][c].store_unaligned(z);
            else
                _mm256_maskstore_pd(z, mask, acc[r][c]);
        }
}

template <int m, bool fused, int rows>
void productFixed(double const* X, double const* Y, double* Z) {
    constexpr int R = ProductShape<m, rows>::R;
    int i = 0;
    for (; i + R <= rows; i += R) productRows<m, fused, R>(X + i * m, Y, Z + i * m);
    if constexpr (rows % R != 0) productRows<m, fused, rows % R>(X + i * m, Y, Z + i * m);
}

// Every row, or all but the last (the exponential of an augmented matrix),
// in fixed shapes; other counts a row at a time.
template <int m, bool fused>
void productOf(double const* X, double const* Y, double* Z, int rows) {
    if (rows == m) return productFixed<m, fused, m>(X, Y, Z);
    if constexpr (m > 1)
        if (rows == m - 1) return productFixed<m, fused, m - 1>(X, Y, Z);
    for (int i = 0; i < rows; ++i) productRows<m, fused, 1>(X + i * m, Y, Z + i * m);
}

template <bool fused, int... size>
constexpr auto productTable(std::integer_sequence<int, size...>) {
    using Product = void (*)(double const*, double const*, double*, int);
    return std::array<Product, sizeof...(size)>{productOf<size + 1, fused>...};
}

// Sizes beyond the table take the portable loop.
template <bool fused>
void mul(double const* X, double const* Y, double* Z, int m, int rows) {
    static constexpr auto table = productTable<fused>(std::make_integer_sequence<int, kFitMaxUnknowns>{});
    if (m >= 1 && m <= kFitMaxUnknowns)
        table[m - 1](X, Y, Z, rows);
    else
        (fused ? fitBaseline()->mulFma : fitBaseline()->mulPlain)(X, Y, Z, m, rows);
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

constexpr FitKernels kFitAvx2 = {phases,     logCost,   normal,     qrFactor, qrApply,  taylorTerm,
                                 mul<false>, mul<true>, divideRows, pointRow, phasesOf, spreadRows};

}  // namespace

FitKernels const* fitAvx2() { return &kFitAvx2; }

}  // namespace dravo::simd

#else

namespace dravo::simd {

FitKernels const* fitAvx2() { return nullptr; }

}  // namespace dravo::simd

#endif
