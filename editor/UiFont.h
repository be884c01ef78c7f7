#pragma once

#include <juce_graphics/juce_graphics.h>

namespace dravo::ui {

// The framework's default typeface at a height, bold or plain, on JUCE 7
// and 8 alike.
inline juce::Font uiFont(float height, bool bold) {
    const int style = bold ? juce::Font::bold : juce::Font::plain;
#if JUCE_MAJOR_VERSION >= 8
    return juce::Font(juce::FontOptions(height, style));
#else
    return juce::Font(height, style);
#endif
}

}  // namespace dravo::ui
