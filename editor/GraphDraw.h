#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

#include "Dots.h"

// Drawing pieces of the editor's panel and response graph that more than
// one editor source needs, and the texts they show, as plain functions.
namespace dravo::ui {

// A colour as it shows under the analyser's translucent fill: the fill
// composited over it, opaque (its alpha kept).
juce::Colour inside(juce::Colour base);

// The rounded corners of the plot plate, 7 x 7 squares at these points.
inline constexpr float kPlateCorner[4][2] = {{294.0f, 39.0f}, {1548.0f, 39.0f}, {294.0f, 330.0f}, {1548.0f, 330.0f}};
inline constexpr float kPlateCornerSize = 7.0f;

// A rectangle enlarged to whole device pixels at q device pixels per unit.
juce::Rectangle<float> devicePixelsOut(juce::Rectangle<float> r, float q);

// Limits later drawing to r enlarged to whole device pixels; false when
// nothing of it is left.
bool clipToDevicePixels(juce::Graphics& g, juce::Rectangle<float> r, float q);

// A curve of the axis's points in dB: its line, and its area down (or up)
// to the 0 dB line. Non-finite values are drawn at 0 dB.
juce::Path curveLine(const std::vector<float>& curve, float range);
juce::Path curveArea(const std::vector<float>& curve, float range);

// The colour of channel 0 (left or mid) and channel 1 (right or side).
juce::Colour channelColour(int ch);

// The decibel values of the horizontal grid lines and their labels: every
// 6 dB up to a range of 24.5, else every 12 dB, from -range to +range.
std::vector<float> gridValues(float range);

// The grid of a plot area: the vertical lines at the grid frequencies, the
// horizontal ones at gridValues (the 0 dB line brighter); `insideFill` draws
// the colours as they show under the analyser's fill.
void gridLines(juce::Graphics& g, juce::Rectangle<float> r, bool insideFill, float range);

// Labels of the graph's scales: "30" .. "500", "1k" .. "10k"; "-24", "0",
// "+12".
juce::String hzLabel(double hz);
juce::String dbLabel(float v);

// The width of a text's glyph bounds in a font.
float textWidth(const juce::Font& font, const juce::String& text);

// The box of a label bubble centred on cx at the top y, kept 4 units inside
// the graph.
juce::Rectangle<float> bubbleBox(const juce::String& text, float cx, float y);
void drawBubble(juce::Graphics& g, const juce::String& text, float cx, float y, juce::Colour back, juce::Colour fore);
// The top of an info bubble over a dot: above it, or below when the dot is
// near the top or the bubble would hide under the range button or behind
// the channel legend (when it shows).
float infoBubbleY(const juce::String& text, juce::Point<float> dot, bool legend);
void drawInfoBubble(juce::Graphics& g, const juce::String& text, juce::Point<float> dot, bool legend);

// One handle: a circle, or a rounded square for a pass band, with its short
// name; a hot (hovered or dragged) dot is drawn larger.
struct DotLook {
    juce::Colour fill;
    bool lit = false;
    bool pass = false;
    bool hot = false;
};
// A lit pass dot is white, any other lit dot `colour`, an unlit dot dark.
DotLook dotLook(bool lit, bool pass, juce::Colour colour, bool hot);
void drawDot(juce::Graphics& g, juce::Point<float> at, const char* shortName, const DotLook& look);

// The info texts of an equaliser dot and a key dot. Values are the plain
// parameter values; `bw` counts only for the high boost, `extra` is the
// bell's Q or a pass band's slope choice.
juce::String eqBubbleText(const EqDot& dot, float hz, float up, float down, float bw);
juce::String keyBubbleText(const KeyDot& dot, float hz, float db, float extra, bool lit);

// The listen overlay's text for a band lo..hi in Hz (0 for an open end).
juce::String listenText(double lo, double hi);

// What the graph's top right corner says: "BYPASS", else the band being
// listened to, else the cuts solo; an empty text for none of them.
struct Overlay {
    juce::String text;
    juce::Colour colour;
    float size = 13.0f;
};
Overlay overlayFor(bool bypass, bool listening, double lo, double hi, int solo);

// A response beyond the graph's range: the point and its value.
struct OverMark {
    int k;
    float db;
};
// The highest point when it tops range + 0.05 and the lowest when it falls
// below -range - 0.05 (the first of equal values); a curve of any length
// other than the axis's shows none.
std::vector<OverMark> overMarks(const std::vector<float>& curve, float range);
juce::String overText(float db);

// A scale label around a switch knob made from its choice text: "OFF",
// "1.5k", "50", "4" (of "4:1"), or the text itself.
juce::String knobLabel(const juce::String& choice);

}  // namespace dravo::ui
