#pragma once

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "EditorProbe.h"
#include "Keys.h"

// The mouse tests' window into the editor's graph handles (a friend of
// TarvelEditor), mouse events built as the framework delivers them, and a
// fixture that counts every parameter's change gestures.
struct TarvelMouseProbe {
    TarvelEditor& e;

    std::vector<juce::Point<float>> dots() const { return e.dotPositions(); }
    std::vector<juce::Point<float>> keyDots() const { return e.keyDotPositions(); }
    int dotAt(juce::Point<float> p) const { return e.dotAt(p); }
    int keyDotAt(juce::Point<float> p) const { return e.keyDotAt(p); }
    int hoverDot() const { return e.hoverDot; }
    int dragDot() const { return e.dragDot; }
    bool logoHover() const { return e.logoHover; }
    void setCurve(int ch, std::vector<float> c) { e.curves[ch] = std::move(c); }
    void setKeyCurve(std::vector<float> c) { e.keyCurve = std::move(c); }
    void setDots(bool on) { e.setDots(on); }
    void setEditChannel(int ch) { e.setEditChannel(ch); }
    void toggleKeyView(int h) { e.toggleKeyView(h); }
    void setSteps(bool on) { e.stepsBtn.setToggleState(on, juce::dontSendNotification); }
    void frame() { e.frame(0.01); }
};

namespace mouse_test {

// Counts the begins and ends of every parameter's change gestures.
class GestureCount final : public juce::AudioProcessorParameter::Listener {
public:
    std::map<int, int> begins, ends;

    void parameterValueChanged(int, float) override {}
    void parameterGestureChanged(int index, bool starting) override { ++(starting ? begins : ends)[index]; }

    int totalBegins() const {
        int n = 0;
        for (const auto& [index, count] : begins) n += count;
        return n;
    }
    // Every begin has its end on the same parameter, and no end came alone.
    bool balanced() const { return begins == ends; }
};

class MouseTest : public editor_test::EditorTest {
protected:
    GestureCount gestures;

    void SetUp() override {
        for (auto* p : proc->getParameters()) p->addListener(&gestures);
    }
    void TearDown() override {
        editor.reset();
        for (auto* p : proc->getParameters()) p->removeListener(&gestures);
    }

    // The editor at design size, so that event positions are design units,
    // in the dots view on a flat response.
    void openDots(bool on = true) {
        editor.reset();
        open();
        editor->setSize(1880, 1044);
        mouse().setDots(on);
        for (int ch = 0; ch < 2; ++ch) mouse().setCurve(ch, std::vector<float>(322, 0.0f));
    }
    TarvelMouseProbe mouse() { return {*editor}; }

    juce::MouseEvent event(juce::Point<float> at, juce::ModifierKeys mods = {}, int clicks = 1) {
        const float s = editor->panelScale();
        const auto now = juce::Time::getCurrentTime();
        return {juce::Desktop::getInstance().getMainMouseSource(),
                at * s,
                mods,
                juce::MouseInputSource::defaultPressure,
                0.0f,
                0.0f,
                0.0f,
                0.0f,
                editor.get(),
                editor.get(),
                now,
                pressAt * s,
                now,
                clicks,
                false};
    }
    juce::Point<float> pressAt;

    void press(juce::Point<float> at, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) {
        pressAt = at;
        editor->mouseDown(event(at, mods));
    }
    void drag(juce::Point<float> by, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) {
        editor->mouseDrag(event(pressAt + by, mods));
    }
    void release() { editor->mouseUp(event(pressAt)); }
    // Press on a point, drag to each offset in turn, release.
    void dragThrough(juce::Point<float> at, std::initializer_list<juce::Point<float>> path,
                     juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) {
        press(at, mods);
        for (const auto by : path) drag(by, mods);
        release();
    }
    void doubleClick(juce::Point<float> at) {
        pressAt = at;
        editor->mouseDoubleClick(event(at, juce::ModifierKeys::leftButtonModifier, 2));
    }
    void wheel(juce::Point<float> at, float deltaY, bool smooth = false, bool inertial = false) {
        juce::MouseWheelDetails w{};
        w.deltaY = deltaY;
        w.isSmooth = smooth;
        w.isInertial = inertial;
        pressAt = at;
        editor->mouseWheelMove(event(at), w);
    }

    juce::String id(int key) { return juce::String("l_") + dravo::tp::kKeyId[key]; }
    float value(int key) { return plain(id(key)); }
    void setKey(int key, float v) { set(id(key), v); }
    int begunOn(int key) { return gestures.begins[param(id(key)).getParameterIndex()]; }
};

}  // namespace mouse_test
