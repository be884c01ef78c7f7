#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>

#include "PluginProcessor.h"
#include "ProcessorProbe.h"

// A processor on the heap (it holds two engines by value) with the message
// thread set up, and helpers that drive it as a host would.
namespace plugin_test {

class ProcessorTest : public ::testing::Test {
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<TarvelProcessor> proc = std::make_unique<TarvelProcessor>();
    juce::MidiBuffer midi;

    // A plain value (choice index, 0/1, or the continuous value), set as the
    // host sets it: listeners are told.
    void set(const juce::String& id, float plain) {
        juce::RangedAudioParameter* p = proc->apvts.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(plain));
    }

    // Writes the stored value directly, past the parameter's range checks
    // and without telling anyone.
    void setRaw(const juce::String& id, float plain) { proc->apvts.getRawParameterValue(id)->store(plain); }

    void useMono() {
        juce::AudioProcessor::BusesLayout mono;
        mono.inputBuses.add(juce::AudioChannelSet::mono());
        mono.outputBuses.add(juce::AudioChannelSet::mono());
        ASSERT_TRUE(proc->setBusesLayout(mono));
    }

    // Every equaliser section out: the engine then passes the input delayed
    // by its latency.
    void allSectionsOut() {
        for (const char* prefix : {"l_", "r_"})
            for (const char* key : {"in_filter", "in_shelf", "in_high", "in_mid", "in_fet"})
                set(juce::String(prefix) + key, 0.0f);
    }

    void process(juce::AudioBuffer<float>& buffer) { proc->processBlock(buffer, midi); }

    // The processor's insides.
    TarvelProcessorProbe in() const { return TarvelProcessorProbe(*proc); }

    int latency() const { return proc->getLatencySamples(); }
};

// A sine of amplitude amp at hz, starting at sample `start` of a continuous
// signal; channel c is shifted by c quarter periods so the channels differ.
inline void fillSine(juce::AudioBuffer<float>& buffer, double hz, double rate, float amp, long start) {
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i) {
            const double t = static_cast<double>(start + i) / rate;
            buffer.setSample(
                c, i, amp * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * t + 0.5 * std::numbers::pi * c)));
        }
}

}  // namespace plugin_test
