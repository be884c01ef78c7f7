#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "PanelLaf.h"

// Knobs drawn off screen through PanelLaf, and pixel helpers, for the tests
// of the editor's look.
namespace look_test {

constexpr float kStart = 1.25f * juce::MathConstants<float>::pi;
constexpr float kEnd = 2.75f * juce::MathConstants<float>::pi;

class LookTest : public ::testing::Test {
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    PanelLaf laf;
    juce::Slider slider;

    void SetUp() override { slider.setColour(juce::Slider::rotarySliderOutlineColourId, juce::Colours::red); }

    void setKnob(bool big, int ticks) {
        slider.getProperties().set("big", big);
        slider.getProperties().set("ticks", ticks);
    }

    // A knob of size x size design units drawn at pixel scale f into an image
    // filled with the background colour.
    juce::Image knob(int size, float pos, float f = 1.0f, juce::Colour background = juce::Colours::transparentBlack) {
        const int px = static_cast<int>(std::ceil(static_cast<float>(size) * f));
        juce::Image img(juce::Image::ARGB, px, px, true, juce::SoftwareImageType());
        juce::Graphics g(img);
        g.fillAll(background);
        g.addTransform(juce::AffineTransform::scale(f));
        laf.drawRotarySlider(g, 0, 0, size, size, pos, kStart, kEnd, slider);
        return img;
    }
};

inline float luma(juce::Colour c) { return 0.299f * c.getRed() + 0.587f * c.getGreen() + 0.114f * c.getBlue(); }

// Angle of the image point (x, y) seen from the centre c: 0 up, growing
// clockwise, in 0 .. 2 pi.
inline float clockAngle(float x, float y, float c) {
    const float a = std::atan2(x - c, c - y);
    return a < 0.0f ? a + 2.0f * juce::MathConstants<float>::pi : a;
}

// Distance between two angles on the circle.
inline float angleGap(float a, float b) {
    const float twoPi = 2.0f * juce::MathConstants<float>::pi;
    const float d = std::fmod(std::abs(a - b), twoPi);
    return std::min(d, twoPi - d);
}

}  // namespace look_test
