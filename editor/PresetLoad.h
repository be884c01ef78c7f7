#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "PresetFile.h"
#include "Presets.h"

class TarvelProcessor;

// Loading a preset into the processor's parameters.
namespace dravo::tp_presets {

// Preset box item ids: factory entry i has id i + 1, user file j of the
// listed files 1000 + j.
inline constexpr int kUserIdBase = 1000;

// The settings of a factory entry, with each "x_" key given to both channels
// ("l_" first, then "r_").
Pairs pairsOf(const Preset& preset);

// Makes the preset the current sound as one undo step: every sound
// parameter takes the plain value of the last pair naming it exactly,
// limited to its range, or its default when no pair with a usable value
// names it; the sound is then named `name`. Parameters already within 1e-7
// of their target are not touched.
void apply(TarvelProcessor& proc, const Pairs& pairs, const juce::String& name);

// Loads the preset box item `id` (files: the user files as listed). False,
// with nothing changed, for an id that names nothing and for a file that
// cannot be read.
bool loadItem(TarvelProcessor& proc, int id, const juce::Array<juce::File>& files);

}  // namespace dravo::tp_presets
