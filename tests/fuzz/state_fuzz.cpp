// Feeds arbitrary bytes to the state loader as a host would when it
// restores a project. Nothing may crash, hang or trip a sanitizer, and
// every state that loads must save into one that loads back to the same
// values: parameters, both A/B slots and the root properties. Then the
// other A/B slot is played and undone.
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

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

struct Loaded {
    std::vector<float> values;
    TarvelProcessor::Step step;
    juce::NamedValueSet properties;
};

Loaded loaded(TarvelProcessor& proc) {
    Loaded l;
    for (const auto* p : proc.getParameters()) l.values.push_back(p->getValue());
    l.step = proc.step();
    const juce::ValueTree state = proc.apvts.copyState();
    for (int i = 0; i < state.getNumProperties(); ++i)
        l.properties.set(state.getPropertyName(i), state.getProperty(state.getPropertyName(i)));
    return l;
}

void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "state_fuzz: %s\n", what);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > static_cast<std::size_t>(INT_MAX)) return 0;
    TarvelProcessor& proc = processor();
    const int loads = proc.loadCount;
    proc.setStateInformation(data, static_cast<int>(size));
    if (proc.loadCount == loads) return 0;
    const Loaded first = loaded(proc);

    juce::MemoryBlock saved;
    proc.getStateInformation(saved);
    proc.setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    require(proc.loadCount == loads + 2, "a saved state does not load back");
    const Loaded again = loaded(proc);
    // The parameters come back exactly; the inactive slot travels as plain
    // values and back, which may move a normalised value by a rounding step.
    require(first.values == again.values, "a saved state loads other parameter values");
    require(TarvelProcessor::sameStep(first.step, again.step), "a saved state loads other A/B slots");
    require(first.properties == again.properties, "a saved state loads other root properties");

    proc.abSelect(1 - proc.slot);
    proc.undo();
    return 0;
}
