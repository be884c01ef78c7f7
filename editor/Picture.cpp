/*
 * Decodes the embedded data on first use into the first halving. sized() reuses or extends the
 * chain of halvings while the current level is at least twice the target in both sides, then
 * rescales once from there.
 */
#include "Picture.h"

namespace dravo::ui {

Picture::Picture(const void* d, int n) : data(d), size(n) {}

const juce::Image& Picture::source() {
    if (!decoded) {
        // The flag is set before decoding, so a failed decode is not retried and its null image
        // still fills the first slot.
        decoded = true;
        halvings.push_back(juce::ImageFileFormat::loadFrom(data, static_cast<size_t>(size)));
    }
    return halvings.front();
}

juce::Image Picture::sized(int w, int h) {
    if (!source().isValid()) return {};
    size_t level = 0;
    // A 1200-wide source asked for 250 halves to 600 and then 300; 300 is below 500, so the last
    // pass rescales 300 to 250. The heights must pass the same test.
    while (halvings[level].getWidth() >= 2 * w && halvings[level].getHeight() >= 2 * h) {
        // Halvings are only appended at the chain's end, and later calls reuse them.
        if (level + 1 == halvings.size()) {
            const juce::Image& img = halvings[level];
            juce::Image half =
                img.rescaled(img.getWidth() / 2, img.getHeight() / 2, juce::Graphics::highResamplingQuality);
            halvings.push_back(std::move(half));
        }
        ++level;
    }
    return halvings[level].rescaled(w, h, juce::Graphics::highResamplingQuality);
}

}  // namespace dravo::ui
