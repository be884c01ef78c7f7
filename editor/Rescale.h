#pragma once

#include <juce_graphics/juce_graphics.h>

namespace dravo::ui {

// The image rescaled to w x h with high resampling quality. High quality is
// bilinear on some renderers and aliases when it shrinks by more than half
// at once, so large reductions go in halving steps first.
juce::Image rescaledSmoothly(juce::Image img, int w, int h);

}  // namespace dravo::ui
