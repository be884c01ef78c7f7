#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>

namespace dravo::tp {

// What an LV2 host learns of the parameter values through the framework's
// LV2 wrapper. The wrapper sends the host a patch:Set after a block only for
// parameters whose listeners heard of a change from elsewhere than the host:
// a value the host set is never confirmed, and a patch:Get goes unanswered.
// This reports, on the message thread, every value the host set (shortly
// after it arrived) and, once audio has started, every value once, so that
// a host that asked for the values when it created the plug-in gets them.
// Reporting tells the parameters' listeners of their unchanged values; the
// processor's own listener asks reporting() and ignores those.
class Lv2Notify final : private juce::Timer {
public:
    explicit Lv2Notify(juce::AudioProcessor& processor);
    ~Lv2Notify() override;
    Lv2Notify(const Lv2Notify&) = delete;
    Lv2Notify& operator=(const Lv2Notify&) = delete;

    // A value the host set (the audio thread; lock-free).
    void hostSet(int index) noexcept;
    // The first audio block ran (the audio thread; lock-free).
    void started() noexcept { running.store(true, std::memory_order_release); }
    // Called back while this reports a value (message thread).
    bool reporting() const noexcept { return inReport; }

    static constexpr int kIntervalMs = 20;

private:
    void timerCallback() override;

    juce::AudioProcessor& processor;
    const int count;
    std::unique_ptr<std::atomic<bool>[]> pending;  // per parameter: report it
    std::atomic<bool> any{true};                   // some entry of pending is set
    std::atomic<bool> running{false};
    bool inReport = false;
};

}  // namespace dravo::tp
