/*
 * Benchmarks the whole processor's processBlock with Google Benchmark. Each run builds a processor
 * and, in the allIn scene, moves both channels' controls away from their defaults. It then
 * prepares the processor at 48 kHz for the block size given as the argument. Fixed noise is fed
 * through it block by block, and the result is reported as time per stereo frame.
 */
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "PluginProcessor.h"

// The whole plug-in's processBlock, stereo at 48 kHz, in host blocks of 512
// and 32 samples: the engine plus feeding, meters, band listening and the
// analyser. "frame" is the time per stereo frame.
namespace {

constexpr double kRate = 48000.0;

enum class Scene { defaults, allIn };

// Takes the value in the parameter's own units and converts it through the parameter's range to
// the 0..1 value the host setter expects.
void set(TarvelProcessor& p, const juce::String& id, float plain) {
    juce::RangedAudioParameter* param = p.apvts.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(plain));
}

void plugin(benchmark::State& state, Scene scene) {
    const int block = static_cast<int>(state.range(0));
    // Declared before the processor, so it is destroyed after the processor is.
    juce::ScopedJuceInitialiser_GUI gui;
    auto proc = std::make_unique<TarvelProcessor>();
    TarvelProcessor& p = *proc;
    if (scene == Scene::allIn) {
        // Both channels get the same settings through their l_ and r_ prefixed ids.
        for (const char* prefix : {"l_", "r_"}) {
            const juce::String c(prefix);
            set(p, c + "in_fet", 1.0f);
            set(p, c + "low_cut", 3.0f);
            set(p, c + "high_cut", 7.0f);
            set(p, c + "lf_boost", 4.0f);
            set(p, c + "hf_boost", 5.0f);
            set(p, c + "hf_bw", 5.0f);
            set(p, c + "lm_peak", 3.0f);
            set(p, c + "dip", 2.0f);
            set(p, c + "hm_peak", 4.0f);
            set(p, c + "fet_input", 0.6f);
        }
        set(p, "match", 1.0f);
        set(p, "solo", 3.0f);  // band listening on the mids
    }
    p.prepareToPlay(kRate, block);
    p.analyzerOn = scene == Scene::allIn;

    // Seed 1 gives every run and both block sizes the same noise, uniform in ±0.3.
    std::mt19937 gen(1);
    std::uniform_real_distribution<float> d(-0.3f, 0.3f);
    juce::AudioBuffer<float> source(2, 48000);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < source.getNumSamples(); ++i) source.setSample(c, i, d(gen));
    juce::AudioBuffer<float> buffer(2, block);
    juce::MidiBuffer midi;

    int pos = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        // With 512-sample blocks the 94th block would end at 48128, so reading restarts at 0 and
        // the last 384 samples go unused; with 32-sample blocks 1500 blocks fill the source
        // exactly.
        if (pos + block > source.getNumSamples()) pos = 0;
        for (int c = 0; c < 2; ++c) buffer.copyFrom(c, 0, source, c, pos, block);
        pos += block;
        p.fifo.read = p.fifo.write.load();  // the editor drains the analyser
        p.processBlock(buffer, midi);
        // Keeps the processed output observable so the work cannot be dropped.
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
        frames += block;
    }
    // kIsRate divides the frame count by the elapsed time, and kInvert turns that rate into
    // seconds per frame.
    state.counters["frame"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK_CAPTURE(plugin, defaults, Scene::defaults)->Arg(512)->Arg(32);
BENCHMARK_CAPTURE(plugin, all_in_band_analyser, Scene::allIn)->Arg(512)->Arg(32);
