// Saving and restoring the plug-in state: the parameter tree with the
// editor's view settings, plus the inactive A/B slot as an "ABOTHER" child.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <set>

#include "Migration.h"
#include "PluginProcessor.h"
#include "StateGuard.h"

namespace {

const juce::Identifier kOther{"ABOTHER"};
const juce::Identifier kParam{"PARAM"};
const juce::Identifier kId{"id"};
const juce::Identifier kValue{"value"};
const juce::Identifier kSlot{"slot"};
const juce::Identifier kPreset{"preset"};

// A stored plain value a parameter can take: finite in single precision.
// The framework narrows it to float, where a larger number would become
// infinite (and the conversion itself is undefined).
bool usable(double plain) { return std::abs(plain) <= FLT_MAX; }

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
    const auto root = getXmlFromBinary(data, sizeInBytes);
    const juce::String type = apvts.state.getType().toString();
    if (root == nullptr || !root->getTagName().equalsIgnoreCase(type)) return;
    root->setTagName(type);

    std::unique_ptr<juce::XmlElement> ab;
    for (auto* child : root->getChildIterator()) {
        if (child->getTagName().equalsIgnoreCase(kOther.toString())) {
            ab = std::make_unique<juce::XmlElement>(*child);
            root->removeChildElement(child, true);
            break;
        }
    }

    // The framework takes a parameter's value from every child that carries
    // its "id", whatever the tag, and checks none of them.
    for (auto* child : root->getChildIterator()) {
        const auto* p = apvts.getParameter(child->getStringAttribute(kId));
        if (p != nullptr && !usable(child->getDoubleAttribute(kValue)))
            child->setAttribute(kValue, static_cast<double>(p->convertFrom0to1(p->getDefaultValue())));
    }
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
        s.preset = ab->getStringAttribute(kPreset);
        for (size_t i = 0; i < soundParams.size(); ++i) {
            const auto* p = soundParams[i];
            const auto* stored = ab->getChildByAttribute(kId, p->getParameterID());
            const double plain = stored != nullptr ? stored->getDoubleAttribute(kValue) : 0.0;
            s.values[i] = stored != nullptr && usable(plain) ? p->convertTo0to1(static_cast<float>(plain))
                                                                 : p->getDefaultValue();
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
