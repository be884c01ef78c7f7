#pragma once

// Network-design numerics shared by the passive section designers.
//
// All routines are stateless templates on fixed-size row-major C arrays,
// passed as pointers to their rows (double (*)[m]); the size is deduced from
// the row length, so a designer with n states uses n x n state matrices and
// (n + 1) x (n + 1) augmented matrices. Nothing allocates or locks; every
// routine may run on the audio thread. cx is std::complex<double>.
//
// Complex arithmetic (net/Complex.h)
//   mag2(a)                      re^2 + im^2
//   magnitude(a)                 sqrt(mag2(a)), std::abs at the range ends
//   mulPlain(a, b), quotPlain(a, b)
//                                textbook product and quotient
//   StdArith, PlainArith         policies {mul, quot, recip} of solveCx:
//                                std::complex (recovers infinities) or the
//                                textbook formulas (recip = conj / |b|^2)
//
// Real matrices (net/Matrix.h)
//   mul<m, Sum>(X, Y, Z, rows)   Z = X Y (its first rows rows, all by
//                                default), inner index ascending; Z must not
//                                alias. Sum = PlainSum (s + a b, default) or
//                                FmaSum (fma(a, b, s)); both run as the
//                                chosen level's vector kernels (simd/)
//   expmSquarings(rho) -> int    squarings for norm rho: 0 when rho <= 0, NaN
//                                or ceil(log2 rho) < -1; else ceil(log2 rho)
//                                + 2, at most kMaxSquarings (60)
//   normInfScaled(M, T)          largest row sum of |m| T
//   expm<m, Sum>(M, T, E, lastRowZero)
//                                E = exp(M T): scaling and squaring, Taylor
//                                orders 0..12, products by mul<m, Sum>; with
//                                lastRowZero they leave M's zero last row out
//   hessenberg<n>(A, b, Q)       A := Q^T A Q upper Hessenberg (Householder),
//                                b := Q^T b, Q written; n = 5, 6 or 8, by
//                                the chosen level's kernel (simd/)
//   cholSolve<m>(M, b) -> bool   Cholesky of the lower triangle in place,
//                                x replaces b; false on a pivot not > 0
//
// Solves and responses (net/Solve.h); kPivotFloor = 1e-300
//   solveHess<n>(H, s, b, x) -> bool
//                                (s I - H) x = b, H upper Hessenberg, b real,
//                                plain arithmetic, adjacent row swaps
//   solveHessAll<n, L>({H, s, b, x}[L]) -> bool
//                                L such solves in lockstep, each as alone;
//                                false when any fails
//   solveCx<n, Arith>(M, b) -> bool
//                                M x = b in place, partial pivoting on the
//                                squared magnitude (infinite entry largest,
//                                ties keep the earlier row); Arith defaults
//                                to StdArith
//   analogPoint(f)               j 2 pi f
//   discretePoint(f, fs)         cos(w T) + j sin(w T), w = 2 pi f, T = 1/fs
//   resolvent<n, Arith>(A, B, s, x) -> bool
//                                cold way: x = (s I - A)^-1 B by solveCx
//   hessenbergForm<n>(A, B, H, hb, Q)
//                                warm way, once per model: copies of A and B
//                                reduced, H = Q^T A Q, hb = Q^T B
//   rowTimes<n>(C, Q, cq)        cq = C Q
//   resolventWarm<n>(H, hb, Q, s, x) -> bool
//                                warm way per point: x = Q (s I - H)^-1 hb
//   fromHessenberg<n>(Q, y, x)   x = Q y
//   solvePoints<n>(H, hb, Q, s, count, x) -> bool
//                                count warm solves of one model, several
//                                points at a time (simd/HessKernels.h):
//                                x[p] as resolventWarm, or as solveHess
//                                when Q is null; false when any fails
//   responsePoints<n>(H, hb, c, d, s, count, h) -> bool
//                                count warm responses c y + d, y as
//                                solveHess gives it, summed as output sums
//   warmPoints<n>(Ha, hbA, cq, D, Hd, hbD, Qd, f, z, count, ha, xd) -> bool
//                                the two warm solves of count grid points:
//                                the analogue response ha as
//                                responsePoints, xd as resolventWarm
//   PointSolutions<n, maxPoints> uninitialised room for the analogue
//                                responses and the discrete solutions of up
//                                to maxPoints points (responses(),
//                                discrete())
//   output<n>(C, x, D)           C x + D; with cq and the Hessenberg-space
//                                solution of solveHess it gives the response
//
// Output re-fit (net/Refit.h); m = n + 1 unknowns (n outputs, feed-through)
//   FitView<m> {regress, offset, weight, phase, count}
//                                the caller's per-point arrays; weight may
//                                be nullptr (unit weights)
//   LsqView<m> {matrix, rhs, tau, rDiag}
//                                the caller's least-squares storage, matrix
//                                and rhs with 2N + m rows
//   fitPoint(v, k, H, g, C, D0, magFloor, setPhase, colMax) -> bool
//                                point k from the analogue response H and the
//                                discrete solution g; raises colMax (zero it
//                                first; nullptr skips it); false when
//                                |H| <= magFloor
//                                (kMagFloor = 1e-15 is the usual floor)
//   fitPoints(v, from, count, H, g, C, D0, magFloor, setPhase, colMax)
//                                -> bool; points from.. from H[j] and the
//                                solutions g + j n, each as fitPoint
//   scaleColumns(v, colScale)    maxima <= 1e-300 become 1; output columns /=
//   buildLeastSquares(v, X) -> rows
//                                weighted rows / sqrt(N), ridge 0.003 and 3e-6
//   qrFactor<m>(X, rows, tau, rDiag), qrSolve<m>(X, rows, tau, rDiag, rhs, t)
//                                Householder QR; qrSolve false on R_jj == 0
//   phaseRound(v, q, t, update, phaseFloor) -> bool
//                                one phase-fixing solve (t = correction);
//                                with update, phi_k = phase of the result
//                                where its magnitude > phaseFloor
//                                (kPhaseFloor = 1e-300 is the usual floor)
//   lmStep(v, p, state, more) -> bool
//                                one Levenberg-Marquardt step on the log
//                                magnitude; the LmState (damping, normal
//                                equations at p) carries over; with more a
//                                trial's pass also gives the next step's
//                                normal equations; false when |rho|^2 <= 0
//   logCost(v, p, cost) -> bool  the cost lmStep minimises
//   updatePhases(v, p, floor)    the final phase update
//   refit(v, q, colScale, rounds, lmSteps, p) -> bool
//                                all of the above after the points
//   correctOutput<m>(C, D0, p, colScale, Cout, Dout)
//                                C + p / colScale, D0 + p_n
//   rowScale(N)                  1 / sqrt(N) (0 for no points)
//
// Small real solves (net/GaussJordan.h), partial pivoting on |m|
//   gaussJordan<n, cols>(M, floor) -> bool
//                                [A | R] := [I | A^-1 R]; false on a pivot
//                                not above floor
//   gaussSolve<n>(M, b) -> bool  M x = b by elimination and back
//                                substitution; false on a zero pivot
//
// Curve fit (net/CurveFit.h)
//   levenbergMarquardt<m, N>(residuals, admissible, p)
//                                least squares of N residuals over m
//                                parameters, forward-difference Jacobian
//
// Elsewhere in net/: Coef.h (forEachCoef over a coefficient record with A,
// B, C, D) and Grid.h (baseGrid, the shared base fitting grid).
//
// Policy points: matrix size (template), product accumulation (Sum),
// complex arithmetic of the general solve (Arith), magnitude and phase
// floors, weights or none, column scales (the caller may fill colScale
// itself before scaleColumns), number of rounds and steps, grid and
// point count (FitView::count), the feed-through D0.

#include "net/Coef.h"
#include "net/Complex.h"
#include "net/CurveFit.h"
#include "net/GaussJordan.h"
#include "net/Grid.h"
#include "net/Matrix.h"
#include "net/Refit.h"
#include "net/Solve.h"
