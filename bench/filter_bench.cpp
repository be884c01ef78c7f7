#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "tf/PassiveFilter.h"

using dravo::tf::PassiveFilter;

namespace {

constexpr int kChunk = 512;

struct Bench {
    PassiveFilter f;
    std::vector<float> buf[2];

    Bench(double fs, int lowCut, int highCut, int channels = 1) : buf{std::vector<float>(kChunk), {}} {
        f.lowCut = lowCut;
        f.highCut = highCut;
        f.prepare(fs, kChunk);
        f.channelCount = channels;
        buf[1].resize(kChunk);
        for (int i = 0; i < kChunk; ++i) {
            buf[0][i] = 0.3f * std::sin(0.01f * i);
            buf[1][i] = 0.3f * std::sin(0.013f * i);
        }
    }
    void chunk() {
        float* ch[2] = {buf[0].data(), buf[1].data()};
        f.process(ch, kChunk);
        benchmark::DoNotOptimize(buf[0].data());
        benchmark::DoNotOptimize(buf[1].data());
    }
};

void report(benchmark::State& state) {
    state.counters["per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()) * kChunk,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Switches at rest: args are the sample rate, the low-cut and the high-cut
// positions.
void BM_FilterSteady(benchmark::State& state) {
    Bench b(static_cast<double>(state.range(0)), static_cast<int>(state.range(1)), static_cast<int>(state.range(2)));
    for (auto _ : state) b.chunk();
    report(state);
}
BENCHMARK(BM_FilterSteady)->Args({48000, 0, 10})->Args({48000, 5, 10})->Args({48000, 5, 4})->Args({96000, 5, 4});

// Both cuts in at rest, two channels through one model (as in Stereo);
// per_sample counts stereo frames.
void BM_FilterStereo(benchmark::State& state) {
    Bench b(static_cast<double>(state.range(0)), 5, 4, 2);
    for (auto _ : state) b.chunk();
    report(state);
}
BENCHMARK(BM_FilterStereo)->Arg(48000);

// Always gliding: the cuts swing between their ends as soon as a glide ends.
// Args: sample rate, whether the high cut swings too.
void BM_FilterGliding(benchmark::State& state) {
    const bool both = state.range(1) != 0;
    Bench b(static_cast<double>(state.range(0)), 1, both ? 0 : 10);
    // A glide of the low cut ends within this many chunks of its start.
    const int period = static_cast<int>(state.range(0) * b.f.glideTimeLow / kChunk) + 1;
    int chunk = 0;
    for (auto _ : state) {
        if (chunk++ % period == 0) {
            b.f.lowCut = b.f.lowCut == 1 ? 10 : 1;
            if (both) b.f.highCut = b.f.highCut == 0 ? 9 : 0;
            b.f.dirty = true;
        }
        b.chunk();
    }
    report(state);
}
BENCHMARK(BM_FilterGliding)->Args({48000, 0})->Args({48000, 1})->Args({96000, 1});

}  // namespace
