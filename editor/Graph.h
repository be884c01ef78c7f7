#pragma once

#include <juce_graphics/juce_graphics.h>

#include <cmath>

#include "FreqAxis.h"

// The response graph's geometry in design units, shared by its painting,
// its handles and the mouse editing.
namespace dravo::ui::graph {

// The plot: x 294 to 1555, y 39 to 337, centre line y 188.
inline const juce::Rectangle<float> kArea{294.0f, 39.0f, 1261.0f, 298.0f};
constexpr double kLn1000 = 6.907755278982137;

// Handles stay within these limits and are 28 units across.
constexpr float kDotXMin = 308.0f, kDotXMax = 1541.0f, kDotYMin = 53.0f, kDotYMax = 323.0f;

// 20 Hz at the left edge, 20 kHz at the right, logarithmic.
inline float x(double hz) { return static_cast<float>(294.0 + 1261.0 * std::log(hz / 20.0) / kLn1000); }

// The frequency at a position: the inverse of x.
inline double hzAt(double x) { return 20.0 * std::pow(1000.0, (x - 294.0) / 1261.0); }

// x of point k of the curves, the key curve and the analyser.
inline float pointX(int k) { return 294.0f + 1261.0f * static_cast<float>(k) / 321.0f; }

// The curve point nearest to a position; a non-finite x reads point 0.
inline int nearestPoint(float xPos) {
    return axis::clampedIndex(std::round((static_cast<double>(xPos) - 294.0) / 1261.0 * 321.0), 0, 321);
}

// Decibels: -range at 331, 0 dB at 188, +range at 45; values beyond move on
// to three times the range and then stay.
inline float yDb(float v, float range) { return 188.0f - 143.0f * juce::jlimit(-3.0f, 3.0f, v / range); }

// Analyser levels: 0 dB at the top edge, -96 dB and below at the bottom.
inline float yAna(float v) { return 39.0f + 298.0f * juce::jlimit(0.0f, 1.0f, v / -96.0f); }

}  // namespace dravo::ui::graph
