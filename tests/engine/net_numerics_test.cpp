/*
 * Tests the dense numerics in dravo::net: a matrix exponential by scaling and squaring and its
 * zero-order-hold form, Hessenberg reduction, complex linear solves (general, warm Hessenberg and
 * lockstep), and a Cholesky solve. Sizes are fixed by template argument, and several functions
 * take an arithmetic policy (FmaSum, PlainArith) that is checked against the default path. Many
 * checks compare bits with memcmp, which requires matching paths to do the same operations in the
 * same order. Failure is reported by a bool return and is checked with zero, indefinite and
 * non-finite input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>

#include "net/Net.h"

using namespace dravo::net;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// A fixed seed gives the same matrix on each run with a given standard library.
template <int m>
void randomFill(double (*M)[m], unsigned seed, double scale = 1.0) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-scale, scale);
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < m; ++j) M[i][j] = d(gen);
}

// A matrix whose infinity norm (T = 1) is exactly `norm`.
void normMatrix(double (*M)[3], double norm) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) M[i][j] = 0.0;
    // Row 1's absolute sum is norm/2 + norm/2 = norm, row 0's is norm/4 and row 2's is 0. Halving
    // is exact, so the maximum row sum is exactly norm.
    M[1][0] = -norm / 2;
    M[1][2] = norm / 2;
    M[0][0] = norm / 4;
}

}  // namespace

TEST(NetExpm, ScalingRuleAndCap) {
    struct Case {
        double rho;
        int s;
    };
    // The table fits the smallest s with rho / 2^s <= 0.25: 1.0 needs 2, 1.5 needs 3, and 1e17
    // needs 59. Results are capped at kMaxSquarings, and NaN or negative rho gives 0.
    const Case cases[] = {{0.0, 0},
                          {0.2, 0},
                          {0.25, 0},
                          {0.3, 1},
                          {0.5, 1},
                          {1.0, 2},
                          {1.5, 3},
                          {1e17, 59},
                          {1e300, kMaxSquarings},
                          {kInf, kMaxSquarings},
                          {kNan, 0},
                          {-1.0, 0}};
    for (const Case& c : cases) EXPECT_EQ(expmSquarings(c.rho), c.s) << c.rho;
    for (double norm : {0.2, 0.3, 1.0}) {
        double M[3][3];
        normMatrix(M, norm);
        EXPECT_EQ(normInfScaled(M, 1.0), norm);
    }
}

TEST(NetExpm, ZeroMatrixGivesIdentity) {
    // Z starts zero-initialised, and the step is one sample at 48 kHz.
    double Z[9][9] = {}, E[9][9];
    expm(Z, 1.0 / 48000, E);
    for (int i = 0; i < 9; ++i)
        for (int j = 0; j < 9; ++j) EXPECT_EQ(E[i][j], i == j ? 1.0 : 0.0);
}

TEST(NetExpm, HugeNormStaysBoundedAndNonFinite) {
    double M[6][6];
    randomFill(M, 3, 1e300);
    double E[6][6];
    expm(M, 1.0, E);  // 60 squarings at most, whatever the norm
    bool anyNonFinite = false;
    for (auto& row : E)
        for (double v : row) anyNonFinite |= !std::isfinite(v);
    // A norm this large must come out as non-finite entries rather than a finite-looking result.
    EXPECT_TRUE(anyNonFinite);
}

// Zero-order hold of dx/dt = -a x + u: Ad = e^(-aT), Bd = (1 - e^(-aT)) / a.
TEST(NetExpm, ZeroOrderHoldOfFirstOrderSystem) {
    for (double aT : {1e-4, 0.1, 3.0, 40.0}) {
        const double a = 1000.0, T = aT / a;
        // In this augmented matrix, the top-right entry of exp(M*T) is the held-input gain Bd.
        // Comparing against -expm1(-aT) keeps the reference accurate when aT is as small as 1e-4.
        const double M[2][2] = {{-a, 1.0}, {0.0, 0.0}};
        double E[2][2];
        expm(M, T, E);
        EXPECT_NEAR(E[0][0], std::exp(-aT), 1e-14) << aT;
        EXPECT_NEAR(E[0][1] * a, -std::expm1(-aT), 1e-13) << aT;
        // The zero bottom row must come out exactly [0 1].
        EXPECT_EQ(E[1][0], 0.0);
        EXPECT_EQ(E[1][1], 1.0);
    }
}

// The hold leaves the zero last row of its augmented matrix out of the
// products: the same bits as the full exponential, for both sums, and a
// non-finite element still gives a non-finite hold.
TEST(NetExpm, HoldMatchesTheFullExponential) {
    for (unsigned seed : {1u, 2u, 3u})
        for (double scale : {1e3, 1e5, 3e6}) {
            double A[8][8], M[9][9] = {}, E[9][9], F[9][9], Ad[8][8], Bd[8], Af[8][8], Bf[8];
            randomFill(A, seed, scale);
            for (int i = 0; i < 8; ++i) {
                for (int j = 0; j < 8; ++j) M[i][j] = A[i][j];
                // The last column holds B, from -3.5*scale to 3.5*scale; the last row stays zero.
                M[i][8] = scale * (i - 3.5);
            }
            double B[8];
            for (int i = 0; i < 8; ++i) B[i] = M[i][8];
            expm(M, 1.0 / 48000, E);
            expm<9, FmaSum>(M, 1.0 / 48000, F);
            zeroOrderHold<8>(A, B, 48000.0, Ad, Bd);
            zeroOrderHold<8, FmaSum>(A, B, 48000.0, Af, Bf);
            for (int i = 0; i < 8; ++i) {
                // memcmp compares bits, so the hold must do exactly the arithmetic of the full
                // exponential.
                EXPECT_EQ(std::memcmp(Ad[i], E[i], sizeof Ad[i]), 0) << seed << " " << scale << " row " << i;
                EXPECT_EQ(std::memcmp(Af[i], F[i], sizeof Af[i]), 0) << seed << " " << scale << " row " << i;
                EXPECT_EQ(std::memcmp(&Bd[i], &E[i][8], sizeof(double)), 0);
                EXPECT_EQ(std::memcmp(&Bf[i], &F[i][8], sizeof(double)), 0);
            }
        }
    for (double bad : {kInf, kNan}) {
        double A[8][8] = {}, B[8] = {1.0}, Ad[8][8], Bd[8];
        // A single infinite or NaN entry in A must still spread into the hold.
        A[5][2] = bad;
        zeroOrderHold<8>(A, B, 48000.0, Ad, Bd);
        bool finite = true;
        for (int i = 0; i < 8; ++i) {
            finite = finite && std::isfinite(Bd[i]);
            for (double v : Ad[i]) finite = finite && std::isfinite(v);
        }
        EXPECT_FALSE(finite) << bad;
    }
}

// exp of a rotation generator is a rotation, also after many squarings.
TEST(NetExpm, RotationGenerator) {
    for (double wT : {0.01, 1.0, 10.0, 100.0}) {
        const double M[2][2] = {{0.0, -wT}, {wT, 0.0}};
        double E[2][2], F[2][2];
        expm(M, 1.0, E);
        expm<2, FmaSum>(M, 1.0, F);
        // The tolerance grows with wT, since wT up to 100 needs many squarings.
        const double tol = 1e-13 * std::max(1.0, wT);
        EXPECT_NEAR(E[0][0], std::cos(wT), tol);
        EXPECT_NEAR(E[1][0], std::sin(wT), tol);
        EXPECT_NEAR(E[0][1], -std::sin(wT), tol);
        EXPECT_NEAR(F[1][1], std::cos(wT), tol);
    }
}

TEST(NetHessenberg, SimilarityWithOrthogonalTransform) {
    double A0[8][8], A[8][8], Q[8][8];
    randomFill(A0, 11);
    double b0[8], b[8];
    for (int i = 0; i < 8; ++i) b0[i] = b[i] = std::sin(i + 1.0);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) A[i][j] = A0[i][j];
    // hessenberg overwrites A and b in place and returns the transform Q.
    hessenberg(A, b, Q);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j + 1 < i; ++j) EXPECT_EQ(A[i][j], 0.0);
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            double qtq = 0.0, qtaq = 0.0;
            for (int k = 0; k < 8; ++k) {
                qtq += Q[k][i] * Q[k][j];
                for (int l = 0; l < 8; ++l) qtaq += Q[k][i] * A0[k][l] * Q[l][j];
            }
            EXPECT_NEAR(qtq, i == j ? 1.0 : 0.0, 1e-14);
            EXPECT_NEAR(qtaq, A[i][j], 1e-13);
        }
    for (int i = 0; i < 8; ++i) {
        double qtb = 0.0;
        for (int k = 0; k < 8; ++k) qtb += Q[k][i] * b0[k];
        EXPECT_NEAR(qtb, b[i], 1e-14);
    }
}

// The warm (Hessenberg) and cold (general) ways give the same resolvent.
TEST(NetSolve, WarmAndColdResolventsAgree) {
    double A[6][6], H[6][6], Q[6][6];
    randomFill(A, 5, 100.0);
    const double B[6] = {1, -2, 0.5, 0, 3, 1};
    double hb[6];
    // Unlike hessenberg, hessenbergForm leaves A alone and writes H, hb and Q separately.
    hessenbergForm(A, B, H, hb, Q);
    for (cx s : {cx(0.0, 10.0), cx(0.3, -0.9), cx(-50.0, 200.0)}) {
        cx xc[6], xw[6], xp[6];
        ASSERT_TRUE(resolvent(A, B, s, xc));
        ASSERT_TRUE(resolventWarm(H, hb, Q, s, xw));
        // Extra parentheses keep the template comma out of the macro's arguments.
        ASSERT_TRUE((resolvent<6, PlainArith>(A, B, s, xp)));
        for (int i = 0; i < 6; ++i) {
            EXPECT_LT(std::abs(xc[i] - xw[i]), 1e-11 * (1 + std::abs(xc[i])));
            EXPECT_LT(std::abs(xc[i] - xp[i]), 1e-11 * (1 + std::abs(xc[i])));
        }
        // The residual (s I - A) x - B vanishes.
        for (int i = 0; i < 6; ++i) {
            // Row i of s*x - B - A*x.
            cx r = s * xc[i] - B[i];
            for (int k = 0; k < 6; ++k) r -= A[i][k] * xc[k];
            EXPECT_LT(std::abs(r), 1e-10);
        }
    }
}

// Solves run in lockstep give bit for bit what each gives alone, and one
// failing system fails the lot.
TEST(NetSolve, LockstepSolvesMatchSingleSolves) {
    double A[8][8], D[8][8], Ha[8][8], Hd[8][8], Qa[8][8], Qd[8][8];
    randomFill(A, 11, 50.0);
    randomFill(D, 12, 0.5);
    const double B[8] = {1, 0, -2, 0.5, 0, 3, 1, -1};
    double hbA[8], hbD[8];
    hessenbergForm(A, B, Ha, hbA, Qa);
    hessenbergForm(D, B, Hd, hbD, Qd);
    const double freqs[4] = {0.0, 20.0, 1000.0, 19000.0};
    double cq[8];
    // cq is built from B and Qa and serves as the output row with the 0.25 term in warmPoints and
    // output.
    rowTimes(B, Qa, cq);
    cx ha[4], yd[4][8];
    cx zs[4];
    // Each frequency becomes a discrete point at 48 kHz for D; analogPoint gives the matching s
    // for A below.
    for (int p = 0; p < 4; ++p) zs[p] = discretePoint(freqs[p], 48000.0);
    // Solves both systems at all four points in one call: ha gets the A-side outputs and yd the
    // D-side states.
    ASSERT_TRUE(warmPoints(Ha, hbA, cq, 0.25, Hd, hbD, Qd, freqs, zs, 4, ha, yd));
    for (int p = 0; p < 4; ++p) {
        const cx s = analogPoint(freqs[p]), z = zs[p];
        cx xa[8], xd[8], pair[2][8];
        ASSERT_TRUE(solveHess(Ha, s, hbA, xa));
        ASSERT_TRUE(resolventWarm(Hd, hbD, Qd, z, xd));
        // Each HessSystem holds a matrix, a point, a right-hand side and a destination;
        // solveHessAll solves them in lockstep.
        const HessSystem<8> both[2] = {{Ha, s, hbA, pair[0]}, {Hd, z, hbD, pair[1]}};
        ASSERT_TRUE((solveHessAll<8, 2>(both)));
        const cx h = output<8>(cq, xa, 0.25);
        EXPECT_EQ(std::memcmp(&h, &ha[p], sizeof h), 0) << freqs[p];
        EXPECT_EQ(std::memcmp(xd, yd[p], sizeof xd), 0) << freqs[p];
        EXPECT_EQ(std::memcmp(xa, pair[0], sizeof xa), 0) << freqs[p];
    }
    const double zero[8][8] = {};
    cx x[8], y[8];
    // The second system is a zero matrix at s = 0 and so is singular, which must fail the pair
    // even though the first alone solves.
    const HessSystem<8> mixed[2] = {{Ha, cx(0.0, 10.0), hbA, x}, {zero, cx(0.0, 0.0), hbA, y}};
    EXPECT_FALSE((solveHessAll<8, 2>(mixed)));
}

TEST(NetSolve, ZeroMatrixAtZeroFails) {
    const double H[8][8] = {}, b[8] = {1, 1, 1, 1, 1, 1, 1, 1};
    cx x[8];
    EXPECT_FALSE(solveHess(H, cx(0.0, 0.0), b, x));
    cx M[8][8] = {}, y[8] = {};
    // The general complex solver must also reject a zero matrix, by default and with PlainArith.
    EXPECT_FALSE(solveCx(M, y));
    cx P[5][5] = {}, z[5] = {};
    EXPECT_FALSE((solveCx<5, PlainArith>(P, z)));
}

// An infinite entry wins the pivot search; std::complex then recovers a
// finite solution where pivoting on the finite row would give NaN.
TEST(NetSolve, InfiniteEntryIsPivot) {
    cx M[2][2] = {{cx(1e-3, 0), cx(1, 0)}, {cx(kInf, 0), cx(2, 0)}};
    cx b[2] = {cx(3, 0), cx(5, 0)};
    ASSERT_TRUE(solveCx(M, b));
    // The result satisfies row 0 exactly: 1e-3*0 + 1*3 = 3.
    EXPECT_EQ(b[0], cx(0.0, 0.0));
    EXPECT_EQ(b[1], cx(3.0, 0.0));
}

TEST(NetCholesky, SolvesAndRejects) {
    // cholSolve works in place, so M is a copy that gets overwritten and A is kept for the check;
    // b becomes the solution.
    double M[3][3] = {{4, 2, 0.4}, {2, 5, 1}, {0.4, 1, 3}};
    const double A[3][3] = {{4, 2, 0.4}, {2, 5, 1}, {0.4, 1, 3}};
    double b[3] = {1, 2, 3};
    ASSERT_TRUE(cholSolve(M, b));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(A[i][0] * b[0] + A[i][1] * b[1] + A[i][2] * b[2], i + 1.0, 1e-14);

    // Eigenvalues 3 and -1 make this indefinite; the failed solve must leave c untouched.
    double indefinite[2][2] = {{1, 2}, {2, 1}}, c[2] = {1, 1};
    EXPECT_FALSE(cholSolve(indefinite, c));
    EXPECT_EQ(c[0], 1.0);
    // A NaN on the diagonal must also be rejected.
    double nan[2][2] = {{kNan, 0}, {0, 1}};
    EXPECT_FALSE(cholSolve(nan, c));
}
