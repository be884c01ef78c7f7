#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fet76/Comp.h"

using namespace dravo;

namespace {

// Loud noise with bursts, so that the pre-distortion limiter, the charging
// law, the rail and the soft clip all work.
std::vector<float> bursts(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.0, 1.0);
    std::vector<float> x(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) x[i] = static_cast<float>(d(gen) * ((i / 4000) % 2 ? 0.9 : 0.05));
    return x;
}

double relativeRms(std::vector<float> const& a, std::vector<float> const& ref) {
    double d2 = 0.0, r2 = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        d2 += (double(a[i]) - ref[i]) * (double(a[i]) - ref[i]);
        r2 += double(ref[i]) * ref[i];
    }
    return std::sqrt(d2 / r2);
}

// The vector kernels change the compressor's output by rounding only: the
// whole model, linked stereo and one channel, at every factor and in both
// ratio groups, against the same model on the baseline kernels.
TEST(FetPaths, VectorKernelsMatchTheBaselineWithinRounding) {
    if (simd::best() == simd::Level::baseline) GTEST_SKIP() << "this processor runs the baseline only";
    for (double rate : {48000.0, 96000.0, 192000.0})
        for (int ratio : {1, 4})
            for (int chans : {1, 2}) {
                fet76::Comp c[2];
                for (int k = 0; k < 2; ++k) {
                    c[k].params.ratio = ratio;
                    c[k].params.input = 0.95;
                    c[k].params.attack = 1.0;
                    c[k].setHf(true);
                    c[k].prepare(rate);
                }
                c[0].kernels = simd::baselineKernels();
                c[1].kernels = simd::avx2Kernels();
                std::vector<float> out[2][2];
                for (int k = 0; k < 2; ++k) {
                    out[k][0] = bursts(24000, 1);
                    out[k][1] = bursts(24000, 2);
                    for (int at = 0; at < 24000; at += 500)
                        c[k].process(out[k][0].data() + at, chans > 1 ? out[k][1].data() + at : nullptr, 500);
                }
                for (int ch = 0; ch < chans; ++ch)
                    EXPECT_LT(relativeRms(out[1][ch], out[0][ch]), 1e-8)
                        << "rate " << rate << " ratio " << ratio << " channels " << chans;
                EXPECT_NEAR(c[1].lastGain, c[0].lastGain, 1e-12);
            }
}

}  // namespace
