// The framework's X11 declarations (its window system and its table of X
// library functions) come with its headers only on request.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "QueuedEvents.h"

#if JUCE_LINUX || JUCE_BSD
// How the framework lets a host's run loop call its handlers (the VST3
// wrapper's way).
#if JUCE_MAJOR_VERSION >= 8
#include <juce_events/native/juce_EventLoopInternal_linux.h>
#else
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif
#endif

bool eventsQueued() {
#if JUCE_LINUX || JUCE_BSD
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = system != nullptr ? system->getDisplay() : nullptr;
    if (display == nullptr) return false;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    return juce::X11Symbols::getInstance()->xEventsQueued(display, QueuedAlready) > 0;
#else
    return false;
#endif
}

void deliverQueuedEvents() {
#if JUCE_LINUX || JUCE_BSD
    if (eventsQueued())
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(
            juce::X11Symbols::getInstance()->xConnectionNumber(juce::XWindowSystem::getInstance()->getDisplay()));
#endif
}
