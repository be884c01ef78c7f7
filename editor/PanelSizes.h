#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The editor's window sizes: the limits, and the panel's proportions for
// what the user drags with the resize corner and for hosts that ask which
// size fits. A size that a host sets (the plug-in wrappers pass it through
// this constrainer) is taken as it is, within the limits: the panel then
// fits into it.
class PanelSizes final : public juce::ComponentBoundsConstrainer {
public:
    PanelSizes();

    // The wanted size where it fits the room, else the largest size of the
    // panel's proportions that does (never below the smallest size).
    juce::Point<int> within(juce::Point<int> wanted, juce::Point<int> room) const;

    void resizeStart() override;
    void resizeEnd() override;
    void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                     const juce::Rectangle<int>& limits, bool isStretchingTop, bool isStretchingLeft,
                     bool isStretchingBottom, bool isStretchingRight) override;

private:
    bool dragging = false;  // between the corner's press and release
};
