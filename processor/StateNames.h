#pragma once

#include <juce_core/juce_core.h>

// Element and attribute names of the stored documents: the saved plug-in
// state and the user preset files carry parameter values the same way, and
// old files of either kind are migrated by the same code. Renaming any of
// them would leave every saved project and preset unreadable.
namespace dravo::tp::xml {

// The saved state's root, which is also the parameter tree's type.
inline const juce::Identifier kStateRoot{"TarvelEQ"};
// One parameter: its identifier and its plain value.
inline const juce::Identifier kParam{"PARAM"};
inline const juce::Identifier kId{"id"};
inline const juce::Identifier kValue{"value"};
// The name of the sound: a root property of the state and of its slot.
inline const juce::Identifier kPreset{"preset"};
// The inactive A/B slot inside a saved state, and which slot is active.
inline const juce::Identifier kOther{"ABOTHER"};
inline const juce::Identifier kSlot{"slot"};

}  // namespace dravo::tp::xml
