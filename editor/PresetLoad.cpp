#include "PresetLoad.h"

#include <algorithm>
#include <cmath>

#include "PluginProcessor.h"

namespace dravo::tp_presets {

namespace {

const juce::Identifier kPreset{"preset"};

// A parameter this close to its target is left alone.
constexpr float kLoadTolerance = 1e-7f;

}  // namespace

Pairs pairsOf(const Preset& preset) {
    Pairs pairs;
    for (const auto& v : preset.vals) {
        const juce::String key(v.key);
        if (key.startsWith("x_")) {
            pairs.push_back({"l_" + key.substring(2), v.value});
            pairs.push_back({"r_" + key.substring(2), v.value});
        } else {
            pairs.push_back({key, v.value});
        }
    }
    return pairs;
}

void apply(TarvelProcessor& proc, const Pairs& pairs, const juce::String& name) {
    // The marks around the changes record the sound before and after; the
    // gestures' own closing mark is flushed into the second, so the load is
    // one undo step.
    proc.flushMark();
    proc.abMark();
    for (auto* p : proc.soundParams) {
        const auto& range = p->getNormalisableRange();
        const juce::String& id = p->getParameterID();
        float target = p->getDefaultValue();
        // Limited to the range first: a logarithmic range has no position
        // for 0 or a negative value.
        for (const auto& pair : pairs)
            if (pair.id == id && std::isfinite(pair.value))
                target = p->convertTo0to1(std::clamp(pair.value, range.start, range.end));
        if (!(std::abs(p->getValue() - target) > kLoadTolerance)) continue;
        p->beginChangeGesture();
        p->setValueNotifyingHost(target);
        p->endChangeGesture();
    }
    proc.setRootProperty(kPreset, name);
    proc.flushMark();
    proc.abMark();
}

bool loadItem(TarvelProcessor& proc, int id, const juce::Array<juce::File>& files) {
    if (id <= 0) return false;
    const auto& factory = list();
    if (id < kUserIdBase) {
        if (id > static_cast<int>(factory.size())) return false;
        const Preset& preset = factory[static_cast<size_t>(id - 1)];
        apply(proc, pairsOf(preset), preset.name);
        return true;
    }
    const int j = id - kUserIdBase;
    const juce::File file = j < files.size() ? files.getReference(j) : juce::File();
    const auto pairs = readFile(file);
    if (!pairs) return false;
    apply(proc, *pairs, file.getFileNameWithoutExtension());
    return true;
}

}  // namespace dravo::tp_presets
