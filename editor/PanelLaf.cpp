/*
 * The look-and-feel draws every rotary knob from three embedded pictures. sized() keeps each
 * picture rescaled to a device pixel width, keyed by kind and width. drawRotarySlider draws the
 * shadow, then the ticks, then the rotated cap. The shadow is either the big picture or a
 * blurred-disc mask that drawDiscShadow caches per sub-pixel offset and shape.
 */
#include "PanelLaf.h"

#include <cmath>

#include "TarvelArt.h"

namespace art = dravo::TarvelArt;

namespace {

// Draws an image unless it is null or nothing of it can show.
void drawIfVisible(juce::Graphics& g, const juce::Image& img, const juce::AffineTransform& t) {
    if (img.isValid() && !g.isClipEmpty()) {
        // Opacity is reset to 1 so that an alpha set by an earlier colour, such as the shadow's
        // 0x99, does not fade the image.
        g.setOpacity(1.0f);
        g.drawImageTransformed(img, t);
    }
}

}  // namespace

PanelLaf::PanelLaf()
    : juce::LookAndFeel_V4(juce::LookAndFeel_V4::getLightColourScheme()),
      pictures{{art::knob_small_png, art::knob_small_pngSize},
               {art::knob_big_png, art::knob_big_pngSize},
               {art::knob_shadow_png, art::knob_shadow_pngSize}} {}

PanelLaf::~PanelLaf() = default;

juce::Image PanelLaf::sized(int kind, int px) {
    if (px < 1) return {};
    // For example, kind 1 at 240 pixels has key 100240. Keys stay distinct while px is below
    // 100000.
    const int key = kind * 100000 + px;
    // The cache is cleared only for a new key, so an entry already cached is never dropped by its
    // own lookup.
    if (cache.size() > kCacheLimit && cache.find(key) == cache.end()) cache.clear();
    juce::Image& entry = cache[key];
    auto& picture = pictures[juce::jlimit(0, 2, kind)];
    if (const juce::Image& src = picture.source(); entry.isNull() && src.isValid()) {
        // The height keeps the source's aspect: a 200 x 100 source at px 50 gets 25, and at least
        // 1.
        const double h = std::round(static_cast<double>(src.getHeight()) * px / src.getWidth());
        entry = picture.sized(px, std::max(static_cast<int>(h), 1));
    }
    return entry;
}

void PanelLaf::drawDiscShadow(juce::Graphics& g, juce::Rectangle<float> disc, int radius, int drop) {
    // The area the framework's shadow covers: the disc's pixels moved by the
    // drop and grown by the radius and one.
    const auto cell = disc.getSmallestIntegerContainer();
    const auto area = (cell + juce::Point<int>(0, drop)).expanded(radius + 1);
    // The key holds only the disc's offset within its pixel cell, so discs at different
    // whole-pixel positions share one mask.
    const auto key = std::tuple(disc.getX() - static_cast<float>(cell.getX()),
                                disc.getY() - static_cast<float>(cell.getY()), disc.getWidth(), radius, drop);
    juce::Image& mask = shadows[key];
    if (mask.isNull()) {
        // Drawn in white onto an empty single channel, the shadow leaves
        // exactly its blurred coverage there.
        mask = juce::Image(juce::Image::SingleChannel, area.getWidth(), area.getHeight(), true);
        juce::Graphics m(mask);
        juce::Path p;
        p.addEllipse(disc - area.getPosition().toFloat());
        juce::DropShadow(juce::Colours::white, radius, {0, drop}).drawForPath(m, p);
    }
    g.setColour(juce::Colour(0x99000000u));
    // With the last argument true, the mask's coverage is filled with the current colour, black at
    // alpha 0x99.
    g.drawImageAt(mask, area.getX(), area.getY(), true);
}

void PanelLaf::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) {
    // The 9-unit margin leaves room for the ticks, which reach r + 7.
    const float r = static_cast<float>(std::min(width, height)) * 0.5f - 9.0f;
    if (r <= 2.0f) return;
    const auto& props = slider.getProperties();
    const bool big = props.getWithDefault("big", false);
    const int ticks = props.getWithDefault("ticks", 11);
    const float f = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float d = 2.0f * r;
    const float cx = static_cast<float>(x) + static_cast<float>(width) * 0.5f;
    const float cy = static_cast<float>(y) + static_cast<float>(height) * 0.5f;
    // Converts a width in design units to whole device pixels, at least 1.
    const auto pixels = [f](float w) { return std::max(1, static_cast<int>(std::round(w * f))); };

    if (big) {
        const float s = d / 1123.3f;
        const juce::Image img = sized(bigShadow, pixels(s * 1109.0f));
        // The image comes back about s·1109·f pixels wide. k is its size relative to the original,
        // so scaling by s/k draws it at s design units per original pixel. The point (497.3,
        // 489.3) of the original lands on the knob's centre.
        const float k = static_cast<float>(img.getWidth()) / 1109.0f;
        drawIfVisible(g, img,
                      juce::AffineTransform::translation(-497.3f * k, -489.3f * k).scaled(s / k).translated(cx, cy));
    } else {
        const float e = 2.0f * r - 2.0f;
        // Blur and drop grow with the radius. For r = 30: e = 58, blur = round(10.5) = 11, drop =
        // round(4.2) = 4.
        const int blur = static_cast<int>(std::round(std::max(0.35f * r, 4.0f)));
        const int drop = static_cast<int>(std::round(std::max(0.14f * r, 2.0f)));
        drawDiscShadow(g, {cx - e / 2.0f, cy - e / 2.0f, e, e}, blur, drop);
    }

    g.setColour(slider.findColour(juce::Slider::rotarySliderOutlineColourId));
    // Fewer than 3 ticks draws only the two ends. The default 11 gives 10 equal steps between the
    // start and end angles.
    const int n = ticks < 3 ? 2 : ticks;
    const float steps = ticks < 3 ? 1.0f : static_cast<float>(ticks - 1);
    for (int i = 0; i < n; ++i) {
        const float a = rotaryStartAngle + (rotaryEndAngle - rotaryStartAngle) * static_cast<float>(i) / steps;
        const float sn = std::sin(a), cs = std::cos(a);
        // Angles run clockwise from straight up, so x uses sin and y uses -cos.
        g.drawLine(cx + (r + 3.0f) * sn, cy - (r + 3.0f) * cs, cx + (r + 7.0f) * sn, cy - (r + 7.0f) * cs, 1.5f);
    }

    const float angle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);
    // The cap's face circle in its image: diameter and centre, and the
    // image's width.
    const float face = big ? 537.0f : 121.0f, wide = big ? 608.0f : 122.0f;
    const float ox = big ? 303.9f : 61.0f, oy = big ? 310.5f : 61.0f;
    const float s = d / face;
    const juce::Image img = sized(big ? bigCap : smallCap, pixels(s * wide));
    const float k = static_cast<float>(img.getWidth()) / wide;
    drawIfVisible(g, img,
                  juce::AffineTransform::translation(-ox * k, -oy * k).scaled(s / k).rotated(angle).translated(cx, cy));
}
