#pragma once

#include <juce_events/juce_events.h>

#include <optional>

namespace dravo::tp {

// Keeps the framework's message thread between two messages while held: no
// timer, asynchronous update or other message callback runs meanwhile. A
// plug-in wrapper may build and destroy the processor on a host thread
// while the plug-in's own message thread delivers the timers of the
// parameter trees (which start before their parameters are in place) and
// the processor's deferred updates; held across construction and
// destruction, this lets them find the processor whole or not at all.
class MessageThreadHold {
public:
    // Held from the start.
    MessageThreadHold() { holdMessageThread(); }
    MessageThreadHold(const MessageThreadHold&) = delete;
    MessageThreadHold& operator=(const MessageThreadHold&) = delete;

    // Waits until the message thread is between messages. Nothing to wait
    // for on that thread itself, on a thread that holds it already, or when
    // no message manager exists. A message thread that does not answer
    // within kMaxWaitMs is not delivering messages (a host that drives the
    // loop itself and has stopped), and what follows goes ahead without it.
    void holdMessageThread();
    void releaseMessageThread() { lock.reset(); }

    static constexpr int kMaxWaitMs = 2000;

private:
    std::optional<juce::MessageManager::Lock> lock;  // engaged while held
};

}  // namespace dravo::tp
