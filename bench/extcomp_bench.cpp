#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "fet76x/ExtComp.h"

using namespace dravo;

namespace {

constexpr int kBlock = 512;

// One 512-sample block per iteration at 48 kHz of a compressing tone.
// range(0): 0 linked stereo, 1 unlinked stereo, 2 one channel,
// 3 linked stereo at half mix, 4 linked stereo in a ratio crossfade.
void BM_ExtComp(benchmark::State& state) {
    const int kind = static_cast<int>(state.range(0));
    fet76x::ExtComp comp;
    fet76x::ExtParams e;
    e.link = kind != 1;
    e.mix = kind == 3 ? 0.5 : 1.0;
    comp.setExt(e);
    comp.prepare(48000.0);
    fet76::Params p;
    p.input = 0.75;
    comp.setParams(p);
    std::vector<float> l(kBlock), r(kBlock);
    int clock = 0, ratio = 0;
    for (auto _ : state) {
        if (kind == 4) {
            p.ratio = ratio = (ratio + 1) % 5;  // each block starts a fresh crossfade
            comp.setParams(p);
        }
        for (int i = 0; i < kBlock; ++i, ++clock) {
            l[i] = static_cast<float>(0.7 * std::sin(0.0288 * clock));
            r[i] = static_cast<float>(0.5 * std::sin(0.0411 * clock));
        }
        comp.process(l.data(), kind == 2 ? nullptr : r.data(), kBlock);
        benchmark::DoNotOptimize(l.data());
        benchmark::DoNotOptimize(r.data());
    }
    state.SetItemsProcessed(state.iterations() * kBlock);
}

}  // namespace

BENCHMARK(BM_ExtComp)->DenseRange(0, 4)->ArgName("kind");
