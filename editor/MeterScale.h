#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>

// The scales of the level and gain-reduction meters in design units,
// shared by the static layer (tracks and scales) and the moving bars.
namespace dravo::ui::meter {

// Tracks span y 69 (0 dB) to 313 (-54 dB and below).
constexpr float kTop = 69.0f, kBottom = 313.0f;
// The bar turns bright above -18 dB.
constexpr float kKneeY = 189.78f;
// Gain reduction hangs down from here.
constexpr float kGrZero = 191.0f;
constexpr float kWidth = 16.0f;

// Two thirds of the track for the top 24 dB, the rest for the next 30 dB.
inline float y(float levelDb) {
    const float a = juce::jlimit(0.0f, 54.0f, -levelDb);
    const float t = a <= 24.0f ? 0.66f * a / 24.0f : 0.66f + 0.34f * (a - 24.0f) / 30.0f;
    return kTop + 244.0f * t;
}

// 0 dB of reduction at 191, 18 dB or more at 313.
inline float grY(float reductionDb) { return kGrZero + 122.0f * std::min(reductionDb / 18.0f, 1.0f); }

// Peaks at or above -0.1 dB show red.
inline bool clipped(float db) { return db > -0.1f; }

}  // namespace dravo::ui::meter
