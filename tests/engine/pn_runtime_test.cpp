#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "pn/Coef.h"
#include "pn/Glide.h"
#include "pn/Step.h"
#include "pn/Walk.h"
#include "simd/Dispatch.h"

using namespace dravo;

namespace {

template <int n>
pn::Coef<n> randomCoef(std::mt19937& g) {
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    pn::Coef<n> c;
    for (auto& row : c.A)
        for (double& v : row) v = 0.3 * u(g);
    for (int i = 0; i < n; ++i) c.B[i] = u(g), c.C[i] = u(g);
    c.D = u(g);
    return c;
}

// The state step on the chosen kernels against a direct evaluation in
// extended precision, for the three networks' sizes, one channel and two
// channels sharing the coefficients.
template <int n>
void checkStep() {
    std::mt19937 g(n);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 50; ++trial) {
        const pn::Coef<n> c = randomCoef<n>(g);
        pn::Packed<n> p;
        p.pack(c);
        const int chans = 1 + trial % 2;
        double s[2][n], x[2], y[2];
        for (auto& ch : s)
            for (double& v : ch) v = u(g);
        for (double& v : x) v = u(g);
        long double ey[2], next[2][n];
        for (int ch = 0; ch < chans; ++ch) {
            ey[ch] = static_cast<long double>(c.D) * x[ch];
            for (int i = 0; i < n; ++i) {
                ey[ch] += static_cast<long double>(c.C[i]) * s[ch][i];
                next[ch][i] = static_cast<long double>(c.B[i]) * x[ch];
                for (int k = 0; k < n; ++k) next[ch][i] += static_cast<long double>(c.A[i][k]) * s[ch][k];
            }
        }
        double* states[2] = {s[0], s[1]};
        const double* ins[2] = {&x[0], &x[1]};
        double* outs[2] = {&y[0], &y[1]};
        pn::run(simd::kernels(), p, nullptr, states, ins, chans, 1, outs);
        for (int ch = 0; ch < chans; ++ch) {
            EXPECT_NEAR(y[ch], static_cast<double>(ey[ch]), 1e-14) << n;
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(s[ch][i], static_cast<double>(next[ch][i]), 1e-14) << n << " " << ch << " " << i;
        }
    }
}

}  // namespace

TEST(PassiveRuntime, StepIsTheStateSpaceProduct) {
    checkStep<5>();
    checkStep<6>();
    checkStep<8>();
}

// A decaying state ends in zeros: below the state floor it is stored as 0,
// while the output still reads the state before the update.
TEST(PassiveRuntime, StepFloorsVanishingStates) {
    pn::Coef<5> c;
    for (int i = 0; i < 5; ++i) c.A[i][i] = 0.5, c.C[i] = 1.0;
    pn::Packed<5> p;
    p.pack(c);
    double s[5] = {1.5e-30, -1.5e-30, 1e-29, 0.0, 1.0};
    double* states[1] = {s};
    const double u = 0.0;
    const double* ins[1] = {&u};
    double y = 0.0;
    double* outs[1] = {&y};
    pn::run(simd::kernels(), p, nullptr, states, ins, 1, 1, outs);
    EXPECT_DOUBLE_EQ(y, 1.0 + 1e-29);
    EXPECT_EQ(s[0], 0.0);
    EXPECT_EQ(s[1], 0.0);
    EXPECT_EQ(s[2], 5e-30);
    EXPECT_EQ(s[4], 0.5);
}

// A walk over k blocks moves every coefficient on a straight line and lands
// exactly on the design at the start of the block after the last; settle
// lands at once.
TEST(PassiveRuntime, WalkLandsExactlyOnTheDesign) {
    std::mt19937 g(3);
    constexpr int kBlock = 32;
    for (int blocks : {1, 2, 5}) {
        pn::Walk<pn::Coef<6>> w;
        w.coef = randomCoef<6>(g);
        w.next = randomCoef<6>(g);
        const pn::Coef<6> from = w.coef;
        w.start(blocks, kBlock);
        // Each coefficient moves by the same sums as a plain running total.
        const double incA = (w.next.A[2][3] - from.A[2][3]) / (kBlock * blocks);
        const double incC = (w.next.C[5] - from.C[5]) / (kBlock * blocks);
        double a23 = from.A[2][3], c5 = from.C[5];
        for (int b = 0; b < blocks; ++b) {
            if (b > 0) w.land();
            ASSERT_TRUE(w.walking());
            pn::Packed<6> p;
            p.pack(w.coef);
            // A run of the block over a silent network walks p.
            double s[6] = {}, u[kBlock] = {}, y[kBlock];
            double* states[1] = {s};
            const double* ins[1] = {u};
            double* outs[1] = {y};
            pn::run(simd::kernels(), p, w.increments(), states, ins, 1, kBlock, outs);
            for (int i = 0; i < kBlock; ++i) {
                a23 += incA;
                c5 += incC;
            }
            w.hold(p);
            EXPECT_EQ(w.coef.A[2][3], a23);
            EXPECT_EQ(w.coef.C[5], c5);
            const double t = double(b + 1) / blocks;
            EXPECT_NEAR(w.coef.A[2][3], from.A[2][3] + t * (w.next.A[2][3] - from.A[2][3]), 1e-13);
            EXPECT_NEAR(w.coef.D, from.D + t * (w.next.D - from.D), 1e-13);
        }
        w.land();
        EXPECT_FALSE(w.walking());
        EXPECT_EQ(std::memcmp(&w.coef, &w.next, sizeof w.coef), 0) << blocks;
    }
    pn::Walk<pn::Coef<5>> w;
    w.next = randomCoef<5>(g);
    w.start(3, kBlock);
    w.settle();
    EXPECT_FALSE(w.walking());
    EXPECT_EQ(std::memcmp(&w.coef, &w.next, sizeof w.coef), 0);
}

// A glide moves in equal steps of its glide variable, lands exactly on its
// goal after its length, ignores a repeated goal, restarts from where it is
// with its full length on a new one, and looks ahead to where it will be.
TEST(PassiveRuntime, GlideStepsItsVariableAndLandsExactly) {
    const auto warp = [](double p) { return 100.0 * std::exp2(p); };  // a position as Hz
    const auto unwarp = [](double f) { return std::log2(f / 100.0); };
    pn::Glide gl;
    gl.snap(1.0);
    EXPECT_TRUE(gl.at(1.0));
    EXPECT_FALSE(gl.retarget(1.0, 10, warp));
    ASSERT_TRUE(gl.retarget(4.0, 10, warp));
    const double ahead3 = gl.ahead(3, unwarp);
    for (int b = 1; b <= 10; ++b) {
        EXPECT_EQ(gl.advance(unwarp), b < 10) << b;
        if (b == 3) {
            EXPECT_NEAR(gl.value, ahead3, 1e-12);
        }
        if (b < 10) {
            EXPECT_NEAR(warp(gl.value), 200.0 + b * 1400.0 / 10, 1e-9) << b;
        }
    }
    EXPECT_EQ(gl.value, 4.0);
    EXPECT_TRUE(gl.at(4.0));

    ASSERT_TRUE(gl.retarget(0.0, 8, warp));
    for (int b = 0; b < 3; ++b) gl.advance(unwarp);
    const double from = gl.value;
    ASSERT_TRUE(gl.retarget(2.0, 8, warp));
    EXPECT_EQ(gl.left, 8);
    EXPECT_NEAR(gl.step, (warp(2.0) - warp(from)) / 8, 1e-12);
}
