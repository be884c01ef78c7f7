#include "PanelSizes.h"

PanelSizes::PanelSizes() {
    setSizeLimits(658, 365, 2820, 1566);
    setFixedAspectRatio(1880.0 / 1044.0);
}

void PanelSizes::resizeStart() { dragging = true; }

void PanelSizes::resizeEnd() { dragging = false; }

void PanelSizes::checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                             const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                             bool isStretchingBottom, bool isStretchingRight) {
    const double ratio = getFixedAspectRatio();
    if (!dragging) setFixedAspectRatio(0.0);
    juce::ComponentBoundsConstrainer::checkBounds(bounds, previousBounds, limits, isStretchingTop, isStretchingLeft,
                                                  isStretchingBottom, isStretchingRight);
    setFixedAspectRatio(ratio);
}
