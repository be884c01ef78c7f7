// The static layer: everything that changes only with the window's
// resolution, the mode, the knob/dots view and the graph range, drawn once
// into the cached background.

#include <algorithm>
#include <cmath>

#include "Graph.h"
#include "GraphDraw.h"
#include "MeterScale.h"
#include "Palette.h"
#include "Parameters.h"
#include "PluginEditor.h"
#include "UiFont.h"

using namespace dravo::ui;

namespace {

// The last argument turns off ellipses, so a label wider than its box is never shortened.
void text(juce::Graphics& g, const juce::String& s, juce::Rectangle<float> r, juce::Justification j) {
    g.drawText(s, r, j, false);
}

// The graph rectangle with rounded corners, its straight edges on whole
// design units.
void plotPlate(juce::Graphics& g, float q) {
    // The centre covers x 300 to 1549 over the full height, and two 7-unit side strips run from y
    // 45 to 331. Together they leave 6-unit notches at the corners, and each strip overlaps the
    // centre by one unit so no seam shows.
    g.setColour(kPlot);
    g.fillRect(300.0f, 39.0f, 1249.0f, 298.0f);
    g.fillRect(294.0f, 45.0f, 7.0f, 286.0f);
    g.fillRect(1548.0f, 45.0f, 7.0f, 286.0f);
    for (const auto& c : kPlateCorner) {
        // Restores the clip after each corner, so the next corner is not clipped inside the
        // previous one.
        const juce::Graphics::ScopedSaveState keep(g);
        // The full rounded rectangle is filled, but only the corner square, grown by one device
        // pixel, receives paint. A zero scale or an empty clip skips the corner.
        if (clipToDevicePixels(
                g, juce::Rectangle<float>(c[0], c[1], kPlateCornerSize, kPlateCornerSize).expanded(1.0f / q), q))
            g.fillRoundedRectangle(graph::kArea, 6.0f);
    }
}

// Titles, section headings and the compressor labels of both strips.
void stripHeadings(juce::Graphics& g, int mode) {
    // Rows are modes 0 to 2 and columns are strips 0 and 1; the caller clamps the mode to keep the
    // row index in range.
    const char* titles[3][2] = {{"STEREO", "LINKED"}, {"LEFT", "RIGHT"}, {"MID", "SIDE"}};
    for (int t = 0; t < 2; ++t) {
        const auto x0 = static_cast<float>(kStripLeft[t]);
        const juce::String title = titles[mode][t];
        // The first strip always uses the accent colour; the second uses kBlueDim in mode 0 and
        // kSecond otherwise.
        g.setColour(t == 0 ? kAccent : mode == 0 ? kBlueDim : kSecond);
        g.setFont(uiFont(16.0f, true));
        text(g, title, {x0 + (t == 0 ? 60.0f : 20.0f), 387.0f, 160.0f, 24.0f}, juce::Justification::centredLeft);
        g.setColour(kBlueDim);
        g.setFont(uiFont(11.5f, true));
        text(g, "CUTS", {x0 + (t == 0 ? 375.0f : 315.0f), 389.0f, 50.0f, 20.0f}, juce::Justification::centredRight);
        g.setColour(kBlueText);
        g.setFont(uiFont(15.0f, true));
        const char* columns[3] = {"LOW", "MID", "HIGH"};
        // kColX and kColWd hold six columns, three per strip, so column k of strip t is at index
        // 3t + k.
        for (int k = 0; k < 3; ++k)
            text(g, columns[k], {kColX[3 * t + k], 433.0f, kColWd[3 * t + k], 22.0f}, juce::Justification::centred);
        g.setColour(kInk);
        // Mode 0 gives "FET L" and "FET R"; the other modes reuse the title, as in "FET MID" or
        // "FET SIDE".
        const juce::String fet = "FET " + (mode == 0 ? juce::String(t == 0 ? "L" : "R") : title);
        text(g, fet, {t == 0 ? 756.0f : 947.0f, 408.0f, 180.0f, 22.0f}, juce::Justification::centred);
    }
}

// Tracks, level and gain-reduction scales and captions of the meters.
void meterScales(juce::Graphics& g) {
    g.setColour(kMeterTrack);
    for (const float x : kBarX) g.fillRect(x, meter::kTop, meter::kWidth, meter::kBottom - meter::kTop);
    g.setColour(kDim);
    g.setFont(uiFont(10.5f, false));
    // Levels 0 to 54 dB are printed without their minus sign at meter::y(-v). The 6-unit shift
    // centres each 12-unit box on its level, and the numbers are drawn on both outer sides of the
    // meters.
    for (int v = 0; v <= 54; v += 6) {
        const float y = meter::y(static_cast<float>(-v)) - 6.0f;
        text(g, juce::String(v), {1591.0f, y, 21.0f, 12.0f}, juce::Justification::centredRight);
        text(g, juce::String(v), {1768.0f, y, 21.0f, 12.0f}, juce::Justification::centredLeft);
    }
    for (const int v : {18, 12, 6, 3, 0, -3, -6, -12, -18}) {
        // 18 dB spans 122 units about kGrZero, and positive values go upward. For example, v = 18
        // puts the box top at kGrZero - 128, and v = -6 puts it at about kGrZero + 34.7.
        const float y = meter::kGrZero - 122.0f * static_cast<float>(v) / 18.0f - 6.0f;
        text(g, juce::String(v), {1677.0f, y, 26.0f, 12.0f}, juce::Justification::centred);
    }
    g.setColour(kText.withAlpha(static_cast<juce::uint8>(0x80)));
    g.fillRect(1661.0f, 190.5f, 16.0f, 1.0f);
    g.fillRect(1703.0f, 190.5f, 16.0f, 1.0f);
    g.setColour(kDim);
    g.setFont(uiFont(11.0f, true));
    text(g, "IN", {1609.0f, 317.0f, 46.0f, 14.0f}, juce::Justification::centred);
    text(g, "GR", {1655.0f, 317.0f, 70.0f, 14.0f}, juce::Justification::centred);
    text(g, "OUT", {1725.0f, 317.0f, 46.0f, 14.0f}, juce::Justification::centred);
}

}  // namespace

// Order matters: the chassis is drawn in window pixels before the scale is applied, and each later
// layer paints over the one before it.
void TarvelEditor::paintStatic(juce::Graphics& g, int mode) {
    // The chassis, which goes on beside or below a panel that fits the
    // window by its other side, and under the panel picture's edges; the
    // picture covers the rest.
    const float s = panelScale();
    {
        const juce::Graphics::ScopedSaveState keep(g);
        // Leaves out a panel-sized rectangle at the origin, one pixel short on each side, so the
        // chassis runs under the picture's edge. At s = 0.5 that is 939 by 521 pixels.
        g.excludeClipRegion(
            {static_cast<int>(std::floor(1880.0f * s)) - 1, static_cast<int>(std::floor(1044.0f * s)) - 1});
        g.setGradientFill(juce::ColourGradient::vertical(kChassisTop, 0.0f, kChassisBottom, 1044.0f * s));
        g.fillAll();
    }
    // From here on, everything is drawn in design units on the 1880 by 1044 canvas.
    g.addTransform(juce::AffineTransform::scale(s));
    // Read after the scale is added, so it gives device pixels per design unit.
    const float q = g.getInternalContext().getPhysicalPixelScaleFactor();
    paintPanelPicture(g);
    plotPlate(g, q);
    gridLines(g, graph::kArea, false, dbRange);
    stripHeadings(g, juce::jlimit(0, 2, mode));
    paintKnobScales(g);
    meterScales(g);
}

// The panel picture covering the canvas and the maker's logo fitted into
// its area, both at device resolution.
void TarvelEditor::paintPanelPicture(juce::Graphics& g) {
    const float q = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The picture is rendered again only when its device size changes. At q = 1.5 that size is
    // 2820 by 1566.
    const int wp = std::max(1, static_cast<int>(std::round(q * 1880.0f)));
    const int hp = std::max(1, static_cast<int>(std::round(q * 1044.0f)));
    if (panelImage.isNull() || panelImage.getWidth() != wp || panelImage.getHeight() != hp)
        panelImage = panelPicture.sized(wp, hp);
    const juce::Graphics::ScopedSaveState keep(g);
    // Low quality is enough here because the transform maps the picture one device pixel to one
    // device pixel.
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    if (panelImage.isValid())
        g.drawImageTransformed(panelImage, juce::AffineTransform::scale(1880.0f / static_cast<float>(wp),
                                                                        1044.0f / static_cast<float>(hp)));
    const juce::Image& logo = logoPicture.source();
    if (!logo.isValid()) return;
    const auto& box = kLogoHit;
    const float iw = static_cast<float>(logo.getWidth()), ih = static_cast<float>(logo.getHeight());
    // Fits the logo inside the box and keeps its aspect. For example, a 400 by 200 logo in a 200
    // by 50 box gives f = min(0.5, 0.25) = 0.25, so it is drawn 100 by 50.
    const float f = std::min(box.getWidth() / iw, box.getHeight() / ih);
    // Shrunk in steps to its size on the device, then drawn pixel for pixel.
    const int lw = std::max(1, static_cast<int>(std::round(f * iw * q)));
    const int lh = std::max(1, static_cast<int>(std::round(f * ih * q)));
    const auto small = logoPicture.sized(lw, lh);
    g.setImageResamplingQuality(juce::Graphics::highResamplingQuality);
    // Scales the device-sized copy back to f·iw by f·ih design units and centres it in the box by
    // half the space left over on each axis.
    g.drawImageTransformed(
        small,
        juce::AffineTransform::scale(f * iw / static_cast<float>(lw), f * ih / static_cast<float>(lh))
            .translated(box.getX() + (box.getWidth() - f * iw) / 2.0f, box.getY() + (box.getHeight() - f * ih) / 2.0f));
}

// The choice labels around every switch knob, each pushed out from the knob
// by half its extent along its direction.
void TarvelEditor::paintKnobScales(juce::Graphics& g) {
    const auto font = uiFont(10.5f, false);
    g.setFont(font);
    // The font height is used as each label's extent across its direction.
    const float th = font.getHeight();
    for (auto& half : halves)
        for (Ctl* c : half.knobs()) {
            // Knobs with no parameter index or that are hidden get no labels, and neither do
            // parameters with no choices.
            if (c->index < 0 || !c->knob.isVisible()) continue;
            const auto& choices = dravo::tp::choices(c->index);
            const int n = choices.size();
            if (n == 0) continue;
            const auto area = laf.getSliderLayout(c->knob).sliderBounds.toFloat();
            // The slider bounds are relative to the knob, so the knob's position is added to move
            // the centre into the parent's coordinates.
            const auto centre = area.getCentre() + c->knob.getPosition().toFloat();
            // The labels start one unit outside the dial, measured on its smaller side.
            const float r0 = std::min(area.getWidth(), area.getHeight()) / 2.0f + 1.0f;
            g.setColour(c->knob.findColour(juce::Slider::textBoxTextColourId));
            const auto rotary = c->knob.getRotaryParameters();
            const float a0 = rotary.startAngleRadians, a1 = rotary.endAngleRadians;
            for (int i = 0; i < n; ++i) {
                const auto label = knobLabel(choices[i]);
                const float tw = textWidth(font, label);
                // Choices are spread evenly from the start angle to the end angle, so three
                // choices sit at the start, the middle and the end. The max(n, 2) keeps a single
                // choice from dividing by zero and puts it at the start angle.
                const float a = a0 + (a1 - a0) * static_cast<float>(i) / static_cast<float>(std::max(n, 2) - 1);
                // Half the text width is added to the radius along the horizontal and half the
                // height along the vertical. A label at the top gets r0 + th/2, and one at a
                // quarter turn gets r0 + tw/2.
                const float r = r0 + 0.5f * std::abs(std::sin(a)) * tw + 0.5f * std::abs(std::cos(a)) * th;
                // Angles are measured clockwise from straight up, so x adds r·sin a and y
                // subtracts r·cos a.
                text(g, label,
                     {centre.x + r * std::sin(a) - (tw + 2.0f) / 2.0f, centre.y - r * std::cos(a) - th / 2.0f,
                      tw + 2.0f, th},
                     juce::Justification::centred);
            }
        }
}
