#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <stdexcept>

// Xvfb could not be started or reached.
struct DisplayError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A private X server for tests that open real windows: Xvfb on a free
// display number other than 0, with DISPLAY set for this process and its
// children, and on request Openbox as its window manager (a desktop without
// a compositor, as many studio set-ups run). Without one, requests that only
// a window manager would answer can fail: X errors are ignored, as a window
// manager's absence is not what those tests look at.
class VirtualDisplay {
public:
    // Throws DisplayError when Xvfb or Openbox cannot be started.
    VirtualDisplay(int width, int height, bool windowManager = false);
    ~VirtualDisplay();

    // The largest mapped top-level window (a child of the root window), or
    // 0 when there is none yet.
    unsigned long largestWindow() const;
    void resize(unsigned long window, int width, int height) const;
    // Asks for a window's top left corner at a point of the screen, as the
    // window manager moves it.
    void move(unsigned long window, juce::Point<int> at) const;
    // Sends the window manager's close request (WM_DELETE_WINDOW).
    void askToClose(unsigned long window) const;
    // The window's pixels as the screen shows them (the part on the screen).
    juce::Image grab(unsigned long window) const;
    // The window's area on the screen.
    juce::Rectangle<int> screenBounds(unsigned long window) const;
    // The area on the screen of the window embedded deepest in it, through
    // the largest mapped child at each level: in a host's window, the
    // plug-in's own.
    juce::Rectangle<int> innermostBounds(unsigned long window) const;
    // A part of the screen.
    juce::Image grabScreen(juce::Rectangle<int> area) const;
    // A click of the first mouse button at a point of the screen, as the
    // user's mouse makes it (XTest): the pointer moves there, wait() runs,
    // the button goes down, wait() runs, the button comes up.
    void click(juce::Point<int> at, const std::function<void()>& wait) const;
    // The topmost window that no window manager manages (a menu), empty
    // when none is shown.
    juce::Rectangle<int> popupBounds() const;
    // A window of this connection over an area of the screen, as a menu
    // covers it, filled with a colour; and its end, once the server has
    // told the windows beneath what to draw again.
    unsigned long cover(juce::Rectangle<int> area, juce::Colour colour) const;
    void uncover(unsigned long window) const;
    // The same, once the window shows more than black: a larger window
    // takes its owner a moment to fill, longer on a busy machine. Calls
    // wait() between tries, for up to `tries` tries; `tries` returns how
    // many it took.
    juce::Image grabDrawn(unsigned long window, const std::function<void()>& wait, int& tries) const;

    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

private:
    juce::ChildProcess server;
    int windowManager = 0;    // its process id
    void* display = nullptr;  // the Xlib connection, ::Display*
};

// The share of pixels that are not (nearly) black: a window that drew
// nothing is black; the editor lights well over kDrawnFraction of its area.
double litFraction(const juce::Image& image);
inline constexpr double kDrawnFraction = 0.3;

// The pixels in which two pictures of the same size differ by more than a
// step of brightness in a colour, outside some areas.
int differingPixels(const juce::Image& a, const juce::Image& b, const juce::RectangleList<int>& outside = {});

// Writes an image as a PNG file; false when that fails.
bool writePng(const juce::Image& image, const juce::File& file);

// Where the window checks leave their pictures (TARVEL_SHOTS, else the
// working folder), created when missing.
juce::File shotFolder();

// The resident memory of this process in kilobytes.
long residentKb();
