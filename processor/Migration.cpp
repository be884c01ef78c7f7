/*
 * For each channel that lacks an in_high child, the channel's in_shelf value is copied into a new
 * in_high child, so older states keep the high shelf as the shared switch left it. Channels
 * without in_shelf are skipped.
 */
#include "Migration.h"

#include "Parameters.h"
#include "StateNames.h"

namespace dravo::tp {

void addHighInFromOld(juce::XmlElement& xml) {
    for (int c = 0; c < 2; ++c) {
        const juce::String high = channelId(c, Key::inHigh);
        if (xml.getChildByAttribute(xml::kId, high) != nullptr) continue;
        const juce::XmlElement* shelf = xml.getChildByAttribute(xml::kId, channelId(c, Key::inShelf));
        if (shelf == nullptr) continue;
        auto* added = xml.createNewChildElement(xml::kParam);
        added->setAttribute(xml::kId, high);
        added->setAttribute(xml::kValue, shelf->getStringAttribute(xml::kValue));
    }
}

}  // namespace dravo::tp
