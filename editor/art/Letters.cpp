#include "Letters.h"

// Tables laid out by hand, a row per line.
// clang-format off
namespace dravo::art {
namespace {


// Width of a letter in units of the cap height.
float advance(juce::juce_wchar c) {
    switch (c) {
    case 'A': case 'V': return 0.86f;
    case 'O': return 0.98f;
    case 'D': case 'U': return 0.74f;
    case 'R': return 0.68f;
    case 'T': return 0.66f;
    case 'E': return 0.56f;
    case 'L': return 0.52f;
    case ' ': return 0.34f;
    default: return 0.0f;  // 'I' is its stroke only
    }
}

float letterWidth(juce::juce_wchar c, float h, float w) { return c == 'I' ? w : advance(c) * h; }

void addRect(Pieces& p, float x, float y, float w, float h) {
    p.emplace_back().addRectangle(x, y, w, h);
}

// A slanted stem from the top (x0) to the bottom (x1), w wide horizontally.
void addStem(Pieces& p, float x0, float y0, float x1, float y1, float w) {
    auto& s = p.emplace_back();
    s.startNewSubPath(x0, y0);
    s.lineTo(x0 + w, y0);
    s.lineTo(x1 + w, y1);
    s.lineTo(x1, y1);
    s.closeSubPath();
}

// Strokes a centre line with square joints and flat ends and adds the outline.
void addStroke(Pieces& p, const juce::Path& centre, float w) {
    juce::PathStrokeType(w, juce::PathStrokeType::mitered, juce::PathStrokeType::butt)
        .createStrokedPath(p.emplace_back(), centre);
}

// One letter with its left edge at x, cap height h, stroke weight w.
void addLetter(Pieces& p, juce::juce_wchar c, float x, float h, float w) {
    const float a = advance(c) * h;
    const float hw = 0.5f * w;
    switch (c) {
    case 'A': case 'V': {
        // Diagonal stems meeting in a flat apex as wide as a stem.
        const float apex = x + 0.5f * a - 0.5f * w * 1.1f;
        const float sw = w * 1.1f;
        const float top = c == 'A' ? h : 0.0f, bottom = c == 'A' ? 0.0f : h;
        addStem(p, x, top, apex, bottom, sw);
        addStem(p, x + a - sw, top, apex, bottom, sw);
        if (c == 'A')
            addRect(p, x + 0.24f * a, 0.62f * h, 0.52f * a, 0.85f * w);
        break;
    }
    case 'E':
        addRect(p, x, 0.0f, w, h);
        addRect(p, x, 0.0f, a, w);
        addRect(p, x, h - w, a, w);
        addRect(p, x, 0.5f * (h - w), 0.88f * a, w);
        break;
    case 'L':
        addRect(p, x, 0.0f, w, h);
        addRect(p, x, h - w, a, w);
        break;
    case 'T':
        addRect(p, x, 0.0f, a, w);
        addRect(p, x + 0.5f * (a - w), 0.0f, w, h);
        break;
    case 'I':
        addRect(p, x, 0.0f, w, h);
        break;
    case 'O': {
        juce::Path ring;
        ring.addEllipse(x + hw, hw, a - w, h - w);
        addStroke(p, ring, w);
        break;
    }
    case 'U': {
        juce::Path u;
        const float rx = 0.5f * a - hw;
        u.startNewSubPath(x + hw, 0.0f);
        u.lineTo(x + hw, h - hw - rx);
        u.addCentredArc(x + 0.5f * a, h - hw - rx, rx, rx, 0.0f, 3.0f * juce::MathConstants<float>::halfPi,
                        juce::MathConstants<float>::halfPi);
        u.lineTo(x + a - hw, 0.0f);
        addStroke(p, u, w);
        break;
    }
    case 'D': case 'R': {
        // A stem with a bowl: the whole height for D, the upper 55 % for R.
        const float bh = c == 'D' ? h : 0.56f * h;
        const float ry = 0.5f * bh - hw;
        const float rx = c == 'D' ? 0.5f * a : 0.42f * a;
        juce::Path b;
        b.startNewSubPath(x + hw, hw);
        b.lineTo(x + a - hw - rx, hw);
        b.addCentredArc(x + a - hw - rx, hw + ry, rx, ry, 0.0f, 0.0f, juce::MathConstants<float>::pi);
        b.lineTo(x + hw, bh - hw);
        addStroke(p, b, w);
        addRect(p, x, 0.0f, w, h);
        if (c == 'R')
            addStem(p, x + 0.36f * a, bh - w, x + a - 1.1f * w, h, 1.1f * w);
        break;
    }
    default: break;
    }
}

}  // namespace

Pieces wordPieces(const juce::String& word, float h, float w, float tracking) {
    Pieces p;
    float x = 0.0f;
    for (auto c : word) {
        addLetter(p, c, x, h, w);
        x += letterWidth(c, h, w) + tracking * h;
    }
    return p;
}

float wordWidth(const juce::String& word, float h, float w, float tracking) {
    float x = 0.0f;
    for (auto c : word)
        x += letterWidth(c, h, w);
    return x + tracking * h * static_cast<float>(juce::jmax(0, word.length() - 1));
}

void fillPieces(juce::Graphics& g, const Pieces& pieces, const juce::AffineTransform& t) {
    for (const auto& piece : pieces)
        g.fillPath(piece, t);
}

}  // namespace dravo::art
// clang-format on
