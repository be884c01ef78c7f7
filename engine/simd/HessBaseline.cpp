/*
 * Solves one Hessenberg model at many complex points with scalar code, and reduces a matrix to
 * Hessenberg form; together these fill the baseline HessKernels table. solve passes the model size
 * to solvePoints, which takes the points two at a time through net::solveHessAll and then maps
 * each solution through Q and the output row when the model has them. hessenberg passes the size
 * to reduce, a Householder reduction that updates A, b and Q together. hessKernels picks one
 * level's table and returns it on every call.
 */
#include <cmath>

#include "net/Solve.h"
#include "simd/Dispatch.h"
#include "simd/HessKernels.h"

// The portable grid-point solves: the scalar Hessenberg solve, two points
// in lockstep so that their chains of divisions overlap; the scalar
// Householder reduction.
namespace dravo::simd {

namespace {

using net::cx;

template <int n>
bool solvePoints(HessModel const& m, double const* s, int count, double* x) {
    const auto* H = reinterpret_cast<const double(*)[n]>(m.H);
    const auto* Q = reinterpret_cast<const double(*)[n]>(m.Q);
    const auto point = [&](int p) { return cx(s[2 * p], s[2 * p + 1]); };
    cx* const out = reinterpret_cast<cx*>(x);
    // Solutions go straight out unless they are transformed or summed first.
    const bool direct = !m.Q && !m.c;
    cx y[2][n], t[n];
    for (int p = 0; p < count; p += 2) {
        // An odd count leaves one last point: count 5 gives pairs at p = 0 and 2, then a single
        // solve at p = 4.
        const int pair = count - p >= 2 ? 2 : 1;
        cx* const dest[2] = {direct ? out + n * p : y[0], direct ? out + n * (p + 1) : y[1]};
        if (pair == 2) {
            const net::HessSystem<n> both[2] = {{H, point(p), m.b, dest[0]}, {H, point(p + 1), m.b, dest[1]}};
            if (!net::solveHessAll<n, 2>(both)) return false;
        } else if (!net::solveHess<n>(H, point(p), m.b, dest[0])) {
            return false;
        }
        if (direct) continue;
        for (int j = 0; j < pair; ++j) {
            if (!m.c) {
                net::fromHessenberg<n>(Q, y[j], out + n * (p + j));
                continue;
            }
            if (m.Q) net::fromHessenberg<n>(Q, y[j], t);
            // With an output row each point yields one complex, so the index is p + j, not n (p +
            // j); t holds Q y only when Q is set.
            out[p + j] = net::output<n>(m.c, m.Q ? t : y[j], m.d);
        }
    }
    return true;
}

bool solve(HessModel const& m, double const* s, int count, double* x) {
    // For sizes other than 5, 6 and 8, atSize returns false, so solve fails without writing x.
    return atSize(m.n, [&](auto size) { return solvePoints<size()>(m, s, count, x); });
}

template <int n>
void reduce(double (*A)[n], double* b, double (*Q)[n]) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) Q[i][j] = (i == j) ? 1.0 : 0.0;
    // Only columns 0 to n - 3 are reflected: the last two have nothing below the subdiagonal to
    // clear.
    for (int j = 0; j + 2 < n; ++j) {
        const int lo = j + 1;
        double e = 0.0;
        for (int i = lo; i < n; ++i) e += A[i][j] * A[i][j];
        // A column that is already zero below the subdiagonal is skipped; the negated test also
        // skips a NaN sum.
        if (!(e > 0.0)) continue;
        double v[n] = {};
        for (int i = lo; i < n; ++i) v[i] = A[i][j];
        // Adding the root with v[lo]'s own sign keeps the two terms from cancelling, which keeps
        // vv away from zero.
        v[lo] += (v[lo] > 0.0) ? std::sqrt(e) : -std::sqrt(e);
        double vv = 0.0;
        for (int i = lo; i < n; ++i) vv += v[i] * v[i];
        if (!(vv > 0.0)) continue;
        const double beta = 2.0 / vv;
        // A = P A on rows lo..n-1, every column's product summed in one
        // sweep down the rows.
        double d[n] = {};
        for (int i = lo; i < n; ++i)
            for (int c = 0; c < n; ++c) d[c] += v[i] * A[i][c];
        for (int c = 0; c < n; ++c) d[c] = beta * d[c];
        for (int i = lo; i < n; ++i)
            for (int c = 0; c < n; ++c) A[i][c] -= d[c] * v[i];
        for (int r = 0; r < n; ++r) {  // A = A P and Q = Q P on columns lo..n-1
            double da = 0.0, dq = 0.0;
            for (int i = lo; i < n; ++i) {
                da += A[r][i] * v[i];
                dq += Q[r][i] * v[i];
            }
            for (int i = lo; i < n; ++i) {
                A[r][i] -= beta * da * v[i];
                Q[r][i] -= beta * dq * v[i];
            }
        }
        double db = 0.0;
        for (int i = lo; i < n; ++i) db += v[i] * b[i];
        for (int i = lo; i < n; ++i) b[i] -= beta * db * v[i];
        // The reflection leaves rounding-level residue below the subdiagonal; it is replaced by
        // exact zeros.
        for (int i = j + 2; i < n; ++i) A[i][j] = 0.0;
    }
}

void hessenberg(int n, double* A, double* b, double* Q) {
    atSize(n, [&](auto size) {
        constexpr int k = size();
        reduce<k>(reinterpret_cast<double(*)[k]>(A), b, reinterpret_cast<double(*)[k]>(Q));
        return true;
    });
}

constexpr HessKernels kBaseline = {solve, hessenberg};

}  // namespace

HessKernels const* hessBaseline() { return &kBaseline; }

HessKernels const& hessKernels() {
    // The static reference is set on the first call only, so every later call returns the same
    // table.
    static HessKernels const& chosen = pick(hessBaseline, hessAvx2, hessAvx512);
    return chosen;
}

}  // namespace dravo::simd
