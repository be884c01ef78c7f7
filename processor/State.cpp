// Saving and restoring the plug-in state: the parameter tree with the
// editor's view settings, plus the inactive A/B slot as an "ABOTHER" child.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "Migration.h"
#include "PluginProcessor.h"
#include "StateGuard.h"
#include "StateNames.h"

namespace {

using dravo::tp::xml::kId;
using dravo::tp::xml::kOther;
using dravo::tp::xml::kParam;
using dravo::tp::xml::kPreset;
using dravo::tp::xml::kSlot;
using dravo::tp::xml::kValue;

// The editor's view settings, root properties besides "preset".
const juce::Identifier kViewSettings[] = {"uiScale", "analyzer", "dbRange", "dots", "steps", "unlinkMode"};

// Longest preset name a load keeps, in characters; longer ones are cut.
constexpr int kMaxPresetName = 256;

// A stored plain value a parameter can take: finite in single precision.
// The framework narrows it to float, where a larger number would become
// infinite (and the conversion itself is undefined).
bool usable(double plain) { return std::abs(plain) <= FLT_MAX; }

std::optional<double> storedNumberOf(const juce::String& text) {
    return dravo::state::storedNumber(text.toStdString());
}

juce::String presetName(const juce::XmlElement& xml) {
    return xml.getStringAttribute(kPreset).substring(0, kMaxPresetName);
}

// The stored root reduced to what the format has: the known root
// properties (the view settings, all numbers or switches, written back as
// numbers) and, for each parameter, one "PARAM" with its "id" and its value
// as a number (a missing, unreadable or non-finite one replaced by the
// default, which the framework takes for a missing one as well). Like the
// framework, which reads every child that carries a parameter's "id"
// whatever its tag, the last such child counts. Anything else (unknown
// attributes and children, repeats, overlong texts) would be saved again
// with the next state and could grow it past what a load accepts.
std::unique_ptr<juce::XmlElement> formatOnly(const juce::XmlElement& stored,
                                             const juce::AudioProcessorValueTreeState& apvts) {
    auto root = std::make_unique<juce::XmlElement>(apvts.state.getType());
    if (stored.hasAttribute(kPreset)) root->setAttribute(kPreset, presetName(stored));
    for (const auto& name : kViewSettings) {
        const auto number = storedNumberOf(stored.getStringAttribute(name));
        if (number && std::isfinite(*number)) root->setAttribute(name, *number);
    }
    std::map<juce::String, juce::XmlElement*> kept;
    for (const auto* child : stored.getChildIterator()) {
        const juce::String id = child->getStringAttribute(kId);
        const auto* p = apvts.getParameter(id);
        if (p == nullptr) continue;
        juce::XmlElement*& param = kept[id];
        if (param == nullptr) {
            param = root->createNewChildElement(kParam);
            param->setAttribute(kId, id);
        }
        const auto plain = storedNumberOf(child->getStringAttribute(kValue));
        const bool valid = plain && usable(*plain);
        param->setAttribute(kValue, valid ? *plain : static_cast<double>(p->convertFrom0to1(p->getDefaultValue())));
    }
    return root;
}

}  // namespace

void TarvelProcessor::getStateInformation(juce::MemoryBlock& destData) {
    // Held across the copy so that no root property changes under it.
    const juce::ScopedLock lock(abLock);
    juce::ValueTree state = apvts.copyState();
    state.removeChild(state.getChildWithName(kOther), nullptr);

    juce::ValueTree ab(kOther);
    ab.setProperty(kSlot, slot.load(), nullptr);
    ab.setProperty(kPreset, other.preset, nullptr);
    const size_t n = std::min(other.values.size(), soundParams.size());
    for (size_t i = 0; i < n; ++i) {
        const auto* p = soundParams[i];
        juce::ValueTree param(kParam);
        param.setProperty(kId, p->getParameterID(), nullptr);
        param.setProperty(kValue, static_cast<double>(p->convertFrom0to1(other.values[i])), nullptr);
        ab.appendChild(param, nullptr);
    }
    state.appendChild(ab, nullptr);

    if (const auto xml = state.createXml()) copyXmlToBinary(*xml, destData);
}

void TarvelProcessor::setStateInformation(const void* data, int sizeInBytes) {
    if (!dravo::state::blockIsSafe(data, sizeInBytes)) return;
    const auto xml = getXmlFromBinary(data, sizeInBytes);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase(apvts.state.getType().toString())) return;

    std::unique_ptr<juce::XmlElement> ab;
    for (auto* child : xml->getChildIterator()) {
        if (child->getTagName().equalsIgnoreCase(kOther.toString())) {
            xml->removeChildElement(child, false);
            ab.reset(child);
            break;
        }
    }
    const auto root = formatOnly(*xml, apvts);
    dravo::tp::addHighInFromOld(*root);
    if (ab != nullptr) dravo::tp::addHighInFromOld(*ab);
    std::set<juce::String> present;
    for (const auto* child : root->getChildIterator()) present.insert(child->getStringAttribute(kId));

    loading = true;
    {
        const juce::ScopedLock lock(abLock);
        apvts.replaceState(juce::ValueTree::fromXml(*root));
    }
    for (auto* p : getParameters()) {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        if (ranged != nullptr && present.count(ranged->getParameterID()) == 0)
            ranged->setValueNotifyingHost(ranged->getDefaultValue());
    }
    loading = false;
    prestart();

    Sound s = sound();
    int active = 0;
    if (ab != nullptr) {
        active = ab->getIntAttribute(kSlot) == 1 ? 1 : 0;
        s.preset = presetName(*ab);
        for (size_t i = 0; i < soundParams.size(); ++i) {
            const auto* p = soundParams[i];
            const auto* stored = ab->getChildByAttribute(kId, p->getParameterID());
            // A stored entry without a value reads 0.
            const auto plain = stored == nullptr              ? std::nullopt
                               : stored->hasAttribute(kValue) ? storedNumberOf(stored->getStringAttribute(kValue))
                                                              : std::optional<double>(0.0);
            s.values[i] = plain && usable(*plain) ? p->convertTo0to1(static_cast<float>(*plain)) : p->getDefaultValue();
        }
    }
    {
        const juce::ScopedLock lock(abLock);
        other = std::move(s);
        slot = active;
    }
    clearHistory.store(true, std::memory_order_release);
    ++loadCount;
}
