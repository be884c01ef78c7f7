#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "net/Net.h"
#include "simd/Dispatch.h"
#include "simd/FitKernels.h"

using namespace dravo::net;

namespace {

// A second-order analogue low-pass (corner fc, quality q) discretised by
// zero-order hold, with the storage of a fit on a small grid.
struct SecondOrderFit {
    static constexpr int kPoints = 24;
    double fs = 48000.0;
    double A[2][2], B[2], C[2] = {1.0, 0.0};
    double Ad[2][2], Bd[2];
    double freqs[kPoints];
    cx regress[kPoints][3], offset[kPoints], phase[kPoints];
    double weight[kPoints];
    double lsMatrix[2 * kPoints + 3][3], rhs[2 * kPoints + 3], tau[3], rDiag[3];
    double colScale[2] = {};

    explicit SecondOrderFit(double fc, double q = std::numbers::sqrt2 / 2) {
        const double w = 2 * std::numbers::pi * fc;
        A[0][0] = 0.0;
        A[0][1] = 1.0;
        A[1][0] = -w * w;
        A[1][1] = -w / q;
        B[0] = 0.0;
        B[1] = w * w;
        double M[3][3] = {{A[0][0], A[0][1], B[0]}, {A[1][0], A[1][1], B[1]}, {0, 0, 0}}, E[3][3];
        expm(M, 1.0 / fs, E);
        for (int i = 0; i < 2; ++i) {
            Bd[i] = E[i][2];
            for (int k = 0; k < 2; ++k) Ad[i][k] = E[i][k];
        }
        for (int k = 0; k < kPoints; ++k) freqs[k] = 20.0 * std::pow(1000.0, k / (kPoints - 1.0));
    }
    cx fitted[2 * kPoints];
    FitView<3> view() { return {regress, offset, weight, phase, kPoints}; }
    FitView<3> keeping() { return {regress, offset, weight, phase, kPoints, fitted}; }
    LsqView<3> lsq() { return {lsMatrix, rhs, tau, rDiag}; }
    bool addPoints(bool trackColumns = true) {
        for (int k = 0; k < kPoints; ++k) {
            cx x[2], g[2];
            if (!resolvent(A, B, analogPoint(freqs[k]), x)) return false;
            if (!resolvent(Ad, Bd, discretePoint(freqs[k], fs), g)) return false;
            if (!fitPoint(view(), k, output<2>(C, x, 0.0), g, C, 0.0, kMagFloor, true,
                          trackColumns ? colScale : nullptr))
                return false;
        }
        return true;
    }
    // Largest |dB error| of the discrete model (Cd, Dd) over the grid where
    // the analogue magnitude is above -20 dB.
    double worstDb(const double* Cd, double Dd) const {
        double worst = 0.0;
        for (int k = 0; k < kPoints; ++k) {
            cx x[2], g[2];
            resolvent(A, B, analogPoint(freqs[k]), x);
            resolvent(Ad, Bd, discretePoint(freqs[k], fs), g);
            const double ha = std::abs(output<2>(C, x, 0.0));
            if (ha < 0.1) continue;
            worst = std::fmax(worst, std::abs(20 * std::log10(std::abs(output<2>(Cd, g, Dd)) / ha)));
        }
        return worst;
    }
};

}  // namespace

TEST(NetRefit, FollowsTheAnalogueMagnitude) {
    SecondOrderFit f(6000.0);
    ASSERT_TRUE(f.addPoints());
    double p[3] = {};
    ASSERT_TRUE(refit(f.view(), f.lsq(), f.colScale, 10, 10, p));
    double Cd[2], Dd;
    correctOutput<3>(f.C, 0.0, p, f.colScale, Cd, Dd);
    const double before = f.worstDb(f.C, 0.0);
    const double after = f.worstDb(Cd, Dd);
    EXPECT_GT(before, 0.5);  // the plain zero-order hold droops audibly here
    EXPECT_LT(after, 0.1);
    for (int k = 0; k < SecondOrderFit::kPoints; ++k) EXPECT_NEAR(std::abs(f.phase[k]), 1.0, 1e-12);
}

TEST(NetRefit, ColumnScalesAreTheLargestRegressorMagnitudes) {
    SecondOrderFit f(2000.0);
    ASSERT_TRUE(f.addPoints());
    for (int i = 0; i < 2; ++i) {
        double largest = 0.0;
        for (int k = 0; k < SecondOrderFit::kPoints; ++k) {
            cx g[2];
            resolvent(f.Ad, f.Bd, discretePoint(f.freqs[k], f.fs), g);
            largest = std::fmax(largest, std::abs(g[i]));
        }
        EXPECT_EQ(f.colScale[i], largest);
    }
    double none[2] = {0.0, 1e-301};
    FitView<3> empty{f.regress, f.offset, f.weight, f.phase, 0};
    scaleColumns(empty, none);
    EXPECT_EQ(none[0], 1.0);
    EXPECT_EQ(none[1], 1.0);
}

// A fit that keeps its last responses ends on the bits of one that
// computes them again, with accepted and rejected trials (a poisoned point
// rejects them all) and without any step.
TEST(NetRefit, KeptResponsesGiveTheSameFit) {
    for (bool poisoned : {false, true})
        for (int steps : {0, 1, 2, 10}) {
            SecondOrderFit a(6000.0), b(6000.0);
            ASSERT_TRUE(a.addPoints() && b.addPoints());
            double p[3] = {}, q[3] = {};
            ASSERT_TRUE(refit(a.view(), a.lsq(), a.colScale, 3, 0, p));
            ASSERT_TRUE(refit(b.keeping(), b.lsq(), b.colScale, 3, 0, q));
            if (poisoned) a.weight[3] = b.weight[3] = std::nan("");
            LmState<3> la, lb;
            for (int s = 0; s < steps; ++s) {
                ASSERT_TRUE(lmStep(a.view(), p, la, s + 1 < steps));
                ASSERT_TRUE(lmStep(b.keeping(), q, lb, s + 1 < steps));
            }
            finalPhases(a.view(), la, p);
            finalPhases(b.keeping(), lb, q);
            EXPECT_EQ(std::memcmp(p, q, sizeof p), 0) << steps;
            EXPECT_EQ(std::memcmp(a.phase, b.phase, sizeof a.phase), 0) << poisoned << " " << steps;
        }
}

// With every trial rejected the fit keeps the phase-fixing result. A failing
// Cholesky solve rejects a trial and multiplies the damping by 4 until it
// reaches the give-up level.
TEST(NetRefit, RejectedTrialsKeepTheRoundResult) {
    SecondOrderFit f(6000.0);
    ASSERT_TRUE(f.addPoints());
    double p[3] = {};
    ASSERT_TRUE(refit(f.view(), f.lsq(), f.colScale, 10, 0, p));
    const double kept[3] = {p[0], p[1], p[2]};

    LmState<3> lm;
    lm.lambda = kLambdaMax;
    ASSERT_TRUE(lmStep(f.view(), p, lm, true));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i], kept[i]);

    f.weight[0] = std::nan("");  // poisons the normal matrix: no Cholesky succeeds
    for (bool more : {false, true}) {
        lm = {};
        ASSERT_TRUE(lmStep(f.view(), p, lm, more));
        for (int i = 0; i < 3; ++i) EXPECT_EQ(p[i], kept[i]);
        EXPECT_EQ(lm.lambda, kLambdaStart * std::pow(4.0, 15));
    }
}

// Normal equations handed from an accepted trial to the next step are the
// ones that step would compute: the same corrections, damping and cost, bit
// for bit, as steps that start from scratch.
TEST(NetRefit, HandedOverNormalEquationsChangeNoStep) {
    for (double fc : {300.0, 6000.0, 18000.0}) {
        SecondOrderFit f(fc, 2.0);
        ASSERT_TRUE(f.addPoints());
        double start[3] = {};
        ASSERT_TRUE(refit(f.view(), f.lsq(), f.colScale, 1, 0, start));
        double handed[3], fresh[3];
        std::copy(start, start + 3, handed);
        std::copy(start, start + 3, fresh);
        LmState<3> a, b;
        for (int s = 0; s < 6; ++s) {
            ASSERT_TRUE(lmStep(f.view(), handed, a, s + 1 < 6));
            b.known = false;
            ASSERT_TRUE(lmStep(f.view(), fresh, b, false));
            EXPECT_EQ(a.lambda, b.lambda) << fc << " step " << s;
            for (int i = 0; i < 3; ++i) EXPECT_EQ(handed[i], fresh[i]) << fc << " step " << s;
        }
        double moved = 0.0, F0 = 0.0, F1 = 0.0;
        for (int i = 0; i < 3; ++i) moved += std::fabs(handed[i] - start[i]);
        EXPECT_GT(moved, 0.0) << fc;
        ASSERT_TRUE(logCost(f.view(), start, F0) && logCost(f.view(), handed, F1));
        EXPECT_LT(F1, F0) << fc;
    }
}

// Skipping the column maxima leaves every point's data as it was, and the
// least-squares matrix owes nothing to what its storage held before.
TEST(NetRefit, PointDataAndMatrixIndependentOfBookkeeping) {
    SecondOrderFit a(3000.0), b(3000.0);
    ASSERT_TRUE(a.addPoints());
    ASSERT_TRUE(b.addPoints(false));
    for (int k = 0; k < SecondOrderFit::kPoints; ++k) {
        for (int i = 0; i < 3; ++i) EXPECT_EQ(a.regress[k][i], b.regress[k][i]);
        EXPECT_EQ(a.offset[k], b.offset[k]);
        EXPECT_EQ(a.weight[k], b.weight[k]);
        EXPECT_EQ(a.phase[k], b.phase[k]);
    }
    EXPECT_EQ(b.colScale[0], 0.0);
    for (double c : a.colScale) EXPECT_GT(c, 0.0);

    for (auto& row : a.lsMatrix)
        for (double& x : row) x = 0.0;
    for (auto& row : b.lsMatrix)
        for (double& x : row) x = std::nan("");
    scaleColumns(a.view(), a.colScale);
    scaleColumns(b.view(), a.colScale);
    const int rows = buildLeastSquares(a.view(), a.lsMatrix);
    ASSERT_EQ(buildLeastSquares(b.view(), b.lsMatrix), rows);
    const double* x = &a.lsMatrix[0][0];
    const double* y = &b.lsMatrix[0][0];
    for (int r = 0; r < rows * 3; ++r) EXPECT_EQ(x[r], y[r]) << r;
}

TEST(NetRefit, FailuresReportFalse) {
    SecondOrderFit f(6000.0);
    cx g[2] = {cx(1, 0), cx(0, 1)};
    EXPECT_FALSE(fitPoint(f.view(), 0, cx(1e-16, 0), g, f.C, 0.0, kMagFloor, true, f.colScale));
    EXPECT_TRUE(fitPoint(f.view(), 0, cx(1e-14, 0), g, f.C, 0.0, kMagFloor, true, f.colScale));

    // A response of exactly zero at the current correction fails the step.
    ASSERT_TRUE(f.addPoints());
    f.offset[3] = cx(0, 0);
    double p[3] = {};
    LmState<3> lm;
    for (int i = 0; i < 3; ++i) f.regress[3][i] = cx(0, 0);
    EXPECT_FALSE(lmStep(f.view(), p, lm, true));

    // A zero diagonal in R fails the solve (the matrix is stored column by
    // column: entry (r, c) at flat index 4 c + r).
    double X[4][3] = {}, tau[3], rDiag[3], rhs[4] = {1, 1, 1, 1}, t[3];
    X[0][0] = 1.0;  // (0, 0)
    X[3][0] = 1.0;  // (1, 2)
    qrFactor<3>(X, 4, tau, rDiag);
    EXPECT_FALSE(qrSolve<3>(X, 4, tau, rDiag, rhs, t));
}

namespace {

using dravo::simd::FitKernels;

// Every level of the re-fit kernels this processor runs.
std::vector<FitKernels const*> fitLevels() {
    std::vector<FitKernels const*> v = {dravo::simd::fitBaseline()};
    if (dravo::simd::best() >= dravo::simd::Level::avx2) v.push_back(dravo::simd::fitAvx2());
    if (dravo::simd::best() >= dravo::simd::Level::avx512) v.push_back(dravo::simd::fitAvx512());
    return v;
}

// Random fit data of m unknowns over count points, in the interleaved
// layout of the kernels, with the scalar fit's own sums as the reference.
struct KernelCase {
    int m, count;
    std::vector<double> regress, offset, weight, p;
    KernelCase(int m_, int count_, unsigned seed) : m(m_), count(count_) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> d(-1.0, 1.0), w(0.05, 1.0);
        for (int i = 0; i < 2 * m * count; ++i) regress.push_back(d(gen));
        for (int i = 0; i < 2 * count; ++i) offset.push_back(d(gen));
        for (int i = 0; i < count; ++i) weight.push_back(w(gen));
        for (int i = 0; i < m; ++i) p.push_back(0.3 * d(gen));
    }
    double rs() const { return 1.0 / std::sqrt(double(count)); }
    cx rho(int k) const {
        cx y(offset[2 * k], offset[2 * k + 1]);
        for (int i = 0; i < m; ++i) y += cx(regress[2 * (m * k + i)], regress[2 * (m * k + i) + 1]) * p[i];
        return y;
    }
    double error(int k) const { return weight[k] * rs() * 0.5 * std::log(mag2(rho(k))); }
    double jacobian(int k, int i) const {
        const cx y = rho(k), G(regress[2 * (m * k + i)], regress[2 * (m * k + i) + 1]);
        return weight[k] * rs() * (y.real() * G.real() + y.imag() * G.imag()) / mag2(y);
    }
};

// Baseline equal to the scalar sums, the vector levels within rounding.
void expectClose(double got, double want, bool exact, double scale, const char* what) {
    if (exact)
        EXPECT_EQ(got, want) << what;
    else
        EXPECT_NEAR(got, want, 1e-13 * scale) << what;
}

}  // namespace

// Counts around the vector width and the kernels' chunk of 64 points, at
// the unknown counts of the three designs and two others.
TEST(NetRefitKernels, AgreeWithTheScalarSums) {
    for (FitKernels const* fk : fitLevels())
        for (int m : {3, 6, 7, 9, 12})
            for (int count : {1, 3, 4, 5, 40, 45, 64, 65, 131}) {
                const KernelCase c(m, count, unsigned(100 * m + count));
                const bool exact = fk == dravo::simd::fitBaseline();
                std::vector<double> phase(2 * count, 7.0), nm(m * m), g(m);
                fk->phases(c.regress.data(), c.offset.data(), c.p.data(), m, count, 1e-300, phase.data());
                double F = 0.0, Fn = 0.0, want = 0.0;
                std::vector<double> rho(2 * count), rhoN(2 * count), kept(2 * count, 7.0);
                ASSERT_TRUE(fk->logCost(c.regress.data(), c.offset.data(), c.weight.data(), c.rs(), c.p.data(), m,
                                        count, &F, rho.data()));
                ASSERT_TRUE(fk->normal(c.regress.data(), c.offset.data(), c.weight.data(), c.rs(), c.p.data(), m, count,
                                       nm.data(), g.data(), &Fn, rhoN.data()));
                // The kept responses give the phases' bits.
                fk->phasesOf(rho.data(), count, 1e-300, kept.data());
                EXPECT_EQ(std::memcmp(kept.data(), phase.data(), kept.size() * sizeof(double)), 0) << m << " " << count;
                EXPECT_EQ(std::memcmp(rho.data(), rhoN.data(), rho.size() * sizeof(double)), 0) << m << " " << count;
                for (int k = 0; k < count; ++k) {
                    const cx y = c.rho(k);
                    expectClose(phase[2 * k], (y / magnitude(y)).real(), exact, 1.0, "phase");
                    expectClose(phase[2 * k + 1], (y / magnitude(y)).imag(), exact, 1.0, "phase");
                    want += c.error(k) * c.error(k);
                }
                expectClose(F, want, exact, want, "cost");
                EXPECT_EQ(F, Fn);
                for (int i = 0; i < m; ++i) {
                    double gi = 0.0, size = 0.0;
                    for (int k = 0; k < count; ++k) {
                        gi += c.jacobian(k, i) * c.error(k);
                        size += std::fabs(c.jacobian(k, i) * c.error(k));
                    }
                    expectClose(g[i], gi, exact, size, "gradient");
                    for (int j = 0; j < m; ++j) {
                        double s = 0.0;
                        size = 0.0;
                        for (int k = 0; k < count; ++k) {
                            s += c.jacobian(k, i) * c.jacobian(k, j);
                            size += std::fabs(c.jacobian(k, i) * c.jacobian(k, j));
                        }
                        expectClose(nm[i * m + j], s, exact, size, "normal matrix");
                        EXPECT_EQ(nm[i * m + j], nm[j * m + i]);
                    }
                }
            }
}

// A vanishing or non-numeric response anywhere fails the cost and the
// normal equations; a response below the floor keeps its phase target.
TEST(NetRefitKernels, DeadResponsesFail) {
    for (FitKernels const* fk : fitLevels())
        for (int at : {0, 5, 66, 69}) {
            KernelCase c(9, 70, 3);
            for (int i = 0; i < 2 * c.m; ++i) c.regress[2 * c.m * at + i] = 0.0;
            c.offset[2 * at] = c.offset[2 * at + 1] = 0.0;
            double F = -1.0, nm[81], g[9];
            EXPECT_FALSE(
                fk->logCost(c.regress.data(), c.offset.data(), nullptr, c.rs(), c.p.data(), c.m, c.count, &F, nullptr));
            EXPECT_FALSE(fk->normal(c.regress.data(), c.offset.data(), nullptr, c.rs(), c.p.data(), c.m, c.count, nm, g,
                                    &F, nullptr));
            std::vector<double> phase(2 * c.count, 7.0);
            fk->phases(c.regress.data(), c.offset.data(), c.p.data(), c.m, c.count, 1e-300, phase.data());
            const int next = at + 1 < c.count ? at + 1 : at - 1;
            EXPECT_EQ(phase[2 * at], 7.0);
            EXPECT_NEAR(std::hypot(phase[2 * next], phase[2 * next + 1]), 1.0, 1e-15);
            c.offset[2 * at] = std::nan("");
            EXPECT_FALSE(
                fk->logCost(c.regress.data(), c.offset.data(), nullptr, c.rs(), c.p.data(), c.m, c.count, &F, nullptr));
        }
}

// The least-squares solution leaves a residual orthogonal to every column
// (X^T (X t - b) = 0), on every level, for the shapes of the three designs.
TEST(NetRefitKernels, QrSolvesTheLeastSquaresProblem) {
    for (FitKernels const* fk : fitLevels())
        for (int m : {6, 7, 9})
            for (int rows : {m, m + 3, 2 * 40 + m, 2 * 45 + m}) {
                std::mt19937 gen(unsigned(rows * m));
                std::uniform_real_distribution<double> d(-1.0, 1.0);
                std::vector<double> X(rows * m), b(rows), tau(m), rDiag(m), t(m);
                for (double& x : X) x = d(gen);
                for (double& x : b) x = d(gen);
                std::vector<double> QR = X, rhs = b;
                fk->qrFactor(QR.data(), rows, m, tau.data(), rDiag.data());
                fk->qrApply(QR.data(), rows, m, tau.data(), rhs.data());
                for (int j = m - 1; j >= 0; --j) {
                    double s = rhs[j];
                    for (int c = j + 1; c < m; ++c) s -= QR[c * rows + j] * t[c];
                    t[j] = s / rDiag[j];
                }
                std::vector<double> resid(b);
                for (int r = 0; r < rows; ++r)
                    for (int c = 0; c < m; ++c) resid[r] -= X[c * rows + r] * t[c];
                for (int c = 0; c < m; ++c) {
                    long double s = 0.0L;
                    for (int r = 0; r < rows; ++r) s += (long double)X[c * rows + r] * resid[r];
                    EXPECT_NEAR(double(s), 0.0, 1e-12 * rows) << "column " << c << " of " << m << ", rows " << rows;
                }
            }
}

// A Taylor term is a quotient and a sum per entry: the same bits on every
// level, so that every level discretises alike, for divisors that are
// powers of two or not, and entries down to the subnormal range and beyond
// the finite one.
TEST(NetRefitKernels, TaylorTermsRoundAsTheirFormula) {
    const double big = std::ldexp(1.0, 1023), inf = std::numeric_limits<double>::infinity();
    for (FitKernels const* fk : fitLevels())
        for (double k : {7.0, 1.0, 2.0, 8.0, 12.0, 0.5, std::ldexp(1.0, -1000), big})
            for (int n : {1, 3, 4, 36, 49, 81}) {
                std::mt19937 gen{static_cast<unsigned>(n)};
                std::uniform_real_distribution<double> d(-1.0, 1.0);
                std::vector<double> product(n), term(n), sum(n), start(n);
                for (int i = 0; i < n; ++i) {
                    product[i] = d(gen) * (i % 3 == 1 ? 3e-308 : 1.0);
                    sum[i] = start[i] = d(gen);
                }
                if (n > 4) {
                    product[2] = std::numeric_limits<double>::denorm_min() * 3;
                    product[3] = big;
                    product[4] = -inf;
                }
                fk->taylorTerm(product.data(), n, k, term.data(), sum.data());
                for (int i = 0; i < n; ++i) {
                    EXPECT_EQ(term[i], product[i] / k) << "k " << k << " at " << i;
                    EXPECT_EQ(sum[i], start[i] + product[i] / k) << "k " << k << " at " << i;
                }
            }
}

// Each row division is the quotient of its entries on every level, for
// counts that end inside a row and a vector.
TEST(NetRefitKernels, RowDivisionsAreTheQuotients) {
    for (FitKernels const* fk : fitLevels())
        for (int m : {1, 3, 6, 7, 9, 12})
            for (int count : {1, 2, 5, 48}) {
                const KernelCase c(m, count, unsigned(7 * m + count));
                std::vector<double> divisor(2 * m), rows = c.regress;
                for (int i = 0; i < 2 * m; ++i) divisor[i] = 0.5 + i % 5 + c.p[i / 2];
                fk->divideRows(rows.data(), count, m, divisor.data());
                for (int i = 0; i < 2 * m * count; ++i)
                    EXPECT_EQ(rows[i], c.regress[i] / divisor[i % (2 * m)]) << "m " << m << " at " << i;
            }
}

// The spread rows are the weighted parts of the regressors on every level,
// with and without weights, for counts around the vector width; nothing
// else in the columns is written.
TEST(NetRefitKernels, SpreadRowsAreTheWeightedParts) {
    for (FitKernels const* fk : fitLevels())
        for (int m : {3, 7, 9})
            for (int count : {1, 3, 4, 5, 48, 53})
                for (bool weighted : {true, false}) {
                    const KernelCase c(m, count, unsigned(11 * m + count));
                    const int stride = 2 * count + 3;
                    std::vector<double> X(m * stride, 42.0);
                    fk->spreadRows(c.regress.data(), weighted ? c.weight.data() : nullptr, c.rs(), m, count, X.data(),
                                   X.data() + count, stride);
                    for (int col = 0; col < m; ++col)
                        for (int r = 0; r < stride; ++r) {
                            const int k = r % count;
                            const double w = (weighted ? c.weight[k] : 1.0) * c.rs();
                            const double want = r >= 2 * count ? 42.0 : c.regress[2 * (m * k + col) + r / count] * w;
                            EXPECT_EQ(X[col * stride + r], want) << "m " << m << " count " << count << " at " << r;
                        }
                }
}

// A point's row and column maxima: the quotients and the largest
// magnitudes as the scalar fit takes them on every level, also for
// solutions too small or too large to square, for NaNs and for points just
// above, at and below the maxima so far.
TEST(NetRefitKernels, PointRowsAndMaximaAsTheScalarFit) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    auto same = [](double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); };
    for (FitKernels const* fk : fitLevels())
        for (int n : {1, 2, 5, 6, 8, 11}) {
            const KernelCase c(n, 2, unsigned(n));
            std::vector<double> g0(c.regress.begin(), c.regress.begin() + 2 * n), row(2 * n + 1, 42.0);
            if (n > 4) {
                g0[2] = 3e-160;
                g0[3] = -1e-161;
                g0[4] = 1e200;
                g0[6] = nan;
            }
            std::vector<double> colMax(n, 0.5), want(n, 0.5);
            for (double scale : {1.0, 0.5, 1.0, 1.0 + 0x1p-52, 0.999, 1.0 + 0x1p-51}) {
                std::vector<double> g(g0);
                for (double& x : g) x *= scale;
                const double mag = scale == 1.0 ? 0.37 : 3e-5;
                fk->pointRow(g.data(), n, mag, row.data(), colMax.data());
                for (int i = 0; i < 2 * n; ++i) EXPECT_TRUE(same(row[i], g[i] / mag)) << "n " << n << " at " << i;
                EXPECT_EQ(row[2 * n], 42.0);
                for (int i = 0; i < n; ++i) {
                    const double a = magnitude(cx(g[2 * i], g[2 * i + 1]));
                    if (a > want[i]) want[i] = a;
                    EXPECT_TRUE(same(colMax[i], want[i])) << "n " << n << " scale " << scale << " at " << i;
                }
            }
        }
}

// Both products give the bits of their scalar sums on every level, for
// every size the vector level unrolls and one beyond, with infinities, NaNs
// and signed zeros among the entries, for every row count; nothing past
// those rows of Z is written.
TEST(NetRefitKernels, MatrixProductsRoundAsTheScalarLoops) {
    const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
    for (FitKernels const* fk : fitLevels())
        for (int m = 1; m <= dravo::simd::kFitMaxUnknowns + 1; ++m)
            for (bool special : {false, true}) {
                std::mt19937 gen{static_cast<unsigned>(m)};
                std::uniform_real_distribution<double> d(-2.0, 2.0);
                const int n = m * m;
                std::vector<double> X(n), Y(n);
                for (int i = 0; i < n; ++i) {
                    X[i] = d(gen);
                    Y[i] = d(gen);
                }
                if (special) {
                    X[0] = -0.0;
                    Y[n - 1] = inf;
                    X[n / 2] = nan;
                    Y[m / 2] = -inf;
                }
                for (bool fused : {false, true})
                    for (int rows = 1; rows <= m; ++rows) {
                        std::vector<double> Z(n + 4, 42.0);
                        (fused ? fk->mulFma : fk->mulPlain)(X.data(), Y.data(), Z.data(), m, rows);
                        for (int i = 0; i < rows; ++i)
                            for (int j = 0; j < m; ++j) {
                                double want = 0.0;
                                for (int k = 0; k < m; ++k)
                                    want = fused ? std::fma(X[i * m + k], Y[k * m + j], want)
                                                 : want + X[i * m + k] * Y[k * m + j];
                                const double got = Z[i * m + j];
                                if (std::isnan(want))
                                    EXPECT_TRUE(std::isnan(got)) << "m " << m << " at " << i << ", " << j;
                                else
                                    EXPECT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
                                        << "m " << m << " fused " << fused << " at " << i << ", " << j;
                            }
                        for (int i = rows * m; i < n + 4; ++i) EXPECT_EQ(Z[i], 42.0) << "m " << m << " rows " << rows;
                    }
            }
}

namespace {

// Every output of every re-fit kernel for the case c (the matrix products
// on its regressors as two square matrices), in one array: what two tables must
// agree on bit for bit.
std::vector<double> everyOutput(FitKernels const& fk, KernelCase const& c) {
    const int m = c.m, count = c.count;
    const double* G = c.regress.data();
    std::vector<double> out;
    auto keep = [&](std::vector<double> const& v) { out.insert(out.end(), v.begin(), v.end()); };
    std::vector<double> phase(2 * count, 7.0), rho(2 * count), nm(m * m), g(m), cost(2);
    fk.phases(G, c.offset.data(), c.p.data(), m, count, 1e-300, phase.data());
    keep(phase);
    for (double const* w : {c.weight.data(), static_cast<double const*>(nullptr)}) {
        out.push_back(fk.logCost(G, c.offset.data(), w, c.rs(), c.p.data(), m, count, &cost[0], rho.data()));
        out.push_back(
            fk.normal(G, c.offset.data(), w, c.rs(), c.p.data(), m, count, nm.data(), g.data(), &cost[1], nullptr));
        keep(cost), keep(rho), keep(nm), keep(g);
    }
    fk.phasesOf(rho.data(), count, 0.5, phase.data());
    keep(phase);
    const int rows = 2 * count + m;
    std::vector<double> X(m * rows), rhs(rows), tau(m), rDiag(m);
    for (int i = 0; i < m * rows; ++i) X[i] = c.regress[i % c.regress.size()] + 1e-3 * i;
    for (int i = 0; i < rows; ++i) rhs[i] = c.offset[i % c.offset.size()];
    fk.spreadRows(G, c.weight.data(), c.rs(), m, count, X.data(), X.data() + count, rows);
    fk.qrFactor(X.data(), rows, m, tau.data(), rDiag.data());
    fk.qrApply(X.data(), rows, m, tau.data(), rhs.data());
    keep(X), keep(rhs), keep(tau), keep(rDiag);
    std::vector<double> divided = c.regress, divisor(2 * m);
    for (int i = 0; i < 2 * m; ++i) divisor[i] = 0.75 + i;
    fk.divideRows(divided.data(), count, m, divisor.data());
    keep(divided);
    std::vector<double> row(2 * m), colMax(m, 0.25);
    for (int k = 0; k < count; ++k) {
        fk.pointRow(G + 2 * m * k, m, 0.37 + k, row.data(), colMax.data());
        keep(row), keep(colMax);
    }
    const int n = std::min(m * m, 2 * m * count);
    std::vector<double> term(n), sum(c.regress.begin(), c.regress.begin() + n), Z(n);
    for (double k : {3.0, 4.0}) fk.taylorTerm(G, n, k, term.data(), sum.data());
    keep(term), keep(sum);
    if (2 * m * count >= 2 * n)  // room for two matrices
        for (int r : {m - 1, m}) {
            fk.mulPlain(G, G + n, Z.data(), m, r);
            keep(Z);
            fk.mulFma(G, G + n, Z.data(), m, r);
            keep(Z);
        }
    return out;
}

}  // namespace

// The AVX-512 table gives the AVX2 table's bits in every kernel, for counts
// around both vector widths and the chunk of 64 points, with solutions too
// small or too large to square and a non-number among the regressors.
TEST(NetRefitKernels, Avx512GivesTheAvx2Bits) {
    if (dravo::simd::chosen() < dravo::simd::Level::avx512) GTEST_SKIP() << "AVX-512 not chosen";
    for (int m : {1, 3, 6, 7, 8, 9, 12})
        for (int count : {1, 3, 4, 5, 8, 9, 13, 16, 17, 40, 45, 64, 65, 131})
            for (bool special : {false, true}) {
                KernelCase c(m, count, unsigned(1000 * m + count));
                if (special) {
                    c.regress[0] = 3e-160;
                    c.regress[1] = -1e-161;
                    c.regress[c.regress.size() / 2] = 1e200;
                    c.regress.back() = std::nan("");
                }
                const std::vector<double> a = everyOutput(*dravo::simd::fitAvx2(), c),
                                          b = everyOutput(*dravo::simd::fitAvx512(), c);
                ASSERT_EQ(a.size(), b.size());
                // A NaN's sign and payload follow whichever operand the
                // compiler puts first in a fused multiply-add: NaNs agree as NaNs.
                for (size_t i = 0; i < a.size(); ++i) {
                    if (std::isnan(a[i]) && std::isnan(b[i])) continue;
                    ASSERT_EQ(std::bit_cast<std::uint64_t>(a[i]), std::bit_cast<std::uint64_t>(b[i]))
                        << "m " << m << " count " << count << " special " << special << " output " << i;
                }
            }
}

// A fitted model reaches the caller whole or, with any coefficient not
// finite, not at all.
TEST(NetRefit, StoreFiniteWritesAllOrNothing) {
    struct Record {
        double A[2][2], B[2], C[2], D;
    };
    const double Ad[2][2] = {{0.5, -0.25}, {0.125, 0.75}}, Bd[2] = {1.5, -2.5}, Cd[2] = {3.0, 4.0};
    Record out{};
    ASSERT_TRUE(storeFinite<2>(Ad, Bd, Cd, 0.0625, out));
    EXPECT_EQ(std::memcmp(out.A, Ad, sizeof Ad), 0);
    EXPECT_EQ(std::memcmp(out.B, Bd, sizeof Bd), 0);
    EXPECT_EQ(std::memcmp(out.C, Cd, sizeof Cd), 0);
    EXPECT_EQ(out.D, 0.0625);
    const Record kept = out;
    for (int at = 0; at < 9; ++at)
        for (double bad : {std::nan(""), std::numeric_limits<double>::infinity()}) {
            double A[2][2], B[2], C[2], D = 1.0;
            std::memcpy(A, Ad, sizeof A);
            std::memcpy(B, Bd, sizeof B);
            std::memcpy(C, Cd, sizeof C);
            (at < 4 ? A[at / 2][at % 2] : at < 6 ? B[at - 4] : at < 8 ? C[at - 6] : D) = bad;
            EXPECT_FALSE(storeFinite<2>(A, B, C, D, out)) << at;
            EXPECT_EQ(std::memcmp(&out, &kept, sizeof out), 0) << at;
        }
}
