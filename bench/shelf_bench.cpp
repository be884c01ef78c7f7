#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "tq/PassiveEQ.h"

using namespace dravo;

namespace {

constexpr int kBlock = 512;

// Time per sample of one shelf model on chans channels, at the given rate;
// with glide set, the controls are moved every block so the network is
// redesigned (warm) in every control block.
void runShelf(benchmark::State& state, bool glide, int chans = 1) {
    tq::PassiveEQ eq;
    eq.prepare(double(state.range(0)));
    eq.numChannels = chans;
    eq.lfBoost = 0.5;
    eq.hfBoost = 0.4;
    eq.hfBw = 0.5;
    eq.dirty = true;
    std::vector<float> src(kBlock), buf(kBlock), buf2(kBlock);
    for (int i = 0; i < kBlock; ++i) src[size_t(i)] = float((i * 37 % 101) - 50) / 200.0f;
    buf = src;
    float* ch[2] = {buf.data(), buf2.data()};
    eq.process(ch, kBlock);
    bool up = false;
    for (auto _ : state) {
        if (glide) {
            up = !up;
            eq.hfBoost = up ? 0.8 : 0.2;
            eq.lfAtten = up ? 0.6 : 0.1;
            eq.hfFreq = up ? 5 : 2;
        }
        eq.dirty = true;
        std::copy(src.begin(), src.end(), buf.begin());  // the same input every block
        std::copy(src.rbegin(), src.rend(), buf2.begin());
        eq.process(ch, kBlock);
        benchmark::DoNotOptimize(buf.data());
    }
    state.counters["per_sample"] =
        benchmark::Counter(kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ShelfSteady(benchmark::State& state) { runShelf(state, false); }
void BM_ShelfGliding(benchmark::State& state) { runShelf(state, true); }
void BM_ShelfStereo(benchmark::State& state) { runShelf(state, false, 2); }

}  // namespace

BENCHMARK(BM_ShelfSteady)->Arg(48000)->Arg(96000);
BENCHMARK(BM_ShelfGliding)->Arg(48000)->Arg(96000);
BENCHMARK(BM_ShelfStereo)->Arg(48000);
