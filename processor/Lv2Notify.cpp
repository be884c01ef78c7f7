#include "Lv2Notify.h"

namespace dravo::tp {

Lv2Notify::Lv2Notify(juce::AudioProcessor& p)
    : processor(p), count(p.getParameters().size()), pending(std::make_unique<std::atomic<bool>[]>(count)) {
    // Everything once, in the first block.
    for (int i = 0; i < count; ++i) pending[i].store(true, std::memory_order_relaxed);
}

void Lv2Notify::hostSet(int index) noexcept {
    if (index < 0 || index >= count) return;
    pending[index].store(true, std::memory_order_release);
    any.store(true, std::memory_order_release);
}

void Lv2Notify::report() {
    if (!any.exchange(false, std::memory_order_acq_rel)) return;
    const auto& params = processor.getParameters();
    reporter.store(juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
        if (pending[i].exchange(false, std::memory_order_acq_rel))
            params[i]->sendValueChangedMessageToListeners(params[i]->getValue());
    reporter.store(nullptr, std::memory_order_relaxed);
}

}  // namespace dravo::tp
