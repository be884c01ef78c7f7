#include <benchmark/benchmark.h>

#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "Analyzer.h"
#include "Curve.h"
#include "Fft.h"

// The editor's measurements: one response-curve measurement of both
// channels by the worker thread (snapshot to publication), and one analyser
// frame with its FFT at 75 frames per second.
namespace {

void curveMeasurement(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    dravo::ui::Curve w;
    {
        const std::lock_guard<std::mutex> lock(w.mutex);
        for (auto& set : w.input) {
            set.lowCut = 4;
            set.lfBoost = 0.5;
            set.hfBoost = 0.5;
            set.lmPeak = 0.5;
            set.hmPeak = 0.5;
        }
        w.sampleRate = rate;
    }
    w.startThread();
    while (w.generation.load() < 1) std::this_thread::yield();
    for (auto _ : state) {
        const int seen = w.generation.load();
        w.dirty = true;
        w.notify();
        while (w.generation.load() == seen) std::this_thread::yield();
    }
}
BENCHMARK(curveMeasurement)->Arg(48000)->Arg(192000)->Unit(benchmark::kMillisecond)->UseRealTime();

void analyserFrame(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const int perFrame = static_cast<int>(rate / 75.0);
    TarvelProcessor::Fifo fifo;
    std::vector<float> data(TarvelProcessor::kFifoCapacity);
    std::mt19937 gen(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    for (auto& x : data) x = noise(gen);
    dravo::ui::Analyzer an;
    for (auto _ : state) {
        // The audio thread's delivery of one frame's samples.
        fifo.write.store((fifo.write.load() + perFrame) % fifo.capacity);
        benchmark::DoNotOptimize(an.step(fifo, data.data(), rate, 1.0 / 75.0));
    }
}
BENCHMARK(analyserFrame)->Arg(48000)->Arg(192000)->Unit(benchmark::kMicrosecond);

void fft(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const auto twiddle = dravo::ui::Fft::twiddles(n);
    std::vector<std::complex<float>> x(static_cast<size_t>(n), {0.25f, 0.0f});
    for (auto _ : state) {
        dravo::ui::Fft::transform(x.data(), n, twiddle.data());
        benchmark::DoNotOptimize(x.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(fft)->Arg(32768)->Arg(65536)->Unit(benchmark::kMicrosecond);

}  // namespace
