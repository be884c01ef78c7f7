#include <cmath>
#include <random>

#include "Checks.h"
#include "ParameterNames.h"
#include "Render.h"

namespace {

constexpr double kRate = 44100.0;
constexpr int kBlock = 512;
const BlockPattern kBlocks{"512", kBlock};

// Random values for every parameter but bypass and match, whose effect
// depends on what played before rather than on the settings alone. Switches
// and choices get one of their steps, as hosts send them.
void setRandomSound(const juce::Array<juce::AudioProcessorParameter*>& params, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    for (int i = 0; i < params.size(); ++i) {
        auto* p = params[i];
        const juce::String& id = parameterNames()[static_cast<size_t>(i)].id;
        float v = id == "bypass" || id == "match" ? 0.0f : value(rng);
        if (p->isDiscrete()) {
            const auto last = static_cast<float>(p->getNumSteps() - 1);
            v = std::round(v * last) / last;
        }
        p->setValueNotifyingHost(v);
    }
}

void expectSameValues(const juce::Array<juce::AudioProcessorParameter*>& want,
                      const juce::Array<juce::AudioProcessorParameter*>& got, const juce::String& when,
                      Report& report) {
    for (int i = 0; i < want.size(); ++i)
        report.expect(std::abs(want[i]->getValue() - got[i]->getValue()) <= 1e-6f,
                      when + ": " + parameterNames()[static_cast<size_t>(i)].id + " is \"" +
                          got[i]->getCurrentValueAsText() + "\", saved as \"" + want[i]->getCurrentValueAsText() +
                          "\"");
}

void expectSameOutput(const Signal& a, const Signal& b, const juce::String& round, Report& report) {
    float peak = 0.0f;
    int differing = 0, first = -1;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < a.getNumSamples(); ++i) {
            peak = std::max(peak, std::abs(a.getSample(c, i)));
            if (a.getSample(c, i) != b.getSample(c, i) && differing++ == 0) first = i;
        }
    report.note(round + ": output peak " + juce::String(peak, 4) + ", " + juce::String(differing) + " samples differ");
    report.expect(peak > 0.0f, round + ": the saved instance plays silence");
    // The values travel as exact decimal numbers: the sound is the same to
    // the bit.
    report.expect(differing == 0, round + ": the restored instance plays differently from sample " +
                                      juce::String(first) + " on (" + juce::String(differing) + " samples)");
}

}  // namespace

// A played instance with a random sound saves its state; a new instance
// restores it and must hold the same values and, started afresh side by
// side with the first, play the same output.
void checkState(PluginLoader& loader, Report& report) {
    const Signal warmUp = testSignal(kRate, static_cast<int>(0.2 * kRate), 21);
    const Signal in = testSignal(kRate, static_cast<int>(0.5 * kRate), 22);

    for (const unsigned seed : {31u, 32u, 33u}) {
        const juce::String round = "sound " + juce::String(seed);
        auto saved = loader.createPrepared(kRate, kBlock);
        const auto savedParams = requireParameters(*saved, loader.isLv2());
        setRandomSound(savedParams, seed);
        render(*saved, warmUp, kBlocks, seed);
        pumpMessages();
        juce::MemoryBlock state;
        saved->getStateInformation(state);
        report.note(round + ": state of " + juce::String(static_cast<int>(state.getSize())) + " bytes");

        auto restored = loader.create(kRate, kBlock);
        restored->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        pumpMessages();
        preparePlugin(*restored, kRate, kBlock);
        const auto restoredParams = requireParameters(*restored, loader.isLv2());
        // An LV2 plug-in can tell its host the restored values only from
        // within its first block.
        if (!loader.isLv2()) expectSameValues(savedParams, restoredParams, round + " after loading", report);

        saved->releaseResources();
        preparePlugin(*saved, kRate, kBlock);
        const Signal a = render(*saved, in, kBlocks, seed);
        const Signal b = render(*restored, in, kBlocks, seed);
        pumpMessages();
        expectSameValues(savedParams, restoredParams, round + " after playing", report);
        expectSameOutput(a, b, round, report);
    }
}
