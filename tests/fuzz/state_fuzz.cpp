// Feeds arbitrary bytes to the state loader as a host would when it
// restores a project, then saves and reloads what was accepted and plays
// the other A/B slot. Nothing may crash, hang or trip a sanitizer.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "PluginProcessor.h"

namespace {

// One processor for the whole run: building one per input would dominate
// the time. Neither it nor the framework is torn down at exit: the
// framework's own statics may already be gone by then.
TarvelProcessor& processor() {
    static auto* gui = new juce::ScopedJuceInitialiser_GUI();
    static auto* proc = new TarvelProcessor();
    juce::ignoreUnused(gui);
    return *proc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) return 0;
    TarvelProcessor& proc = processor();
    const int loads = proc.loadCount;
    proc.setStateInformation(data, static_cast<int>(size));
    if (proc.loadCount == loads) return 0;

    juce::MemoryBlock saved;
    proc.getStateInformation(saved);
    proc.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    proc.abSelect(1 - proc.slot);
    proc.undo();
    return 0;
}
