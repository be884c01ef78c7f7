#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace dravo::ui {

// One of the embedded pictures, decoded on first use and kept, with the
// halvings its reductions start from, as long as its owner lives: a new
// size costs one resampling pass, not a decode. (Not the framework's image
// cache: that cache is a process-wide timer object, which a plug-in wrapper
// tears down off the message thread when the library is unloaded, racing
// the timer thread.)
class Picture {
public:
    Picture(const void* data, int size);

    // The picture as decoded; null when it does not decode.
    const juce::Image& source();

    // The picture at w x h with high resampling quality; null when it does
    // not decode. High quality is bilinear on some renderers and aliases when
    // it shrinks by more than half at once, so large reductions start from
    // the picture halved as often as it stays at least twice the size.
    juce::Image sized(int w, int h);

private:
    const void* data;
    int size;
    bool decoded = false;
    std::vector<juce::Image> halvings;  // the picture, then each half the one before
};

}  // namespace dravo::ui
