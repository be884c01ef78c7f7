#include "Lv2Notify.h"

namespace dravo::tp {

Lv2Notify::Lv2Notify(juce::AudioProcessor& p)
    : processor(p), count(p.getParameters().size()), pending(std::make_unique<std::atomic<bool>[]>(count)) {
    // Everything once, when audio has started.
    for (int i = 0; i < count; ++i) pending[i].store(true, std::memory_order_relaxed);
    startTimer(kIntervalMs);
}

Lv2Notify::~Lv2Notify() { stopTimer(); }

void Lv2Notify::hostSet(int index) noexcept {
    if (index < 0 || index >= count) return;
    pending[index].store(true, std::memory_order_release);
    any.store(true, std::memory_order_release);
}

void Lv2Notify::timerCallback() {
    // Before the first block the wrapper may not listen yet.
    if (!running.load(std::memory_order_acquire) || !any.exchange(false, std::memory_order_acq_rel)) return;
    const auto& params = processor.getParameters();
    inReport = true;
    for (int i = 0; i < count; ++i)
        if (pending[i].exchange(false, std::memory_order_acq_rel))
            params[i]->sendValueChangedMessageToListeners(params[i]->getValue());
    inReport = false;
}

}  // namespace dravo::tp
