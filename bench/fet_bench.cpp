/*
 * Times one linked stereo compressor model on 512-sample blocks. BM_FetStereo sweeps rate, ratio
 * and key path with an amplitude-modulated tone, and BM_FetLoud drives the model hard with pink
 * noise normalised to -6 dBFS RMS. Both report the time per stereo sample through an inverted rate
 * counter.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "fet76/Comp.h"
#include "support/PinkNoise.h"

using dravo::fet76::Comp;
using dravo::fet76::Params;

namespace {

// ns per stereo sample of one linked model: args are rate, ratio index and key path (0/1).
void BM_FetStereo(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    Params p;
    p.ratio = static_cast<int>(state.range(1));
    p.input = 0.6;
    Comp c;
    c.params = p;
    c.prepare(rate);
    // The key settings are applied only when the third argument is non-zero, and after prepare.
    if (state.range(2) != 0) {
        Comp::KeyParams kp;
        kp.scfHz = 120.0;
        kp.key.hpSlope = 24;
        kp.punch = true;
        kp.key.ls = kp.key.bl = kp.key.hs = kp.key.lp = true;
        kp.key.blDb = 4.0;
        c.setKey(kp);
    }
    constexpr int n = 512;
    std::vector<float> src(n * 16), l(n), r(n);
    // A 997 Hz tone whose 3 Hz envelope (1 + 0.5 sin) swings the peak between 0.15 and 0.45.
    for (size_t i = 0; i < src.size(); ++i)
        src[i] = static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 997.0 * i / rate) *
                                    (1.0 + 0.5 * std::sin(2.0 * std::numbers::pi * 3.0 * i / rate)));
    size_t at = 0;
    for (auto _ : state) {
        std::copy_n(src.begin() + at, n, l.begin());
        std::copy_n(src.begin() + at, n, r.begin());
        c.process(l.data(), r.data(), n);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        // src holds 16 blocks (8192 samples), so each copy of n samples stays in range before the
        // offset wraps to 0.
        at = (at + n) % src.size();
    }
    // Counting iterations times n as a rate and inverting it turns the counter into seconds per
    // stereo sample.
    state.counters["ns_per_stereo_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// ns per stereo sample of one linked model at 48 kHz driven hard by pink
// noise (-6 dBFS RMS, peaks clipped at 0 dBFS), the strip's loud scene
// without the equalisers: well into its reduction. Arg: ratio index.
void BM_FetLoud(benchmark::State& state) {
    Params p;
    p.ratio = static_cast<int>(state.range(0));
    p.input = 0.9;
    p.attack = 0.8;
    Comp c;
    c.params = p;
    c.prepare(48000.0);
    std::mt19937 gen(2);
    std::normal_distribution<double> d(0.0, 1.0);
    dravo::test::PinkNoise pink;
    std::vector<double> v(2 * 48000);
    double ss = 0.0;
    for (double& x : v) {
        x = pink.next(d(gen));
        ss += x * x;
    }
    // Scales the RMS to 0.5; for example, a raw RMS of 2 gives g = 0.25.
    const double g = 0.5 / std::sqrt(ss / static_cast<double>(v.size()));
    std::vector<float> src(v.size());
    for (size_t i = 0; i < v.size(); ++i) src[i] = static_cast<float>(std::clamp(v[i] * g, -1.0, 1.0));
    constexpr int n = 512;
    std::vector<float> l(n), r(n);
    size_t at = 0;
    for (auto _ : state) {
        // Each block takes 2n samples, left first and right after. With 96000 samples, the 93rd
        // block would overrun, so it restarts at 0 and the last 768 samples are never used.
        if (at + 2 * n > src.size()) at = 0;
        std::copy_n(src.begin() + at, n, l.begin());
        std::copy_n(src.begin() + at + n, n, r.begin());
        c.process(l.data(), r.data(), n);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
        at += 2 * n;
    }
    state.counters["ns_per_stereo_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_FetLoud)->ArgName("ratio")->Arg(1)->Arg(4)->Unit(benchmark::kMicrosecond);

// Runs all 4 × 2 × 2 = 16 combinations.
BENCHMARK(BM_FetStereo)
    ->ArgNames({"rate", "ratio", "key"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 4}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
