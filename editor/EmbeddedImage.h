#pragma once

#include <juce_graphics/juce_graphics.h>

namespace dravo::ui {

// Decodes one of the embedded pictures. Not through the framework's image
// cache: that cache is a process-wide timer object, which a plug-in
// wrapper tears down off the message thread when the library is unloaded,
// racing the timer thread. Callers keep what they decode as long as they
// need it.
inline juce::Image embeddedImage(const void* data, int size) {
    return juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(size));
}

}  // namespace dravo::ui
