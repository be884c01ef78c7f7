// The key view of the response graph: the side-chain key equaliser's curve
// and its five dots over the equaliser curves, which turn thin and grey.

#include "Dots.h"
#include "Graph.h"
#include "GraphDraw.h"
#include "Palette.h"
#include "PluginEditor.h"
#include "UiFont.h"

using namespace dravo::ui;

// Draws the key equaliser's curve, its dots, an info bubble for the dot in use, a header bubble
// and a usage hint.
void TarvelEditor::paintKey(juce::Graphics& g) {
    const juce::Colour c = channelColour(keyChannel);
    const int mode = choiceIndex(proc.apvts.getRawParameterValue("mode")->load(), 3);
    // Fill and stroke only when the curve has exactly axis::kPoints values, so an empty or partial
    // curve is skipped.
    if (keyCurve.size() == static_cast<size_t>(axis::kPoints)) {
        g.setColour(c.withAlpha(static_cast<juce::uint8>(0x2e)));
        g.fillPath(curveArea(keyCurve, dbRange));
        g.setColour(c);
        g.strokePath(curveLine(keyCurve, dbRange), juce::PathStrokeType(2.4f));
    }

    const auto at = keyDotPositions();
    for (size_t i = 0; i < std::size(kKeyDots); ++i) {
        const auto& d = kKeyDots[i];
        // A dot is highlighted while hovered or dragged.
        const bool hot = static_cast<int>(i) == hoverDot || static_cast<int>(i) == dragDot;
        drawDot(g, at[i], d.shortName, dotLook(pval(d.on) >= 0.5f, d.isPass, c, hot));
    }
    // A running drag wins over hover, so the bubble follows the dragged dot.
    const int shown = dragDot >= 0 ? dragDot : hoverDot;
    if (shown >= 0 && shown < static_cast<int>(std::size(kKeyDots))) {
        const auto& d = kKeyDots[shown];
        // Dots without a dB or extra parameter (index below 0) show 0 there.
        drawInfoBubble(g,
                       keyBubbleText(d, pval(d.hz), d.db >= 0 ? pval(d.db) : 0.0f, d.extra >= 0 ? pval(d.extra) : 0.0f,
                                     pval(d.on) >= 0.5f),
                       at[static_cast<size_t>(shown)], mode != 0);
    }

    // Rows follow the mode index, columns the key channel.
    const char* names[3][2] = {{"STEREO", "STEREO"}, {"LEFT", "RIGHT"}, {"MID", "SIDE"}};
    // Key channel 0 takes the first column, any other the second: mode 2 with channel 1 gives
    // "SIDE".
    drawBubble(
        g,
        juce::String("KEY   FET ") + names[mode][keyChannel != 0 ? 1 : 0] + "   -   the EQ is locked (KEY again: back)",
        924.5f, 45.0f, c, kOnText);
    g.setColour(kDim);
    g.setFont(uiFont(11.0f, false));
    g.drawText(
        "drag a dot: left / right = Hz, up / down = dB (Shift = fine)   -   wheel: BL = Q, HP / LP = slope, "
        "shelves = dB   -   double click = band on / off   -   HP = SC FILTER and its Hz knob",
        juce::Rectangle<float>(334.0f, 305.0f, 1181.0f, 14.0f), juce::Justification::centred, false);
}
