#pragma once

#include <juce_graphics/juce_graphics.h>

// Where the checks click to choose a size: the editor's size button, in
// design units, and the size menu's item "200 %" as a share of the menu's
// height.
inline const juce::Rectangle<float> kSizeButton{1652.0f, 970.0f, 70.0f, 26.0f};
inline constexpr float kItem200 = 5.5f / 6.0f;

// The size button on the screen, for an editor at that area.
inline juce::Rectangle<int> sizeButtonOf(juce::Rectangle<int> editor) {
    return (kSizeButton * (static_cast<float>(editor.getWidth()) / 1880.0f)).getSmallestIntegerContainer() +
           editor.getPosition();
}

// Calls wait() between looks until the condition holds, for up to `tries`
// looks; what it found last.
template <typename Condition, typename Wait>
bool awaitLooks(Condition condition, Wait wait, int tries) {
    for (int i = 0; i < tries; ++i, wait())
        if (condition()) return true;
    return false;
}
