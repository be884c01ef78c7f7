#include "PanelLaf.h"

#include <cmath>

#include "EmbeddedImage.h"
#include "Rescale.h"
#include "TarvelArt.h"

namespace {

struct KnobArt {
    const char* data;
    int size;
};

KnobArt knobArt(int kind) {
    namespace art = dravo::TarvelArt;
    switch (kind) {
        case PanelLaf::smallCap: return {art::knob_small_png, art::knob_small_pngSize};
        case PanelLaf::bigCap: return {art::knob_big_png, art::knob_big_pngSize};
        default: return {art::knob_shadow_png, art::knob_shadow_pngSize};
    }
}

// Draws an image unless it is null or nothing of it can show.
void drawIfVisible(juce::Graphics& g, const juce::Image& img, const juce::AffineTransform& t) {
    if (img.isValid() && !g.isClipEmpty()) {
        g.setOpacity(1.0f);
        g.drawImageTransformed(img, t);
    }
}

}  // namespace

PanelLaf::PanelLaf() : juce::LookAndFeel_V4(juce::LookAndFeel_V4::getLightColourScheme()) {}

PanelLaf::~PanelLaf() = default;

juce::Image PanelLaf::sized(int kind, int px) {
    if (px < 1) return {};
    const int key = kind * 100000 + px;
    if (cache.size() > kCacheLimit && cache.find(key) == cache.end()) cache.clear();
    juce::Image& entry = cache[key];
    if (entry.isNull()) {
        const KnobArt art = knobArt(kind);
        if (const juce::Image src = dravo::ui::embeddedImage(art.data, art.size); src.isValid()) {
            const double h = std::round(static_cast<double>(src.getHeight()) * px / src.getWidth());
            entry = dravo::ui::rescaledSmoothly(src, px, std::max(static_cast<int>(h), 1));
        }
    }
    return entry;
}

void PanelLaf::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider) {
    const float r = static_cast<float>(std::min(width, height)) * 0.5f - 9.0f;
    if (r <= 2.0f) return;
    const auto& props = slider.getProperties();
    const bool big = props.getWithDefault("big", false);
    const int ticks = props.getWithDefault("ticks", 11);
    const float f = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float d = 2.0f * r;
    const float cx = static_cast<float>(x) + static_cast<float>(width) * 0.5f;
    const float cy = static_cast<float>(y) + static_cast<float>(height) * 0.5f;
    const auto pixels = [f](float w) { return std::max(1, static_cast<int>(std::round(w * f))); };

    if (big) {
        const float s = d / 1123.3f;
        const juce::Image img = sized(bigShadow, pixels(s * 1109.0f));
        const float k = static_cast<float>(img.getWidth()) / 1109.0f;
        drawIfVisible(g, img,
                      juce::AffineTransform::translation(-497.3f * k, -489.3f * k).scaled(s / k).translated(cx, cy));
    } else {
        const float e = 2.0f * r - 2.0f;
        juce::Path disc;
        disc.addEllipse(cx - e / 2.0f, cy - e / 2.0f, e, e);
        const int blur = static_cast<int>(std::round(std::max(0.35f * r, 4.0f)));
        const int drop = static_cast<int>(std::round(std::max(0.14f * r, 2.0f)));
        juce::DropShadow(juce::Colour(0x99000000u), blur, {0, drop}).drawForPath(g, disc);
    }

    g.setColour(slider.findColour(juce::Slider::rotarySliderOutlineColourId));
    const int n = ticks < 3 ? 2 : ticks;
    const float steps = ticks < 3 ? 1.0f : static_cast<float>(ticks - 1);
    for (int i = 0; i < n; ++i) {
        const float a = rotaryStartAngle + (rotaryEndAngle - rotaryStartAngle) * static_cast<float>(i) / steps;
        const float sn = std::sin(a), cs = std::cos(a);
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
