#pragma once

#include <juce_graphics/juce_graphics.h>

#include <memory>

#include "VirtualDisplay.h"

// The window checks' verdict: each failed expectation is printed and
// counted.
void expect(bool condition, const juce::String& what);
int failureCount();
void sleepMs(int ms);

// The application keeps its settings (window place, plug-in state) under
// HOME: this process and the applications it starts get the folder,
// emptied, as theirs.
void useFreshHome(const juce::File& folder);

// The built Standalone application, started in a private X server as a
// user starts it.
class StandaloneApp {
public:
    StandaloneApp(const juce::File& program, const VirtualDisplay& x);
    ~StandaloneApp();

    // Its window, 0 when none appeared within 60 s.
    unsigned long window() const { return shown; }

    // Closes the window as a window manager does and awaits the end: the
    // application must quit with code 0, without a leak report or a failed
    // assertion.
    void quit();

    StandaloneApp(const StandaloneApp&) = delete;
    StandaloneApp& operator=(const StandaloneApp&) = delete;

private:
    class Output;

    const VirtualDisplay& display;
    juce::ChildProcess app;
    std::unique_ptr<Output> output;
    unsigned long shown = 0;
};
