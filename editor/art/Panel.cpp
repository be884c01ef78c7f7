/*
 * Renders the panel background. It is drawn as vectors in 1880 x 1044 design units, scaled onto a
 * 3298 x 1831 RGB image, and then given a per-pixel texture pass. drawLayout paints back to front,
 * so later layers cover earlier ones: chassis gradient, header plate with its wells, name and
 * screws, the two strip modules with their column wells, the light faceplate, and the footer.
 * plate and well build raised and sunken surfaces from stacked translucent shapes. texture then
 * adds grain and brushing, and uses sdRoundRect to find the faceplate in pixel space.
 */
#include <cmath>

#include "ArtCommon.h"
#include "Letters.h"
#include "Palette.h"

// The panel picture: a dark chassis with a header band around the graph and
// meters, two channel-strip modules with recessed equaliser columns, a light
// brushed faceplate for the two compressors between them and a footer band
// for the button rows. Drawn in design units of the 1880 x 1044 canvas.
namespace dravo::art {
namespace {

constexpr int kW = 3298, kH = 1831;
// One design unit is about 1.754 pixels on each axis (3298/1880 ≈ 1.7543, 1831/1044 ≈ 1.7538), so
// shapes keep their proportions.
constexpr float kSx = kW / 1880.0f, kSy = kH / 1044.0f;

const juce::Rectangle<float> kHeader{6.0f, 6.0f, 1868.0f, 362.0f};
const juce::Rectangle<float> kGraphWell{286.0f, 31.0f, 1277.0f, 314.0f};
const juce::Rectangle<float> kMeterWell{1580.0f, 31.0f, 230.0f, 314.0f};
const juce::Rectangle<float> kFace{756.0f, 400.0f, 371.0f, 540.0f};
const juce::Rectangle<float> kFooter{6.0f, 958.0f, 1868.0f, 80.0f};
const juce::Rectangle<float> kConsoleWell{1424.0f, 996.0f, 386.0f, 36.0f};
// The vertical extent shared by all six equaliser column wells.
constexpr float kColTop = 423.0f, kColBottom = 947.0f;

// Strip h (0 or 1) takes its horizontal span from the palette's strip bounds and always runs from
// y 374 to 952.
juce::Rectangle<float> stripModule(int h) {
    return {static_cast<float>(ui::kStripLeft[h]), 374.0f, static_cast<float>(ui::kStripRight[h] - ui::kStripLeft[h]),
            578.0f};
}

// The gradient's x is constant, so colour changes only from r's top to its bottom; the colours are
// ARGB words.
void fillVertical(juce::Graphics& g, const juce::Path& p, juce::Rectangle<float> r, juce::uint32 top,
                  juce::uint32 bottom) {
    g.setGradientFill(
        juce::ColourGradient(juce::Colour(top), 0.0f, r.getY(), juce::Colour(bottom), 0.0f, r.getBottom(), false));
    g.fillPath(p);
}

// A raised plate: soft shadow around it, a vertical gradient, a light top
// edge and a dark bottom edge.
void plate(juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::uint32 top, juce::uint32 bottom) {
    g.setColour(juce::Colours::black.withAlpha(0.05f));
    // Six layers of 5 % black, each one wider than the last. Where all of them overlap at the
    // plate's edge, the shadow reaches about 26 % (1 − 0.95⁶) and fades to 5 % at the outermost
    // ring.
    for (int i = 6; i >= 1; --i) {
        const float k = static_cast<float>(i);
        g.fillRoundedRectangle(r.expanded(0.8f * k).translated(0.0f, 1.2f), corner + k);
    }
    juce::Path p;
    p.addRoundedRectangle(r, corner);
    fillVertical(g, p, r, top, bottom);
    g.setColour(juce::Colours::white.withAlpha(0.10f));
    g.drawRoundedRectangle(r.reduced(0.6f), corner, 0.7f);
    // Inset by the corner radius, so the highlight stops where the corners start to curve.
    g.drawLine(r.getX() + corner, r.getY() + 0.7f, r.getRight() - corner, r.getY() + 0.7f, 0.9f);
    g.setColour(juce::Colours::black.withAlpha(0.35f));
    g.drawLine(r.getX() + corner, r.getBottom() - 0.5f, r.getRight() - corner, r.getBottom() - 0.5f, 1.0f);
}

// A recessed well: dark floor, a shadow falling in from the top edge and a
// catch light along the lower lip.
void well(juce::Graphics& g, juce::Rectangle<float> r, float corner, juce::uint32 top, juce::uint32 bottom) {
    g.setColour(juce::Colours::white.withAlpha(0.07f));
    // A faint light halo set slightly low forms the catch light on the lower lip, and the dark
    // ring above it outlines the opening.
    g.fillRoundedRectangle(r.expanded(1.2f).translated(0.0f, 0.8f), corner + 1.0f);
    g.setColour(juce::Colours::black.withAlpha(0.55f));
    g.fillRoundedRectangle(r.expanded(0.8f), corner + 0.8f);
    juce::Path p;
    p.addRoundedRectangle(r, corner);
    fillVertical(g, p, r, top, bottom);
    // The clip is limited to the well so only the inner half of each rim stroke shows;
    // restoreState keeps it from reaching later drawing.
    g.saveState();
    g.reduceClipRegion(p);
    // Ever wider, slightly lowered rims: a shadow that is deepest under the
    // upper lip.
    g.setColour(juce::Colours::black.withAlpha(0.07f));
    // With k = 7, the top stroke reaches about 7 units into the well and the sides about 2.75. The
    // bottom edge sits 3 units low and always stays outside, so the shadow is deepest under the
    // upper lip and absent at the bottom.
    for (int i = 0; i < 8; ++i) {
        const float k = static_cast<float>(i);
        g.drawRoundedRectangle(r.expanded(1.0f).withTrimmedBottom(-2.0f).translated(0.0f, 0.6f * k), corner,
                               1.2f + 0.9f * k);
    }
    g.restoreState();
}

// A countersunk cross-head screw.
void screw(juce::Graphics& g, float cx, float cy, bool onLight) {
    const float r = 4.6f;
    g.setColour(juce::Colours::black.withAlpha(onLight ? 0.30f : 0.55f));
    // The shadow disc is one unit larger all round and sits 0.6 lower, so it shows mostly below
    // the head.
    g.fillEllipse(cx - r - 1.0f, cy - r - 0.4f, 2.0f * r + 2.0f, 2.0f * r + 2.0f);
    // A radial gradient, bright above and to the left and dark toward the lower right, shades the
    // head as a dome.
    g.setGradientFill(juce::ColourGradient(juce::Colour(0xffe6e6e2), cx - 0.5f * r, cy - 0.7f * r,
                                           juce::Colour(0xff6d7075), cx + 0.6f * r, cy + 0.9f * r, true));
    g.fillEllipse(cx - r, cy - r, 2.0f * r, 2.0f * r);
    g.setColour(juce::Colours::black.withAlpha(0.35f));
    g.drawEllipse(cx - r, cy - r, 2.0f * r, 2.0f * r, 0.5f);
    g.setColour(juce::Colour(0xff2c2e31));
    const float s = 0.62f * r, a = 0.35f;  // the slots, turned a little
    for (float k : {0.0f, juce::MathConstants<float>::halfPi}) {
        const float c = std::cos(a + k) * s, sn = std::sin(a + k) * s;
        g.drawLine(cx - c, cy - sn, cx + c, cy + sn, 1.3f);
    }
}

// The product name, engraved: a dark shadow line under light letters.
void productName(juce::Graphics& g) {
    const float h = 30.0f, w = 5.2f, tr = 0.16f;
    for (auto [word, y] : {std::pair<const char*, float>{"DRAVO", 64.0f}, {"TARVEL", 104.0f}}) {
        const auto pieces = wordPieces(word, h, w, tr);
        const float x = 48.0f;
        // The shadow is filled first, 1.2 units lower, so the light letters cover all of it except
        // a thin lower edge.
        g.setColour(juce::Colours::black.withAlpha(0.6f));
        fillPieces(g, pieces, juce::AffineTransform::translation(x, y + 1.2f));
        g.setColour(juce::Colour(0xffe8e3d4));
        fillPieces(g, pieces, juce::AffineTransform::translation(x, y));
    }
    g.setColour(ui::kAccent);
    g.fillRect(48.0f, 152.0f, 54.0f, 3.0f);
    g.setColour(juce::Colour(0xff5a5f66));
    g.fillRect(106.0f, 153.0f, 150.0f, 1.0f);
}

void drawLayout(juce::Graphics& g) {
    // Spans design y 0 to 1044, the full canvas height, under every later layer.
    g.setGradientFill(juce::ColourGradient::vertical(ui::kChassisTop, 0.0f, ui::kChassisBottom, 1044.0f));
    g.fillAll();

    // The plate comes before its wells, so the wells are cut into it.
    plate(g, kHeader, 8.0f, 0xff24272b, 0xff1a1c1f);
    well(g, kGraphWell, 10.0f, 0xff07090a, 0xff0b0d0f);
    well(g, kMeterWell, 10.0f, 0xff0a0b0d, 0xff0d0f11);
    productName(g);
    for (auto [x, y] : {std::pair{22.0f, 22.0f}, {22.0f, 352.0f}, {1858.0f, 22.0f}, {1858.0f, 352.0f}})
        screw(g, x, y, false);

    for (int h = 0; h < 2; ++h) {
        const auto m = stripModule(h);
        plate(g, m, 8.0f, 0xff2b2e33, 0xff212327);
        for (int k = 0; k < 3; ++k) {
            // Columns 0 to 2 belong to the left strip and 3 to 5 to the right.
            const float x = ui::kColX[3 * h + k], w = ui::kColWd[3 * h + k];
            const juce::Rectangle<float> col{x + 3.0f, kColTop, w - 6.0f, kColBottom - kColTop};
            well(g, col, 6.0f, 0xff141619, 0xff101113);
            g.setColour(juce::Colours::white.withAlpha(0.05f));
            g.fillRect(x + 16.0f, 457.0f, w - 32.0f, 1.0f);
        }
        // A dark line with a light one a unit below it reads as an engraved groove. The
        // faceplate's border and its vertical divider at x 941 use the same pairing.
        g.setColour(juce::Colours::black.withAlpha(0.45f));
        g.fillRect(m.getX() + 14.0f, 416.0f, m.getWidth() - 28.0f, 1.0f);
        g.setColour(juce::Colours::white.withAlpha(0.06f));
        g.fillRect(m.getX() + 14.0f, 417.0f, m.getWidth() - 28.0f, 1.0f);
    }

    plate(g, kFace, 6.0f, 0xffdedbd2, 0xffc3c0b6);
    // An engraved border line inside the faceplate's edge.
    g.setColour(juce::Colours::black.withAlpha(0.3f));
    g.drawRoundedRectangle(kFace.reduced(3.0f), 3.0f, 1.0f);
    g.setColour(juce::Colours::white.withAlpha(0.45f));
    g.drawRoundedRectangle(kFace.reduced(3.0f).translated(0.0f, 1.0f), 3.0f, 0.8f);
    g.setColour(juce::Colours::black.withAlpha(0.22f));
    g.fillRect(941.0f, 414.0f, 1.0f, 512.0f);
    g.setColour(juce::Colours::white.withAlpha(0.55f));
    g.fillRect(942.0f, 414.0f, 1.0f, 512.0f);
    for (auto [x, y] : {std::pair{769.0f, 413.0f}, {1114.0f, 413.0f}, {769.0f, 930.0f}, {1114.0f, 930.0f}})
        screw(g, x, y, true);

    plate(g, kFooter, 8.0f, 0xff222428, 0xff18191c);
    well(g, kConsoleWell, 5.0f, 0xff08090a, 0xff0c0d0f);
}

// Signed distance to a rounded rectangle, negative inside. For a 100 x 60 box with corner 10, the
// centre gives qx −40 and qy −20, so the result is −20 − 10 = −30, the distance to the nearest
// edge.
float sdRoundRect(float px, float py, juce::Rectangle<float> r, float corner) {
    const float qx = std::abs(px - r.getCentreX()) - (0.5f * r.getWidth() - corner);
    const float qy = std::abs(py - r.getCentreY()) - (0.5f * r.getHeight() - corner);
    const float ox = juce::jmax(qx, 0.0f), oy = juce::jmax(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + juce::jmin(juce::jmax(qx, qy), 0.0f) - corner;
}

// Grain everywhere (it also dithers the gradients), horizontal brushing on
// the faceplate and a faint brushing on the dark plates.
void texture(juce::Image& img) {
    juce::Image::BitmapData bd(img, juce::Image::BitmapData::readWrite);
    // texture works in raw pixels with no transform, so the faceplate's rectangle is scaled here
    // by hand.
    const juce::Rectangle<float> face{kFace.getX() * kSx, kFace.getY() * kSy, kFace.getWidth() * kSx,
                                      kFace.getHeight() * kSy};
    for (int y = 0; y < kH; ++y) {
        const auto row = static_cast<std::uint32_t>(y);
        // A constant offset in [−0.5, 0.5) for the whole row. Because neighbouring rows differ,
        // the brushing forms horizontal streaks.
        const float rowTone = hash01(row, 7) - 0.5f;
        for (int x = 0; x < kW; ++x) {
            const float fx = static_cast<float>(x);
            // Noise along the row at periods of 90 and 14 pixels, with seeds unique to each row
            // (odd and even).
            const float brush = (noise1(fx / 90.0f, row * 2 + 1) - 0.5f) + 0.6f * rowTone +
                                0.5f * (noise1(fx / 14.0f, row * 2 + 2) - 0.5f);
            // The sum of two independent hashes minus 1 lies in (−1, 1) and peaks at 0, which
            // suits dithering.
            const float grain = hash01(static_cast<std::uint32_t>(x), row + 99991u) +
                                hash01(static_cast<std::uint32_t>(x) + 77u, row) - 1.0f;
            // The weight is 1 from 3 pixels inside the faceplate's edge and falls to 0 over about
            // one pixel.
            const float inFace = cover(sdRoundRect(fx + 0.5f, static_cast<float>(y) + 0.5f, face, 6.0f * kSx) + 3.0f);
            // Brushing is 1.6 strong on the dark plates and 9 on the faceplate.
            const float d = grain * 1.1f + brush * mix(1.6f, 9.0f, inFace);
            // The image is created as RGB, so each pixel is laid out as a PixelRGB.
            auto* p = reinterpret_cast<juce::PixelRGB*>(bd.getPixelPointer(x, y));
            const auto add = [d](juce::uint8 v) {
                // The sum is rounded and clamped, so 250 + 8.3 gives 255.
                return static_cast<juce::uint8>(juce::jlimit(0, 255, static_cast<int>(std::lround(v + d))));
            };
            p->setARGB(255, add(p->getRed()), add(p->getGreen()), add(p->getBlue()));
        }
    }
}

}  // namespace

juce::Image drawPanel() {
    // Must stay RGB to match the PixelRGB access in texture.
    juce::Image img(juce::Image::RGB, kW, kH, true, juce::SoftwareImageType());
    {
        // The Graphics lives in its own block, so all drawing ends before texture opens the
        // pixels.
        juce::Graphics g(img);
        g.addTransform(juce::AffineTransform::scale(kSx, kSy));
        drawLayout(g);
    }
    texture(img);
    return img;
}

}  // namespace dravo::art
