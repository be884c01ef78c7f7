#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class TarvelProcessor;

// The preset box's menu and text.
namespace dravo::tp_presets {

// Refills box without any change notification: "Default", then each factory
// category under its heading, then the user files under "User" (shown by
// name without extension), and shows `shown` as the box text, selecting
// the first item of that text.
void fillBox(juce::ComboBox& box, const juce::Array<juce::File>& files, const juce::String& shown);

// The name of the sound in effect, as the box shows it: the tree's "preset"
// property, "Default" when it was never set.
juce::String shownName(const TarvelProcessor& proc);

}  // namespace dravo::tp_presets
