#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <tuple>

#include "Picture.h"

// The editor's look: the framework's light colour scheme, with every rotary
// knob drawn from the embedded cap and shadow images, decoded once and
// rescaled once per device pixel width and cached.
class PanelLaf : public juce::LookAndFeel_V4 {
public:
    // The knob images: the small cap, the big cap and the big cap's shadow.
    enum Kind { smallCap = 0, bigCap = 1, bigShadow = 2 };

    PanelLaf();
    ~PanelLaf() override;

    // The image of the kind rescaled to px pixels wide (its aspect kept), from
    // the cache; null if the embedded image does not decode or px < 1.
    // Returned by value (images share their pixels) so that a later call that
    // empties the cache cannot leave the caller with a dangling reference.
    juce::Image sized(int kind, int px);

    // The cached images by key kind x 100000 + px.
    const std::map<int, juce::Image>& cachedImages() const { return cache; }

    void drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                          float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) override;

    // The small knobs' shadow: what juce::DropShadow (black at alpha 99, the
    // radius, offset (0, drop)) draws for the disc, with the blurred disc
    // rendered once per shape. The shape is in design units, so the same at
    // every window size.
    void drawDiscShadow(juce::Graphics& g, juce::Rectangle<float> disc, int radius, int drop);

private:
    // More distinct sizes than this (after many window sizes) start the
    // cache afresh.
    static constexpr std::size_t kCacheLimit = 24;

    dravo::ui::Picture pictures[3];
    std::map<int, juce::Image> cache;
    // Blurred discs by their place within a pixel, diameter, radius and drop.
    std::map<std::tuple<float, float, float, int, int>, juce::Image> shadows;
};
