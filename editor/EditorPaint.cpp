// What the editor paints on every repaint: the cached static layer, then
// the response graph, the meters with their peak numbers, the status
// console and the graph's channel legend, each only where the repaint
// reaches.

#include <algorithm>
#include <cmath>

#include "Dots.h"
#include "MeterScale.h"
#include "Palette.h"
#include "PluginEditor.h"
#include "UiFont.h"

using namespace dravo::ui;

namespace {

const juce::Colour kPeakRed{0xffff5040u};
const juce::Colour kHoldMark{0xfffff0c0u};

// The area a repaint must reach for a part of the panel to be drawn.
bool reaches(juce::Graphics& g, juce::Rectangle<float> area) {
    return g.clipRegionIntersects(area.getSmallestIntegerContainer());
}

// The larger hold of a pair of meters as a peak number.
void peakNumber(juce::Graphics& g, float a, float b, float x) {
    const float v = std::max(a, b);
    g.setColour(meter::clipped(v) ? kPeakRed : kText);
    g.drawText(v > -60.0f ? juce::String(v, 1) : juce::String("-inf"), juce::Rectangle<float>(x, 45.0f, 58.0f, 18.0f),
               juce::Justification::centred, false);
}

}  // namespace

int TarvelEditor::staticSignature() const {
    return choiceIndex(proc.apvts.getRawParameterValue("mode")->load(), 3) + 4 * (dots ? 1 : 0) +
           16 * static_cast<int>(dbRange);
}

void TarvelEditor::paint(juce::Graphics& g) {
    if (getWidth() < 1 || getHeight() < 1) return;
    const float px = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int mode = choiceIndex(proc.apvts.getRawParameterValue("mode")->load(), 3);
    const int sig = staticSignature();
    const int w = std::max(1, static_cast<int>(std::round(px * static_cast<float>(getWidth()))));
    const int h = std::max(1, static_cast<int>(std::round(px * static_cast<float>(getHeight()))));
    if (bgImage.isNull() || bgImage.getWidth() != w || bgImage.getHeight() != h || bgScale != px || bgSig != sig) {
        // Opaque: drawn by copying rather than blending, half the cost of
        // a repaint (where the platform keeps no such format it is ARGB).
        bgImage = juce::Image(juce::Image::RGB, w, h, false, juce::NativeImageType());
        bgScale = px;
        bgSig = sig;
        juce::Graphics layer(bgImage);
        layer.addTransform(juce::AffineTransform::scale(px));
        paintStatic(layer, mode);
    }
    {
        const juce::Graphics::ScopedSaveState keep(g);
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed(bgImage,
                               juce::AffineTransform::scale(static_cast<float>(getWidth()) / static_cast<float>(w),
                                                            static_cast<float>(getHeight()) / static_cast<float>(h)));
    }
    g.addTransform(juce::AffineTransform::scale(panelScale()));

    const bool graphDrawn = g.clipRegionIntersects({270, 15, 1309, 346});
    if (graphDrawn) paintGraph(g);
    if (reaches(g, kMeterArea)) paintMeters(g);
    if (reaches(g, kConsoleArea)) {
        g.setColour(kBlueDim);
        g.setFont(uiFont(11.0f, true));
        juce::StringArray lines;
        lines.addLines(consoleText());
        g.drawText(lines[0], juce::Rectangle<float>(1430.0f, 1001.0f, 372.0f, 13.0f), juce::Justification::right,
                   false);
        g.drawText(lines[1], juce::Rectangle<float>(1430.0f, 1015.0f, 372.0f, 13.0f), juce::Justification::right,
                   false);
    }
    if (mode != 0 && graphDrawn) {
        g.setFont(uiFont(11.0f, true));
        g.setColour(kAccent);
        g.drawText(mode == 2 ? "MID" : "LEFT", juce::Rectangle<float>(338.0f, 45.0f, 44.0f, 14.0f),
                   juce::Justification::centredLeft, false);
        g.setColour(kSecond);
        g.drawText(mode == 2 ? "SIDE" : "RIGHT", juce::Rectangle<float>(382.0f, 45.0f, 50.0f, 14.0f),
                   juce::Justification::centredLeft, false);
    }
}

// The six bars: input, gain reduction and output of both channels, each
// level bar bright above -18 dB with its hold mark, and the two peak
// numbers.
void TarvelEditor::paintMeters(juce::Graphics& g) {
    constexpr int kLevelMeter[6] = {0, 1, -1, -1, 2, 3};
    for (int i = 0; i < 6; ++i) {
        const float x = kBarX[i];
        const int j = kLevelMeter[i];
        if (j < 0) {
            const float y = meter::grY(grShown[i - 2]);
            if (y > meter::kGrZero + 0.2f) {
                g.setColour(kMeterHi);
                g.fillRect(x, meter::kGrZero, meter::kWidth, y - meter::kGrZero);
            }
            continue;
        }
        if (levelDb[j] > -54.0f) {
            const float y = meter::y(levelDb[j]);
            const float top = std::max(y, meter::kKneeY);
            g.setColour(kMeterLo);
            g.fillRect(x, top, meter::kWidth, meter::kBottom - top);
            if (y < meter::kKneeY) {
                g.setColour(kMeterHi);
                g.fillRect(x, y, meter::kWidth, meter::kKneeY - y);
            }
        }
        if (holdDb[j] > -54.0f) {
            g.setColour(meter::clipped(holdDb[j]) ? kPeakRed : kHoldMark);
            g.fillRect(x, meter::y(holdDb[j]) - 1.0f, meter::kWidth, 2.0f);
        }
    }
    g.setFont(uiFont(14.0f, true));
    peakNumber(g, holdDb[0], holdDb[1], 1603.0f);
    peakNumber(g, holdDb[2], holdDb[3], 1719.0f);
}
