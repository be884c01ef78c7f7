/*
 * Out-of-line bodies of three drawing helpers: smooth lattice noise, the alpha of a
 * Gaussian-blurred disc, and a single straight-alpha pixel write with each channel clamped to a
 * byte.
 */
#include "ArtCommon.h"

#include <cmath>

namespace dravo::art {

float noise1(float t, std::uint32_t seed) {
    const float fl = std::floor(t);
    const auto i = static_cast<std::uint32_t>(static_cast<std::int64_t>(fl));
    const float u = t - fl;
    // The cubic fade has zero slope at whole t, so the noise shows no kinks at lattice points.
    const float s = u * u * (3.0f - 2.0f * u);
    return mix(hash01(i, seed), hash01(i + 1, seed), s);
}

float blurredDisc(float dist, float radius, float sigma) {
    return 0.5f * std::erfc((dist - radius) / (1.41421356f * sigma));
}

void putArgb(juce::Image::BitmapData& bd, int x, int y, Rgb c, float alpha) {
    const auto byte = [](float v) {
        return static_cast<juce::uint8>(std::lround(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v)));
    };
    bd.setPixelColour(x, y, juce::Colour(byte(c.r), byte(c.g), byte(c.b), byte(alpha * 255.0f)));
}

}  // namespace dravo::art
