// The response graph drawn over the static plot plate: the analyser, both
// channels' curves, the scale labels, the equaliser view's markers, dots
// and bubbles (or the key view) and the bypass and listen overlays.

#include <cmath>

#include "Dots.h"
#include "Graph.h"
#include "GraphDraw.h"
#include "Palette.h"
#include "Parameters.h"
#include "PluginEditor.h"
#include "UiFont.h"
#include "tc/Numbering.h"

using namespace dravo::ui;

namespace Solo = dravo::tc::Solo;

namespace {

// Every drawing position below is in design units relative to this plate rectangle.
const auto& kA = graph::kArea;
// 0x2e out of 255, about 18 percent, for the filled area under each curve.
constexpr juce::uint8 kAreaAlpha = 0x2e;
// 0x73 out of 255, about 45 percent, for the dimmed curves behind the key view.
constexpr juce::uint8 kKeyViewCurveAlpha = 0x73;

// A curve the worker has not yet delivered has a different length and is skipped, not drawn
// partly.
bool complete(const std::vector<float>& curve) { return curve.size() == static_cast<size_t>(axis::kPoints); }

// "solo" as a choice (0 none .. 6 high); non-finite reads none.
int soloChoice(const std::atomic<float>* raw) {
    const float v = raw->load();
    // Floors, then clamps to 0..6: 2.7 reads 2, and 9 reads 6.
    return std::isfinite(v) ? axis::clampedIndex(std::floor(v), 0, 6) : 0;
}

void scaleLabels(juce::Graphics& g, float range) {
    g.setFont(uiFont(10.0f, false));
    g.setColour(kDim);
    for (const double f : kGridHz)
        g.drawText(hzLabel(f), juce::Rectangle<float>(graph::x(f) + 2.0f, kA.getBottom() - 14.0f, 30.0f, 12.0f),
                   juce::Justification::left, false);
    for (const float v : gridValues(range))
        g.drawText(dbLabel(v), juce::Rectangle<float>(kA.getX() + 4.0f, graph::yDb(v, range) - 6.0f, 28.0f, 12.0f),
                   juce::Justification::left, false);
}

// Triangles at the peak and the dip of a curve that leave the range, with
// their values.
void overRange(juce::Graphics& g, const std::vector<float>& curve, float range, juce::Colour c) {
    g.setColour(c);
    for (const auto& m : overMarks(curve, range)) {
        const float x = graph::pointX(m.k);
        const bool up = m.db > 0.0f;
        // A positive overshoot points up at the top edge and a negative one points down at the
        // bottom; the triangle is 12 wide and 9 tall, with its tip 3 units inside the edge.
        const float tip = up ? kA.getY() + 3.0f : kA.getBottom() - 3.0f;
        const float base = up ? kA.getY() + 12.0f : kA.getBottom() - 12.0f;
        juce::Path triangle;
        triangle.addTriangle(x - 6.0f, base, x + 6.0f, base, x, tip);
        g.fillPath(triangle);
        // Right of the decibel labels, which the marker rows share.
        const float lx = juce::jlimit(kA.getX() + 32.0f, kA.getRight() - 72.0f, x + 9.0f);
        g.drawText(overText(m.db),
                   juce::Rectangle<float>(lx, up ? kA.getY() + 3.0f : kA.getBottom() - 19.0f, 70.0f, 16.0f),
                   juce::Justification::centredLeft, false);
    }
}

}  // namespace

void TarvelEditor::paintGraph(juce::Graphics& g) {
    // The analyser is drawn first and outside the clip below, so the curves and markers lie on top
    // of it.
    if (analyzerBtn.getToggleState() && complete(analyzer.shown)) paintAnalyser(g);

    const juce::Graphics::ScopedSaveState keep(g);
    g.reduceClipRegion(kA.toNearestInt());
    // Mode 0 shows one channel; any other mode also draws the other channel.
    const int mode = choiceIndex(proc.apvts.getRawParameterValue("mode")->load(), 3);
    const int other = 1 - editChannel;
    const bool keyView = keyChannel >= 0;
    const bool both = mode != 0;
    if (!keyView)
        for (const int ch : {other, editChannel}) {
            if ((ch == other && !both) || !complete(curves[ch])) continue;
            g.setColour(channelColour(ch).withAlpha(kAreaAlpha));
            g.fillPath(curveArea(curves[ch], dbRange));
        }
    scaleLabels(g, dbRange);
    for (const int ch : {other, editChannel}) {
        if ((ch == other && !both) || !complete(curves[ch])) continue;
        g.setColour(keyView ? kDim.withAlpha(kKeyViewCurveAlpha) : channelColour(ch));
        // Only the edited channel outside the key view gets the 2.4 wide line; every other curve
        // gets 1.4.
        g.strokePath(curveLine(curves[ch], dbRange), juce::PathStrokeType(ch == editChannel && !keyView ? 2.4f : 1.4f));
    }
    g.setFont(uiFont(12.0f, true));
    if (keyView)
        paintKey(g);
    else
        paintEqView(g, mode);
    paintOverlays(g);
}

// The spectrum as an opaque fill in the plate colour brightened by the
// analyser tint, the grid redrawn in the same tint under it, and its line.
// Where the fill meets the plate's rounded corners and its edges, which
// fall between device pixels, the static layer is put back and the tint
// laid over it translucently, so that the corners stay round and the edges
// blend as the static layer's do.
void TarvelEditor::paintAnalyser(juce::Graphics& g) {
    const auto& a = analyzer.shown;
    juce::Path fill, line;
    fill.startNewSubPath(kA.getX(), kA.getBottom());
    bool audible = false;
    for (int k = 0; k < axis::kPoints; ++k) {
        // A non-finite bin reads as the -96 floor, and the spectrum line is drawn only if some bin
        // rises above -95.5.
        const float v = std::isfinite(a[static_cast<size_t>(k)]) ? a[static_cast<size_t>(k)] : -96.0f;
        audible = audible || v > -95.5f;
        const juce::Point<float> p(graph::pointX(k), graph::yAna(v));
        fill.lineTo(p);
        if (k == 0)
            line.startNewSubPath(p);
        else
            line.lineTo(p);
    }
    fill.lineTo(kA.getRight(), kA.getBottom());
    fill.closeSubPath();

    g.setColour(inside(kPlot));
    g.fillPath(fill);
    {
        const juce::Graphics::ScopedSaveState keep(g);
        g.reduceClipRegion(fill);
        gridLines(g, kA, true, dbRange);
    }

    // p is one device pixel in design units: at a physical scale of 2, p is 0.5.
    const float q = g.getInternalContext().getPhysicalPixelScaleFactor();
    const float p = 1.0f / q;
    const auto box = fill.getBounds();
    juce::Path plate;
    plate.addRoundedRectangle(kA, 6.0f);
    // Restores the static background under the given strip, clipped to whole device pixels
    // (skipped when clipToDevicePixels returns false), then lays the translucent fill over it
    // inside the rounded plate.
    const auto repair = [&](juce::Rectangle<float> r) {
        const juce::Graphics::ScopedSaveState keep(g);
        if (!clipToDevicePixels(g, r, q)) return;
        const float s = panelScale();
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        if (bgImage.isValid())
            g.drawImageTransformed(
                bgImage, juce::AffineTransform::scale(
                             static_cast<float>(getWidth()) / (s * static_cast<float>(bgImage.getWidth())),
                             static_cast<float>(getHeight()) / (s * static_cast<float>(bgImage.getHeight()))));
        g.reduceClipRegion(plate);
        g.setColour(kAnaFill);
        g.fillPath(fill);
    };
    // Only the corners that the fill's bounds reach are repaired, each grown by one device pixel.
    for (const auto& c : kPlateCorner) {
        const juce::Rectangle<float> square(c[0], c[1], kPlateCornerSize, kPlateCornerSize);
        if (box.intersects(square)) repair(square.expanded(p));
    }
    // Four strips one device pixel wide, centred on the plate's left, right, top and bottom edges.
    const juce::Rectangle<float> edges[4] = {{kA.getX() - p / 2.0f, kA.getY(), p, kA.getHeight()},
                                             {kA.getRight() - p / 2.0f, kA.getY(), p, kA.getHeight()},
                                             {kA.getX(), kA.getY() - p / 2.0f, kA.getWidth(), p},
                                             {kA.getX(), kA.getBottom() - p / 2.0f, kA.getWidth(), p}};
    for (const auto& edge : edges)
        if (box.intersects(edge.expanded(p))) repair(edge);

    if (audible) {
        g.setColour(kAnaLine);
        g.strokePath(line, juce::PathStrokeType(1.4f));
    }
}

// Markers, dots, the info bubble and the help line of the equaliser view.
void TarvelEditor::paintEqView(juce::Graphics& g, int mode) {
    const int other = 1 - editChannel;
    // The other channel's over-range markers appear only when both channels are shown.
    if (mode != 0) overRange(g, curves[other], dbRange, channelColour(other));
    overRange(g, curves[editChannel], dbRange, channelColour(editChannel));
    if (!dots) return;

    const bool bypass = proc.apvts.getRawParameterValue("bypass")->load() >= 0.5f;
    const int solo = soloChoice(proc.apvts.getRawParameterValue("solo"));
    // These are the same three solos that set soloOn for the curve worker.
    const bool soloed = solo == Solo::filters || solo == Solo::shelves || solo == Solo::fet;
    const auto on = [this](int key) { return pval(key) >= 0.5f; };
    const auto at = dotPositions();
    for (size_t i = 0; i < std::size(kDots); ++i) {
        const auto& d = kDots[i];
        // In a solo, only the dots of the soloed section count as in, so a compressor solo leaves
        // none in; otherwise the section's IN switch decides, and the shelf section splits by key:
        // the lfFreq dot follows inShelf and the other follows inHigh.
        const bool sectionIn =
            soloed           ? (d.section == 0 && solo == Solo::filters) || (d.section == 1 && solo == Solo::shelves)
            : d.section == 0 ? on(dravo::tp::Key::inFilter)
            : d.section == 2 ? on(dravo::tp::Key::inMid)
            : d.hz == dravo::tp::Key::lfFreq ? on(dravo::tp::Key::inShelf)
                                             : on(dravo::tp::Key::inHigh);
        const int eq = d.section == 0   ? dravo::tp::Key::filterEq
                       : d.section == 1 ? dravo::tp::Key::shelfEq
                                        : dravo::tp::Key::midEq;
        const bool hot = static_cast<int>(i) == hoverDot || static_cast<int>(i) == dragDot;
        // A dot is lit only when not bypassed, with its section in and its section's EQ switch on;
        // the second flag marks a dot with neither an up nor a down key.
        drawDot(g, at[i], d.shortName,
                dotLook(!bypass && sectionIn && on(eq), d.up < 0 && d.down < 0, channelColour(editChannel), hot));
    }
    // A drag takes the bubble over from the hover.
    const int shown = dragDot >= 0 ? dragDot : hoverDot;
    if (shown >= 0 && shown < static_cast<int>(std::size(kDots))) {
        const auto& d = kDots[shown];
        // A missing up or down key reads 0, and the bandwidth is passed for every dot.
        drawInfoBubble(g,
                       eqBubbleText(d, pval(d.hz), d.up >= 0 ? pval(d.up) : 0.0f, d.down >= 0 ? pval(d.down) : 0.0f,
                                    pval(dravo::tp::Key::hfBw)),
                       at[static_cast<size_t>(shown)], mode != 0);
    }
    g.setColour(kDim);
    g.setFont(uiFont(11.0f, false));
    g.drawText(
        "drag a dot: left / right = the switch steps, up / down = the amount (Shift = fine)   -   LF: up = "
        "boost, down = atten, Alt = atten alone   -   wheel = the amount (HB: bandwidth)   -   double click = 0",
        juce::Rectangle<float>(kA.getX() + 40.0f, kA.getBottom() - 32.0f, kA.getWidth() - 80.0f, 14.0f),
        juce::Justification::centred, false);
}

// BYPASS, else the band being listened to with its edges, else the cuts
// solo.
void TarvelEditor::paintOverlays(juce::Graphics& g) {
    const bool bypass = proc.apvts.getRawParameterValue("bypass")->load() >= 0.5f;
    double lo = 0.0, hi = 0.0;
    // The listen range is asked for only when not bypassed, so bypass always takes precedence.
    const bool listening = !bypass && proc.listenRange(editChannel, lo, hi);
    const auto overlay = overlayFor(bypass, listening, lo, hi, soloChoice(proc.apvts.getRawParameterValue("solo")));
    // An empty overlay text draws nothing, not even the band edges.
    if (overlay.text.isEmpty()) return;
    g.setColour(overlay.colour);
    if (listening)
        for (const double f : {lo, hi})
            if (f > 20.0 && f < 20000.0) g.fillRect(graph::x(f) - 1.0f, kA.getY(), 2.0f, kA.getHeight());
    g.setFont(uiFont(overlay.size, true));
    g.drawText(
        overlay.text,
        juce::Rectangle<float>(kA.getX() + 10.0f, kA.getY() + 38.0f, kA.getWidth() - 20.0f, kA.getHeight() - 48.0f),
        juce::Justification::topRight, false);
}
