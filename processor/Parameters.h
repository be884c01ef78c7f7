#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Keys.h"

// The framework-facing parameter vocabulary shared by the processor and the
// editor.
namespace dravo::tp {

// The choice texts of key keyIndex, or an empty array when that key is not
// a choice. Keys sharing a list (the two key-equaliser slopes) get the same
// array object.
const juce::StringArray& choices(int keyIndex);

// start..end with a logarithmic mapping: position v shows start x
// (end/start)^v.
juce::NormalisableRange<float> logRange(float start, float end);

// The identifier of key on channel 0 ("l_") or 1 ("r_").
juce::String channelId(int channel, int key);

}  // namespace dravo::tp
