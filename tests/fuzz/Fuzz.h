#pragma once

// What the fuzz targets share: one processor for the whole run, the state
// an input may change, and the checks that stop the run at a finding.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "PluginProcessor.h"

namespace fuzz {

// One processor for the whole run: building one per input would dominate
// the time. Neither it nor the framework is torn down at exit: the
// framework's own statics may already be gone by then.
inline TarvelProcessor& processor() {
    static auto* gui = new juce::ScopedJuceInitialiser_GUI();
    static auto* proc = new TarvelProcessor();
    juce::ignoreUnused(gui);
    return *proc;
}

// A finding: says what does not hold and aborts, which libFuzzer reports
// with the input.
inline void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz finding: %s\n", what);
    std::abort();
}

// What a load may change: every parameter value, the A/B slots and the
// root properties of the parameter tree.
struct Snapshot {
    std::vector<float> values;
    TarvelProcessor::Step step;
    juce::NamedValueSet properties;
};

inline Snapshot snapshot(TarvelProcessor& proc) {
    Snapshot s;
    for (const auto* p : proc.getParameters()) s.values.push_back(p->getValue());
    s.step = proc.step();
    const juce::ValueTree state = proc.apvts.copyState();
    for (int i = 0; i < state.getNumProperties(); ++i)
        s.properties.set(state.getPropertyName(i), state.getProperty(state.getPropertyName(i)));
    return s;
}

// How many positions a choice or switch has; 0 for a continuous parameter.
inline int positionsOf(const juce::AudioProcessorParameter& p) {
    if (const auto* choice = dynamic_cast<const juce::AudioParameterChoice*>(&p)) return choice->choices.size();
    if (dynamic_cast<const juce::AudioParameterBool*>(&p) != nullptr) return 2;
    return 0;
}

// A normalised value p can hold: finite, in 0..1, and for a choice or a
// switch exactly one of its positions, index / (n - 1).
inline bool holdable(const juce::AudioProcessorParameter& p, float value) {
    if (!std::isfinite(value) || value < 0.0f || value > 1.0f) return false;
    const int n = positionsOf(p);
    if (n == 0) return true;
    if (n == 1) return value == 0.0f;
    const float last = static_cast<float>(n - 1);
    return value == static_cast<float>(std::round(value * last)) / last;
}

}  // namespace fuzz
