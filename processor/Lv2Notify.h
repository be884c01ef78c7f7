#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace dravo::tp {

// What an LV2 host learns of the parameter values through the framework's
// LV2 wrapper. After each block the wrapper sends the host a patch:Set for
// every parameter whose listeners heard of a change from elsewhere than the
// host itself: a value the host set is never confirmed, and a patch:Get
// goes unanswered. This tells the listeners again, within the block, of the
// values the host set, and in the first block of every value, so that a
// host that asked for the values when it created the plug-in gets them.
// It runs on the audio thread, inside the wrapper's run: there the
// wrapper's own listener is alive for certain (a host never destroys an
// instance while it runs), and the wrapper itself tells the same listeners
// of every value the host sets, on the same thread.
class Lv2Notify {
public:
    explicit Lv2Notify(juce::AudioProcessor& processor);
    ~Lv2Notify();
    Lv2Notify(const Lv2Notify&) = delete;
    Lv2Notify& operator=(const Lv2Notify&) = delete;

    // The one created last on the calling thread and not yet taken (else
    // null), taken: the LV2 entry points find the processor that the
    // framework creates inside their instantiate this way, on the host's
    // thread.
    static Lv2Notify* takeCreated() noexcept;

    juce::AudioProcessor& audioProcessor() const noexcept { return processor; }
    // The parameters' identifiers, by index: the host names each one's
    // property by it.
    std::vector<std::string> ids() const;
    // A parameter's value in the units the wrapper gives the host.
    float plainValue(int index) const noexcept;

    // A value the host set (any thread; lock-free).
    void hostSet(int index) noexcept;
    // Tells the listeners of what is due (the audio thread, in a block).
    void report();
    // True on the thread in report() while it tells the listeners; the
    // processor's own listener ignores those calls.
    bool reporting() const noexcept {
        return reporter.load(std::memory_order_relaxed) == juce::Thread::getCurrentThreadId();
    }

private:
    juce::AudioProcessor& processor;
    const int count;
    std::unique_ptr<std::atomic<bool>[]> pending;  // per parameter: report it
    std::atomic<bool> any{true};                   // some entry of pending is set
    std::atomic<juce::Thread::ThreadID> reporter{nullptr};
};

}  // namespace dravo::tp
