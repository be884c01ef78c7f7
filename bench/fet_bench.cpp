#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "fet76/Comp.h"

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
        at = (at + n) % src.size();
    }
    state.counters["ns_per_stereo_sample"] = benchmark::Counter(
        static_cast<double>(state.iterations()) * n, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(BM_FetStereo)
    ->ArgNames({"rate", "ratio", "key"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 4}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
