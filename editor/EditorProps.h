#pragma once

#include <cmath>

#include "PluginProcessor.h"

// The editor's view settings as root properties of the processor's state:
// a missing or unusable value gives the default.
namespace dravo::ui {

inline bool boolProperty(const TarvelProcessor& p, const char* name, bool fallback) {
    const juce::var v = p.rootProperty(name);
    return v.isVoid() ? fallback : static_cast<bool>(v);
}

inline float floatProperty(const TarvelProcessor& p, const char* name, float fallback, float lo, float hi) {
    const juce::var v = p.rootProperty(name);
    const float f = v.isVoid() ? fallback : static_cast<float>(static_cast<double>(v));
    return std::isfinite(f) ? juce::jlimit(lo, hi, f) : fallback;
}

}  // namespace dravo::ui
