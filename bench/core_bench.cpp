#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tc/TarvelCore.h"

// The whole strip, stereo at 48 kHz, in host blocks of 512 and 32 samples.
// Counters: "frame" is the time per stereo frame, "realtime" the seconds of
// audio processed per second (the real-time factor).
namespace {

using dravo::tc::ChannelSet;
using dravo::tc::TarvelCore;

constexpr double kRate = 48000.0;

enum class Scene { defaults, allIn, gliding };

void typical(ChannelSet& s) {
    std::fill(std::begin(s.sectionIn), std::end(s.sectionIn), true);
    s.lowCut = 3;
    s.highCut = 7;
    s.lfBoost = 0.4;
    s.lfAtten = 0.2;
    s.hfBoost = 0.5;
    s.hfBw = 0.5;
    s.hfAtten = 0.2;
    s.lmPeak = 0.3;
    s.dip = 0.2;
    s.hmPeak = 0.4;
    s.params.input = 0.6;
    s.params.ratio = 1;
}

// A second setting with every control elsewhere, to glide between.
void moved(ChannelSet& s) {
    typical(s);
    s.lowCut = 6;
    s.highCut = 4;
    s.lfFreq = 3;
    s.hfFreq = 5;
    s.hfAttenFreq = 2;
    s.lfBoost = 0.9;
    s.lfAtten = 0.6;
    s.hfBoost = 0.1;
    s.hfBw = 0.9;
    s.hfAtten = 0.7;
    s.shelfLevel = 0.6;
    s.lmFreq = 3;
    s.dipFreq = 7;
    s.hmFreq = 2;
    s.lmPeak = 0.8;
    s.dip = 0.7;
    s.hmPeak = 0.1;
    s.params.input = 0.8;
    s.params.output = 0.5;
    s.params.attack = 0.3;
    s.params.release = 0.4;
    s.ext.mix = 0.7;
}

void strip(benchmark::State& state, Scene scene) {
    const int block = static_cast<int>(state.range(0));
    auto engine = std::make_unique<TarvelCore>();
    TarvelCore& e = *engine;
    ChannelSet a, b;
    if (scene != Scene::defaults) {
        typical(a);
        moved(b);
    }
    e.sets[0] = e.sets[1] = a;
    e.prepare(kRate, 2);

    std::mt19937 gen(1);
    std::uniform_real_distribution<float> d(-0.3f, 0.3f);
    std::vector<float> source(2 * 48000);
    for (float& x : source) x = d(gen);
    std::vector<float> l(block), r(block);
    float* ch[2] = {l.data(), r.data()};

    size_t pos = 0;
    int64_t frames = 0;
    const int changeEvery = static_cast<int>(0.05 * kRate);  // one glide time
    int sinceChange = 0;
    bool atB = false;
    for (auto _ : state) {
        if (pos + 2 * block > source.size()) pos = 0;
        std::memcpy(l.data(), source.data() + pos, sizeof(float) * block);
        std::memcpy(r.data(), source.data() + pos + block, sizeof(float) * block);
        pos += 2 * block;
        if (scene == Scene::gliding && (sinceChange += block) >= changeEvery) {
            sinceChange = 0;
            atB = !atB;
            e.sets[0] = e.sets[1] = atB ? b : a;
            e.outDbRequest = atB ? 3.0 : 0.0;
        }
        e.process(ch, block);
        benchmark::DoNotOptimize(l.data());
        frames += block;
    }
    state.counters["frame"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_CAPTURE(strip, defaults_fet_out, Scene::defaults)->Arg(512)->Arg(32);
BENCHMARK_CAPTURE(strip, all_in_typical, Scene::allIn)->Arg(512)->Arg(32);
BENCHMARK_CAPTURE(strip, all_gliding, Scene::gliding)->Arg(512)->Arg(32);
