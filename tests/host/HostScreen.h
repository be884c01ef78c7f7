#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "HostWindow.h"
#include "Report.h"
#include "VirtualDisplay.h"

// What the window checks share on their private screen: starting it,
// showing a window where it was asked for, and the menus the plug-in opens.

// The private screen, or null (and a failure reported) when it does not
// start.
std::unique_ptr<VirtualDisplay> startScreen(int width, int height, bool windowManager, Report& report);

// Waits until the window shows a picture (up to 30 s) at the place it was
// asked for, with the framework in agreement (up to 10 s more); its area on
// the screen, or empty (and a failure reported, named) when it does not.
//
// The framework takes the position of the frame that a window manager puts
// around a new window for the window's own when it learns of the frame,
// and then asks for that position itself: a frame not yet moved to its
// place takes the window into the screen's corner. Such a window is moved
// back, as the user would drag it.
juce::Rectangle<int> awaitShown(const VirtualDisplay& x, HostWindow& window, juce::Point<int> at,
                                const juce::String& name, Report& report);

// Waits until a menu shows and has kept its place and size for 100 ms (a
// menu that does not fit the screen scrolls and grows while the pointer
// rests on its edge), or until no menu shows; up to 10 s. The menu's area,
// empty when none shows (or, waiting for one, when none settled).
juce::Rectangle<int> awaitMenu(const VirtualDisplay& x, bool shown);
