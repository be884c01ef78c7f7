#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "net/Net.h"
#include "simd/Dispatch.h"
#include "simd/HessKernels.h"

using namespace dravo;
using net::cx;

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Every level of the grid-point solves this processor runs.
std::vector<simd::HessKernels const*> levels() {
    std::vector<simd::HessKernels const*> v = {simd::hessBaseline()};
    if (simd::best() >= simd::Level::avx2) v.push_back(simd::hessAvx2());
    if (simd::best() >= simd::Level::avx512) v.push_back(simd::hessAvx512());
    return v;
}

// A random model in Hessenberg form, with its transform.
template <int n>
struct Model {
    double H[n][n], b[n], Q[n][n];
    explicit Model(unsigned seed, double scale) {
        std::mt19937 gen(seed);
        std::uniform_real_distribution<double> d(-scale, scale);
        double A[n][n], B[n];
        for (int i = 0; i < n; ++i) {
            B[i] = d(gen) / scale;
            for (int k = 0; k < n; ++k) A[i][k] = d(gen);
        }
        net::hessenbergForm<n>(A, B, H, b, Q);
    }
};

// Same bits, or NaN in both.
bool same(double x, double y) { return std::isnan(x) ? std::isnan(y) : std::memcmp(&x, &y, 8) == 0; }
bool same(cx a, cx b) { return same(a.real(), b.real()) && same(a.imag(), b.imag()); }

// Each level against the scalar solve, point by point: the same result
// and, where it succeeds, the same bits, with and without the transform,
// as solutions and as responses through an output row. Returns the scalar
// solves' result.
template <int n>
bool expectScalarResults(const Model<n>& m, const std::vector<cx>& s, const char* what) {
    const int count = static_cast<int>(s.size());
    double c[n];
    for (int i = 0; i < n; ++i) c[i] = m.b[(i + 1) % n] - 0.5 * i;
    bool wantOk = true;
    for (int mode = 0; mode < 4; ++mode) {
        const bool withQ = mode & 1, withC = mode & 2;
        const int width = withC ? 1 : n;
        std::vector<cx> want(static_cast<size_t>(count * width));
        wantOk = true;
        for (int p = 0; p < count; ++p) {
            cx x[n];
            wantOk = wantOk &&
                     (withQ ? net::resolventWarm<n>(m.H, m.b, m.Q, s[p], x) : net::solveHess<n>(m.H, s[p], m.b, x));
            if (withC)
                want[p] = net::output<n>(c, x, -0.75);
            else
                std::copy(x, x + n, want.begin() + p * n);
        }
        const simd::HessModel hm{n, &m.H[0][0], m.b, withQ ? &m.Q[0][0] : nullptr, withC ? c : nullptr, -0.75};
        const auto tables = levels();
        for (size_t level = 0; level < tables.size(); ++level) {
            std::vector<cx> got(want.size());
            const bool ok = tables[level]->solve(hm, reinterpret_cast<const double*>(s.data()), count,
                                                 reinterpret_cast<double*>(got.data()));
            EXPECT_EQ(ok, wantOk) << what << " n " << n << " count " << count << " mode " << mode << " level " << level;
            if (!ok) continue;
            for (size_t i = 0; i < got.size(); ++i)
                EXPECT_TRUE(same(got[i], want[i]))
                    << what << " n " << n << " count " << count << " mode " << mode << " entry " << i;
        }
    }
    return wantOk;
}

std::vector<cx> gridPoints(int count, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> f(0.0, 24000.0);
    std::vector<cx> s;
    for (int p = 0; p < count; ++p) s.push_back(p % 2 ? net::discretePoint(f(gen), 48000.0) : net::analogPoint(f(gen)));
    return s;
}

template <int n>
void expectEveryCount() {
    const Model<n> m(n, 40.0);
    for (int count : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 23, 24, 25, 35, 45})
        expectScalarResults(m, gridPoints(count, count), "grid");
}

}  // namespace

TEST(NetSolvePoints, EveryLevelGivesTheScalarSolvesBits) {
    expectEveryCount<5>();
    expectEveryCount<6>();
    expectEveryCount<8>();
}

// One point whose pivot is not above the floor fails the lot, wherever it
// sits among the others (a vector's first or last lane, a group's padding,
// a later vector or group).
TEST(NetSolvePoints, AFailingPointFailsTheLot) {
    Model<6> m(3, 10.0);
    for (double& h : m.H[0]) h = 0.0;  // row 0 of s I - H vanishes at s = 0
    for (int count : {1, 5, 8, 11, 19, 27})
        for (int bad = 0; bad < count; ++bad) {
            std::vector<cx> s = gridPoints(count, 7);
            for (cx& p : s) p = cx(p.real() + 0.5, p.imag());
            s[bad] = cx(0.0, 0.0);
            EXPECT_FALSE(expectScalarResults(m, s, "zero pivot")) << count << " " << bad;
        }
}

// Points and models that are not finite give the scalar solve's result: a
// NaN pivot fails, infinities run through as the scalar arithmetic takes them.
TEST(NetSolvePoints, NonFiniteInputsFollowTheScalarSolve) {
    const Model<8> m(5, 30.0);
    for (cx odd : {cx(kNan, 0.0), cx(0.0, kNan), cx(0.0, kInf), cx(-kInf, 1.0), cx(1e300, 1e300)})
        for (int at : {0, 3, 6}) {
            std::vector<cx> s = gridPoints(7, 9);
            s[at] = odd;
            expectScalarResults(m, s, "odd point");
        }
    for (double odd : {kNan, kInf, -kInf}) {
        Model<5> bad(11, 5.0);
        bad.H[2][3] = odd;
        expectScalarResults(bad, gridPoints(9, 13), "odd model");
        Model<5> badB(12, 5.0);
        badB.b[4] = odd;
        expectScalarResults(badB, gridPoints(6, 14), "odd input");
    }
}

namespace {

// Each level's reduction of one matrix against the baseline's, bit for bit
// (NaN where it has NaN).
template <int n>
void expectReductionBits(const double (&A0)[n][n], const double (&b0)[n], const char* what) {
    double want[n][n], wantB[n], wantQ[n][n];
    std::copy(&A0[0][0], &A0[0][0] + n * n, &want[0][0]);
    std::copy(b0, b0 + n, wantB);
    simd::hessBaseline()->hessenberg(n, &want[0][0], wantB, &wantQ[0][0]);
    for (simd::HessKernels const* k : levels()) {
        double A[n][n], b[n], Q[n][n];
        std::copy(&A0[0][0], &A0[0][0] + n * n, &A[0][0]);
        std::copy(b0, b0 + n, b);
        k->hessenberg(n, &A[0][0], b, &Q[0][0]);
        for (int i = 0; i < n; ++i) {
            EXPECT_TRUE(same(b[i], wantB[i])) << what << " n " << n << " b " << i;
            for (int j = 0; j < n; ++j) {
                EXPECT_TRUE(same(A[i][j], want[i][j])) << what << " n " << n << " H " << i << " " << j;
                EXPECT_TRUE(same(Q[i][j], wantQ[i][j])) << what << " n " << n << " Q " << i << " " << j;
            }
        }
    }
}

// Random matrices; one with its first columns zero (the reduction skips
// them, as for a model with states removed) and ones with a non-finite entry.
template <int n>
void expectReductions() {
    std::mt19937 gen(n);
    std::uniform_real_distribution<double> d(-50.0, 50.0);
    double A[n][n], b[n];
    for (int i = 0; i < n; ++i) {
        b[i] = d(gen);
        for (int j = 0; j < n; ++j) A[i][j] = d(gen);
    }
    expectReductionBits(A, b, "random");
    double Z[n][n];
    std::copy(&A[0][0], &A[0][0] + n * n, &Z[0][0]);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 2; ++j) Z[i][j] = Z[j][i] = 0.0;
    expectReductionBits(Z, b, "zero columns");
    for (double odd : {kNan, kInf}) {
        double W[n][n];
        std::copy(&A[0][0], &A[0][0] + n * n, &W[0][0]);
        W[n - 1][1] = odd;
        expectReductionBits(W, b, "non-finite");
    }
}

}  // namespace

TEST(NetHessenbergLevels, EveryLevelGivesTheBaselineBits) {
    expectReductions<5>();
    expectReductions<6>();
    expectReductions<8>();
}
