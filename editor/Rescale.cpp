/*
 * Shrinks an image by halving while both sides stay at least twice the target, then rescales it
 * once to the exact size.
 */
#include "Rescale.h"

namespace dravo::ui {

juce::Image rescaledSmoothly(juce::Image img, int w, int h) {
    while (img.getWidth() >= 2 * w && img.getHeight() >= 2 * h)
        img = img.rescaled(img.getWidth() / 2, img.getHeight() / 2, juce::Graphics::highResamplingQuality);
    return img.rescaled(w, h, juce::Graphics::highResamplingQuality);
}

}  // namespace dravo::ui
