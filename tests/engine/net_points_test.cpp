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
    if (simd::best() == simd::Level::avx2) v.push_back(simd::hessAvx2());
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
bool same(cx a, cx b) {
    const auto one = [](double x, double y) { return std::isnan(x) ? std::isnan(y) : std::memcmp(&x, &y, 8) == 0; };
    return one(a.real(), b.real()) && one(a.imag(), b.imag());
}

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
        for (simd::HessKernels const* k : levels()) {
            std::vector<cx> got(want.size());
            const bool ok =
                k->solve(hm, reinterpret_cast<const double*>(s.data()), count, reinterpret_cast<double*>(got.data()));
            EXPECT_EQ(ok, wantOk) << what << " n " << n << " count " << count << " mode " << mode
                                  << (k == simd::hessBaseline() ? " baseline" : " avx2");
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
    for (int count : {1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 35, 45})
        expectScalarResults(m, gridPoints(count, count), "grid");
}

}  // namespace

TEST(NetSolvePoints, EveryLevelGivesTheScalarSolvesBits) {
    expectEveryCount<5>();
    expectEveryCount<6>();
    expectEveryCount<8>();
}

// One point whose pivot is not above the floor fails the lot, wherever it
// sits among the others (a vector's first or last lane, a group's padding).
TEST(NetSolvePoints, AFailingPointFailsTheLot) {
    Model<6> m(3, 10.0);
    for (double& h : m.H[0]) h = 0.0;  // row 0 of s I - H vanishes at s = 0
    for (int count : {1, 5, 8, 11})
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
