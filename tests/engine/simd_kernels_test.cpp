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

// Against the same formulas in extended precision, over the arguments the
// bias curve meets, with lengths around the vector width; the levels agree
// with each other within a few ulp.
TEST(SimdKernels, GaussSoftPlusFollowsTheNormalDistribution) {
    std::vector<double> z, expected, bound;
    for (double v = -40.0; v <= 40.0; v += 0.37) z.push_back(v);
    for (double v : {0.0, -0.0, 1e-300, -1e-9, 8.5, -8.5}) z.push_back(v);
    for (double v : z) {
        const long double x = v;
        const long double part = x * std::erfc(-x / std::sqrt(2.0L)) / 2;
        const long double density = std::exp(-x * x / 2) / std::sqrt(2.0L * 3.14159265358979323846264338L);
        expected.push_back(static_cast<double>(part + density));
        // The argument's rounding grows by z^2 through exp and erfc.
        bound.push_back(2e-16 * static_cast<double>(std::fabs(part) + density) * (8.0 + v * v) + 1e-300);
    }
    const int n = static_cast<int>(z.size());
    std::vector<std::vector<double>> outs;
    for (Kernels const* k : levels())
        for (int len : {1, 3, 4, 5, n}) {
            std::vector<double> out(static_cast<size_t>(len), -1.0);
            k->gaussSoftPlus(z.data(), len, out.data());
            for (int i = 0; i < len; ++i) EXPECT_NEAR(out[i], expected[i], bound[i]) << name(k->level) << " z " << z[i];
            if (len == n) outs.push_back(out);
        }
    for (size_t l = 1; l < outs.size(); ++l)
        for (int i = 0; i < n; ++i) EXPECT_NEAR(outs[l][i], outs[0][i], bound[i]) << " z " << z[i];
}

// A table of levels on both sides of the floor, of 1 and of 0, both signs,
// NaN and infinity, in every position of a vector.
TEST(SimdKernels, SoftLimitActsAboveTheFloorOnly) {
    const double pos = 4.6, neg = 3.4, e = 16.07, floor = std::pow(1e-17, 1.0 / e);
    const double nan = std::nan("");
    const std::vector<double> base = {0.0,
                                      -0.0,
                                      1e-3,
                                      -0.2,
                                      floor * pos,
                                      floor * pos * 1.0001,
                                      -floor * neg * 1.001,
                                      1.0,
                                      -1.0,
                                      4.6,
                                      -3.4,
                                      4.61,
                                      -3.39,
                                      10.0,
                                      -9.0,
                                      1e6,
                                      nan,
                                      -INFINITY,
                                      2.3,
                                      -25.0,
                                      0.5};
    for (Kernels const* k : levels())
        for (int shift = 0; shift < 4; ++shift) {
            std::vector<double> t(base.begin() + shift, base.end());
            const std::vector<double> in = t;
            k->softLimit(t.data(), static_cast<int>(t.size()), pos, neg, e, floor);
            for (size_t i = 0; i < t.size(); ++i) {
                const double x = in[i];
                const double level = x >= 0.0 ? pos : neg;
                const long double v = std::fabs(x) / level;
                if (!(v > floor)) {
                    EXPECT_TRUE(std::isnan(x) ? std::isnan(t[i]) : t[i] == x) << name(k->level) << " t " << x;
                    continue;
                }
                const long double r = std::pow(1 + std::pow(v, v > 1 ? -e : e), -1 / static_cast<long double>(e));
                const long double expected = v > 1 ? std::copysign(level, x) * r : x * r;
                EXPECT_NEAR(t[i], static_cast<double>(expected), 1e-14 * std::fabs(static_cast<double>(expected)))
                    << name(k->level) << " t " << x;
            }
        }
}

// Every phase of every sample against an extended sum; the baseline sums
// exactly as the plain loop, the others within rounding.
TEST(SimdKernels, InterpolationSumsEachPhaseOverItsWindow) {
    for (Kernels const* k : levels())
        for (int slots : {1, 5, 18, 33})
            for (int phases : {2, 4})
                for (int n : {1, 3, 4, 5, 9}) {
                    const auto taps = randomRun(4 * slots, 9), x = randomRun(n + slots - 1, 10);
                    std::vector<double> out(static_cast<size_t>(n * phases));
                    k->interpolate(taps.data(), slots, phases, x.data(), n, out.data());
                    for (int i = 0; i < n; ++i)
                        for (int p = 0; p < phases; ++p) {
                            long double e = 0, size = 0;
                            double plain = 0.0;
                            for (int j = 0; j < slots; ++j) {
                                e += static_cast<long double>(taps[4 * j + p]) * x[i + j];
                                size += std::fabs(taps[4 * j + p] * x[i + j]);
                                plain += taps[4 * j + p] * x[i + j];
                            }
                            const double got = out[i * phases + p];
                            if (k->level == Level::baseline) {
                                EXPECT_EQ(got, plain) << "slots " << slots << " n " << n;
                            }
                            EXPECT_NEAR(got, static_cast<double>(e), 1e-15 * static_cast<double>(size))
                                << name(k->level) << " slots " << slots << " phases " << phases << " n " << n;
                        }
                }
}

// Plain products, sums and quotients: every level rounds as the formula,
// with and without the second knee, at every vector position.
TEST(SimdKernels, KneeCurveRoundsAsItsFormula) {
    const std::vector<double> phi = {0.0, -0.0, 1e-3, -0.7, 3.0, -12.5, 80.0, -400.0, 400.0, 1e-200, 17.25};
    for (Kernels const* k : levels())
        for (double invKb2 : {0.0, 1e-4})
            for (int n = 1; n <= static_cast<int>(phi.size()); ++n) {
                std::vector<double> out(static_cast<size_t>(n));
                k->kneeCurve(phi.data(), n, -1.9e-5, 1e-8, -4.6e-6, invKb2, out.data());
                for (int i = 0; i < n; ++i) {
                    const double s = phi[i] * phi[i];
                    const double e = -1.9e-5 * s / (1.0 + 1e-8 * s) + phi[i] * -4.6e-6 * s / (1.0 + invKb2 * s);
                    EXPECT_EQ(out[i], e) << name(k->level) << " phi " << phi[i];
                }
            }
}

}  // namespace
