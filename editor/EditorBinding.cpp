// Binding the strips to their parameters, following the routing mode, the
// edit channel and the knob/dots view, and the mode change itself.

#include <cmath>

#include "Dots.h"
#include "Parameters.h"
#include "PluginEditor.h"

using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;

namespace {

// Channel 0 maps to l_; any other value maps to r_.
juce::String prefix(int ch) { return ch != 0 ? "r_" : "l_"; }

}  // namespace

int TarvelEditor::currentChoice(const char* id) const {
    // Limited to the parameter's own positions before the cast: a host may
    // hand over any float.
    const auto& range = proc.apvts.getParameter(id)->getNormalisableRange();
    // The number of positions is the range end plus one; a range of 0..2 gives 3.
    return dravo::ui::choiceIndex(proc.apvts.getRawParameterValue(id)->load(), static_cast<int>(range.end) + 1);
}

int TarvelEditor::currentMode() const { return currentChoice("mode"); }

void TarvelEditor::setChoice(const char* id, int value) {
    auto* p = proc.apvts.getParameter(id);
    p->beginChangeGesture();
    p->setValueNotifyingHost(p->convertTo0to1(static_cast<float>(value)));
    p->endChangeGesture();
}

// Rebuilds every attachment for the current mode. Each old attachment is reset before its
// replacement is made, so the control is never bound to two parameters at once.
void TarvelEditor::attachAll() {
    // The dots move to other parameters: a running drag ends here.
    hoverDot = -1;
    endDrag();
    const int mode = currentMode();
    auto& state = proc.apvts;
    for (int h = 0; h < 2; ++h) {
        // In Stereo both strips drive the left-channel parameters.
        const juce::String p = h == 1 && mode != 0 ? "r_" : "l_";
        for (Ctl* c : halves[h].knobs()) {
            c->att.reset();
            const juce::String id = p + dravo::tp::kKeyId[c->index];
            c->att = std::make_unique<SliderAttachment>(state, id, c->knob);
            // Only knobs without a choice list get a double-click default, which is the
            // parameter's default in plain units.
            if (dravo::tp::choices(c->index).isEmpty()) {
                const auto* param = state.getParameter(id);
                c->knob.setDoubleClickReturnValue(true, param->convertFrom0to1(param->getDefaultValue()));
            }
        }
        for (Btn* b : halves[h].switches()) {
            b->att.reset();
            b->att = std::make_unique<ButtonAttachment>(state, p + dravo::tp::kKeyId[b->index], b->button);
        }
    }
    outputCtl.att.reset();
    outputCtl.att = std::make_unique<SliderAttachment>(state, outputCtl.id, outputCtl.knob);
    outputCtl.knob.setDoubleClickReturnValue(true, 0.0);
    for (Btn* b : {&bypassBtn, &matchBtn, &deltaBtn, &fetFirstBtn}) {
        b->att.reset();
        b->att = std::make_unique<ButtonAttachment>(state, b->id, b->button);
    }
    // Re-applies the step setting to the freshly bound knobs.
    applySteps();
}

void TarvelEditor::applySteps() {
    // Knobs marked "big" snap to 0.5 steps while steps is on; a step of 0 leaves them continuous.
    const double step = stepsBtn.getToggleState() ? 0.5 : 0.0;
    for (auto& half : halves)
        for (Ctl* c : half.knobs())
            if (c->knob.getProperties()["big"]) c->knob.setStep(step);
}

void TarvelEditor::setDots(bool on) {
    dots = on;
    hoverDot = -1;
    endDrag();
    proc.setRootProperty("dots", on);
    // dontSendNotification keeps this from firing the button's onClick again.
    dotsBtn.setToggleState(on, juce::dontSendNotification);
    updateChannelButtons();
    resized();
    repaint();
}

void TarvelEditor::updateKeyButtons() {
    const int mode = currentMode();
    halves[0].keyBtn.setToggleState(keyChannel == 0, juce::dontSendNotification);
    // In Stereo both strips show channel 0, so both key buttons light when channel 0 is keyed.
    halves[1].keyBtn.setToggleState(keyChannel == (mode != 0 ? 1 : 0), juce::dontSendNotification);
}

void TarvelEditor::setEditChannel(int ch) {
    // Any nonzero value selects channel 1.
    editChannel = ch != 0 ? 1 : 0;
    hoverDot = -1;
    endDrag();
    // An open key view moves to the new edit channel, and the processor tap follows it.
    if (keyChannel >= 0 && keyChannel != editChannel) {
        keyChannel = editChannel;
        proc.keyTap = editChannel;
        keySig.clear();
        updateKeyButtons();
    }
    leftBtn.setToggleState(editChannel == 0, juce::dontSendNotification);
    rightBtn.setToggleState(editChannel == 1, juce::dontSendNotification);
    repaint();
}

void TarvelEditor::updateChannelButtons() {
    const int mode = currentMode();
    // Mode 2 is mid/side: the same buttons are relabelled MID and SIDE.
    const bool ms = mode == 2;
    leftBtn.setButtonText(ms ? "MID" : "LEFT");
    rightBtn.setButtonText(ms ? "SIDE" : "RIGHT");
    // The channel buttons show only in the dots view and outside Stereo.
    leftBtn.setVisible(mode != 0 && dots);
    rightBtn.setVisible(mode != 0 && dots);
    linkBtn.setToggleState(mode == 0, juce::dontSendNotification);
    leftBtn.setToggleState(editChannel == 0, juce::dontSendNotification);
    rightBtn.setToggleState(editChannel == 1, juce::dontSendNotification);
    halves[0].copyTo.setButtonText(juce::String("COPY TO ") + (ms ? "SIDE" : "RIGHT"));
    halves[1].copyTo.setButtonText(juce::String("COPY TO ") + (ms ? "MID" : "LEFT"));
    for (auto& half : halves) {
        half.copyTo.setVisible(mode != 0);
        // The linked detector exists only while both channels share one set.
        half.fetLink.button.setEnabled(mode == 0);
        half.fetLink.button.setAlpha(mode == 0 ? 1.0f : 0.4f);
    }
}

void TarvelEditor::copyValues(int from, int to) {
    for (int i = 0; i < dravo::tp::kKeyCount; ++i) {
        const auto* src = proc.apvts.getParameter(prefix(from) + dravo::tp::kKeyId[i]);
        auto* dst = proc.apvts.getParameter(prefix(to) + dravo::tp::kKeyId[i]);
        const float v = src->getValue();
        // Only values differing by more than 1e-7 are written, so unchanged parameters send no
        // host notification.
        if (std::abs(v - dst->getValue()) > 1e-7f) {
            dst->beginChangeGesture();
            dst->setValueNotifyingHost(v);
            dst->endChangeGesture();
        }
    }
}

void TarvelEditor::setModeFromPanel(int mode) {
    const int cur = currentMode();
    // The unsigned cast turns a negative mode into a huge value, so a single comparison rejects
    // anything outside 0..2.
    if (static_cast<unsigned>(mode) > 2u || mode == cur) return;
    // The marks are placed on both sides of the change, as in copyChannel.
    proc.flushMark();
    proc.abMark();
    // Leaving Stereo: the right channel takes over what both strips showed.
    if (cur == 0) copyValues(0, 1);
    setChoice("mode", mode);
    proc.flushMark();
    proc.abMark();
}
