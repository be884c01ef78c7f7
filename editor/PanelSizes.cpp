/*
 * Holds the window limits and the 1880:1044 proportions. within() shrinks a wanted size into a
 * room. checkBounds applies the proportions only between resizeStart and resizeEnd, so a size set
 * by a host is only clamped to the limits.
 */
#include "PanelSizes.h"

#include <algorithm>
#include <cmath>

PanelSizes::PanelSizes() {
    setSizeLimits(658, 365, 2820, 1566);
    setFixedAspectRatio(1880.0 / 1044.0);
}

juce::Point<int> PanelSizes::within(juce::Point<int> wanted, juce::Point<int> room) const {
    if (wanted.x <= room.x && wanted.y <= room.y) return wanted;
    const double ratio = getFixedAspectRatio();
    // No wider than the room's height allows: the height, rounded, stays
    // within it too.
    const int w = std::max(getMinimumWidth(), std::min({wanted.x, room.x, static_cast<int>(room.y * ratio)}));
    return {w, std::max(getMinimumHeight(), static_cast<int>(std::lround(w / ratio)))};
}

void PanelSizes::resizeStart() { dragging = true; }

void PanelSizes::resizeEnd() { dragging = false; }

void PanelSizes::checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                             const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                             bool isStretchingBottom, bool isStretchingRight) {
    const double ratio = getFixedAspectRatio();
    // Outside a corner drag the ratio is set to 0 (none) for the base check only. It is restored
    // afterwards, so within() and later drags still see it.
    if (!dragging) setFixedAspectRatio(0.0);
    juce::ComponentBoundsConstrainer::checkBounds(bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                  isStretchingBottom, isStretchingRight);
    setFixedAspectRatio(ratio);
}
