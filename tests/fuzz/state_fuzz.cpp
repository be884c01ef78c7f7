// Feeds arbitrary bytes to the state loader as a host would when it
// restores a project. Nothing may crash, hang or trip a sanitizer, and
// every state that loads must save into one that loads back to the same
// values: parameters, both A/B slots and the root properties. Then the
// other A/B slot is played and undone.
#include <climits>
#include <cstddef>
#include <cstdint>

#include "Fuzz.h"

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) return 0;
    TarvelProcessor& proc = fuzz::processor();
    const int loads = proc.loadCount;
    proc.setStateInformation(data, static_cast<int>(size));
    if (proc.loadCount == loads) return 0;
    const fuzz::Snapshot first = fuzz::snapshot(proc);

    juce::MemoryBlock saved;
    proc.getStateInformation(saved);
    proc.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    require(proc.loadCount == loads + 2, "a saved state does not load back");
    const fuzz::Snapshot again = fuzz::snapshot(proc);
    // The parameters come back exactly; the inactive slot travels as plain
    // values and back, which may move a normalised value by a rounding step.
    require(first.values == again.values, "a saved state loads other parameter values");
    require(TarvelProcessor::sameStep(first.step, again.step), "a saved state loads other A/B slots");
    require(first.properties == again.properties, "a saved state loads other root properties");

    proc.abSelect(1 - proc.slot);
    proc.undo();
    return 0;
}
