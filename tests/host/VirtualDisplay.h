#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <stdexcept>

// Xvfb could not be started or reached.
struct DisplayError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A private X server for tests that open real windows: Xvfb on a display
// number of its own choosing, with DISPLAY set for this process and its
// children. No window manager runs, so requests that only a window manager
// would answer can fail: X errors are ignored, as a window manager's absence
// is not what these tests look at.
class VirtualDisplay {
public:
    // Throws DisplayError when Xvfb cannot be started.
    VirtualDisplay(int width, int height);
    ~VirtualDisplay();

    // The largest mapped top-level window (a child of the root window), or
    // 0 when there is none yet.
    unsigned long largestWindow() const;
    void resize(unsigned long window, int width, int height) const;
    // Sends the window manager's close request (WM_DELETE_WINDOW).
    void askToClose(unsigned long window) const;
    // The window's pixels as the screen shows them (the part on the screen).
    juce::Image grab(unsigned long window) const;
    // The same, once the window shows more than black: a larger window
    // takes its owner a moment to fill, longer on a busy machine. Calls
    // wait() between tries, for up to `tries` tries; `tries` returns how
    // many it took.
    juce::Image grabDrawn(unsigned long window, const std::function<void()>& wait, int& tries) const;

    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

private:
    juce::ChildProcess server;
    void* display = nullptr;  // the Xlib connection, ::Display*
};

// The share of pixels that are not (nearly) black: a window that drew
// nothing is black; the editor lights well over kDrawnFraction of its area.
double litFraction(const juce::Image& image);
inline constexpr double kDrawnFraction = 0.3;

// Writes an image as a PNG file; false when that fails.
bool writePng(const juce::Image& image, const juce::File& file);

// The resident memory of this process in kilobytes.
long residentKb();
