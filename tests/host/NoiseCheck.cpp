#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "Checks.h"
#include "ParameterNames.h"
#include "Render.h"
#include "simd/Dispatch.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr int kBlocks = 24;
// Two builds or kernel levels may round differently (summation orders,
// fused multiply-adds, the vector maths library), a few parts in 1e9 of
// the output's RMS; a wrong kernel is off by far more than this.
constexpr double kTolerance = 1e-6;

// Every section in with audible settings, so that the resamplers, the mid's
// non-linear path, the compressor and the networks all run.
void setEverySection(const juce::Array<juce::AudioProcessorParameter*>& params, float boost) {
    for (const char* prefix : {"l_", "r_"}) {
        for (const char* key : {"in_filter", "in_shelf", "in_high", "in_mid", "in_fet"})
            parameter(params, juce::String(prefix) + key).setValueNotifyingHost(1.0f);
        for (const auto& [key, value] :
             {std::pair{"lf_boost", boost}, std::pair{"hf_boost", 1.0f - boost}, std::pair{"lm_peak", boost},
              std::pair{"hm_peak", 0.5f}, std::pair{"dip", 0.3f}, std::pair{"fet_input", 0.8f},
              std::pair{"low_cut", 0.3f}, std::pair{"high_cut", 0.7f}})
            parameter(params, juce::String(prefix) + key).setValueNotifyingHost(value);
    }
}

juce::MemoryBlock samplesOf(const Signal& s) {
    juce::MemoryBlock data;
    for (int c = 0; c < s.getNumChannels(); ++c)
        data.append(s.getReadPointer(c), sizeof(float) * static_cast<size_t>(s.getNumSamples()));
    return data;
}

// The difference's RMS relative to the reference's, over both channels.
double relativeRms(const float* out, const float* ref, size_t n) {
    double diff = 0.0, sum = 0.0;
    for (size_t i = 0; i < n; ++i) {
        diff += (static_cast<double>(out[i]) - ref[i]) * (static_cast<double>(out[i]) - ref[i]);
        sum += static_cast<double>(ref[i]) * ref[i];
    }
    return std::sqrt(diff / std::max(sum, 1e-300));
}

}  // namespace

// A few blocks of the test programme (noise, sines, clicks, silence)
// through every section, the knobs moved halfway so that the designs glide
// and re-fit: the output is written to the file that
// TARVEL_NOISE_OUT names, or compared with the one TARVEL_NOISE_REF names
// (a run on another processor or kernel level). Prints the kernel level
// the engine chose in this process.
void checkNoise(PluginLoader& loader, Report& report) {
    report.note(juce::String("kernel level: ") + dravo::simd::name(dravo::simd::chosen()));
    auto plugin = loader.createPrepared(kRate, kBlock);
    const auto params = requireParameters(*plugin, loader.isLv2());
    setEverySection(params, 0.3f);
    const Signal in = testSignal(kRate, kBlock * kBlocks, 5);
    const Signal out = render(*plugin, in, kBlockPatterns[2], 1, [&](int pos, int) {
        if (pos == kBlock * kBlocks / 2) setEverySection(params, 0.7f);
    });

    const juce::MemoryBlock got = samplesOf(out);
    const auto* y = static_cast<const float*>(got.getData());
    const size_t n = got.getSize() / sizeof(float);
    int bad = 0;
    double energy = 0.0;
    for (size_t i = 0; i < n; ++i) {
        bad += !std::isfinite(y[i]);
        energy += static_cast<double>(y[i]) * y[i];
    }
    report.expect(bad == 0, juce::String(bad) + " output samples are not finite");
    report.expect(energy > 0.0, "the output is silent");

    if (const char* path = std::getenv("TARVEL_NOISE_OUT")) {
        report.expect(
            juce::File::getCurrentWorkingDirectory().getChildFile(path).replaceWithData(got.getData(), got.getSize()),
            juce::String("cannot write ") + path);
    }
    if (const char* path = std::getenv("TARVEL_NOISE_REF")) {
        juce::MemoryBlock ref;
        if (!juce::File::getCurrentWorkingDirectory().getChildFile(path).loadFileAsData(ref) ||
            ref.getSize() != got.getSize())
            throw HostError(std::string("no reference output of the same length in ") + path);
        const double rms = relativeRms(y, static_cast<const float*>(ref.getData()), n);
        char text[64];
        std::snprintf(text, sizeof text, "%.3g of its RMS (at most %.0e)", rms, kTolerance);
        report.note("the output differs from the reference by " + juce::String(text));
        report.expect(rms <= kTolerance, "the output is too far from the reference: " + juce::String(text));
    }
}
