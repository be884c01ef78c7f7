#include <cmath>

#include "ArtCommon.h"

// The knob caps and the big caps' shadow. The caps are lit evenly, so that a
// turned cap never shows its light coming from the wrong side (only the soft
// sheen of the spun top turns with it); the direction of the light lives in
// the shadow, which is not turned.
namespace dravo::art {
namespace {

struct Cap {
    int size;
    float cx, cy, radius;  // the knob face in image pixels
    float body;            // the cap's visible edge, a fraction of the radius
};

// The big cap leaves a rim of its face free for the shadow to show.
constexpr Cap kBig{608, 303.9f, 310.5f, 268.5f, 0.885f};
constexpr Cap kSmall{122, 61.0f, 61.0f, 60.5f, 1.0f};

// Layers the ring colours from the outside in, each edge anti-aliased.
struct Rings {
    float dist, radius;
    Rgb c;
    void over(float edge, Rgb inner) { c = mixRgb(c, inner, cover(dist - edge * radius)); }
};

// Turned aluminium: a satin top with fine concentric tool marks and a
// bright chamfer, over a dark fluted skirt.
Rgb bigCapColour(float dist, float theta) {
    const float q = dist / kBig.radius;
    const float flutes = 0.5f + 0.5f * std::cos(64.0f * theta);
    Rings r{dist, kBig.radius, scaled(rgbOf(0x35383d), 0.86f + 0.22f * flutes)};
    const float lip = smoothstep(0.83f, 0.875f, q);
    r.c = mixRgb(r.c, rgbOf(0x5b5f66), 0.55f * lip * (1.0f - smoothstep(0.875f, 0.885f, q)));
    r.over(0.80f, rgbOf(0x141518));
    r.over(0.772f, mixRgb(rgbOf(0xf0f1f2), rgbOf(0x8a8e94), smoothstep(0.72f, 0.772f, q)));
    const float marks = 5.0f * (noise1(dist * 1.7f, 11) - 0.5f) + 3.0f * (noise1(dist * 0.23f, 12) - 0.5f);
    // Spun metal shows two opposite bright sectors.
    const float sheen = std::exp(-std::pow(std::sin(theta - 0.7f), 2.0f) * 7.0f);
    const float face = 186.0f - 22.0f * q * q + marks + 36.0f * sheen * smoothstep(0.04f, 0.35f, q);
    Rgb top{face - 3.0f, face - 1.0f, face + 2.0f};
    r.over(0.725f, top);
    const float hub = 1.0f - smoothstep(0.035f, 0.05f, q);
    r.c = mixRgb(r.c, rgbOf(0x9da1a6), hub * 0.6f);
    return r.c;
}

// A black moulded cap: a fluted skirt, a soft chamfer and a slightly domed
// top.
Rgb smallCapColour(float dist, float theta) {
    const float q = dist / kSmall.radius;
    const float flutes = 0.5f + 0.5f * std::cos(36.0f * theta);
    Rings r{dist, kSmall.radius, scaled(rgbOf(0x24262a), 0.8f + 0.3f * flutes)};
    r.c = mixRgb(r.c, rgbOf(0x4a4e55), 0.6f * smoothstep(0.9f, 0.985f, q) * (1.0f - smoothstep(0.985f, 1.0f, q)));
    r.over(0.80f, mixRgb(rgbOf(0x54585f), rgbOf(0x2c2e32), smoothstep(0.74f, 0.80f, q)));
    const float dome = 1.0f - q * q / 0.55f;
    const float sheen = std::exp(-std::pow(std::sin(theta - 0.7f), 2.0f) * 6.0f) * 6.0f;
    Rgb top = mixRgb(rgbOf(0x1c1d20), rgbOf(0x33363b), clamp01(dome));
    top = {top.r + sheen, top.g + sheen, top.b + sheen};
    r.over(0.745f, top);
    return r.c;
}

juce::Image shadeCap(const Cap& cap, Rgb (*colour)(float, float)) {
    juce::Image img(juce::Image::ARGB, cap.size, cap.size, true, juce::SoftwareImageType());
    juce::Image::BitmapData bd(img, juce::Image::BitmapData::writeOnly);
    const float edge = cap.body * cap.radius;
    for (int y = 0; y < cap.size; ++y)
        for (int x = 0; x < cap.size; ++x) {
            const float dx = static_cast<float>(x) + 0.5f - cap.cx, dy = static_cast<float>(y) + 0.5f - cap.cy;
            const float dist = std::sqrt(dx * dx + dy * dy);
            const float a = cover(dist - edge);
            if (a > 0.0f) putArgb(bd, x, y, colour(dist, std::atan2(dx, -dy)), a);
        }
    return img;
}

// A line along the cap's 12 o'clock radius, from q0 to q1 of its radius.
void pointer(juce::Graphics& g, const Cap& cap, float q0, float q1, float width, juce::Colour c) {
    const juce::Rectangle<float> r{cap.cx - 0.5f * width * cap.radius, cap.cy - q1 * cap.radius, width * cap.radius,
                                   (q1 - q0) * cap.radius};
    g.setColour(c);
    g.fillRoundedRectangle(r, 0.5f * width * cap.radius);
}

}  // namespace

juce::Image drawKnobBig() {
    juce::Image img = shadeCap(kBig, bigCapColour);
    juce::Graphics g(img);
    // An engraved line on the top, with a light lower lip, and a white index
    // on the skirt.
    pointer(g, kBig, 0.18f, 0.69f, 0.075f, juce::Colours::white.withAlpha(0.35f));
    pointer(g, kBig, 0.18f, 0.70f, 0.06f, juce::Colour(0xff121314));
    pointer(g, kBig, 0.81f, 0.875f, 0.05f, juce::Colour(0xfff2efe6));
    return img;
}

juce::Image drawKnobSmall() {
    juce::Image img = shadeCap(kSmall, smallCapColour);
    juce::Graphics g(img);
    pointer(g, kSmall, 0.14f, 0.95f, 0.11f, juce::Colour(0xfff4f1e8));
    return img;
}

juce::Image drawKnobShadow() {
    constexpr int kW = 1109, kH = 1119;
    constexpr float cx = 497.3f, cy = 489.3f, rk = 0.5f * 1123.3f;
    juce::Image img(juce::Image::ARGB, kW, kH, true, juce::SoftwareImageType());
    juce::Image::BitmapData bd(img, juce::Image::BitmapData::writeOnly);
    const auto dist = [](float x, float y, float ox, float oy) {
        const float dx = x - (cx + ox * rk), dy = y - (cy + oy * rk);
        return std::sqrt(dx * dx + dy * dy);
    };
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const float fx = static_cast<float>(x) + 0.5f, fy = static_cast<float>(y) + 0.5f;
            // A soft cast shadow down and to the right, a tighter contact shadow
            // at the cap's foot, both faded out before the image's edges.
            const float cast = 0.62f * blurredDisc(dist(fx, fy, 0.05f, 0.085f), 0.86f * rk, 0.055f * rk);
            const float contact = 0.6f * blurredDisc(dist(fx, fy, 0.012f, 0.03f), 0.885f * rk, 0.018f * rk);
            const float border =
                juce::jmin(juce::jmin(fx, static_cast<float>(kW) - fx), juce::jmin(fy, static_cast<float>(kH) - fy));
            const float a = (1.0f - (1.0f - cast) * (1.0f - contact)) * smoothstep(0.0f, 16.0f, border);
            if (a > 0.0f) putArgb(bd, x, y, {0.0f, 0.0f, 0.0f}, a);
        }
    return img;
}

}  // namespace dravo::art
