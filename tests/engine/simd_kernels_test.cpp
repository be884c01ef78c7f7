#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dsp/Dot.h"
#include "dsp/Kaiser.h"
#include "pn/Step.h"
#include "simd/Dispatch.h"

using namespace dravo::simd;

namespace {

// Every level this processor runs: the baseline always, AVX2 and AVX-512
// where it has them.
std::vector<Kernels const*> levels() {
    std::vector<Kernels const*> v = {baselineKernels()};
    if (best() >= Level::avx2) v.push_back(avx2Kernels());
    if (best() >= Level::avx512) v.push_back(avx512Kernels());
    return v;
}

std::vector<double> randomRun(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<double> v(static_cast<size_t>(n));
    for (double& x : v) x = d(gen);
    return v;
}

// The polyphase rows of a random symmetric kernel as the resamplers lay
// them out: row p at slot j weighs kernel[phases (slots - 1 - j) + p] (0
// past its end), found at p rowStride + j slotStride of four rows.
std::vector<double> mirroredRows(int slots, int phases, int rowStride, int slotStride, unsigned seed) {
    const int len = phases * (slots - 1) + 1;
    auto kernel = randomRun(len, seed);
    for (int j = 0; j < len / 2; ++j) kernel[len - 1 - j] = kernel[j];
    // Whole padded rows: the vector levels read a row's padding too.
    const int size = std::max(3 * rowStride + (slots - 1) * slotStride + 1, 4 * rowStride);
    std::vector<double> taps(static_cast<size_t>(size), 0.0);
    for (int p = 0; p < phases; ++p)
        for (int j = 0; j < slots; ++j)
            if (const int at = phases * (slots - 1 - j) + p; at < len)
                taps[p * rowStride + j * slotStride] = kernel[at];
    return taps;
}

TEST(SimdDispatch, TheEnvironmentCanOnlyLowerTheLevel) {
    struct Case {
        char const* env;
        Level best, expected;
    };
    const Case cases[] = {
        {nullptr, Level::avx2, Level::avx2},          {"baseline", Level::avx2, Level::baseline},
        {"avx2", Level::avx2, Level::avx2},           {"", Level::avx2, Level::avx2},
        {"avx2", Level::baseline, Level::baseline},   {"AVX-512", Level::baseline, Level::baseline},
        {nullptr, Level::avx512, Level::avx512},      {"avx2", Level::avx512, Level::avx2},
        {"baseline", Level::avx512, Level::baseline}, {"avx512", Level::avx2, Level::avx2},
    };
    for (Case const& c : cases) EXPECT_EQ(requested(c.env, c.best), c.expected) << (c.env ? c.env : "(unset)");
    EXPECT_EQ(chosen(), requested(std::getenv("DRAVO_SIMD"), best()));
    // The steady-path kernels have a table at every level.
    EXPECT_EQ(kernels().level, chosen());
    // The runs on emulated processors read which level they got from here.
    std::printf("kernel level: %s\n", name(chosen()));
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
                // Beyond four lanes small levels, whose powers lie around 1/8.
                const double small = std::pow(0.125, 1.0 / c.p);
                for (int i = 0; i < n; ++i)
                    q[i] = i % 3 == 0 ? 1e-4 * (i % 2) : n > 4 ? small * (0.6 + 0.1 * i) : 0.05 + 0.7 * i;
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

// The soft limit alone (the other stages neutral, so the residual is the
// limit's change): a table of levels on both sides of the floor, of 1 and
// of 0, both signs, NaN and infinity, runs of moderate levels on both
// sides of 1, in every position of a vector.
TEST(SimdKernels, MidStageLimitsAboveTheFloorOnly) {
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
                                      0.5,
                                      2.0,
                                      -1.5,
                                      6.0,
                                      -5.0,
                                      30.0,
                                      -0.5,
                                      100.0,
                                      -60.0,
                                      pos * std::pow(2.0, -8.0 / e),
                                      -neg * std::pow(2.0, 8.0 / e)};
    const MidCurve limitOnly{0.0, 0.0, 0.0, 16.0, 1.0, 0.0, 1.0, 0.0, 0.0, pos, neg, e, floor};
    for (Kernels const* k : levels())
        for (int shift = 0; shift < 4; ++shift) {
            const std::vector<double> in(base.begin() + shift, base.end());
            std::vector<double> t(in.size());
            k->midStage(in.data(), nullptr, static_cast<int>(t.size()), limitOnly, t.data());
            for (size_t i = 0; i < t.size(); ++i) {
                const double x = in[i];
                const double level = x >= 0.0 ? pos : neg;
                const long double v = std::fabs(x) / level;
                if (!(v > floor)) {
                    EXPECT_TRUE(std::isnan(x) ? std::isnan(t[i]) : t[i] == 0.0) << name(k->level) << " t " << x;
                    continue;
                }
                const long double r = std::pow(1 + std::pow(v, v > 1 ? -e : e), -1 / static_cast<long double>(e));
                const long double limited = v > 1 ? std::copysign(level, x) * r : x * r;
                const double expected = static_cast<double>(limited - x);
                if (std::isinf(x)) {
                    EXPECT_TRUE(std::isnan(t[i])) << name(k->level);  // the limit less the infinite input
                    continue;
                }
                EXPECT_NEAR(t[i], expected, 1e-14 * std::fabs(static_cast<double>(limited)) + 1e-300)
                    << name(k->level) << " t " << x;
            }
        }
}

// Every stage at once against the formulas in extended precision, on
// oversampled-like values and a knee curve with subnormal and ordinary
// previous values; the baseline as the plain double formulas.
TEST(SimdKernels, MidStageChainsTubeKneeBiasAndLimit) {
    const MidCurve c{0.0024,
                     1.1e-4,
                     1e-6,
                     16.0,
                     30.0,
                     1.58,
                     1.0 / 0.369,
                     0.0635,
                     2.2e-6,
                     4.62,
                     3.44,
                     16.07,
                     std::pow(1e-17, 1.0 / 16.07)};
    auto up = randomRun(613, 12);
    for (double& v : up) v *= 6.0;
    up[5] = 40.0;  // beyond the tube's clamp
    up[6] = -40.0;
    auto knee = randomRun(614, 13);
    for (double& v : knee) v *= 1e-4;
    knee[0] = 1e-310;
    knee[9] = -2e-309;
    for (Kernels const* k : levels())
        for (int n : {1, 4, 7, 37, 613}) {  // the last over several of the vector levels' stretches
            std::vector<double> out(static_cast<size_t>(n));
            k->midStage(up.data(), knee.data(), n, c, out.data());
            for (int i = 0; i < n; ++i) {
                const long double u = up[i], a = std::clamp(u, -16.0L, 16.0L), s = a * a;
                const long double prev = std::fabs(knee[i]) < DBL_MIN ? 0.0L : knee[i];
                long double t = u + c.k2 * s + c.k3 * s * a / (1 + c.invTubeKnee2 * s);
                t += (knee[i + 1] - prev) * c.invFluxGain;
                const long double z = (t - c.centre) * c.invWidth;
                const long double g = z * std::erfc(-z / std::sqrt(2.0L)) / 2 +
                                      std::exp(-z * z / 2) / std::sqrt(2.0L * 3.14159265358979323846264338L);
                t -= c.scale * (g - c.rest);
                const long double level = t >= 0 ? c.pos : c.neg, v = std::fabs(t) / level;
                const long double r = std::pow(1 + std::pow(v, v > 1 ? -c.e : c.e), -1 / static_cast<long double>(c.e));
                const long double limited = v > c.floor ? (v > 1 ? std::copysign(level, t) * r : t * r) : t;
                EXPECT_NEAR(out[i], static_cast<double>(limited - u), 1e-14 * (std::fabs(up[i]) + 1.0))
                    << name(k->level) << " n " << n << " i " << i;
            }
        }
}

// Every phase of every sample against an extended sum, for the mid's
// mirrored rows; the baseline sums exactly as the plain loop, the others
// within rounding.
TEST(SimdKernels, InterpolationSumsEachPhaseOverItsWindow) {
    for (Kernels const* k : levels())
        for (int slots : {1, 5, 18, 33, 36, 63})
            for (int phases : {2, 4})
                for (int n : {1, 3, 4, 5, 9, 16, 21}) {
                    const auto taps = mirroredRows(slots, phases, 1, 4, 9), x = randomRun(n + slots - 1, 10);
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

// The integrator against the recursion in extended precision (the baseline
// exactly as the plain double loop): audio-like input, a run that holds
// the state at its limit and lets go, and a decay into the subnormal range,
// which ends at 0.
TEST(SimdKernels, LeakyFluxIntegratesClampsAndFlushes) {
    struct Case {
        double start, leak, gain, scale;
        int n;
    };
    const Case cases[] = {{0.0, 3e-5, 0.03, 1.0, 1},  {0.5, 3e-5, 0.03, 1.0, 7},   {0.0, 3e-5, 0.03, 1.0, 1001},
                          {0.0, 1e-3, 1.0, 3e5, 203}, {1e-300, 0.5, 1.0, 0.0, 64}, {-2e3, 0.25, 0.0, 0.0, 9}};
    for (Kernels const* k : levels())
        for (const Case& c : cases) {
            auto in = randomRun(c.n, 11);
            for (double& v : in) v = v * c.scale + (c.scale > 1e4 ? 0.5 * c.scale : 0.0);
            std::vector<double> out(static_cast<size_t>(c.n));
            double state = c.start;
            k->leakyFlux(in.data(), c.n, &state, c.leak, c.gain, 1e6, 400.0, out.data());
            double plain = c.start;
            long double wide = c.start;
            for (int i = 0; i < c.n; ++i) {
                plain = std::clamp(plain - c.leak * plain + c.gain * in[i], -1e6, 1e6);
                plain = std::fabs(plain) < DBL_MIN ? 0.0 : plain;
                wide = std::clamp(wide - c.leak * wide + c.gain * static_cast<long double>(in[i]), -1e6L, 1e6L);
                wide = std::fabs(wide) < DBL_MIN ? 0.0L : wide;
                const double expected = std::clamp(static_cast<double>(wide), -400.0, 400.0);
                if (k->level == Level::baseline) {
                    EXPECT_EQ(out[i], std::clamp(plain, -400.0, 400.0)) << "n " << c.n << " i " << i;
                } else {
                    EXPECT_NEAR(out[i], expected, 1e-13 * (1.0 + std::fabs(expected))) << "n " << c.n << " i " << i;
                }
            }
            EXPECT_NEAR(state, static_cast<double>(wide), 1e-13 * (1.0 + std::fabs(plain))) << name(k->level);
            if (std::fabs(c.start) < 1e-200 && c.scale == 0.0) {
                EXPECT_EQ(state, 0.0) << name(k->level);
            }
        }
}

}  // namespace

namespace {

// The plain scalar state step: y = C s + D u, then s = A s + B u, each row
// summed from its B term in ascending column order, new states below the
// floor stored as 0.
template <int n>
double scalarStep(dravo::pn::Coef<n> const& c, double* s, double u) {
    double y = c.D * u;
    for (int j = 0; j < n; ++j) y += c.C[j] * s[j];
    double next[n];
    for (int r = 0; r < n; ++r) {
        double v = c.B[r] * u;
        for (int j = 0; j < n; ++j) v += c.A[r][j] * s[j];
        next[r] = std::fabs(v) < 1e-30 ? 0.0 : v;
    }
    std::copy(next, next + n, s);
    return y;
}

template <int n>
auto networkOf(Kernels const& k) {
    return n == 5 ? k.network5 : n == 6 ? k.network6 : k.network8;
}

// A random stable network (rows of A summing to at most 0.9 in magnitude)
// runs a block of noise on every level, one channel and two: the baseline
// rounds as the scalar step, the other levels stay within rounding of it,
// and the two channels of one call match two one-channel runs.
template <int n>
void checkNetwork() {
    std::mt19937 g(n);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    dravo::pn::Coef<n> c;
    for (auto& row : c.A)
        for (double& v : row) v = 0.9 / n * d(g);
    for (int i = 0; i < n; ++i) c.B[i] = d(g), c.C[i] = d(g);
    c.D = d(g);
    dravo::pn::Packed<n> p;
    p.pack(c);
    const auto input = randomRun(400, 11);
    for (Kernels const* k : levels()) {
        double ref[n] = {}, ref2[n] = {}, one[n] = {}, two[2][n] = {};
        double* pair[2] = {two[0], two[1]};
        double* single[1] = {one};
        for (int i = 0; i < 200; ++i) {
            const double e = scalarStep(c, ref, input[i]), e2 = scalarStep(c, ref2, input[i + 200]);
            const double u2[2] = {input[i], input[i + 200]};
            double y1 = 0.0, y2[2] = {};
            networkOf<n> (*k)(&p.col[0][0], single, u2, 1, &y1);
            networkOf<n> (*k)(&p.col[0][0], pair, u2, 2, y2);
            const double tol = k->level == Level::baseline ? 0.0 : 1e-13;
            EXPECT_NEAR(y1, e, tol) << name(k->level) << " n " << n << " sample " << i;
            EXPECT_EQ(y2[0], y1) << name(k->level) << " n " << n;
            EXPECT_NEAR(y2[1], e2, tol) << name(k->level) << " n " << n;
            for (int j = 0; j < n; ++j) {
                EXPECT_NEAR(one[j], ref[j], tol) << name(k->level) << " n " << n << " state " << j;
                EXPECT_EQ(two[0][j], one[j]) << name(k->level) << " n " << n;
                EXPECT_NEAR(two[1][j], ref2[j], tol) << name(k->level) << " n " << n << " state " << j;
            }
        }
    }
}

// A decay that passes under the state floor ends on exact zeros on every
// level, and a non-finite state is carried on as the scalar step carries it.
template <int n>
void checkNetworkEdges() {
    dravo::pn::Coef<n> c;
    for (int i = 0; i < n; ++i) c.A[i][i] = 0.5, c.C[i] = 1.0;
    c.A[n - 1][0] = 0.25;
    dravo::pn::Packed<n> p;
    p.pack(c);
    for (Kernels const* k : levels()) {
        double s[n], ref[n];
        for (int j = 0; j < n; ++j) s[j] = ref[j] = 1e-28 * (j + 1);
        double* states[1] = {s};
        const double u = 0.0;
        for (int i = 0; i < 12; ++i) {
            double y = 0.0;
            networkOf<n> (*k)(&p.col[0][0], states, &u, 1, &y);
            const double e = scalarStep(c, ref, u);
            EXPECT_NEAR(y, e, k->level == Level::baseline ? 0.0 : 1e-14 * std::fabs(e)) << name(k->level);
        }
        for (int j = 0; j < n; ++j) EXPECT_EQ(s[j], 0.0) << name(k->level) << " n " << n;

        // Every row reads every state (0 times NaN is NaN), as in the scalar step.
        s[0] = ref[0] = std::numeric_limits<double>::quiet_NaN();
        double y = 0.0;
        networkOf<n> (*k)(&p.col[0][0], states, &u, 1, &y);
        EXPECT_EQ(std::isnan(y), std::isnan(scalarStep(c, ref, u))) << name(k->level);
        for (int j = 0; j < n; ++j) EXPECT_EQ(std::isnan(s[j]), std::isnan(ref[j])) << name(k->level) << " n " << n;
        EXPECT_TRUE(std::isnan(s[n - 1])) << name(k->level);
    }
}

template <int n>
auto networkRunOf(Kernels const& k) {
    return n == 5 ? k.networkRun5 : n == 6 ? k.networkRun6 : k.networkRun8;
}

// A run of samples gives bit for bit what the same level's one-sample
// kernel gives sample by sample: one channel and two, at rest and walking,
// in runs of several lengths, through a decay under the state floor and with
// a NaN state in the second channel only (which must stay there).
template <int n>
void checkNetworkRun() {
    std::mt19937 g(40 + n);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    dravo::pn::Coef<n> c, inc;
    for (int r = 0; r < n; ++r) {
        for (int j = 0; j < n; ++j) c.A[r][j] = 0.3 / n * d(g), inc.A[r][j] = 1e-4 / n * d(g);
        c.B[r] = d(g), c.C[r] = d(g), inc.B[r] = 1e-4 * d(g), inc.C[r] = 1e-4 * d(g);
    }
    c.D = d(g), inc.D = 1e-4 * d(g);
    dravo::pn::Packed<n> rate;
    rate.pack(inc);
    // Noise, then silence long enough for the states to fall under the floor.
    std::vector<double> in[2] = {randomRun(300, 41), randomRun(300, 42)};
    for (auto& ch : in) std::fill(ch.begin() + 100, ch.end(), 0.0);
    constexpr int kRuns[] = {1, 7, 32, 60, 200};
    auto bitsEqual = [](double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; };
    for (Kernels const* k : levels())
        for (int chans : {1, 2})
            for (bool walking : {false, true})
                for (bool nan : {false, true}) {
                    dravo::pn::Packed<n> p, q;
                    p.pack(c);
                    q.pack(c);
                    double ref[2][n] = {}, run[2][n] = {};
                    if (nan) ref[1][n - 1] = run[1][n - 1] = std::numeric_limits<double>::quiet_NaN();
                    double* refS[2] = {ref[0], ref[1]};
                    double* runS[2] = {run[0], run[1]};
                    std::vector<double> out[2] = {std::vector<double>(300), std::vector<double>(300)};
                    int at = 0;
                    for (int len : kRuns) {
                        const double* u[2] = {in[0].data() + at, in[1].data() + at};
                        double* y[2] = {out[0].data() + at, out[1].data() + at};
                        networkRunOf<n> (*k)(&p.col[0][0], walking ? &rate.col[0][0] : nullptr, runS, u, chans, len, y);
                        for (int i = at; i < at + len; ++i) {
                            if (walking)
                                for (int e = 0; e < (n + 1) * q.kRows; ++e) (&q.col[0][0])[e] += (&rate.col[0][0])[e];
                            const double u2[2] = {in[0][i], in[1][i]};
                            double e[2];
                            networkOf<n> (*k)(&q.col[0][0], refS, u2, chans, e);
                            for (int ch = 0; ch < chans; ++ch)
                                ASSERT_TRUE(bitsEqual(out[ch][i], e[ch]))
                                    << name(k->level) << " n " << n << " chans " << chans << " walking " << walking
                                    << " sample " << i << ": " << out[ch][i] << " vs " << e[ch];
                        }
                        at += len;
                    }
                    EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0) << name(k->level) << " n " << n;
                    for (int ch = 0; ch < chans; ++ch)
                        for (int j = 0; j < n; ++j) {
                            EXPECT_TRUE(bitsEqual(run[ch][j], ref[ch][j])) << name(k->level) << " n " << n;
                            // At rest the decay has ended on exact zeros, except where the NaN went.
                            if (!walking && !(nan && ch == 1)) {
                                EXPECT_EQ(run[ch][j], 0.0) << name(k->level);
                            }
                        }
                    if (nan && chans == 2) {
                        EXPECT_TRUE(std::isnan(run[1][n - 1])) << name(k->level);
                    }
                }
}

}  // namespace

TEST(SimdKernels, NetworkRunsMatchTheSampleKernelExactly) {
    checkNetworkRun<5>();
    checkNetworkRun<6>();
    checkNetworkRun<8>();
}

TEST(SimdKernels, NetworkStepsRoundAsTheScalarStep) {
    checkNetwork<5>();
    checkNetwork<6>();
    checkNetwork<8>();
}

TEST(SimdKernels, NetworkStatesFloorToZeroAndCarryNonFiniteValues) {
    checkNetworkEdges<5>();
    checkNetworkEdges<6>();
    checkNetworkEdges<8>();
}

// The shelf's output stage rounds as the scalar code on every level: both
// channels at once give each channel's run alone, with and without the
// transformer's knees, the stage walking and the dry mix, and from states
// that fall into the floors or start beyond the flux clamp; a single
// channel leaves the other's states.
TEST(SimdKernels, ShelfOutputMatchesTheBaselineExactly) {
    // Runs of odd and even length, one of them longer than the kernels' stretches.
    for (const int n : {37, 129}) {
        const auto y1a = randomRun(n, 21), y1b = randomRun(n, 22), dryA = randomRun(n, 23), dryB = randomRun(n, 24);
        for (bool transformer : {false, true})
            for (double invKb2 : {0.0, 1e-4})
                for (bool walking : {false, true}) {
                    ShelfOutput p{{0.9, -0.7, -0.8, 6.0, 0.5, walking ? 0.9 : 1.0},
                                  {1e-3, -1e-3, 2e-4, 0.01, -0.002, 0.004},
                                  walking,
                                  {0.3, 0.4, 0.1, -0.5, 0.2},
                                  2e-4,
                                  0.6,
                                  0.0024,
                                  1.1e-4,
                                  1e-6,
                                  transformer,
                                  3e-5,
                                  0.13,
                                  7.6,
                                  -1.9e-5,
                                  1e-8,
                                  -4.6e-6,
                                  invKb2};
                    auto run = [&](Kernels const* k, int chans, double(&state)[7][2], std::vector<float>& a,
                                   std::vector<float>& b) {
                        for (int i = 0; i < n; ++i) {
                            a[i] = static_cast<float>(dryA[i]);
                            b[i] = static_cast<float>(dryB[i]);
                        }
                        const double* y1[2] = {y1a.data(), y1b.data()};
                        float* io[2] = {a.data(), b.data()};
                        ShelfOutput q = p;
                        k->shelfOutput(q, state, y1, io, chans, n);
                        return q.stage[5];
                    };
                    const double start[7][2] = {{1e-31, 0.2},  {0.1, -1e-31}, {0.0, 0.3}, {1e-310, 0.01},
                                                {14.0, -20.0}, {-500.0, 3e6}, {1e-3, 0.0}};
                    double refState[7][2];
                    std::copy(&start[0][0], &start[0][0] + 14, &refState[0][0]);
                    std::vector<float> refA(n), refB(n);
                    const double refMix = run(baselineKernels(), 2, refState, refA, refB);
                    for (Kernels const* k : levels()) {
                        double both[7][2], one[7][2];
                        std::copy(&start[0][0], &start[0][0] + 14, &both[0][0]);
                        std::copy(&start[0][0], &start[0][0] + 14, &one[0][0]);
                        std::vector<float> a(n), b(n), c(n), d(n);
                        EXPECT_EQ(run(k, 2, both, a, b), refMix);
                        run(k, 1, one, c, d);
                        for (int i = 0; i < n; ++i) {
                            EXPECT_EQ(a[i], refA[i]) << name(k->level) << " i " << i;
                            EXPECT_EQ(b[i], refB[i]) << name(k->level) << " i " << i;
                            EXPECT_EQ(c[i], refA[i]) << name(k->level) << " i " << i;
                            EXPECT_EQ(d[i], static_cast<float>(dryB[i])) << name(k->level) << " i " << i;
                        }
                        for (int r = 0; r < 7; ++r) {
                            EXPECT_EQ(both[r][0], refState[r][0]) << name(k->level) << " state " << r;
                            EXPECT_EQ(both[r][1], refState[r][1]) << name(k->level) << " state " << r;
                            EXPECT_EQ(one[r][0], refState[r][0]) << name(k->level) << " state " << r;
                            EXPECT_EQ(one[r][1], start[r][1]) << name(k->level) << " state " << r;
                        }
                    }
                }
    }
}

// The compressor's output stage does the scalar code's operations in its
// order on every level, so every level gives the baseline's results bit
// for bit, over lane counts around the vector width and with radicands,
// clamps and NaN at the edges.
TEST(SimdKernels, FetStageKernelsMatchTheBaselineExactly) {
    Kernels const& base = *baselineKernels();
    const double s[10] = {0.02, -0.01, 0.003, 0.004, -0.0005, 0.0002, 1.5, 1.2, 1.1, 1.3};
    for (Kernels const* k : levels())
        for (int n : {1, 2, 3, 4, 5, 8}) {
            auto x = randomRun(n, 20), zr = randomRun(n, 21), cn = randomRun(n, 22), ce = randomRun(n, 23);
            std::vector<double> hi(static_cast<size_t>(n)), lo(hi.size());
            for (int i = 0; i < n; ++i) {
                x[i] *= 3.0;                // past the shaping's clamps
                zr[i] = 1.0 + 2.0 * zr[i];  // some radicands negative
                hi[i] = 0.5 + 0.1 * i;
                lo[i] = -0.6 - 0.1 * i;
            }
            x[0] = std::numeric_limits<double>::quiet_NaN();
            std::vector<double> y(hi.size()), e(hi.size());
            k->fetElement(x.data(), zr.data(), n, 1.7, 0.3, y.data());
            base.fetElement(x.data(), zr.data(), n, 1.7, 0.3, e.data());
            for (int i = 0; i < n; ++i)
                EXPECT_TRUE(y[i] == e[i] || (std::isnan(y[i]) && std::isnan(e[i]))) << name(k->level) << " " << i;
            auto v = x, w = x;
            k->fetShape(v.data(), cn.data(), ce.data(), hi.data(), lo.data(), n, s, 0.8);
            base.fetShape(w.data(), cn.data(), ce.data(), hi.data(), lo.data(), n, s, 0.8);
            for (int i = 0; i < n; ++i) {
                EXPECT_EQ(v[i], w[i]) << name(k->level) << " " << i;
                EXPECT_TRUE(v[i] >= lo[i] && v[i] <= hi[i]) << name(k->level) << " " << i;
            }
            EXPECT_EQ(w[0], 0.0);  // NaN leaves as silence
        }
}

// The soft clip on every level is that level's soft knee of the clipped
// lanes' levels applied lane by lane, bit for bit: one channel and two,
// lane counts around the vector width, clip amounts of 0, below and NaN,
// levels under the floor and batches past the knee's series.
TEST(SimdKernels, FetClipAppliesTheSoftKneeOfTheClippedLanes) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (Kernels const* k : levels())
        for (int chans : {1, 2})
            for (int subs = 1; subs <= 6; ++subs) {
                const int n = subs * chans;
                std::vector<double> clip(static_cast<size_t>(subs)), y = randomRun(n, 30);
                for (int s = 0; s < subs; ++s) clip[s] = s % 4 == 1 ? 0.0 : s % 4 == 3 ? -0.2 : 0.3 + 0.1 * s;
                if (subs == 6) clip[4] = nan;
                for (int i = 0; i < n; ++i) y[i] *= i % 3 == 0 ? 1e-3 : i >= 4 ? 2.0 : 0.5;
                std::vector<double> q(y.size()), knee(y.size()), e = y;
                for (int i = 0; i < n; ++i) q[i] = clip[i / chans] > 0.0 ? std::fabs(y[i]) * 1.1 : 0.0;
                k->softKnee(q.data(), n, 0.001, 10.0, 10, -0.1, knee.data());
                for (int i = 0; i < n; ++i)
                    if (clip[i / chans] > 0.0 && q[i] > 0.001) e[i] += clip[i / chans] * (e[i] * knee[i] - e[i]);
                k->fetClip(y.data(), clip.data(), n, chans, 1.1, 10.0, 10, -0.1);
                for (int i = 0; i < n; ++i) EXPECT_EQ(y[i], e[i]) << name(k->level) << " " << chans << " " << i;
            }
}

// The output stage's per-sub-sample quantities: every level gives the
// baseline's values bit for bit, one channel and two, over counts around
// the vector width, with table positions on entries and at the top; the clip
// flag sees only the sub-samples asked for.
TEST(SimdKernels, FetPreparationMatchesTheBaselineExactly) {
    Kernels const& base = *baselineKernels();
    std::vector<float> table(4096);
    for (int j = 0; j < 4096; ++j) table[j] = static_cast<float>(1.0 / (1.0 + 0.001 * j));
    for (Kernels const* k : levels())
        for (bool clipOn : {false, true})
            for (int chans : {1, 2})
                for (int subs : {1, 3, 4, 5, 9}) {
                    const FetLaw f = {1.7, 1.0 / 0.7, 0.3, 0.9, 0.08, 1.1, -1.3, clipOn, 0.4, 2.5};
                    auto r = randomRun(subs, 30 + subs);
                    double gp[9][2];
                    for (int s = 0; s < subs; ++s) {
                        gp[s][0] = 0.7 + 0.3 * r[s];  // only the last gain lies below the clip gate
                        gp[s][1] = s == 1 ? 4094.999 : s == 2 ? 17.0 : 2047.5 * (1.0 + r[s]);
                    }
                    if (subs > 1) gp[subs - 1][0] = 0.3;
                    std::vector<double> out[2][6];
                    bool flag[2];
                    for (int l = 0; l < 2; ++l) {
                        for (auto& v : out[l]) v.assign(static_cast<size_t>(subs * chans), -7.0);
                        auto* o = out[l];
                        const FetLanes lanes = {o[0].data(), o[1].data(), o[2].data(),
                                                o[3].data(), o[4].data(), o[5].data()};
                        flag[l] = (l ? base : *k).fetPrepare(gp, subs, chans, table.data(), f, lanes);
                    }
                    EXPECT_EQ(flag[0], flag[1]);
                    EXPECT_EQ(flag[1], clipOn && subs > 1);
                    for (int v = 0; v < 6; ++v)
                        for (int i = 0; i < (v ? subs * chans : subs); ++i)
                            EXPECT_EQ(out[0][v][i], out[1][v][i]) << name(k->level) << " " << v << " " << i;
                    for (int i = 0; i < subs * chans; ++i) EXPECT_EQ(out[1][1][i], 1.7 / gp[i / chans][0]);
                }
}

// Against long-double sums, for the compressor's slot counts and the
// lengths around the vector width, one channel and two.
TEST(SimdKernels, UpsamplingSumsEveryPhaseOverItsSlots) {
    for (Kernels const* k : levels())
        for (int slots : {1, 3, 4, 5, 87, 121})
            for (int phases : {1, 2, 4})
                for (int chans : {1, 2}) {
                    const int stride = (slots + 3) / 4 * 4;
                    auto taps = randomRun(4 * stride, 30);
                    for (int p = 0; p < 4; ++p)
                        for (int i = slots; i < stride; ++i) taps[p * stride + i] = 0.0;
                    // Inputs end where the slots do: nothing past them is read.
                    const auto x0 = randomRun(slots, 31), x1 = randomRun(slots, 32);
                    double out[8] = {};
                    k->upsample(taps.data(), slots, phases, x0.data(), x1.data(), chans, out);
                    for (int c = 0; c < 2; ++c)
                        for (int p = 0; p < 4; ++p) {
                            long double e = 0;
                            for (int i = 0; i < slots; ++i)
                                e += static_cast<long double>(taps[p * stride + i]) * (c ? x1 : x0)[i];
                            if (c >= chans || p >= phases) e = 0;  // not written
                            EXPECT_NEAR(out[2 * p + c], static_cast<double>(e), 1e-15 * slots)
                                << name(k->level) << " slots " << slots << " phase " << p << " channel " << c;
                        }
                }
}

// The rows of a random symmetric kernel laid out as the compressor lays out
// its up-sampler: every phase of a run of windows against long-double sums,
// on the baseline exactly as the one-sample kernel; for odd and even slot
// counts, runs around the vector widths, one channel and two.
TEST(SimdKernels, UpsamplingARunMatchesEachWindow) {
    for (Kernels const* k : levels())
        for (int slots : {1, 2, 5, 8, 87, 121})
            for (int phases : {1, 2, 4})
                for (int chans : {1, 2}) {
                    const int stride = (slots + 3) / 4 * 4;
                    const auto taps = mirroredRows(slots, phases, stride, 1, 50);
                    for (int n : {1, 7, 8, 13, 32}) {
                        // Inputs end where the last window does: nothing past it is read.
                        const auto x0 = randomRun(n + slots - 1, 51), x1 = randomRun(n + slots - 1, 52);
                        std::vector<double> out(8 * n, -7.0);
                        k->upsampleRun(taps.data(), slots, phases, x0.data(), x1.data(), chans, n, out.data());
                        for (int i = 0; i < n; ++i) {
                            double one[8] = {};
                            k->upsample(taps.data(), slots, phases, x0.data() + i, x1.data() + i, chans, one);
                            for (int p = 0; p < 4; ++p)
                                for (int c = 0; c < 2; ++c) {
                                    if (p >= phases || c >= chans) continue;
                                    const double got = out[2 * (phases * i + p) + c];
                                    long double e = 0;
                                    for (int j = 0; j < slots; ++j)
                                        e += static_cast<long double>(taps[p * stride + j]) * (c ? x1 : x0)[i + j];
                                    if (k->level == Level::baseline) {
                                        EXPECT_EQ(got, one[2 * p + c]);
                                    }
                                    EXPECT_NEAR(got, static_cast<double>(e), 1e-15 * slots)
                                        << name(k->level) << " slots " << slots << " phases " << phases << " n " << n
                                        << " sample " << i << " phase " << p << " channel " << c;
                                }
                            for (int p = 0; p < phases && chans == 1; ++p) {
                                EXPECT_EQ(out[2 * (phases * i + p) + 1], -7.0) << "a single channel leaves the other";
                            }
                        }
                    }
                }
}

// The resamplers' Kaiser kernels are exactly symmetric, as the folded
// up-sampling and interpolation take their rows to be: the compressor's
// lengths at factors 4, 2 and 1, the mid's at 44.1 to 192 kHz.
TEST(SimdKernels, ResamplingKernelsAreSymmetric) {
    struct Case {
        int len;
        double cutoff, beta;
        dravo::dsp::SeriesStop stop;
    };
    for (Case const& c : {Case{345, 0.49344 / 4, 22.469, {40, 0.0}}, Case{173, 0.27844 / 2, 21.75, {40, 0.0}},
                          Case{121, 0.13375, 17.375, {40, 0.0}}, Case{249, 0.125, 8.95926, {80, 1e-17}},
                          Case{141, 0.125, 8.95926, {80, 1e-17}}, Case{23, 0.25, 8.95926, {80, 1e-17}}}) {
        std::vector<double> taps(static_cast<size_t>(c.len));
        dravo::dsp::kaiserLowpass(taps.data(), c.len, c.cutoff, c.beta, c.stop);
        for (int j = 0; j < c.len; ++j) EXPECT_EQ(taps[j], taps[c.len - 1 - j]) << "length " << c.len << " tap " << j;
    }
}

// Every output a dot product of its window: on the baseline exactly as the
// scalar dot sums it, elsewhere within rounding of a long-double sum; for
// output counts around the kernel's block of eight, and for the steps the
// resamplers use and one they do not.
TEST(SimdKernels, DecimationIsTheDotOfEachWindow) {
    for (Kernels const* k : levels())
        for (int step : {1, 2, 3, 4})
            for (int len : {1, 5, 121, 141})
                for (int n : {0, 1, 7, 8, 9, 17}) {
                    const auto taps = randomRun(len, 40);
                    // Exactly the entries the last window reaches.
                    const auto x = randomRun(std::max(0, step * (n - 1) + len), 41);
                    std::vector<double> out(static_cast<size_t>(n) + 1, -7.0);
                    k->decimate(taps.data(), len, step, x.data(), n, out.data());
                    for (int i = 0; i < n; ++i) {
                        long double e = 0;
                        for (int j = 0; j < len; ++j) e += static_cast<long double>(taps[j]) * x[step * i + j];
                        if (k->level == Level::baseline) {
                            EXPECT_EQ(out[i], dravo::dsp::dot(taps.data(), x.data() + step * i, len));
                        }
                        EXPECT_NEAR(out[i], static_cast<double>(e), 1e-15 * len)
                            << name(k->level) << " len " << len << " n " << n << " output " << i;
                    }
                    EXPECT_EQ(out[n], -7.0) << "nothing written past the outputs";
                }
}

// The AVX-512 resamplers take the AVX2 ones' operations lane by lane: the
// same bits, sign of zero included, for runs around their wider blocks (16
// outputs, 16 windows a pass), for the slot counts and lengths of both
// sections, rows too long for the passes, one channel and two.
TEST(SimdKernels, WideResamplersGiveTheAvx2Bits) {
    if (best() < Level::avx512) GTEST_SKIP() << "this processor has no AVX-512";
    Kernels const *narrow = avx2Kernels(), *wide = avx512Kernels();
    auto same = [](std::vector<double> const& a, std::vector<double> const& b) {
        return std::memcmp(a.data(), b.data(), a.size() * sizeof(double)) == 0;
    };
    for (int n : {1, 8, 15, 16, 17, 24, 32, 33, 47}) {
        for (int step : {1, 2, 3, 4})
            for (int len : {5, 141, 345}) {
                const auto taps = randomRun(len, 60), x = randomRun(step * (n - 1) + len, 61);
                std::vector<double> a(static_cast<size_t>(n)), b(a.size());
                narrow->decimate(taps.data(), len, step, x.data(), n, a.data());
                wide->decimate(taps.data(), len, step, x.data(), n, b.data());
                EXPECT_TRUE(same(a, b)) << "decimation step " << step << " len " << len << " n " << n;
            }
        for (int slots : {1, 2, 5, 36, 87, 121, 129})
            for (int phases : {1, 2, 4}) {
                const int stride = (slots + 3) / 4 * 4;
                const auto up = mirroredRows(slots, phases, stride, 1, 62), mid = mirroredRows(slots, phases, 1, 4, 63);
                const auto x0 = randomRun(n + slots - 1, 64), x1 = randomRun(n + slots - 1, 65);
                for (int chans : {1, 2}) {
                    std::vector<double> a(static_cast<size_t>(8 * n)), b(a.size());
                    narrow->upsampleRun(up.data(), slots, phases, x0.data(), x1.data(), chans, n, a.data());
                    wide->upsampleRun(up.data(), slots, phases, x0.data(), x1.data(), chans, n, b.data());
                    EXPECT_TRUE(same(a, b))
                        << "up-sampling slots " << slots << " phases " << phases << " chans " << chans << " n " << n;
                }
                std::vector<double> a(static_cast<size_t>(phases * n)), b(a.size());
                narrow->interpolate(mid.data(), slots, phases, x0.data(), n, a.data());
                wide->interpolate(mid.data(), slots, phases, x0.data(), n, b.data());
                EXPECT_TRUE(same(a, b)) << "interpolation slots " << slots << " phases " << phases << " n " << n;
            }
    }
}

// Every live-slot pattern and eq fade phase, at lengths with and without a
// remainder, against the mix written out per sample; outputs near the
// float's smallest normal leave as zeros of their sign.
TEST(SimdKernels, FilterOutputMixesFadesAndFlushes) {
    constexpr int len = 13;
    const auto x = randomRun(len, 1), w0 = randomRun(len, 2), w1 = randomRun(len, 3), w2 = randomRun(len, 4),
               w3 = randomRun(len, 5);
    auto y0 = randomRun(len, 6), y1 = randomRun(len, 7), y2 = randomRun(len, 8);
    y0[2] = 1e-39;  // subnormal as a float
    y1[5] = -1e-40;
    double const* const w[4] = {w0.data(), w1.data(), w2.data(), w3.data()};
    const double eqFade[] = {1.0, 0.0, 0.4, 0.999, 1e-9};
    double e[len];
    for (int i = 0; i < len; ++i) e[i] = eqFade[i % 5];
    std::vector<float> held(len);
    for (int i = 0; i < len; ++i) held[i] = i == 6 ? 1e-41f : static_cast<float>(x[i] * 0.5);
    for (Kernels const* k : levels())
        for (int live = 0; live < 8; ++live)
            for (int count : {1, 4, 7, len}) {
                double const* ys[3] = {live & 1 ? y0.data() : nullptr, live & 2 ? y1.data() : nullptr,
                                       live & 4 ? y2.data() : nullptr};
                std::vector<float> io = held;
                k->filterOutput(x.data(), ys, w, e, count, io.data());
                for (int i = 0; i < len; ++i) {
                    float want = held[i];
                    if (i < count) {
                        double y = w0[i] * x[i];
                        for (int s = 0; s < 3; ++s)
                            if (ys[s]) y += w[s + 1][i] * ys[s][i];
                        const double v = e[i] >= 1.0 ? y : (e[i] > 0.0 ? x[i] * (1.0 - e[i]) + e[i] * y : held[i]);
                        want = static_cast<float>(v);
                        if (std::fabs(want) < FLT_MIN) want = std::copysign(0.0f, want);
                    }
                    ASSERT_EQ(std::memcmp(&io[i], &want, sizeof want), 0)
                        << "level " << int(k->level) << " live " << live << " count " << count << " at " << i;
                }
            }
}
