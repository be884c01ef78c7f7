/*
 * Implements the notifier declared in its header. The constructor marks every parameter pending
 * and records itself per thread for takeCreated. hostSet flags an index from any thread. report,
 * called on the audio thread, clears the flags and replays each flagged value to the processor's
 * listeners while reporter names that thread.
 */
#include "Lv2Notify.h"

#include <utility>

namespace dravo::tp {

namespace {

thread_local Lv2Notify* created = nullptr;

}  // namespace

Lv2Notify::Lv2Notify(juce::AudioProcessor& p)
    : processor(p), count(p.getParameters().size()), pending(std::make_unique<std::atomic<bool>[]>(count)) {
    // Everything once, in the first block.
    for (int i = 0; i < count; ++i) pending[i].store(true, std::memory_order_relaxed);
    created = this;
}

Lv2Notify::~Lv2Notify() {
    // Clears the slot only if it still points here, so a newer instance created on this thread
    // stays takeable.
    if (created == this) created = nullptr;
}

Lv2Notify* Lv2Notify::takeCreated() noexcept { return std::exchange(created, nullptr); }

std::vector<std::string> Lv2Notify::ids() const {
    std::vector<std::string> result;
    for (auto* param : processor.getParameters()) {
        const auto* withId = dynamic_cast<const juce::AudioProcessorParameterWithID*>(param);
        // A parameter without an identifier gets an empty string, which keeps the result aligned
        // with parameter indices.
        result.push_back(withId != nullptr ? withId->getParameterID().toStdString() : std::string{});
    }
    return result;
}

float Lv2Notify::plainValue(int index) const noexcept {
    const auto* param = processor.getParameters()[index];
    if (const auto* ranged = dynamic_cast<const juce::RangedAudioParameter*>(param))
        return ranged->convertFrom0to1(ranged->getValue());
    return param->getValue();
}

void Lv2Notify::hostSet(int index) noexcept {
    if (index < 0 || index >= count) return;
    pending[index].store(true, std::memory_order_release);
    any.store(true, std::memory_order_release);
}

void Lv2Notify::report() {
    // any is cleared before the loop, so a hostSet that races with it sets any again and its index
    // is reported in the next block at the latest.
    if (!any.exchange(false, std::memory_order_acq_rel)) return;
    const auto& params = processor.getParameters();
    // Set before any listener is told, so that reporting() is true inside each callback and the
    // processor can ignore these repeats.
    reporter.store(juce::Thread::getCurrentThreadId(), std::memory_order_relaxed);
    for (int i = 0; i < count; ++i)
        if (pending[i].exchange(false, std::memory_order_acq_rel))
            params[i]->sendValueChangedMessageToListeners(params[i]->getValue());
    reporter.store(nullptr, std::memory_order_relaxed);
}

}  // namespace dravo::tp
