#include "Migration.h"

#include "StateNames.h"

namespace dravo::tp {

void addHighInFromOld(juce::XmlElement& xml) {
    for (const char* prefix : {"l_", "r_"}) {
        const juce::String high = juce::String(prefix) + "in_high";
        if (xml.getChildByAttribute(xml::kId, high) != nullptr) continue;
        const juce::XmlElement* shelf = xml.getChildByAttribute(xml::kId, juce::String(prefix) + "in_shelf");
        if (shelf == nullptr) continue;
        auto* added = xml.createNewChildElement(xml::kParam);
        added->setAttribute(xml::kId, high);
        added->setAttribute(xml::kValue, shelf->getStringAttribute(xml::kValue));
    }
}

}  // namespace dravo::tp
