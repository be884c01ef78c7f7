#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdint>

// Small helpers shared by the art drawings: deterministic noise, smooth
// steps and anti-aliased coverage from signed distances, and per-pixel access
// to an image.
namespace dravo::art {

// Hash noise in [0, 1): the same inputs give the same value on every machine.
inline float hash01(std::uint32_t a, std::uint32_t b = 0) {
    std::uint32_t h = a * 0x9E3779B1u ^ (b + 0x7F4A7C15u) * 0x85EBCA77u;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

inline float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

inline float smoothstep(float e0, float e1, float v) {
    const float t = clamp01((v - e0) / (e1 - e0));
    return t * t * (3.0f - 2.0f * t);
}

inline float mix(float a, float b, float t) { return a + (b - a) * t; }

// Smooth 1-D value noise over a lattice of unit spacing, in [0, 1).
inline float noise1(float t, std::uint32_t seed) {
    const float fl = std::floor(t);
    const auto i = static_cast<std::uint32_t>(static_cast<std::int64_t>(fl));
    const float u = t - fl;
    return mix(hash01(i, seed), hash01(i + 1, seed), u * u * (3.0f - 2.0f * u));
}

// Coverage of a pixel by a shape whose signed distance (pixels, negative
// inside) is sd.
inline float cover(float sd) { return clamp01(0.5f - sd); }

// The alpha of a disc of the given radius blurred by a Gaussian of sigma,
// at distance dist from its centre.
inline float blurredDisc(float dist, float radius, float sigma) {
    return 0.5f * std::erfc((dist - radius) / (1.41421356f * sigma));
}

// A colour with each channel as a float in 0..255 (blended as stored, not
// in linear light).
struct Rgb {
    float r, g, b;
};

inline Rgb mixRgb(Rgb a, Rgb b, float t) { return {mix(a.r, b.r, t), mix(a.g, b.g, t), mix(a.b, b.b, t)}; }

inline Rgb scaled(Rgb c, float k) { return {c.r * k, c.g * k, c.b * k}; }

inline Rgb rgbOf(std::uint32_t rgb) {
    return {static_cast<float>((rgb >> 16) & 255), static_cast<float>((rgb >> 8) & 255), static_cast<float>(rgb & 255)};
}

// Writes one pixel of an ARGB bitmap from straight (not premultiplied)
// colour and alpha, both in float units (0..255, 0..1).
inline void putArgb(juce::Image::BitmapData& bd, int x, int y, Rgb c, float alpha) {
    const auto byte = [](float v) {
        return static_cast<juce::uint8>(std::lround(v < 0.0f ? 0.0f : (v > 255.0f ? 255.0f : v)));
    };
    bd.setPixelColour(x, y, juce::Colour(byte(c.r), byte(c.g), byte(c.b), byte(alpha * 255.0f)));
}

// The five images.
juce::Image drawPanel();
juce::Image drawKnobSmall();
juce::Image drawKnobBig();
juce::Image drawKnobShadow();
juce::Image drawLogo();

}  // namespace dravo::art
