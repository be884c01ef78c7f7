#pragma once

// What the vector grid-point solves (simd/HessAvx2.cpp, simd/HessAvx512.cpp)
// share: the solve of one model at many points, several points per vector,
// real and imaginary parts in separate vectors, the row swap of each point a
// lane select. Written once for any vector width; a level gives its vector
// type, its lane maximum, its store of a vector's lanes and its number of
// vectors solved side by side (Lanes, solveGroup below). Every lane takes the operations of the scalar solve
// in the same order, so that every level gives the same bits. Only files
// compiled for AVX2 and FMA (or above) include it; its templates take the
// level's Lanes, a type of the including file's unnamed namespace: no two
// levels share an instantiation, and each binds within its file, so that
// the calls between them inline as calls of file-local functions do.
#if defined(__AVX2__) && defined(__FMA__)

#include <utility>
#include <xsimd/xsimd.hpp>

#include "simd/HessKernels.h"

// Hidden, as an unnamed namespace would be (see simd/Avx2Common.h).
#pragma GCC visibility push(hidden)

namespace dravo::simd::hess {

constexpr double kPivotFloor = 1e-300;

// The AVX2 reduction (simd/HessAvx2.cpp), which the wider level keeps.
void hessenbergAvx2(int n, double* A, double* b, double* Q);

template <class V>
struct C {
    V re, im;
};

template <class V>
C<V> sub(C<V> a, C<V> b) {
    return {a.re - b.re, a.im - b.im};
}
template <class V>
C<V> add(C<V> a, C<V> b) {
    return {a.re + b.re, a.im + b.im};
}
template <class V>
C<V> mul(C<V> a, C<V> b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + a.im * b.re};
}
template <class V>
V mag2(C<V> a) {
    return a.re * a.re + a.im * a.im;
}
template <class V>
C<V> select(typename V::batch_bool_type m, C<V> a, C<V> b) {
    return {xsimd::select(m, a.re, b.re), xsimd::select(m, a.im, b.im)};
}

// Numerator times the conjugate of the denominator, times r, the
// reciprocal of the denominator's squared magnitude.
template <class V>
C<V> quot(C<V> a, C<V> b, V r) {
    return {(a.re * b.re + a.im * b.im) * r, (a.im * b.re - a.re * b.im) * r};
}

// kW kGroup systems (s I - H) y = b; false when any lane meets a pivot not
// above the floor. At step i the row carried from the step before meets
// row i + 1 of s I - H, formed only then (from its subdiagonal on): the
// pivot row goes to W for the back substitution, the other, less the
// pivot row's multiple, is carried on. A pivot's squared magnitude is the
// larger of the two compared at its step, so its reciprocal and its floor
// test serve the back substitution too. The loops are unrolled so that
// every index is a constant and the carried rows can stay in registers.
template <class Lanes, int n, int kGroup, class V = typename Lanes::V>
bool eliminate(HessModel const& m, C<V> const (&s)[kGroup], C<V> (&y)[kGroup][n]) {
    using Mask = typename V::batch_bool_type;
    // The pivot rows from their diagonal on, packed (row i's entry k at
    // row(g, i)[k]), so that the frame holds only the entries used.
    C<V> W[kGroup][n * (n + 1) / 2];
    const auto row = [&](int g, int i) { return W[g] + i * (n - 1) - i * (i - 1) / 2; };
    C<V> r[kGroup][n];  // their right-hand sides
    V inv[kGroup][n];
    C<V> P[kGroup][n], rp[kGroup];  // the carried row and its right-hand side
    Mask ok(true);
    const auto entry = [&](int g, int i, int k) {
        const double h = m.H[i * n + k];
        return k == i ? C<V>{s[g].re - V(h), s[g].im} : C<V>{V(-h), V(0.0)};
    };
#pragma GCC unroll 4
    for (int g = 0; g < kGroup; ++g) {
#pragma GCC unroll 8
        for (int k = 0; k < n; ++k) P[g][k] = entry(g, 0, k);
        rp[g] = {V(m.b[0]), V(0.0)};
    }
#pragma GCC unroll 8
    for (int i = 0; i + 1 < n; ++i)
#pragma GCC unroll 4
        for (int g = 0; g < kGroup; ++g) {
            C<V>* const p = P[g];
            C<V>* const w = row(g, i);
            const C<V> q0 = entry(g, i + 1, i);
            const V a = mag2(p[i]);
            const V c = mag2(q0);
            const Mask swap = c > a;
#pragma GCC unroll 8
            for (int k = i; k < n; ++k) {
                const C<V> q = k == i ? q0 : entry(g, i + 1, k);
                w[k] = select(swap, q, p[k]);
                p[k] = select(swap, p[k], q);
            }
            const C<V> rq{V(m.b[i + 1]), V(0.0)};
            r[g][i] = select(swap, rq, rp[g]);
            rp[g] = select(swap, rp[g], rq);
            const V pivot = Lanes::larger(c, a);
            ok = ok & (pivot > V(kPivotFloor));
            inv[g][i] = V(1.0) / pivot;
            const C<V> f = quot(p[i], w[i], inv[g][i]);
#pragma GCC unroll 8
            for (int k = i + 1; k < n; ++k) p[k] = sub(p[k], mul(f, w[k]));
            rp[g] = sub(rp[g], mul(f, r[g][i]));
        }
#pragma GCC unroll 4
    for (int g = 0; g < kGroup; ++g) {
        row(g, n - 1)[n - 1] = P[g][n - 1];
        r[g][n - 1] = rp[g];
    }
#pragma GCC unroll 8
    for (int i = n - 1; i >= 0; --i)
#pragma GCC unroll 4
        for (int g = 0; g < kGroup; ++g) {
            C<V> sum{V(0.0), V(0.0)};
#pragma GCC unroll 8
            for (int k = i + 1; k < n; ++k) sum = add(sum, mul(row(g, i)[k], y[g][k]));
            if (i == n - 1) {
                const V last = mag2(row(g, i)[i]);
                ok = ok & (last > V(kPivotFloor));
                inv[g][i] = V(1.0) / last;
            }
            y[g][i] = quot(sub(r[g][i], sum), row(g, i)[i], inv[g][i]);
        }
    return xsimd::all(ok);
}

// Entry i of Q y (y itself without Q).
template <class Lanes, int n, class V = typename Lanes::V>
C<V> stateEntry(double const* Q, C<V> const (&y)[n], int i) {
    if (!Q) return y[i];
    V re(0.0), im(0.0);
#pragma GCC unroll 8
    for (int k = 0; k < n; ++k) {
        const V q(Q[i * n + k]);
        re = re + q * y[k].re;
        im = im + q * y[k].im;
    }
    return {re, im};
}

// The points first .. first + kW kGroup - 1 of count, solved side by side;
// the lanes past the last point repeat it (their results are dropped).
// Lanes is the level's: its vector type V, its larger(c, a), c > a ? c : a
// in each lane (the maximum instruction's definition, which need not wait
// for the comparison), and its store(v, i, stride, first, end, x), which
// writes entry i of the values of the points of one vector, first to
// first + kW - 1, each point's value as one complex at x[stride p + i], the
// lanes at or past end dropped.
template <class Lanes, int n, int kGroup>
[[gnu::always_inline]] inline bool solveGroup(HessModel const& m, double const* s, int first, int count, double* x) {
    using V = typename Lanes::V;
    constexpr int kW = V::size;
    constexpr int kPoints = kW * kGroup;
    alignas(sizeof(V)) double re[kPoints], im[kPoints];
    for (int j = 0; j < kPoints; ++j) {
        const int p = first + j < count ? first + j : count - 1;
        re[j] = s[2 * p];
        im[j] = s[2 * p + 1];
    }
    C<V> z[kGroup], y[kGroup][n];
    for (int g = 0; g < kGroup; ++g) z[g] = {V::load_aligned(re + g * kW), V::load_aligned(im + g * kW)};
    if (!eliminate<Lanes, n, kGroup>(m, z, y)) return false;
    if (!m.c) {
#pragma GCC unroll 4
        for (int g = 0; g < kGroup; ++g)
#pragma GCC unroll 8
            for (int i = 0; i < n; ++i)
                Lanes::store(stateEntry<Lanes, n>(m.Q, y[g], i), i, n, first + g * kW, count, x);
        return true;
    }
    // Summed entry by entry across the groups, so that no group's last
    // divisions are put off until the groups before it are stored.
    C<V> sum[kGroup];
#pragma GCC unroll 4
    for (int g = 0; g < kGroup; ++g) sum[g] = {V(0.0), V(0.0)};
#pragma GCC unroll 8
    for (int i = 0; i < n; ++i) {
        const V c(m.c[i]);
#pragma GCC unroll 4
        for (int g = 0; g < kGroup; ++g) {
            const C<V> xi = stateEntry<Lanes, n>(m.Q, y[g], i);
            sum[g] = {sum[g].re + c * xi.re, sum[g].im + c * xi.im};
        }
    }
#pragma GCC unroll 4
    for (int g = 0; g < kGroup; ++g) Lanes::store({sum[g].re + V(m.d), sum[g].im}, 0, 1, first + g * kW, count, x);
    return true;
}

// The points from first on, kGroup vectors at a time while they fill more
// than kGroup - 1 vectors, the rest by fewer. Each group count loops in a
// function of its own: inlined into one another, their code is one large
// function, and the AVX2 solves of eight states ran a fifth slower.
template <class Lanes, int n, int kGroup>
[[gnu::noinline]] bool solveFrom(HessModel const& m, double const* s, int first, int count, double* x) {
    constexpr int kW = Lanes::V::size;
    for (; count - first > kW * (kGroup - 1); first += kW * kGroup)
        if (!solveGroup<Lanes, n, kGroup>(m, s, first, count, x)) return false;
    if constexpr (kGroup > 1)
        if (first < count) return solveFrom<Lanes, n, kGroup - 1>(m, s, first, count, x);
    return true;
}

template <class Lanes>
bool solve(HessModel const& m, double const* s, int count, double* x) {
    return atSize(m.n, [&](auto size) {
        constexpr int n = size();
        return solveFrom<Lanes, n, Lanes::template group<n>>(m, s, 0, count, x);
    });
}

}  // namespace dravo::simd::hess

#pragma GCC visibility pop

#endif
