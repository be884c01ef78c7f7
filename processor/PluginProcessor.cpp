#include "PluginProcessor.h"

TarvelProcessor::TarvelProcessor()
    : AudioProcessor(BusesProperties()
                         .withInput("Input", juce::AudioChannelSet::stereo(), true)
                         .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      apvts(*this, nullptr, "TarvelEQ", layout()),
      bypassParam(dynamic_cast<juce::AudioParameterBool*>(apvts.getParameter("bypass"))) {}

const juce::String TarvelProcessor::getName() const { return "DRAVO TARVEL"; }

void TarvelProcessor::prepareToPlay(double, int) {}

void TarvelProcessor::releaseResources() {}

bool TarvelProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const {
    const juce::AudioChannelSet in = layouts.getMainInputChannelSet();
    return in == layouts.getMainOutputChannelSet() &&
           (in == juce::AudioChannelSet::mono() || in == juce::AudioChannelSet::stereo());
}

void TarvelProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) {
    // The audio passes unchanged; output channels without an input are silent.
    for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
        buffer.clear(ch, 0, buffer.getNumSamples());
}

double TarvelProcessor::getTailLengthSeconds() const { return 2.5; }

bool TarvelProcessor::acceptsMidi() const { return false; }

bool TarvelProcessor::producesMidi() const { return false; }

juce::AudioProcessorParameter* TarvelProcessor::getBypassParameter() const { return bypassParam; }

juce::AudioProcessorEditor* TarvelProcessor::createEditor() {
    return new juce::GenericAudioProcessorEditor(*this);
}

bool TarvelProcessor::hasEditor() const { return true; }

int TarvelProcessor::getNumPrograms() { return 1; }

int TarvelProcessor::getCurrentProgram() { return 0; }

void TarvelProcessor::setCurrentProgram(int) {}

const juce::String TarvelProcessor::getProgramName(int) { return {}; }

void TarvelProcessor::changeProgramName(int, const juce::String&) {}

// The state is not persisted yet: hosts restore the parameters they
// automate, the rest starts at its defaults.
void TarvelProcessor::getStateInformation(juce::MemoryBlock&) {}

void TarvelProcessor::setStateInformation(const void*, int) {}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new TarvelProcessor(); }
