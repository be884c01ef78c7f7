#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The host-facing processor of the plug-in: parameters, buses and the
// answers to the host's questions.
class TarvelProcessor final : public juce::AudioProcessor {
public:
    TarvelProcessor();

    // The 106 parameters in host order: keys 0..48 with "l_", keys 0..48 with
    // "r_", then mode, fet_pre, out_db, bypass, match, delta, listen, solo.
    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    using AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& name) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    juce::AudioProcessorValueTreeState apvts;

private:
    juce::AudioParameterBool* bypassParam;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TarvelProcessor)
};
