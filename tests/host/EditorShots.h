#pragma once

#include <juce_graphics/juce_graphics.h>

#include "HostWindow.h"
#include "Report.h"
#include "VirtualDisplay.h"

// A window of a host's size, with the panel's own proportions at the scale
// that fits it.
struct HostSize {
    int width, height, fitWidth, fitHeight;
};

// The editor's picture once the screen shows it at the framework's size,
// drawn and still outside what moves (up to 10 s), written for a look as
// NAME.png.
juce::Image shoot(const VirtualDisplay& x, HostWindow& window, const juce::String& name, Report& report);

// The editor at a host's size shows the whole panel as at its own
// proportions (the picture `fit`), from the top left, and the chassis in
// the rest.
void expectWholePanel(const juce::Image& host, const juce::Image& fit, const HostSize& size, const juce::String& name,
                      Report& report);
