#pragma once

#include <juce_events/juce_events.h>

namespace dravo::tp {

// Keeps the framework's message thread between two messages from
// holdMessageThread() until the object is destroyed: no timer, asynchronous
// update or other message callback runs meanwhile. A plug-in wrapper may
// destroy the processor on a host thread while the plug-in's own message
// thread still delivers the parameter tree's timer and the processor's
// deferred updates; held across the whole destruction, this lets them find
// the processor either whole or gone.
class MessageThreadHold {
public:
    MessageThreadHold() = default;
    MessageThreadHold(const MessageThreadHold&) = delete;
    MessageThreadHold& operator=(const MessageThreadHold&) = delete;

    // Waits until the message thread is between messages. Nothing to wait
    // for on that thread itself, on a thread that holds it already, or when
    // no message manager exists. A message loop that is shutting down
    // refuses the lock; what follows then goes ahead without it.
    void holdMessageThread() {
        const auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        if (manager == nullptr || manager->currentThreadHasLockedMessageManager()) return;
        lock.tryEnter();
    }

private:
    juce::MessageManager::Lock lock;  // released by its destructor
};

}  // namespace dravo::tp
