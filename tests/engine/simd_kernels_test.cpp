#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "dsp/Dot.h"
#include "simd/Dispatch.h"

using namespace dravo::simd;

namespace {

// Every level this processor runs: the baseline always, AVX2 where it has it.
std::vector<Kernels const*> levels() {
    std::vector<Kernels const*> v = {baselineKernels()};
    if (best() == Level::avx2) v.push_back(avx2Kernels());
    return v;
}

std::vector<double> randomRun(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> v(static_cast<size_t>(n));
    for (double& x : v) x = d(gen);
    return v;
}

TEST(SimdDispatch, TheEnvironmentCanOnlyLowerTheLevel) {
    struct Case {
        char const* env;
        Level best, expected;
    };
    const Case cases[] = {
        {nullptr, Level::avx2, Level::avx2},        {"baseline", Level::avx2, Level::baseline},
        {"avx2", Level::avx2, Level::avx2},         {"", Level::avx2, Level::avx2},
        {"avx2", Level::baseline, Level::baseline}, {"AVX-512", Level::baseline, Level::baseline},
    };
    for (Case const& c : cases) EXPECT_EQ(requested(c.env, c.best), c.expected) << (c.env ? c.env : "(unset)");
    EXPECT_EQ(kernels().level, requested(std::getenv("DRAVO_SIMD"), best()));
}

// Against a long-double sum, for the tap counts the resampling filters use
// and the lengths around the vector widths.
TEST(SimdKernels, DotProductsAgreeWithAnExtendedSum) {
    for (Kernels const* k : levels())
        for (int n : {0, 1, 3, 4, 5, 15, 16, 17, 33, 86, 87, 121, 345, 481}) {
            const auto a = randomRun(n, 1), x0 = randomRun(n, 2), x1 = randomRun(n, 3);
            long double e0 = 0, e1 = 0, size = 0;
            for (int i = 0; i < n; ++i) {
                e0 += static_cast<long double>(a[i]) * x0[i];
                e1 += static_cast<long double>(a[i]) * x1[i];
                size += std::fabs(a[i] * x0[i]) + std::fabs(a[i] * x1[i]);
            }
            const double tol = 1e-15 * static_cast<double>(size) + 1e-300;
            double two[2];
            k->dot2(a.data(), x0.data(), x1.data(), n, two);
            EXPECT_NEAR(k->dot(a.data(), x0.data(), n), static_cast<double>(e0), tol) << name(k->level) << " n " << n;
            EXPECT_NEAR(two[0], static_cast<double>(e0), tol) << name(k->level) << " n " << n;
            EXPECT_NEAR(two[1], static_cast<double>(e1), tol) << name(k->level) << " n " << n;
        }
}

// The baseline keeps the engine's scalar summation order bit for bit.
TEST(SimdKernels, BaselineDotsSumAsTheScalarCode) {
    Kernels const& k = *baselineKernels();
    for (int n : {7, 87, 345}) {
        const auto a = randomRun(n, 4), x0 = randomRun(n, 5), x1 = randomRun(n, 6);
        double two[2];
        k.dot2(a.data(), x0.data(), x1.data(), n, two);
        EXPECT_EQ(two[0], dravo::dsp::dot(a.data(), x0.data(), n));
        EXPECT_EQ(two[1], dravo::dsp::dot(a.data(), x1.data(), n));
        EXPECT_EQ(k.dot(a.data(), x0.data(), n), dravo::dsp::dot(a.data(), x0.data(), n));
    }
}

TEST(SimdKernels, SoftKneeFollowsItsFormulaAndIsOneAtTheFloor) {
    struct Case {
        double p;
        int whole;
    };
    for (Kernels const* k : levels())
        for (Case c : {Case{5.0, 5}, Case{10.0, 10}, Case{2.5, 0}})
            for (int n = 1; n <= 8; ++n) {
                std::vector<double> q(static_cast<size_t>(n)), out(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i) q[i] = i % 3 == 0 ? 1e-4 * (i % 2) : 0.05 + 0.7 * i;
                k->softKnee(q.data(), n, 1e-4, c.p, c.whole, -1.0 / c.p, out.data());
                for (int i = 0; i < n; ++i) {
                    if (q[i] <= 1e-4) {
                        EXPECT_EQ(out[i], 1.0) << name(k->level);
                        continue;
                    }
                    const double e = std::pow(1.0 + std::pow(q[i], c.p), -1.0 / c.p);
                    EXPECT_NEAR(out[i], e, 1e-14 * e) << name(k->level) << " q " << q[i] << " p " << c.p;
                }
            }
}

// Both products round exactly as their scalar definitions on every level.
TEST(SimdKernels, MatrixProductsRoundAsTheScalarLoops) {
    for (Kernels const* k : levels())
        for (int m : {1, 2, 4, 5, 6, 7, 9}) {
            const auto X = randomRun(m * m, 7), Y = randomRun(m * m, 8);
            std::vector<double> plain(static_cast<size_t>(m * m)), fused(plain.size());
            k->mulPlain(X.data(), Y.data(), plain.data(), m);
            k->mulFma(X.data(), Y.data(), fused.data(), m);
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < m; ++j) {
                    double p = 0.0, f = 0.0;
                    for (int q = 0; q < m; ++q) {
                        p = p + X[i * m + q] * Y[q * m + j];
                        f = std::fma(X[i * m + q], Y[q * m + j], f);
                    }
                    EXPECT_EQ(plain[i * m + j], p) << name(k->level) << " m " << m;
                    EXPECT_EQ(fused[i * m + j], f) << name(k->level) << " m " << m;
                }
        }
}

}  // namespace
