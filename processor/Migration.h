#pragma once

#include <juce_core/juce_core.h>

namespace dravo::tp {

// States and presets written before the high shelf had its own switch: for
// each channel prefix without an "in_high" child, a "PARAM" child
// "in_high" is appended with the text of that channel's "in_shelf" value.
// xml is any element whose children are "PARAM" elements (a state root, its
// "ABOTHER" slot or a preset file's root).
void addHighInFromOld(juce::XmlElement& xml);

}  // namespace dravo::tp
