#include "simd/FitKernels.h"

// The AVX-512 log-magnitude cost and normal equations of the re-fit (see
// simd/FitAvx512Common.h). The responses are summed two points to a vector
// as the AVX2 kernel sums them, the logarithms taken by the same four-lane
// vector maths; a point's row of the Jacobian fills one vector (nine
// unknowns: one and an entry), so that each row of the normal matrix's
// lower triangle is one vector whose sums stay in registers over all the
// points. Every entry is summed over the points in ascending order, each
// term formed as with AVX2.
#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)

#include <algorithm>
#include <cmath>
#include <utility>

#include "simd/FitAvx512Common.h"

#ifdef DRAVO_LIBMVEC
extern "C" __m256d _ZGVdN4v_log(__m256d x);  // the AVX2 kernels' logarithm
#endif

namespace dravo::simd::avx512 {

namespace {

__m256d log4(__m256d x) {
#ifdef DRAVO_LIBMVEC
    return _ZGVdN4v_log(x);
#else
    alignas(32) double a[4];
    _mm256_store_pd(a, x);
    for (double& v : a) v = std::log(v);
    return _mm256_load_pd(a);
#endif
}

// One chunk of c points from k0: rho_k (interleaved) and w_k ln |rho_k|
// into e (each (w_k 0.5) ln |rho_k|^2). False when some |rho_k|^2 is not
// above 0.
template <int m>
bool chunkErrors(double const* regress, double const* offset, double const* weight, double rs, Paired<m> const& p,
                 int k0, int c, double* rho, double* e) {
    alignas(64) double a[kChunk + kW], w[kChunk + kW];
    fittedChunk(regress, offset, p, k0, c, rho, a);
    for (int j = 0; j < c; ++j)
        if (!(a[j] > 0.0)) return false;
    for (int j = 0; j < c; ++j) w[j] = (weight ? weight[k0 + j] : 1.0) * rs;
    for (int j = c; j % kW; ++j) a[j] = w[j] = 1.0;
    for (int j = 0; j < c; j += kW) {
        const __m512d x = _mm512_load_pd(a + j);
        const __m512d ln = joined(log4(low(x)), log4(high(x)));
        _mm512_store_pd(e + j, _mm512_mul_pd(_mm512_mul_pd(_mm512_load_pd(w + j), _mm512_set1_pd(0.5)), ln));
    }
    return true;
}

// The errors of every point, a chunk at a time: their sum of squares into
// cost (each chunk's summed as the AVX2 dot product sums it), and each
// chunk handed to each(k0, c, rho, e). Unless keep is null the responses go
// there too. False as chunkErrors.
template <int m, class Each>
bool errors(double const* regress, double const* offset, double const* weight, double rs, double const* p, int count,
            double* cost, double* keep, Each&& each) {
    const Paired<m> pp(p);
    double F = 0.0;
    for (int k0 = 0; k0 < count; k0 += kChunk) {
        const int c = std::min(kChunk, count - k0);
        alignas(64) double rho[2 * kChunk + 2], e[kChunk + kW];
        if (!chunkErrors(regress, offset, weight, rs, pp, k0, c, rho, e)) return false;
        if (keep) std::copy(rho, rho + 2 * c, keep + 2 * k0);
        F += dot(e, e, c);
        each(k0, c, rho, e);
    }
    *cost = F;
    return true;
}

template <int m>
bool logCostOf(double const* regress, double const* offset, double const* weight, double rs, double const* p, int count,
               double* cost, double* rho) {
    return errors<m>(regress, offset, weight, rs, p, count, cost, rho, [](int, int, double const*, double const*) {});
}

// f(integral_constant<int, r>) for r = 0 .. n - 1.
template <int n, class F>
void eachOf(F&& f) {
    [&]<int... r>(std::integer_sequence<int, r...>) { (f(std::integral_constant<int, r>{}), ...); }
    (std::make_integer_sequence<int, n>{});
}

// With J_ki = s_k Re(conj(rho_k) G_ki), s_k = w_k / |rho_k|^2: the first
// four unknowns of every four-unknown group take the products of G's parts
// summed (re Re G + im Im G), the rest fma(re, Re G, im Im G), as the AVX2
// kernel forms its whole and its last vectors. Row r of the triangle (the
// entries c <= r, c < 8) is one vector; the ninth unknown's own product a
// scalar.
template <int m>
bool normalOf(double const* regress, double const* offset, double const* weight, double rs, double const* p, int count,
              double* nm, double* g, double* cost, double* rho) {
    static_assert(m <= 9);
    constexpr __mmask8 summed = lanesBelow(m / 4 * 4), live = lanesBelow(m);
    const __m512i even = _mm512_setr_epi64(0, 2, 4, 6, 8, 10, 12, 14),
                  odd = _mm512_setr_epi64(1, 3, 5, 7, 9, 11, 13, 15);
    __m512d acc[m], gs = _mm512_setzero_pd();
    double last = 0.0, lastG = 0.0;  // the ninth unknown's (8, 8) entry and gradient
    eachOf<m>([&](auto r) { acc[r] = _mm512_setzero_pd(); });
    auto each = [&](int k0, int c, double const* rho, double const* e) {
        for (int j = 0; j < c; ++j) {
            const int k = k0 + j;
            double const* G = regress + 2 * m * k;
            const double re = rho[2 * j], im = rho[2 * j + 1];
            const double s = (weight ? weight[k] : 1.0) * rs / (re * re + im * im);
            const __m512d g0 = loadPart(G, 0, 2 * m), g1 = loadPart(G, kW, 2 * m);
            const __m512d gr = _mm512_permutex2var_pd(g0, even, g1), gi = _mm512_permutex2var_pd(g0, odd, g1);
            const __m512d vre = _mm512_set1_pd(re), vim = _mm512_set1_pd(im);
            const __m512d byParts = _mm512_add_pd(_mm512_mul_pd(gr, vre), _mm512_mul_pd(gi, vim));
            const __m512d fused = _mm512_fmadd_pd(vre, gr, _mm512_mul_pd(vim, gi));
            const __m512d J =
                _mm512_maskz_mul_pd(live, _mm512_mask_blend_pd(summed, fused, byParts), _mm512_set1_pd(s));
            alignas(64) double Jr[kW];
            _mm512_store_pd(Jr, J);
            gs = _mm512_fmadd_pd(J, _mm512_set1_pd(e[j]), gs);
            double J8 = 0.0;
            if constexpr (m == 9) {
                J8 = std::fma(re, G[16], im * G[17]) * s;
                lastG = std::fma(J8, e[j], lastG);
                last = std::fma(J8, J8, last);
            }
            eachOf<m>([&](auto r) { acc[r] = _mm512_fmadd_pd(_mm512_set1_pd(r < kW ? Jr[r % kW] : J8), J, acc[r]); });
        }
    };
    if (!errors<m>(regress, offset, weight, rs, p, count, cost, rho, each)) return false;
    alignas(64) double rows[m][kW], gv[kW];
    eachOf<m>([&](auto r) { _mm512_store_pd(rows[r], acc[r]); });
    _mm512_store_pd(gv, gs);
    for (int r = 0; r < m; ++r) {
        g[r] = r < kW ? gv[r] : lastG;
        for (int c = 0; c <= r; ++c) nm[r * m + c] = nm[c * m + r] = c < kW ? rows[r][c] : last;
    }
    return true;
}

}  // namespace

// The unknown counts of the three designs; other counts take the AVX2
// kernels.
bool logCost(double const* regress, double const* offset, double const* weight, double rs, double const* p, int m,
             int count, double* cost, double* rho) {
    switch (m) {
        case 6: return logCostOf<6>(regress, offset, weight, rs, p, count, cost, rho);
        case 7: return logCostOf<7>(regress, offset, weight, rs, p, count, cost, rho);
        case 9: return logCostOf<9>(regress, offset, weight, rs, p, count, cost, rho);
        default: return fitAvx2()->logCost(regress, offset, weight, rs, p, m, count, cost, rho);
    }
}

bool normal(double const* regress, double const* offset, double const* weight, double rs, double const* p, int m,
            int count, double* nm, double* g, double* cost, double* rho) {
    switch (m) {
        case 6: return normalOf<6>(regress, offset, weight, rs, p, count, nm, g, cost, rho);
        case 7: return normalOf<7>(regress, offset, weight, rs, p, count, nm, g, cost, rho);
        case 9: return normalOf<9>(regress, offset, weight, rs, p, count, nm, g, cost, rho);
        default: return fitAvx2()->normal(regress, offset, weight, rs, p, m, count, nm, g, cost, rho);
    }
}

}  // namespace dravo::simd::avx512

#endif
