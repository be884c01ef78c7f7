#include "Migration.h"

namespace dravo::tp {

void addHighInFromOld(juce::XmlElement& xml) {
    for (const char* prefix : {"l_", "r_"}) {
        const juce::String high = juce::String(prefix) + "in_high";
        if (xml.getChildByAttribute("id", high) != nullptr) continue;
        const juce::XmlElement* shelf = xml.getChildByAttribute("id", juce::String(prefix) + "in_shelf");
        if (shelf == nullptr) continue;
        auto* added = xml.createNewChildElement("PARAM");
        added->setAttribute("id", high);
        added->setAttribute("value", shelf->getStringAttribute("value"));
    }
}

}  // namespace dravo::tp
