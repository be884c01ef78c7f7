#include "MessageThreadHold.h"

#include <thread>

namespace dravo::tp {

void MessageThreadHold::holdMessageThread() {
    const auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    if (lock.has_value() || manager == nullptr || manager->currentThreadHasLockedMessageManager()) return;
    // A fresh lock each time: an abort that comes just after the lock was
    // gained would otherwise refuse the next attempt.
    const auto& attempt = lock.emplace();
    juce::WaitableEvent answered;
    std::thread timeout([&] {
        if (!answered.wait(kMaxWaitMs)) attempt.abort();
    });
    const bool gained = attempt.tryEnter();
    answered.signal();
    timeout.join();
    if (!gained) lock.reset();
}

}  // namespace dravo::tp
