// The frame tick: pacing by the display's vertical blank (a timer when none
// arrives), keeping the controls in step with the plug-in state, feeding
// the curve worker and repainting only what changed.

#include <cmath>

#include "EditorProps.h"
#include "Graph.h"
#include "NativeRepaint.h"
#include "Palette.h"
#include "PluginEditor.h"
#include "QueuedEvents.h"
#include "tc/Numbering.h"

namespace Solo = dravo::tc::Solo;

using namespace dravo::ui;

namespace {

// At most this many frames a second.
constexpr double kMaxFrameRate = 75.0;

}  // namespace

void TarvelEditor::vblankFrame(double ts, double now) {
    lastVblankWall = now;
    const bool forward = ts > lastVblankTs;
    if (forward && lastVblankTs > 0.0 && ts - lastVblankTs < 1.0 / kMaxFrameRate) return;
    // A timestamp that goes back or jumps falls back to the wall clock.
    const double dt = forward && ts - lastVblankTs < 0.25 ? ts - lastVblankTs : now - lastFrameWall;
    lastVblankTs = ts;
    lastFrameWall = now;
    frame(juce::jlimit(0.0, 0.2, dt));
}

void TarvelEditor::timerCallback() { timerFrame(juce::Time::getMillisecondCounterHiRes() * 0.001); }

// Runs the frames only while the vertical blank is silent (window hidden,
// or a display without it), and asks the native view for the areas that
// move, and once a second for everything.
void TarvelEditor::timerFrame(double now) {
    if (now - lastVblankWall <= 0.1) return;
    const double dt = lastFrameWall > 0.0 ? juce::jlimit(0.0, 0.2, now - lastFrameWall) : 1.0 / 30.0;
    lastFrameWall = now;
    frame(dt);
    for (const auto& area : {graph::kArea, kMeterArea, kConsoleArea}) nativeRepaint(*this, scaledArea(area, 2));
    if (now - lastFullRepaint >= 1.0) {
        lastFullRepaint = now;
        nativeRepaint(*this, getLocalBounds());
    }
}

juce::Rectangle<int> TarvelEditor::scaledArea(juce::Rectangle<float> design, int grow) const {
    const float s = panelScale();
    return (design * s).getSmallestIntegerContainer().expanded(grow);
}

void TarvelEditor::frame(double dt) {
    // An area a closed menu or dialog uncovered is drawn again only when
    // the framework handles its exposure; in a message of its own, as the
    // events may close this editor.
    if (eventsQueued()) juce::MessageManager::callAsync([] { deliverQueuedEvents(); });
    syncState();
    syncMode();
    mirrorToggles();
    undoBtn.setEnabled(proc.canUndo());
    redoBtn.setEnabled(proc.canRedo());
    sendCurveSnapshot();

    bool graphChanged = keyChannel >= 0 && computeKeyCurve();
    graphChanged = pullCurves() || graphChanged;
    if (analyzerBtn.getToggleState())
        graphChanged = analyzer.step(proc.fifo, proc.fifoData.data(), proc.sampleRate.load(), dt) || graphChanged;
    const bool bypass = proc.apvts.getRawParameterValue("bypass")->load() >= 0.5f;
    const int look = (analyzerBtn.getToggleState() ? 1 : 0) + 2 * (bypass ? 1 : 0) + 4 * editChannel +
                     16 * currentMode() + 64 * (dots ? 1 : 0) + 256 * static_cast<int>(dbRange) +
                     16384 * (keyChannel + 1);
    if (look != lookSig) {
        lookSig = look;
        graphChanged = true;
    }
    const bool metersChanged = stepMeters(dt);

    const auto bounds = getLocalBounds();
    const auto repaintClipped = [&](juce::Rectangle<int> r) {
        r = r.getIntersection(bounds);
        if (!r.isEmpty()) repaint(r);
    };
    if (graphChanged) repaintClipped(scaledArea(graph::kArea, 2));
    if (metersChanged) repaintClipped(scaledArea(kMeterArea, 2));
    const juce::String text = consoleText();
    if (text != consoleShown) {
        consoleShown = text;
        repaintClipped(scaledArea(kConsoleArea, 0));
    }
}

// A state load or an A/B switch may have changed the view settings behind
// the editor's back.
void TarvelEditor::syncState() {
    const int loads = proc.loadCount.load();
    const int applies = proc.applyCount.load();
    if (loads == seenLoadCount && applies == seenApplyCount) return;
    seenLoadCount = loads;
    seenApplyCount = applies;
    const juce::var preset = proc.rootProperty("preset");
    presetBox.setText(preset.isVoid() ? juce::String("Default") : preset.toString(), juce::dontSendNotification);
    if (const bool d = boolProperty(proc, "dots", false); d != dots) setDots(d);
    if (const bool st = boolProperty(proc, "steps", false); st != stepsBtn.getToggleState()) {
        stepsBtn.setToggleState(st, juce::dontSendNotification);
        applySteps();
    }
    if (const float r = floatProperty(proc, "dbRange", 24.0f, 12.0f, 36.0f); r != dbRange) setDbRange(r);
    if (const bool an = boolProperty(proc, "analyzer", true); an != analyzerBtn.getToggleState()) {
        analyzerBtn.setToggleState(an, juce::dontSendNotification);
        proc.analyzerOn = an;
    }
}

void TarvelEditor::syncMode() {
    const int m = currentMode();
    if (m == modeShown) return;
    if (m == 0) editChannel = 0;
    if (keyChannel >= 0) {
        keyChannel = editChannel;
        proc.keyTap = editChannel;
    }
    modeShown = m;
    for (int i = 0; i < 3; ++i) modeBtns[i]->setToggleState(m == i, juce::dontSendNotification);
    attachAll();
    updateChannelButtons();
    updateKeyButtons();
    repaint();
}

void TarvelEditor::mirrorToggles() {
    const int solo = currentChoice("solo");
    // A shelves solo lights both shelf buttons.
    const bool lit[5] = {solo == Solo::filters, solo == Solo::shelves || solo == Solo::low, solo == Solo::mids,
                         solo == Solo::fet, solo == Solo::shelves || solo == Solo::high};
    for (auto& half : halves)
        for (int i = 0; i < 5; ++i) half.soloBtns[i].setToggleState(lit[i], juce::dontSendNotification);
    aBtn.setToggleState(proc.slot.load() == 0, juce::dontSendNotification);
    bBtn.setToggleState(proc.slot.load() == 1, juce::dontSendNotification);
    const int listen = currentChoice("listen");
    midBtn.setToggleState(listen == 1, juce::dontSendNotification);
    sideBtn.setToggleState(listen == 2, juce::dontSendNotification);
}

// Wakes the curve worker only when what it measures changed: the
// equaliser settings, solo, bypass, rate and Stereo, but not the trim or
// the compressor.
void TarvelEditor::sendCurveSnapshot() {
    const bool stereo = currentMode() == 0;
    const dravo::tc::ChannelSet set0 = proc.channelSet(0);
    const dravo::tc::ChannelSet set1 = stereo ? set0 : proc.channelSet(1);
    const int solo = currentChoice("solo");
    const bool bypass = proc.apvts.getRawParameterValue("bypass")->load() >= 0.5f;
    const double rate = proc.sampleRate.load();

    std::vector<float> sig;
    sig.reserve(48);
    for (const auto* s : {&set0, &set1}) {
        for (int k = 0; k < 3; ++k) sig.push_back(s->sectionIn[k] ? 1.0f : 0.0f);
        for (const double v :
             {double(s->lowCut), double(s->highCut), double(s->filterEq), double(s->lfFreq), s->lfBoost, s->lfAtten,
              double(s->hfFreq), s->hfBoost, s->hfBw, double(s->hfAttenFreq), s->hfAtten, double(s->shelfEq),
              double(s->lmFreq), s->lmPeak, double(s->dipFreq), s->dip, double(s->hmFreq), s->hmPeak, double(s->midEq)})
            sig.push_back(static_cast<float>(v));
    }
    sig.push_back(static_cast<float>(solo));
    sig.push_back(bypass ? 1.0f : 0.0f);
    sig.push_back(static_cast<float>(rate));
    sig.push_back(stereo ? 1.0f : 0.0f);
    if (sig == curveSig) return;
    curveSig = std::move(sig);
    {
        const std::lock_guard lock(curve.mutex);
        curve.input[0] = set0;
        curve.input[1] = set1;
        curve.soloOn = solo == Solo::filters || solo == Solo::shelves || solo == Solo::fet;
        curve.bypassed = bypass;
        curve.sampleRate = rate;
        curve.stereo = stereo;
        for (auto& m : curve.sectionMask) m = false;
        if (solo == Solo::filters) curve.sectionMask[dravo::tc::Section::filters] = true;
        if (solo == Solo::shelves) curve.sectionMask[dravo::tc::Section::shelves] = true;
        if (solo == Solo::fet) curve.sectionMask[dravo::tc::Section::fet] = true;
    }
    curve.dirty = true;
    curve.notify();
}

bool TarvelEditor::pullCurves() {
    const int g = curve.generation.load();
    if (g == generationSeen) return false;
    generationSeen = g;
    const std::lock_guard lock(curve.mutex);
    curves[0] = curve.output[0];
    curves[1] = curve.output[1];
    return true;
}
