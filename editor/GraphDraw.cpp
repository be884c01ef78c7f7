/*
 * Stateless drawing and text helpers for the response graph, all in design units: curves become
 * paths through graph::pointX and graph::yDb, the grid follows the same decibel mapping, and
 * handle dots and value bubbles are drawn over the result. Bubble placement goes from bubbleBox,
 * which fixes the width and keeps the box inside the plot, through infoBubbleY, which picks a
 * place above or below the dot, to drawInfoBubble and drawBubble. Value formatting is kept apart
 * from drawing, so the bubble, overlay and knob label texts come from these functions as plain
 * strings.
 */
#include "GraphDraw.h"

#include <cmath>

#include "FreqAxis.h"
#include "Graph.h"
#include "Palette.h"
#include "Parameters.h"
#include "UiFont.h"
#include "tc/Numbering.h"

namespace dravo::ui {

namespace {

// Rounds half away from zero before printing a whole number, so 249.6 gives "250".
juce::String rounded(double v) { return juce::String(static_cast<long long>(std::round(v))); }

// Hz as the key bubble shows it: "6.50 kHz", "12.0 kHz", "250 Hz".
juce::String keyHz(double f) {
    // The unit is chosen before rounding, so 999.6 Hz prints as "1000 Hz" and not in kHz.
    if (f >= 1000.0) return juce::String(f / 1000.0, f < 10000.0 ? 2 : 1) + " kHz";
    return rounded(f) + " Hz";
}

// Hz as the listen overlay shows it: "1.5 kHz", "12 kHz", "250 Hz".
juce::String listenHz(double f) {
    if (f >= 1000.0) return (f < 10000.0 ? juce::String(f / 1000.0, 1) : rounded(f / 1000.0)) + " kHz";
    return rounded(f) + " Hz";
}

// Only positive values get a plus sign; zero and negatives print as they are, as in "+2.5 dB".
juce::String signedDb(float v) { return (v > 0.0f ? "+" : "") + juce::String(v, 1) + " dB"; }

}  // namespace

// Moves each colour channel towards kText by the fill's alpha fraction and keeps the base alpha.
// With an alpha of 0x40, t is about 0.251, so a channel at 0 moves towards 255 and lands on 64.
// The uint8 difference is promoted to int, so a negative step is allowed.
juce::Colour inside(juce::Colour base) {
    const float t = static_cast<float>(kAnaFill.getAlpha()) / 255.0f;
    const auto mix = [t](juce::uint8 b, juce::uint8 x) {
        return static_cast<juce::uint8>(std::round(static_cast<float>(b) + t * static_cast<float>(x - b)));
    };
    return juce::Colour(mix(base.getRed(), kText.getRed()), mix(base.getGreen(), kText.getGreen()),
                        mix(base.getBlue(), kText.getBlue()), base.getAlpha());
}

// Snaps the rectangle outward to whole device pixels. With q = 2, a left edge at 10.3 becomes
// floor(20.6) / 2 = 10.0 and a right edge at 20.2 becomes ceil(40.4) / 2 = 20.5.
juce::Rectangle<float> devicePixelsOut(juce::Rectangle<float> r, float q) {
    return juce::Rectangle<float>::leftTopRightBottom(std::floor(r.getX() * q) / q, std::floor(r.getY() * q) / q,
                                                      std::ceil(r.getRight() * q) / q,
                                                      std::ceil(r.getBottom() * q) / q);
}

// Returns false for a zero, negative or NaN scale, for an empty snapped rectangle and for an empty
// resulting clip. The clip stays reduced, so callers save the graphics state around the call.
bool clipToDevicePixels(juce::Graphics& g, juce::Rectangle<float> r, float q) {
    if (!(q > 0.0f)) return false;
    const auto snapped = devicePixelsOut(r, q);
    if (snapped.isEmpty()) return false;
    juce::Path area;
    area.addRectangle(snapped);
    g.reduceClipRegion(area);
    return !g.isClipEmpty();
}

// A non-finite point is drawn at 0 dB, so a NaN or infinity never reaches the path.
juce::Path curveLine(const std::vector<float>& curve, float range) {
    juce::Path line;
    for (size_t k = 0; k < curve.size(); ++k) {
        const juce::Point<float> p(graph::pointX(static_cast<int>(k)),
                                   graph::yDb(std::isfinite(curve[k]) ? curve[k] : 0.0f, range));
        if (k == 0)
            line.startNewSubPath(p);
        else
            line.lineTo(p);
    }
    return line;
}

// Closed shape for filling: it starts on the 0 dB line at the plot's left edge, runs along the
// curve and returns along the 0 dB line from the right edge.
juce::Path curveArea(const std::vector<float>& curve, float range) {
    const auto& a = graph::kArea;
    const float zero = graph::yDb(0.0f, range);
    juce::Path area;
    area.startNewSubPath(a.getX(), zero);
    for (size_t k = 0; k < curve.size(); ++k)
        area.lineTo(graph::pointX(static_cast<int>(k)), graph::yDb(std::isfinite(curve[k]) ? curve[k] : 0.0f, range));
    area.lineTo(a.getRight(), zero);
    area.closeSubPath();
    return area;
}

juce::Colour channelColour(int ch) { return ch == 0 ? kAccent : kSecond; }

// Steps of 12 dB above a 24.5 dB range and of 6 dB otherwise, counted up from -range. Range 18
// gives -18, -12, ... 18, seven lines; range 30 gives -30, -18, -6, 6, 18, 30, with no 0 dB line.
// A NaN range gives no values, and the cap of 65 values stops the loop for an infinite range.
std::vector<float> gridValues(float range) {
    const float step = range > 24.5f ? 12.0f : 6.0f;
    std::vector<float> values;
    for (int i = 0;; ++i) {
        const float v = -range + static_cast<float>(i) * step;
        if (!(v <= range + 0.01f) || i > 64) break;
        values.push_back(v);
    }
    return values;
}

// Vertical lines go at kGridHz, placed on the same logarithmic scale within r and rounded to whole
// units. Horizontal lines use yDb's clamp inset by 6 units: for kArea, half is 149, so y = 39 +
// 149 - 143c = 188 - 143c, which matches yDb.
void gridLines(juce::Graphics& g, juce::Rectangle<float> r, bool insideFill, float range) {
    const auto tint = [insideFill](juce::Colour c) { return insideFill ? inside(c) : c; };
    if (r.getHeight() > 0.0f) {
        g.setColour(tint(kGrid));
        for (const double f : kGridHz) {
            const double x = r.getX() + r.getWidth() * std::log(f / 20.0) / graph::kLn1000;
            g.fillRect(static_cast<float>(std::round(x)), r.getY(), 1.0f, r.getHeight());
        }
    }
    // A zero or negative width leaves out the horizontal lines; the vertical lines are already
    // skipped when the height is not positive.
    if (r.getWidth() <= 0.0f) return;
    const float half = r.getHeight() / 2.0f;
    for (const float v : gridValues(range)) {
        g.setColour(tint(v == 0.0f ? kDim.withAlpha(static_cast<juce::uint8>(0x99)) : kGrid));
        const float c = juce::jlimit(-3.0f, 3.0f, v / range);
        g.fillRect(r.getX(), std::round(r.getY() + half - c * (half - 6.0f)), r.getWidth(), 1.0f);
    }
}

// Values of 1 kHz and up are rounded to whole kHz, so both 1500 and 2000 give "2k".
juce::String hzLabel(double hz) { return hz < 1000.0 ? rounded(hz) : rounded(hz / 1000.0) + "k"; }

// The cast truncates towards zero, so 2.7 gives "+2" and -0.5 gives "0".
juce::String dbLabel(float v) {
    const auto whole = juce::String(static_cast<int>(v));
    return v > 0.0f ? "+" + whole : whole;
}

// The final true counts trailing whitespace in the width.
float textWidth(const juce::Font& font, const juce::String& text) {
    juce::GlyphArrangement glyphs;
    glyphs.addLineOfText(font, text, 0.0f, 0.0f);
    return glyphs.getBoundingBox(0, -1, true).getWidth();
}

// The width is the text plus 8 units on each side. The left limit is checked first: with cx 300
// and w 60, x = 270 is raised to 298, four units inside the plot.
juce::Rectangle<float> bubbleBox(const juce::String& text, float cx, float y) {
    const auto& a = graph::kArea;
    const float w = (text.isEmpty() ? 0.0f : textWidth(uiFont(11.5f, true), text)) + 16.0f;
    float x = cx - w / 2.0f;
    if (x < a.getX() + 4.0f)
        x = a.getX() + 4.0f;
    else
        x = std::min(x, a.getRight() - w - 4.0f);
    return {x, y, w, 20.0f};
}

void drawBubble(juce::Graphics& g, const juce::String& text, float cx, float y, juce::Colour back, juce::Colour fore) {
    const auto box = bubbleBox(text, cx, y);
    g.setColour(back);
    g.fillRoundedRectangle(box, 5.0f);
    g.setColour(fore);
    g.setFont(uiFont(11.5f, true));
    g.drawText(text, box, juce::Justification::centred, false);
}

// The bubble normally goes 42 units above the dot. It moves 22 units below when its top would be
// at or above y 43, when it would overlap the fixed box at the top right, or, with the legend
// shown, the legend strip at the top left.
float infoBubbleY(const juce::String& text, juce::Point<float> dot, bool legend) {
    const float above = dot.y - 42.0f;
    if (above <= 43.0f) return dot.y + 22.0f;
    const auto box = bubbleBox(text, dot.x, above);
    const bool hidden = box.intersects(juce::Rectangle<float>(1471.0f, 45.0f, 76.0f, 22.0f)) ||
                        (legend && box.intersects(juce::Rectangle<float>(338.0f, 45.0f, 94.0f, 14.0f)));
    return hidden ? dot.y + 22.0f : above;
}

void drawInfoBubble(juce::Graphics& g, const juce::String& text, juce::Point<float> dot, bool legend) {
    const float y = infoBubbleY(text, dot, legend);
    drawBubble(g, text, dot.x, y, kStrip.withAlpha(static_cast<juce::uint8>(0xeb)), kText);
}

// The fill is kCol when unlit, kCutDot for a lit pass dot and the given colour otherwise.
DotLook dotLook(bool lit, bool pass, juce::Colour colour, bool hot) {
    return {!lit ? kCol : pass ? kCutDot : colour, lit, pass, hot};
}

// A hot dot grows by 2 units on each side, to 32 across, and gets a thicker outline. A lit outline
// is the fill scaled by 0.7692308 and truncated, so a channel of 200 becomes 153. Pass dots are
// drawn as rounded squares and all others as circles.
void drawDot(juce::Graphics& g, juce::Point<float> at, const char* shortName, const DotLook& look) {
    const float grow = look.hot ? 2.0f : 0.0f;
    const juce::Rectangle<float> box(at.x - 14.0f - grow, at.y - 14.0f - grow, 28.0f + 2.0f * grow,
                                     28.0f + 2.0f * grow);
    const auto dim = [](juce::uint8 c) { return static_cast<juce::uint8>(static_cast<float>(c) * 0.7692308f); };
    const juce::Colour outline = look.lit ? juce::Colour(dim(look.fill.getRed()), dim(look.fill.getGreen()),
                                                         dim(look.fill.getBlue()), look.fill.getAlpha())
                                          : kDim;
    const float width = look.hot ? 2.2f : 1.3f;
    if (look.pass) {
        const auto square = box.reduced(1.0f);
        g.setColour(look.fill);
        g.fillRoundedRectangle(square, 4.0f);
        g.setColour(outline);
        g.drawRoundedRectangle(square, 4.0f, width);
    } else {
        g.setColour(look.fill);
        g.fillEllipse(box);
        g.setColour(outline);
        g.drawEllipse(box, width);
    }
    g.setColour(!look.lit ? kDim : look.pass ? kStrip : kOnText);
    g.setFont(uiFont(11.0f, true));
    g.drawText(shortName, box, juce::Justification::centred, false);
}

// hz is rounded and used as an index into the dot.hz parameter's choice texts; an index out of
// range adds no frequency. BOOST and ATTEN are labelled only when the dot has both parameters.
juce::String eqBubbleText(const EqDot& dot, float hz, float up, float down, float bw) {
    const auto& texts = tp::choices(dot.hz);
    const double at = std::round(static_cast<double>(hz));
    juce::String text = juce::String(dot.longName) + "   ";
    if (at >= 0.0 && at < texts.size()) text += texts[static_cast<int>(at)];
    if (dot.up >= 0 && dot.down >= 0)
        text += "   BOOST " + juce::String(up, 1) + "   ATTEN " + juce::String(down, 1);
    else if (dot.up >= 0)
        text += "   " + juce::String(up, 1);
    else if (dot.down >= 0)
        text += "   " + juce::String(down, 1);
    if (dot.hz == tp::Key::hfFreq) text += "   BW " + juce::String(bw, 1);
    return text;
}

// Q is printed as a number only for the fetKeyBlQ parameter. Any other extra parameter is shown
// through its choice text, picked by choiceIndex.
juce::String keyBubbleText(const KeyDot& dot, float hz, float db, float extra, bool lit) {
    juce::String text = juce::String(dot.longName) + "   " + keyHz(hz);
    if (dot.db >= 0) text += "   " + signedDb(db);
    if (dot.extra == tp::Key::fetKeyBlQ) {
        text += "   Q " + juce::String(extra, 2);
    } else if (dot.extra >= 0) {
        const auto& slopes = tp::choices(dot.extra);
        if (!slopes.isEmpty()) text += "   " + slopes[choiceIndex(extra, slopes.size())];
    }
    return lit ? text : text + "   (off)";
}

// A non-positive hi means the band has no upper edge and a non-positive lo means it has no lower
// edge. For example, 250 and 1500 give "250 Hz - 1.5 kHz".
juce::String listenText(double lo, double hi) {
    if (hi <= 0.0) return "above " + listenHz(lo);
    if (lo <= 0.0) return "below " + listenHz(hi);
    return listenHz(lo) + " - " + listenHz(hi);
}

// Bypass wins over listening, and listening wins over the filters solo; otherwise the overlay is
// empty.
Overlay overlayFor(bool bypass, bool listening, double lo, double hi, int solo) {
    if (bypass) return {"BYPASS", kText, 14.0f};
    if (listening) return {"S: LISTENING " + listenText(lo, hi), kSecond, 13.0f};
    if (solo == tc::Solo::filters) return {"S: WHAT THE CUTS TAKE AWAY", kSecond, 13.0f};
    return {};
}

// Only curves of the full axis length are checked. The first highest and the first lowest points
// are found, and each one is marked if it passes the range by more than 0.05 dB, so at most two
// marks are returned.
std::vector<OverMark> overMarks(const std::vector<float>& curve, float range) {
    if (curve.size() != static_cast<size_t>(axis::kPoints)) return {};
    size_t hi = 0, lo = 0;
    for (size_t k = 1; k < curve.size(); ++k) {
        if (curve[k] > curve[hi]) hi = k;
        if (curve[k] < curve[lo]) lo = k;
    }
    std::vector<OverMark> marks;
    if (curve[hi] > range + 0.05f) marks.push_back({static_cast<int>(hi), curve[hi]});
    if (curve[lo] < -range - 0.05f) marks.push_back({static_cast<int>(lo), curve[lo]});
    return marks;
}

juce::String overText(float db) { return signedDb(db); }

// "Off" gives "OFF", "2.5 kHz" gives "2.5k", "250 Hz" gives "250" and "4:1" gives "4". The kHz
// test has to come before the Hz test because "kHz" also contains "Hz".
juce::String knobLabel(const juce::String& choice) {
    if (choice == "Off") return "OFF";
    if (choice.containsIgnoreCase("kHz")) return choice.upToFirstOccurrenceOf(" ", false, false) + "k";
    if (choice.containsIgnoreCase("Hz")) return choice.upToFirstOccurrenceOf(" ", false, false);
    if (choice.contains(":")) return choice.upToFirstOccurrenceOf(":", false, false);
    return choice;
}

}  // namespace dravo::ui
