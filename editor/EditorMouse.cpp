// Mouse editing on the response graph: hover, press, drag, release, double
// click and wheel on the dots, and the click on the maker's logo.

#include <cmath>

#include "Dots.h"
#include "Graph.h"
#include "Maker.h"
#include "Palette.h"
#include "Parameters.h"
#include "PluginEditor.h"

using namespace dravo::ui;

namespace {

// A press becomes a drag once the pointer has moved this far.
constexpr float kThreshold = 3.0f;
// Smooth wheel travel worth one step, about a classic wheel's notch.
constexpr float kNotch = 50.0f / 256.0f;

bool logoIsLink() { return !kMakerUrl.empty(); }

int sign(float v) { return v > 0.0f ? 1 : v < 0.0f ? -1 : 0; }

// An amount as the drag leaves it: within 0..10, on half steps with STEPS.
float snap(float v, bool steps) {
    const float c = juce::jlimit(0.0f, 10.0f, v);
    return steps ? std::round(2.0f * c) / 2.0f : c;
}

// The switch position whose frequency lies nearest to f on a log scale;
// ties keep the lower position.
int nearestChoice(int key, double f) {
    const int n = dravo::tp::choices(key).size();
    int best = 0;
    double bestD = std::abs(std::log(choiceHz(key, 0) / f));
    for (int i = 1; i < n; ++i)
        if (const double d = std::abs(std::log(choiceHz(key, i) / f)); d < bestD) {
            best = i;
            bestD = d;
        }
    return best;
}

}  // namespace

juce::Point<float> TarvelEditor::designPos(const juce::MouseEvent& e) {
    return e.getEventRelativeTo(this).position / panelScale();
}

void TarvelEditor::setCursorHand(bool hand) {
    setMouseCursor(hand ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void TarvelEditor::mouseMove(const juce::MouseEvent& e) {
    const auto p = designPos(e);
    if (const bool over = logoIsLink() && kLogoHit.contains(p); over != logoHover) {
        logoHover = over;
        setCursorHand(over || hoverDot >= 0);
    }
    const int d = keyChannel >= 0 ? keyDotAt(p) : dotAt(p);
    if (d == hoverDot) return;
    hoverDot = d;
    setCursorHand(d >= 0);
    repaintGraph(0);
}

void TarvelEditor::mouseExit(const juce::MouseEvent&) {
    if (logoHover) {
        logoHover = false;
        setCursorHand(false);
    }
    if (hoverDot >= 0 && dragDot < 0) {
        hoverDot = -1;
        setCursorHand(false);
        repaintGraph(0);
    }
}

void TarvelEditor::mouseDown(const juce::MouseEvent& e) {
    if (e.mods.isPopupMenu() || e.mods.isCtrlDown()) return;
    const auto p = designPos(e);
    if (logoIsLink() && kLogoHit.contains(p)) {
        juce::URL(juce::String(kMakerUrl.data(), kMakerUrl.size())).launchInDefaultBrowser();
        return;
    }
    // A press of another source while one drag runs closes that drag.
    endDrag();
    if (keyChannel < 0) {
        dragDot = dotAt(p);
        if (dragDot < 0) return;
        const auto& d = kDots[dragDot];
        dragAlt = e.mods.isAltDown();
        dragDotX = dotPositions()[static_cast<size_t>(dragDot)].x;
        dragHz = pval(d.hz);
        dragAmount = d.up >= 0 ? pval(d.up) : 0.0f;
        dragAtten = d.down >= 0 ? pval(d.down) : 0.0f;
    } else {
        dragDot = keyDotAt(p);
        if (dragDot < 0) return;
        const auto& d = kKeyDots[dragDot];
        dragHz = pval(d.hz);
        dragAmount = d.db >= 0 ? pval(d.db) : 0.0f;
    }
    dragStart = p;
    dragMoved = false;
    repaintGraph(0);
}

bool TarvelEditor::passThreshold(juce::Point<float> delta) {
    if (dragMoved) return true;
    if (delta.getDistanceFromOrigin() < kThreshold) return false;
    dragMoved = true;
    return true;
}

void TarvelEditor::beginDragGesture(int key) {
    if (key < 0) return;
    if (auto* p = param(key)) {
        p->beginChangeGesture();
        dragBegun.push_back(p);
    }
}

// Ends the gestures the drag began, on the very objects that got them.
void TarvelEditor::endDrag() {
    for (auto* p : dragBegun) p->endChangeGesture();
    dragBegun.clear();
    dragDot = -1;
    dragMoved = false;
}

void TarvelEditor::mouseDrag(const juce::MouseEvent& e) {
    if (dragDot < 0) return;
    if (keyChannel >= 0) {
        keyDrag(e);
        return;
    }
    const auto delta = designPos(e) - dragStart;
    const bool started = dragMoved;
    if (!passThreshold(delta)) return;
    if (!started) {
        const auto& d = kDots[dragDot];
        for (int key : {d.hz, d.up, d.down}) beginDragGesture(key);
    }
    eqDrag(delta, e.mods.isShiftDown());
    repaintGraph(0);
}

void TarvelEditor::eqDrag(juce::Point<float> delta, bool fine) {
    const auto& d = kDots[dragDot];
    const double f = graph::hzAt(static_cast<double>(dragDotX + delta.x));
    dotPut(d.hz, static_cast<float>(nearestChoice(d.hz, f)));

    const float a = delta.y * (fine ? -0.25f : -1.0f) * 10.0f / 220.0f;
    const bool steps = stepsBtn.getToggleState();
    if (d.up < 0 && d.down < 0) return;
    if (d.up < 0) {
        dotPut(d.down, snap(dragAtten - a, steps));
    } else if (d.down < 0) {
        dotPut(d.up, snap(dragAmount + a, steps));
    } else if (dragAlt) {
        dotPut(d.down, snap(dragAtten - a, steps));
    } else if (dragAmount > 0.0f && dragAtten > 0.0f) {
        dotPut(d.up, snap(dragAmount + a, steps));
    } else {
        // One signed axis through 0: up raises the boost, down the attenuation.
        const float u = a + dragAmount - dragAtten;
        dotPut(d.up, snap(std::max(u, 0.0f), steps));
        dotPut(d.down, snap(std::max(-u, 0.0f), steps));
    }
}

void TarvelEditor::keyDrag(const juce::MouseEvent& e) {
    const auto delta = designPos(e) - dragStart;
    const bool started = dragMoved;
    if (!passThreshold(delta)) return;
    const auto& d = kKeyDots[dragDot];
    if (!started) {
        if (pval(d.on) < 0.5f) dotSet(d.on, 1.0f);
        for (int key : {d.hz, d.db}) beginDragGesture(key);
    }
    const float k = e.mods.isShiftDown() ? 0.25f : 1.0f;
    const double maxHz = d.hz == dravo::tp::Key::fetScfHz ? 2000.0 : 20000.0;
    const double f = juce::jlimit(20.0, maxHz, graph::hzAt(graph::x(dragHz) + k * delta.x));
    dotPut(d.hz, static_cast<float>(f));
    if (d.db >= 0) dotPut(d.db, juce::jlimit(-18.0f, 18.0f, dragAmount + 2.0f * k * delta.y * dbRange / -286.0f));
    repaintGraph(0);
}

void TarvelEditor::mouseUp(const juce::MouseEvent&) {
    endDrag();
    repaintGraph(0);
}

// One gesture for a step that changes the value; none at a limit. A
// non-finite current value always takes the step.
void TarvelEditor::stepTo(int key, float v) {
    const auto* p = param(key);
    if (p != nullptr && !(std::abs(p->convertTo0to1(v) - p->getValue()) <= 1e-6f)) dotSet(key, v);
}

void TarvelEditor::mouseDoubleClick(const juce::MouseEvent& e) {
    const auto p = designPos(e);
    if (keyChannel >= 0) {
        const int d = keyDotAt(p);
        if (d < 0) return;
        const int on = kKeyDots[d].on;
        dotSet(on, pval(on) >= 0.5f ? 0.0f : 1.0f);
    } else {
        const int d = dotAt(p);
        if (d < 0) return;
        const auto& dot = kDots[d];
        if (dot.up >= 0) stepTo(dot.up, 0.0f);
        if (dot.down >= 0) stepTo(dot.down, 0.0f);
        if (dot.up < 0 && dot.down < 0)
            if (const auto* hz = param(dot.hz)) stepTo(dot.hz, hz->convertFrom0to1(hz->getDefaultValue()));
    }
    repaintGraph(0);
}

// The direction of one wheel step, or 0. A wheel's notch is one step;
// smooth travel counts as steps of a notch's worth, so one trackpad swipe
// gives a few steps, not one per event.
int TarvelEditor::wheelNotch(const juce::MouseWheelDetails& wheel) {
    if (!wheel.isSmooth) {
        wheelRest = 0.0f;
        return sign(wheel.deltaY);
    }
    if (sign(wheel.deltaY) * sign(wheelRest) < 0) wheelRest = 0.0f;
    wheelRest += wheel.deltaY;
    if (std::abs(wheelRest) < kNotch) return 0;
    const int dir = sign(wheelRest);
    wheelRest = 0.0f;
    return dir;
}

void TarvelEditor::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
    const auto p = designPos(e);
    const int d = keyChannel >= 0 ? keyDotAt(p) : dotAt(p);
    if (d < 0 || sign(wheel.deltaY) == 0) {
        juce::Component::mouseWheelMove(e, wheel);
        return;
    }
    // The glide after a flick would turn into dozens of unwanted steps.
    if (wheel.isInertial) return;
    const int dir = wheelNotch(wheel);
    if (dir == 0) return;
    if (keyChannel >= 0)
        wheelKey(d, dir);
    else
        wheelEq(d, dir);
    repaintGraph(0);
}

void TarvelEditor::wheelKey(int d, int dir) {
    const auto& dot = kKeyDots[d];
    if (dot.extra == dravo::tp::Key::fetKeyBlQ) {
        stepTo(dot.extra, juce::jlimit(0.3f, 10.0f, pval(dot.extra) * (dir > 0 ? 1.15f : 0.8695652f)));
    } else if (dot.extra >= 0) {
        stepTo(dot.extra, static_cast<float>(juce::jlimit(0, 2, choiceIndex(pval(dot.extra), 3) + dir)));
    } else {
        stepTo(dot.db, juce::jlimit(-18.0f, 18.0f, pval(dot.db) + 0.5f * static_cast<float>(dir)));
    }
}

void TarvelEditor::wheelEq(int d, int dir) {
    const auto& dot = kDots[d];
    const float step = 0.5f * static_cast<float>(dir);
    if (dot.hz == dravo::tp::Key::hfFreq) {
        stepTo(dravo::tp::Key::hfBw, juce::jlimit(0.0f, 10.0f, pval(dravo::tp::Key::hfBw) + step));
    } else if (dot.up >= 0) {
        stepTo(dot.up, juce::jlimit(0.0f, 10.0f, pval(dot.up) + step));
    } else if (dot.down >= 0) {
        stepTo(dot.down, juce::jlimit(0.0f, 10.0f, pval(dot.down) - step));
    } else {
        const int n = dravo::tp::choices(dot.hz).size();
        stepTo(dot.hz, static_cast<float>(juce::jlimit(0, n - 1, choiceIndex(pval(dot.hz), n) + dir)));
    }
}
