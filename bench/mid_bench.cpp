#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "tm/PassiveMid.h"

// Mid section cost per sample of one channel, steady and while all six
// controls glide (a warm design every control block, the background cold
// design spread over the calls).
namespace {

constexpr int kBlock = 512;

void midSection(benchmark::State& state) {
    const double fs = static_cast<double>(state.range(0));
    const bool glide = state.range(1) != 0;
    auto mid = std::make_unique<dravo::tm::PassiveMid>();
    mid->lmPeak = mid->dip = mid->hmPeak = 0.5;
    mid->prepare(fs);
    std::vector<float> source(kBlock);
    for (int i = 0; i < kBlock; ++i)
        source[i] = static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * 997.0 * i / fs) +
                                       0.4 * std::sin(2.0 * std::numbers::pi * 113.0 * i / fs));
    std::vector<float> buf(kBlock);
    bool up = true;
    // A glide ends within this many blocks of its start.
    const int period = static_cast<int>(fs * mid->glideTime / kBlock) + 1;
    int block = 0;
    for (auto _ : state) {
        if (glide && block++ % period == 0) {
            up = !up;
            mid->lmFreq = up ? 4 : 0;
            mid->lmPeak = up ? 1.0 : 0.0;
            mid->dipFreq = up ? 10 : 0;
            mid->dip = up ? 1.0 : 0.0;
            mid->hmFreq = up ? 4 : 0;
            mid->hmPeak = up ? 1.0 : 0.0;
            mid->dirty = true;
        }
        buf = source;
        float* ch[1] = {buf.data()};
        mid->process(ch, kBlock);
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["ns_per_sample"] =
        benchmark::Counter(kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(midSection)
    ->ArgNames({"rate", "glide"})
    ->ArgsProduct({{44100, 48000, 96000, 192000}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
