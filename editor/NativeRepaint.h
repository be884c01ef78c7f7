#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Asks the window that shows c to redraw the rectangle r (in c's
// coordinates) at its next refresh, directly through the window's peer and
// without the component hierarchy's repaint bookkeeping. Does nothing when c
// is not shown in a window.
void nativeRepaint(juce::Component& c, juce::Rectangle<int> r);
