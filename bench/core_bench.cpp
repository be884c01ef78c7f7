#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "Peers.h"
#include "support/PinkNoise.h"
#include "tc/TarvelCore.h"

// The whole strip, stereo at 48 kHz, in host blocks of 512 and 32 samples,
// next to two reference kernels that stand for the peers (bench/Peers.h).
// Counters: "frame" is the time per stereo frame, "realtime" the seconds of
// audio processed per second (the real-time factor), "x_limiter" and "x_eq"
// the frame time as a multiple of the oversampled limiter's and the 8-band
// equaliser's, measured in the same run.
namespace {

using dravo::tc::ChannelSet;
using dravo::tc::TarvelCore;
using Clock = std::chrono::steady_clock;

constexpr double kRate = 48000.0;

enum class Scene { defaults, allIn, gliding, loud, dualGliding };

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

// Every section in, driven hard: the compressor well into its reduction and
// the mid section's peaks up so that its soft limiter works.
void loud(ChannelSet& s) {
    typical(s);
    s.lmPeak = 0.8;
    s.hmPeak = 0.7;
    s.params.input = 0.9;
    s.params.attack = 0.8;
}

// Two seconds of stereo white noise (+-0.3), channel after channel.
std::vector<float> whiteNoise() {
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> d(-0.3f, 0.3f);
    std::vector<float> v(2 * 48000);
    for (float& x : v) x = d(gen);
    return v;
}

// Pink noise (Kellet's filter on white noise) at -6 dBFS RMS, its peaks
// clipped to 0 dBFS.
std::vector<float> pinkNoise() {
    std::mt19937 gen(2);
    std::normal_distribution<double> d(0.0, 1.0);
    std::vector<double> v(2 * 48000);
    dravo::test::PinkNoise pink;
    for (double& x : v) x = pink.next(d(gen));
    double ss = 0.0;
    for (double x : v) ss += x * x;
    const double g = 0.5 / std::sqrt(ss / static_cast<double>(v.size()));
    std::vector<float> out(v.size());
    for (size_t i = 0; i < v.size(); ++i) out[i] = static_cast<float>(std::clamp(v[i] * g, -1.0, 1.0));
    return out;
}

// Hands out the source in stereo blocks, from the start again at its end.
struct Feed {
    std::vector<float> const& source;
    std::vector<float> l, r;
    size_t pos = 0;

    Feed(std::vector<float> const& s, int block) : source(s), l(block), r(block) {}
    // The next block in l and r.
    void next() {
        const size_t n = l.size();
        if (pos + 2 * n > source.size()) pos = 0;
        std::memcpy(l.data(), source.data() + pos, sizeof(float) * n);
        std::memcpy(r.data(), source.data() + pos + n, sizeof(float) * n);
        pos += 2 * n;
    }
};

// Nanoseconds per stereo frame of a reference kernel: the fastest of eight
// runs of a second of audio, after one run that warms the caches up.
template <class Kernel>
double framesCost() {
    static const std::vector<float> source = whiteNoise();
    double best = 1e30;
    for (int run = 0; run < 9; ++run) {
        Kernel k(kRate);
        const int64_t frames = 48128;
        Feed f(source, 512);
        const auto t0 = Clock::now();
        for (int64_t done = 0; done < frames; done += 512) {
            f.next();
            k.process(f.l.data(), f.r.data(), 512);
            benchmark::DoNotOptimize(f.l.data());
        }
        const double ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        if (run > 0) best = std::min(best, ns / static_cast<double>(frames));
    }
    return best;
}

struct Reference {
    double limiter = framesCost<peers::Limiter>();
    double eq = framesCost<peers::Equaliser>();
};

Reference const& reference() {
    static const Reference r;
    return r;
}

void frameCounters(benchmark::State& state, int64_t frames, double wallNs) {
    state.counters["frame"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(frames) / kRate, benchmark::Counter::kIsRate);
    const double perFrame = wallNs / static_cast<double>(std::max<int64_t>(frames, 1));
    state.counters["x_limiter"] = perFrame / reference().limiter;
    state.counters["x_eq"] = perFrame / reference().eq;
}

void strip(benchmark::State& state, Scene scene) {
    const int block = static_cast<int>(state.range(0));
    reference();  // measured before the strip's timing starts
    auto engine = std::make_unique<TarvelCore>();
    TarvelCore& e = *engine;
    ChannelSet a, b;
    if (scene == Scene::loud) {
        loud(a);
    } else if (scene != Scene::defaults) {
        typical(a);
        moved(b);
    }
    const bool glides = scene == Scene::gliding || scene == Scene::dualGliding;
    const bool dual = scene == Scene::dualGliding;
    e.sets[0] = a;
    e.sets[1] = dual ? b : a;
    e.modeRequest = dual ? dravo::tc::Mode::dual : dravo::tc::Mode::stereo;
    e.prepare(kRate, 2);

    const std::vector<float> source = scene == Scene::loud ? pinkNoise() : whiteNoise();
    Feed f(source, block);
    int64_t frames = 0;
    const int changeEvery = static_cast<int>(0.05 * kRate);  // one glide time
    int sinceChange = 0;
    bool atB = false;
    const auto t0 = Clock::now();
    for (auto _ : state) {
        if (glides && (sinceChange += block) >= changeEvery) {
            sinceChange = 0;
            atB = !atB;
            e.sets[0] = atB ? b : a;
            e.sets[1] = atB != dual ? b : a;
            e.outDbRequest = atB ? 3.0 : 0.0;
        }
        f.next();
        float* ch[2] = {f.l.data(), f.r.data()};
        e.process(ch, block);
        benchmark::DoNotOptimize(f.l.data());
        frames += block;
    }
    frameCounters(state, frames, std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
}

// The reference kernels themselves, with the same counters (their own
// multiples are 1 within the noise of the run).
template <class Kernel>
void peer(benchmark::State& state) {
    const int block = static_cast<int>(state.range(0));
    reference();
    Kernel k(kRate);
    const std::vector<float> source = whiteNoise();
    Feed f(source, block);
    int64_t frames = 0;
    const auto t0 = Clock::now();
    for (auto _ : state) {
        f.next();
        k.process(f.l.data(), f.r.data(), block);
        benchmark::DoNotOptimize(f.l.data());
        frames += block;
    }
    frameCounters(state, frames, std::chrono::duration<double, std::nano>(Clock::now() - t0).count());
}

}  // namespace

BENCHMARK_CAPTURE(strip, defaults_fet_out, Scene::defaults)->Arg(512)->Arg(32);
BENCHMARK_CAPTURE(strip, all_in_typical, Scene::allIn)->Arg(512)->Arg(32);
BENCHMARK_CAPTURE(strip, all_in_loud, Scene::loud)->Arg(512)->Arg(32);
BENCHMARK_CAPTURE(strip, all_gliding, Scene::gliding)->Arg(512)->Arg(32);
BENCHMARK_CAPTURE(strip, dual_gliding, Scene::dualGliding)->Arg(512)->Arg(32);
BENCHMARK_TEMPLATE(peer, peers::Limiter)->Name("peer/limiter_4x")->Arg(512);
BENCHMARK_TEMPLATE(peer, peers::Equaliser)->Name("peer/eq_8_band")->Arg(512);
