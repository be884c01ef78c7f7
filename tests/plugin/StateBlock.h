#pragma once

#include <cstdint>
#include <string>

#include "PluginProcessor.h"

// State blocks as a host hands them back, built by hand.
namespace plugin_test {

// The binary layout of a saved state: "VC2!", the little-endian text
// length, the text and a zero byte.
inline juce::MemoryBlock block(const std::string& text) {
    juce::MemoryBlock b;
    const auto n = static_cast<std::uint32_t>(text.size());
    const char header[8] = {'V',
                            'C',
                            '2',
                            '!',
                            static_cast<char>(n & 0xFF),
                            static_cast<char>((n >> 8) & 0xFF),
                            static_cast<char>((n >> 16) & 0xFF),
                            static_cast<char>((n >> 24) & 0xFF)};
    b.append(header, 8);
    b.append(text.data(), text.size());
    b.append("", 1);
    return b;
}

inline void load(TarvelProcessor& proc, const juce::MemoryBlock& b) {
    proc.setStateInformation(b.getData(), static_cast<int>(b.getSize()));
}

inline juce::MemoryBlock save(TarvelProcessor& proc) {
    juce::MemoryBlock b;
    proc.getStateInformation(b);
    return b;
}

// The XML text of a saved block.
inline std::string text(const juce::MemoryBlock& b) {
    return std::string(static_cast<const char*>(b.getData()) + 8, b.getSize() - 9);
}

// The first child of xml whose "id" is id, or null.
inline const juce::XmlElement* param(const juce::XmlElement& xml, const juce::String& id) {
    return xml.getChildByAttribute("id", id);
}

}  // namespace plugin_test
