#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The names in the program lists a VST3 plug-in offers, read as hosts with
// a program menu read them: through the component's unit information. The
// framework's own VST3 host lists programs only behind a program-change
// parameter, which a plug-in with a single program does not have.
// Empty for a plug-in of another format.
juce::StringArray vst3ProgramNames(juce::AudioPluginInstance& plugin);
