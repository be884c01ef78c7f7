// The response graph's handles: the edited channel's parameters by key
// index, where each dot sits on the curves and which dot is under a point.

#include <cmath>

#include "Dots.h"
#include "Graph.h"
#include "Parameters.h"
#include "PluginEditor.h"

using namespace dravo::ui;

namespace dravo::ui {

int choiceIndex(float value, int n) { return axis::clampedIndex(std::round(static_cast<double>(value)), 0, n - 1); }

double choiceHz(int key, int index) {
    const auto& texts = tp::choices(key);
    if (texts.isEmpty()) return 0.0;
    const auto& text = texts[juce::jlimit(0, texts.size() - 1, index)];
    if (text == "Off") return key == tp::Key::lowCut ? 21.0 : 19500.0;
    const double v = text.getDoubleValue();
    return text.containsIgnoreCase("kHz") ? v * 1000.0 : v;
}

}  // namespace dravo::ui

namespace {

// Squared distance within which a press or hover catches a dot (18 units).
constexpr float kCatch = 324.0f;
// Dots closer than this fan out, boosts upwards and cuts downwards.
constexpr float kFan = 30.0f;

// The dot nearest to p within the catch distance; on equal distances the
// higher index wins.
int nearestDot(const std::vector<juce::Point<float>>& at, juce::Point<float> p) {
    if (!(p.x >= 290.0f && p.x < 1559.0f && p.y >= 35.0f && p.y < 341.0f)) return -1;
    int best = -1;
    float bestD = kCatch;
    for (int i = static_cast<int>(at.size()) - 1; i >= 0; --i) {
        const float d = at[static_cast<size_t>(i)].getDistanceSquaredFrom(p);
        if (d < bestD) {
            best = i;
            bestD = d;
        }
    }
    return best;
}

float curveAt(const std::vector<float>& curve, float x) {
    return curve.size() == static_cast<size_t>(axis::kPoints) ? curve[static_cast<size_t>(graph::nearestPoint(x))]
                                                              : 0.0f;
}

float dotY(float db, float range) { return juce::jlimit(graph::kDotYMin, graph::kDotYMax, graph::yDb(db, range)); }
float dotX(double hz) { return juce::jlimit(graph::kDotXMin, graph::kDotXMax, graph::x(hz)); }

}  // namespace

juce::RangedAudioParameter* TarvelEditor::param(int key) const {
    return proc.apvts.getParameter(juce::String(editChannel != 0 ? "r_" : "l_") + dravo::tp::kKeyId[key]);
}

// A non-finite value reads as the parameter's default, as the processor
// reads it, so no NaN reaches a position, a drag's start or a switch index.
float TarvelEditor::pval(int key) const {
    const auto* p = param(key);
    if (p == nullptr) return 0.0f;
    const float v = proc.apvts.getRawParameterValue(p->paramID)->load();
    return std::isfinite(v) ? v : p->convertFrom0to1(p->getDefaultValue());
}

void TarvelEditor::dotPut(int key, float v) {
    auto* p = param(key);
    if (p != nullptr && pval(key) != v) p->setValueNotifyingHost(p->convertTo0to1(v));
}

void TarvelEditor::dotSet(int key, float v) {
    auto* p = param(key);
    if (p == nullptr) return;
    p->beginChangeGesture();
    p->setValueNotifyingHost(p->convertTo0to1(v));
    p->endChangeGesture();
}

std::vector<juce::Point<float>> TarvelEditor::dotPositions() const {
    std::vector<juce::Point<float>> at;
    at.reserve(std::size(kDots));
    for (const auto& d : kDots) {
        const int n = dravo::tp::choices(d.hz).size();
        const float x = dotX(choiceHz(d.hz, choiceIndex(pval(d.hz), n)));
        float y = dotY(curveAt(curves[editChannel], x), dbRange);
        const float push = d.up >= 0 || d.down < 0 ? -kFan : kFan;
        for (const auto& other : at)
            for (int moves = 0; moves < 4 && juce::Point<float>(x, y).getDistanceFrom(other) < kFan; ++moves)
                y = juce::jlimit(graph::kDotYMin, graph::kDotYMax, y + push);
        at.emplace_back(x, y);
    }
    return at;
}

std::vector<juce::Point<float>> TarvelEditor::keyDotPositions() const {
    std::vector<juce::Point<float>> at;
    at.reserve(std::size(kKeyDots));
    for (const auto& d : kKeyDots) {
        const float x = dotX(pval(d.hz));
        const bool on = pval(d.on) >= 0.5f;
        const float db = on && keyCurve.size() == static_cast<size_t>(axis::kPoints) ? curveAt(keyCurve, x)
                         : d.db >= 0                                                 ? pval(d.db)
                                                                                     : 0.0f;
        at.emplace_back(x, dotY(db, dbRange));
    }
    return at;
}

int TarvelEditor::dotAt(juce::Point<float> p) const { return dots ? nearestDot(dotPositions(), p) : -1; }

int TarvelEditor::keyDotAt(juce::Point<float> p) const {
    return keyChannel >= 0 ? nearestDot(keyDotPositions(), p) : -1;
}

void TarvelEditor::repaintGraph(int) {
    const float s = panelScale();
    const auto area =
        (graph::kArea.expanded(48.0f) * s).getSmallestIntegerContainer().expanded(2).getIntersection(getLocalBounds());
    if (!area.isEmpty()) repaint(area);
}
