// The editor of a build without the plug-in's own (test trees whose checks
// never open one): the framework's list of parameters.
#include "PluginProcessor.h"

juce::AudioProcessorEditor* TarvelProcessor::createEditor() { return new juce::GenericAudioProcessorEditor(*this); }
