/*
 * Checks what the processor reports to a host and which bus layouts it takes: its fixed answers,
 * its default stereo buses, a table of input and output sets for the layout check, and what a mono
 * layout does to channel counts and to processing. Each test gets a fresh processor from the
 * fixture.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "PluginProcessor.h"

namespace {

using Set = juce::AudioChannelSet;

class Processor : public ::testing::Test {
protected:
    // Declared before proc so the framework is set up before the processor is built and torn down
    // only after it is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    TarvelProcessor proc;
};

TEST_F(Processor, AnswersTheHost) {
    EXPECT_EQ(proc.getName(), "DRAVO TARVEL");
    EXPECT_DOUBLE_EQ(proc.getTailLengthSeconds(), 2.5);
    EXPECT_FALSE(proc.acceptsMidi());
    EXPECT_FALSE(proc.producesMidi());
    EXPECT_FALSE(proc.isMidiEffect());
    EXPECT_TRUE(proc.hasEditor());
    EXPECT_EQ(proc.getNumPrograms(), 1);
    EXPECT_EQ(proc.getCurrentProgram(), 0);
    EXPECT_EQ(proc.getProgramName(0), "Default");
    // A processor built without a wrapper type set exposes its "bypass" tree parameter as the
    // host's bypass.
    EXPECT_EQ(proc.getBypassParameter(), proc.apvts.getParameter("bypass"));
    EXPECT_EQ(proc.apvts.state.getType().toString(), "TarvelEQ");
    EXPECT_EQ(proc.getLatencySamples(), 0);
}

TEST_F(Processor, StartsWithStereoBuses) {
    ASSERT_EQ(proc.getBusCount(true), 1);
    ASSERT_EQ(proc.getBusCount(false), 1);
    EXPECT_EQ(proc.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(proc.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(proc.getMainBusNumInputChannels(), 2);
    EXPECT_EQ(proc.getMainBusNumOutputChannels(), 2);
}

// Only equal in and out sets that are mono or stereo pass; a disabled side or any wider set fails.
TEST_F(Processor, AcceptsOnlyEqualMonoOrStereoBuses) {
    const struct {
        Set in, out;
        bool accepted;
    } cases[] = {
        {Set::mono(), Set::mono(), true},
        {Set::stereo(), Set::stereo(), true},
        {Set::mono(), Set::stereo(), false},
        {Set::stereo(), Set::mono(), false},
        {Set::disabled(), Set::stereo(), false},
        {Set::stereo(), Set::disabled(), false},
        {Set::disabled(), Set::disabled(), false},
        {Set::createLCR(), Set::createLCR(), false},
        {Set::quadraphonic(), Set::quadraphonic(), false},
    };
    for (const auto& c : cases) {
        // Each layout holds exactly one input and one output bus, as the processor has.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(proc.checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST_F(Processor, MonoLayoutCanBeApplied) {
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add(Set::mono());
    mono.outputBuses.add(Set::mono());
    ASSERT_TRUE(proc.setBusesLayout(mono));
    EXPECT_EQ(proc.getTotalNumInputChannels(), 1);
    EXPECT_EQ(proc.getTotalNumOutputChannels(), 1);
}

TEST_F(Processor, SilencesChannelsWithoutInput) {
    juce::AudioProcessor::BusesLayout mono;
    mono.inputBuses.add(Set::mono());
    mono.outputBuses.add(Set::mono());
    ASSERT_TRUE(proc.setBusesLayout(mono));
    proc.prepareToPlay(48000.0, 64);

    // The buffer keeps two channels though the layout has one; each channel gets a sine offset by
    // 7 samples, so the second channel carries signal that no input feeds.
    juce::AudioBuffer<float> buffer(2, 64);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 64; ++i) buffer.setSample(ch, i, std::sin(0.1f * static_cast<float>(i + 7 * ch)));
    juce::MidiBuffer midi;
    proc.processBlock(buffer, midi);

    for (int i = 0; i < 64; ++i) {
        EXPECT_TRUE(std::isfinite(buffer.getSample(0, i)));
        // The channel without an input must come out as exact zeros.
        EXPECT_EQ(buffer.getSample(1, i), 0.0f);
    }
}

}  // namespace
