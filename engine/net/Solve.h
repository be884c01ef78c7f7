#pragma once

#include <cmath>
#include <limits>
#include <numbers>
#include <utility>

#include "net/Complex.h"
#include "net/Matrix.h"
#include "simd/Dispatch.h"
#include "simd/HessKernels.h"

// Complex linear solves and the frequency response of a state-space model
// (A, B, C, D): H(s) = C (s I - A)^-1 B + D.
namespace dravo::net {

// Pivots whose squared magnitude is not above this are treated as zero.
constexpr double kPivotFloor = 1e-300;

// One system (s I - H) x = b of upper Hessenberg H and real b.
template <int n>
struct HessSystem {
    const double (*H)[n];
    cx s;
    const double* b;
    cx* x;
};

// Solves L independent Hessenberg systems in lockstep, so that their chains
// of divisions overlap; each solution is the one the system gives alone.
// Gaussian elimination with adjacent row swaps, in plain complex arithmetic.
// Row i + 1 of s I - H is first needed at step i, so it is formed only then
// (from its subdiagonal entry on); the entries below the subdiagonal are
// never read. Rows are swapped by pointer. False when any system meets a
// pivot not above kPivotFloor (the solutions are then incomplete).
template <int n, int L>
bool solveHessAll(const HessSystem<n> (&sys)[L]) {
    // The rows' storage stays uninitialised (zeroing it cost as much as a
    // solve's divisions): every entry is formed before it is read.
    alignas(cx) unsigned char raw[sizeof(cx) * L * n * n];
    cx* const store = reinterpret_cast<cx*>(raw);
    cx* W[L][n];
    cx r[L][n];
    for (int l = 0; l < L; ++l)
        for (int i = 0; i < n; ++i) {
            W[l][i] = store + (l * n + i) * n;
            r[l][i] = cx(sys[l].b[i], 0.0);
        }
    const auto formRow = [&](int l, int i, int from) {
        const double* h = sys[l].H[i];
        cx* w = W[l][i];
        for (int k = from; k < n; ++k) w[k] = cx(-h[k], 0.0);
        w[i] = cx(sys[l].s.real() - h[i], sys[l].s.imag());
    };
    for (int l = 0; l < L; ++l) formRow(l, 0, 0);
    for (int i = 0; i + 1 < n; ++i)
        for (int l = 0; l < L; ++l) {
            formRow(l, i + 1, i);
            cx** w = W[l];
            cx* rl = r[l];
            const double a = mag2(w[i][i]);
            const double c = mag2(w[i + 1][i]);
            if (c > a) {
                std::swap(w[i], w[i + 1]);
                std::swap(rl[i], rl[i + 1]);
            }
            if (!((c > a ? c : a) > kPivotFloor)) return false;
            const cx* p = w[i];
            cx* q = w[i + 1];
            const cx f = quotPlain(q[i], p[i]);
            for (int k = i + 1; k < n; ++k) q[k] -= mulPlain(f, p[k]);
            rl[i + 1] -= mulPlain(f, rl[i]);
        }
    for (int i = n - 1; i >= 0; --i)
        for (int l = 0; l < L; ++l) {
            const cx* w = W[l][i];
            cx* x = sys[l].x;
            cx sum(0.0, 0.0);
            for (int k = i + 1; k < n; ++k) sum += mulPlain(w[k], x[k]);
            if (!(mag2(w[i]) > kPivotFloor)) return false;
            x[i] = quotPlain(r[l][i] - sum, w[i]);
        }
    return true;
}

// Solves (s I - H) x = b for upper Hessenberg H and real b (solveHessAll
// with one system).
template <int n>
bool solveHess(const double (*H)[n], cx s, const double* b, cx* x) {
    const HessSystem<n> one[1] = {{H, s, b, x}};
    return solveHessAll<n, 1>(one);
}

// Squared magnitude for pivoting: an infinite part counts as infinitely
// large, a NaN entry as zero (it never wins a pivot search).
inline double pivotMag(cx a) {
    if (std::isinf(a.real()) || std::isinf(a.imag())) return std::numeric_limits<double>::infinity();
    const double m = mag2(a);
    return m == m ? m : 0.0;
}

// Solves M x = b in place (M destroyed, x replaces b) by Gaussian elimination
// with partial pivoting on the squared magnitude (ties keep the earlier row).
// Fails on a finite pivot whose squared magnitude is not above kPivotFloor.
template <int n, class Arith = StdArith>
bool solveCx(cx (*M)[n], cx* b) {
    for (int k = 0; k < n; ++k) {
        int piv = k;
        double best = pivotMag(M[k][k]);
        for (int r = k + 1; r < n; ++r) {
            const double m = pivotMag(M[r][k]);
            if (m > best) {
                best = m;
                piv = r;
            }
        }
        if (std::isfinite(best) && !(best > kPivotFloor)) return false;
        if (piv != k) {
            for (int c = 0; c < n; ++c) std::swap(M[k][c], M[piv][c]);
            std::swap(b[k], b[piv]);
        }
        const cx inv = Arith::recip(M[k][k]);
        for (int l = k + 1; l < n; ++l) {
            const cx f = Arith::mul(M[l][k], inv);
            for (int c = k + 1; c < n; ++c) M[l][c] -= Arith::mul(f, M[k][c]);
            b[l] -= Arith::mul(f, b[k]);
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        cx sum(0.0, 0.0);
        for (int c = i + 1; c < n; ++c) sum += Arith::mul(M[i][c], b[c]);
        b[i] = Arith::quot(b[i] - sum, M[i][i]);
    }
    return true;
}

// Analogue evaluation point j 2 pi f.
inline cx analogPoint(double f) { return {0.0, 2.0 * std::numbers::pi * f}; }

// Discrete evaluation point exp(j w T) with w = 2 pi f, T = 1 / fs.
inline cx discretePoint(double f, double fs) {
    const double wT = 2.0 * std::numbers::pi * f * (1.0 / fs);
    return {std::cos(wT), std::sin(wT)};
}

// Cold way: x = (s I - A)^-1 B through the general solve.
template <int n, class Arith = StdArith>
bool resolvent(const double (*A)[n], const double* B, cx s, cx* x) {
    cx W[n][n];
    for (int i = 0; i < n; ++i) {
        x[i] = cx(B[i], 0.0);
        for (int k = 0; k < n; ++k) W[i][k] = (i == k) ? cx(s.real() - A[i][i], s.imag()) : cx(-A[i][k], 0.0);
    }
    return solveCx<n, Arith>(W, x);
}

// Warm way, once per model: H = Q^T A Q upper Hessenberg, hb = Q^T B.
template <int n>
void hessenbergForm(const double (*A)[n], const double* B, double (*H)[n], double* hb, double (*Q)[n]) {
    for (int i = 0; i < n; ++i) {
        hb[i] = B[i];
        for (int k = 0; k < n; ++k) H[i][k] = A[i][k];
    }
    hessenberg<n>(H, hb, Q);
}

// The row C Q that turns a Hessenberg-coordinate solution into the output.
template <int n>
void rowTimes(const double* C, const double (*Q)[n], double* cq) {
    for (int k = 0; k < n; ++k) {
        double s = 0.0;
        for (int i = 0; i < n; ++i) s += C[i] * Q[i][k];
        cq[k] = s;
    }
}

// x = Q y: a Hessenberg-coordinate solution back in the model's states.
template <int n>
void fromHessenberg(const double (*Q)[n], const cx* y, cx* x) {
    for (int i = 0; i < n; ++i) {
        cx sum(0.0, 0.0);
        for (int k = 0; k < n; ++k) sum += Q[i][k] * y[k];
        x[i] = sum;
    }
}

// Warm way, per point, when the state solution itself is needed:
// x = Q (s I - H)^-1 hb = (s I - A)^-1 B.
template <int n>
bool resolventWarm(const double (*H)[n], const double* hb, const double (*Q)[n], cx s, cx* x) {
    cx y[n];
    if (!solveHess<n>(H, s, hb, y)) return false;
    fromHessenberg<n>(Q, y, x);
    return true;
}

// The warm solves of count grid points of one model in Hessenberg form
// (H, hb, with Q or null), several points at a time by the chosen level's
// kernels: x[p] = Q (s[p] I - H)^-1 hb, as resolventWarm gives it (without
// Q, the Hessenberg-coordinate solution that solveHess gives). False when
// any point fails.
template <int n>
bool solvePoints(const double (*H)[n], const double* hb, const double (*Q)[n], const cx* s, int count, cx (*x)[n]) {
    const simd::HessModel m{n, &H[0][0], hb, Q ? &Q[0][0] : nullptr, nullptr, 0.0};
    return simd::hessKernels().solve(m, reinterpret_cast<const double*>(s), count, reinterpret_cast<double*>(x));
}

// The responses h[p] = c (s[p] I - H)^-1 hb + d of count grid points, as
// output gives them from solveHess's solution (c in Hessenberg
// coordinates, the row C Q). False when any point fails.
template <int n>
bool responsePoints(const double (*H)[n], const double* hb, const double* c, double d, const cx* s, int count, cx* h) {
    const simd::HessModel m{n, &H[0][0], hb, nullptr, c, d};
    return simd::hessKernels().solve(m, reinterpret_cast<const double*>(s), count, reinterpret_cast<double*>(h));
}

// The warm points of a design: for count grid points f[p] with discrete
// points z[p], the analogue response ha[p] at analogPoint(f[p]) of the
// model (Ha, hbA, cq, D), as responsePoints gives it, and the discrete
// state solution xd[p] at z[p], as resolventWarm gives it.
template <int n>
bool warmPoints(const double (*Ha)[n], const double* hbA, const double* cq, double D, const double (*Hd)[n],
                const double* hbD, const double (*Qd)[n], const double* f, const cx* z, int count, cx* ha,
                cx (*xd)[n]) {
    constexpr int kChunk = 24;  // whole vector groups of two or three vectors
    for (int first = 0; first < count; first += kChunk) {
        const int m = count - first < kChunk ? count - first : kChunk;
        // Uninitialised: a cleared array of complex values costs a block
        // clear that starts slowly, and every point read is written.
        alignas(cx) double parts[2 * kChunk];
        for (int p = 0; p < m; ++p) {
            const cx a = analogPoint(f[first + p]);
            parts[2 * p] = a.real();
            parts[2 * p + 1] = a.imag();
        }
        if (!responsePoints<n>(Ha, hbA, cq, D, reinterpret_cast<const cx*>(parts), m, ha + first) ||
            !solvePoints<n>(Hd, hbD, Qd, z + first, m, xd + first))
            return false;
    }
    return true;
}

// Room for the analogue responses and the discrete state solutions of up
// to maxPoints grid points, left uninitialised (zeroing it would cost a
// good part of the warm solves): each entry is written before it is read.
template <int n, int maxPoints>
class PointSolutions {
public:
    cx* responses() { return reinterpret_cast<cx*>(raw); }
    cx (*discrete())[n] { return reinterpret_cast<cx(*)[n]>(responses() + maxPoints); }

private:
    alignas(cx) unsigned char raw[sizeof(cx) * (n + 1) * maxPoints];
};

// Output C x + D of a state solution x (with the row C Q for a
// Hessenberg-coordinate solution). Inline, so that the sum stays one
// packed value: returned from a call its two parts come back apart.
template <int n>
[[gnu::always_inline]] inline cx output(const double* C, const cx* x, double D) {
    cx sum(0.0, 0.0);
    for (int i = 0; i < n; ++i) sum += C[i] * x[i];
    return sum + D;
}

}  // namespace dravo::net
