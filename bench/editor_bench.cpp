#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "Analyzer.h"
#include "Curve.h"
#include "Fft.h"
#include "Graph.h"
#include "PaintProbe.h"

// The editor's measurements: one response-curve measurement of both
// channels by the worker thread (snapshot to publication), one analyser
// frame with its FFT at 75 frames per second, and the editor's painting
// with the software renderer at 100 % and 200 % (the argument is the scale
// in percent).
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

// An open editor in Dual with the dots and the analyser showing, curves
// and a spectrum in place, sized for a scale in percent of the default.
struct PaintScene {
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<TarvelProcessor> proc = std::make_unique<TarvelProcessor>();
    std::unique_ptr<TarvelEditor> editor;
    juce::Image window;

    explicit PaintScene(int percent) {
        proc->setRootProperty("uiScale", 0.007 * percent);
        proc->setRootProperty("dots", true);
        auto& mode = *proc->apvts.getParameter("mode");
        mode.setValueNotifyingHost(mode.convertTo0to1(1.0f));
        editor = std::make_unique<TarvelEditor>(*proc);
        auto p = probe();
        std::vector<float> c0(322), c1(322), spectrum(322);
        for (int k = 0; k < 322; ++k) {
            c0[static_cast<size_t>(k)] = 6.0f * std::sin(0.03f * static_cast<float>(k));
            c1[static_cast<size_t>(k)] = -4.0f * std::cos(0.02f * static_cast<float>(k));
            spectrum[static_cast<size_t>(k)] = -30.0f - 0.1f * static_cast<float>(k) + 3.0f * std::sin(0.7f * k);
        }
        p.setCurves(c0, c1);
        p.setAnalyserOn(true);
        p.setAnalyser(spectrum);
        p.setHover(2);
        window =
            juce::Image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true, juce::SoftwareImageType());
        paint(editor->getLocalBounds());  // the static layer and the controls' pictures
    }
    TarvelPaintProbe probe() { return {*editor}; }
    void paint(juce::Rectangle<int> area) {
        juce::Graphics g(window);
        g.reduceClipRegion(area);
        editor->paintEntireComponent(g, true);
    }
    juce::Rectangle<int> graphArea() const {
        const float s = static_cast<float>(editor->getWidth()) / 1880.0f;
        return (dravo::ui::graph::kArea * s).getSmallestIntegerContainer().expanded(2);
    }
};

void wholeWindowRepaint(benchmark::State& state) {
    PaintScene scene(static_cast<int>(state.range(0)));
    for (auto _ : state) scene.paint(scene.editor->getLocalBounds());
}
BENCHMARK(wholeWindowRepaint)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void staticLayer(benchmark::State& state) {
    PaintScene scene(static_cast<int>(state.range(0)));
    juce::Image layer(juce::Image::ARGB, scene.window.getWidth(), scene.window.getHeight(), false,
                      juce::SoftwareImageType());
    for (auto _ : state) scene.probe().paintStatic(layer);
}
BENCHMARK(staticLayer)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// One step of a drag of the resize corner: the window takes a size it has
// not had lately and is painted whole, from the new size to the first
// complete picture. The steps walk through 64 widths, more than the
// knob pictures' cache keeps.
void resizeStep(benchmark::State& state) {
    PaintScene scene(static_cast<int>(state.range(0)));
    const int width = scene.editor->getWidth();
    constexpr int kWidths = 64;
    scene.window = juce::Image(juce::Image::ARGB, width + 2 * kWidths, scene.editor->getHeight() + 2 * kWidths, true,
                               juce::SoftwareImageType());
    int step = 0;
    for (auto _ : state) {
        const int w = width + 2 * (++step % kWidths);
        scene.editor->setSize(w, static_cast<int>(std::round(static_cast<float>(w) * 1044.0f / 1880.0f)));
        scene.paint(scene.editor->getLocalBounds());
    }
}
BENCHMARK(resizeStep)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

void graphRepaint(benchmark::State& state) {
    PaintScene scene(static_cast<int>(state.range(0)));
    const auto area = scene.graphArea();
    for (auto _ : state) scene.paint(area);
}
BENCHMARK(graphRepaint)->Arg(100)->Arg(200)->Unit(benchmark::kMillisecond);

// One frame tick with one frame's audio in the analyser's FIFO, nothing
// else changing.
void frameTick(benchmark::State& state) {
    PaintScene scene(100);
    auto& fifo = scene.proc->fifo;
    const int perFrame = 48000 / 75;
    for (auto _ : state) {
        fifo.write.store((fifo.write.load() + perFrame) % fifo.capacity);
        scene.probe().frame(1.0 / 75.0);
    }
}
BENCHMARK(frameTick)->Unit(benchmark::kMicrosecond);

}  // namespace
