/*
 * Gives editor tests direct access to a TarvelEditor's private controls, meter and curve state and
 * frame callbacks, and builds the processor-and-editor pair they run against. A TarvelEditorProbe
 * only wraps a reference, so it is made through EditorTest::probe after open() and must not
 * outlive that editor. The click helper replays a press as the framework would, and the fixture's
 * set pushes plain parameter values through the host-notifying path.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <utility>

#include "PluginEditor.h"

// The editor tests' window into the editor (a friend of TarvelEditor), and
// a fixture with a processor and an editor built as a host builds them.
struct TarvelEditorProbe {
    TarvelEditor& e;

    TarvelEditor::Half& half(int h) { return e.halves[h]; }
    TarvelEditor::Ctl& output() { return e.outputCtl; }
    // A header or footer button by its text at construction.
    juce::TextButton& button(const juce::String& text) {
        // Looked up by a linear scan. An unknown text records a non-fatal test failure and returns
        // the A button, so the caller still gets a reference.
        const std::pair<const char*, juce::TextButton*> named[] = {{"A", &e.aBtn},
                                                                   {"B", &e.bBtn},
                                                                   {"COPY", &e.copyBtn},
                                                                   {"UNDO", &e.undoBtn},
                                                                   {"REDO", &e.redoBtn},
                                                                   {"STEREO", &e.stereoBtn},
                                                                   {"DUAL", &e.dualBtn},
                                                                   {"M/S", &e.msBtn},
                                                                   {"LEFT", &e.leftBtn},
                                                                   {"RIGHT", &e.rightBtn},
                                                                   {"LINK", &e.linkBtn},
                                                                   {"STEPS", &e.stepsBtn},
                                                                   {"ANALYZER", &e.analyzerBtn},
                                                                   {"SAVE", &e.saveBtn},
                                                                   {"DOTS", &e.dotsBtn}};
        for (const auto& [name, b] : named)
            if (text == name) return *b;
        ADD_FAILURE() << "no button " << text;
        return e.aBtn;
    }
    juce::TextButton& midListen() { return e.midBtn; }
    juce::TextButton& sideListen() { return e.sideBtn; }
    juce::TextButton& sizeButton() { return e.sizeBtn; }
    juce::TextButton& rangeButton() { return e.rangeBtn; }
    juce::Component& presetBox() { return e.presetBox; }
    juce::Component& listenLabel() { return e.listenLabel; }
    // i must be 0..3, selecting bypass, match, delta, then the fet-first button.
    TarvelEditor::Btn& global(int i) {
        TarvelEditor::Btn* g[] = {&e.bypassBtn, &e.matchBtn, &e.deltaBtn, &e.fetFirstBtn};
        return *g[i];
    }

    float uiScale() const { return e.uiScale; }
    float dbRange() const { return e.dbRange; }
    int keyChannel() const { return e.keyChannel; }
    int editChannel() const { return e.editChannel; }
    bool dots() const { return e.dots; }
    juce::PopupMenu sizeMenu() const { return e.sizeMenu(); }
    void sizeChosen(int result) { TarvelEditor::sizeChosen(&e, result); }
    static void sizeChosenFor(TarvelEditor* editor, int result) { TarvelEditor::sizeChosen(editor, result); }

    void frame(double dt) { e.frame(dt); }
    void vblank(double ts, double now) { e.vblankFrame(ts, now); }
    void timer(double now) { e.timerFrame(now); }
    double lastFrameWall() const { return e.lastFrameWall; }
    double lastFullRepaint() const { return e.lastFullRepaint; }
    bool stepMeters(double dt) { return e.stepMeters(dt); }
    float levelDb(int j) const { return e.levelDb[j]; }
    float holdDb(int j) const { return e.holdDb[j]; }
    float grShown(int i) const { return e.grShown[i]; }
    const std::vector<float>& curveSig() const { return e.curveSig; }
    const std::vector<float>& curve(int ch) const { return e.curves[ch]; }
    const std::vector<float>& keyCurve() const { return e.keyCurve; }
    // Read atomically because the curve worker clears this flag from its own thread.
    bool curveDirty() const { return e.curve.dirty.load(); }
    juce::String consoleText() const { return e.consoleText(); }
};

// A click as the framework delivers it: a button that toggles itself flips
// its state first, then its handler runs.
inline void click(juce::Button& b) {
    // The synchronous notification makes the framework run the button's click handling, so onClick
    // is not called a second time. A non-toggling button without onClick does nothing.
    if (b.getClickingTogglesState())
        b.setToggleState(!b.getToggleState(), juce::sendNotificationSync);
    else if (b.onClick)
        b.onClick();
}

namespace editor_test {

class EditorTest : public ::testing::Test {
protected:
    juce::ScopedJuceInitialiser_GUI gui;
    // Declared after gui, so the GUI framework is set up before the processor is built and
    // outlives it. The editor, declared last, is destroyed first.
    std::unique_ptr<TarvelProcessor> proc = std::make_unique<TarvelProcessor>();
    std::unique_ptr<TarvelEditor> editor;

    // Builds the editor against proc as a host would. Calling it again replaces the previous
    // editor.
    void open() { editor = std::make_unique<TarvelEditor>(*proc); }
    // A fresh probe on each call, valid only while editor is set.
    TarvelEditorProbe probe() { return {*editor}; }

    juce::RangedAudioParameter& param(const juce::String& id) { return *proc->apvts.getParameter(id); }
    // The parameter's value in its plain range, read directly without normalisation.
    float plain(const juce::String& id) { return proc->apvts.getRawParameterValue(id)->load(); }
    // Takes a plain value, normalises it with the parameter's own range and sends it through the
    // host-notifying path, so parameter listeners hear of it.
    void set(const juce::String& id, float value) {
        auto& p = param(id);
        p.setValueNotifyingHost(p.convertTo0to1(value));
    }

    // Drops the editor while the processor and the GUI initialiser still exist.
    void TearDown() override { editor.reset(); }
};

}  // namespace editor_test
