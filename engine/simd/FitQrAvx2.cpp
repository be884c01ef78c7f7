#include "simd/FitKernels.h"
#include "simd/Kernels.h"

// The AVX2 + FMA Householder QR kernels of the re-fit (see simd/Avx2Common.h).
#if defined(__AVX2__) && defined(__FMA__)

#include <cmath>

#include "simd/Avx2Common.h"

namespace dravo::simd::avx2 {

namespace {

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

}  // namespace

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

namespace {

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

}  // namespace

// Each reflection's update runs together with the next one's product.
void qrApply(double const* X, int rows, int m, double const* tau, double* rhs) {
    if (m < 1) return;
    double d = dot(X, rhs, rows);
    for (int j = 0; j + 1 < m; ++j)
        d = reflectThenDot(X + j * rows + j, tau[j] * d, X + (j + 1) * rows + j + 1, rows - j, rhs + j);
    const int j = m - 1;
    reflectBy(X + j * rows + j, rows - j, tau[j] * d, rhs + j);
}

}  // namespace dravo::simd::avx2

#endif
