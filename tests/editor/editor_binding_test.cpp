/*
 * Drives the plugin editor through a probe and checks how its controls bind to the processor's
 * parameters. The tests cover which parameter prefix each strip writes in Stereo (mode 0), Dual
 * (1) and M/S (2), the channel copies made by mode changes and LINK, solo and listen choices, the
 * key view, double-click defaults, typed values and STEPS quantisation. The fixture supplies open,
 * probe, click, set, param and plain. The probe's frame call runs the editor's frame tick, and
 * several checks need it before the view reflects a mode change.
 */
#include <gtest/gtest.h>

#include <string>

#include "EditorProbe.h"
#include "Parameters.h"

namespace {

using editor_test::EditorTest;

class BindingTest : public EditorTest {
protected:
    // Every per-channel parameter of the right channel differs from the left.
    void splitChannels() {
        // Each left parameter is set to 0.8 and each right one to 0.2 (normalised), so differing()
        // returns kKeyCount right after this.
        for (int i = 0; i < dravo::tp::kKeyCount; ++i) {
            auto& l = param(juce::String("l_") + dravo::tp::kKeyId[i]);
            auto& r = param(juce::String("r_") + dravo::tp::kKeyId[i]);
            l.setValueNotifyingHost(0.8f);
            r.setValueNotifyingHost(0.2f);
        }
    }
    // Counts the keys whose left and right normalised values differ; 0 means the right channel
    // equals the left.
    int differing() {
        int n = 0;
        for (int i = 0; i < dravo::tp::kKeyCount; ++i)
            if (param(juce::String("l_") + dravo::tp::kKeyId[i]).getValue() !=
                param(juce::String("r_") + dravo::tp::kKeyId[i]).getValue())
                ++n;
        return n;
    }
};

TEST_F(BindingTest, StereoBindsBothStripsToTheLeftChannel) {
    open();
    auto p = probe();
    // In Stereo the right strip's knob writes "l_", and the left strip's knob follows the same
    // parameter.
    p.half(1).lfBoost.knob.setValue(5.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(plain("l_lf_boost"), 5.0f);
    EXPECT_FLOAT_EQ(plain("r_lf_boost"), 0.0f);
    EXPECT_DOUBLE_EQ(p.half(0).lfBoost.knob.getValue(), 5.0);
    click(p.half(1).fetPunch.button);
    EXPECT_EQ(plain("l_fet_punch"), 1.0f);
    EXPECT_TRUE(p.half(0).fetPunch.button.getToggleState());
    for (int h = 0; h < 2; ++h) {
        EXPECT_FALSE(p.half(h).copyTo.isVisible());
        // fetLink stays enabled in Stereo. The Dual checks below expect it disabled and dimmed to
        // alpha 0.4.
        EXPECT_TRUE(p.half(h).fetLink.button.isEnabled());
    }
    EXPECT_TRUE(p.button("LINK").getToggleState());

    // Once the frame tick has seen Dual, the right strip drives "r_".
    set("mode", 1.0f);
    // The mode parameter alone does not rebind the strips; the frame tick must see it first.
    p.frame(0.01);
    p.half(1).lfBoost.knob.setValue(2.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(plain("r_lf_boost"), 2.0f);
    EXPECT_FLOAT_EQ(plain("l_lf_boost"), 5.0f);
    EXPECT_DOUBLE_EQ(p.half(0).lfBoost.knob.getValue(), 5.0);
    for (int h = 0; h < 2; ++h) {
        EXPECT_TRUE(p.half(h).copyTo.isVisible());
        EXPECT_FALSE(p.half(h).fetLink.button.isEnabled());
        EXPECT_FLOAT_EQ(p.half(h).fetLink.button.getAlpha(), 0.4f);
    }
    EXPECT_EQ(p.half(0).copyTo.getButtonText(), "COPY TO RIGHT");
    EXPECT_TRUE(p.button("DUAL").getToggleState());
    EXPECT_FALSE(p.button("STEREO").getToggleState());
}

TEST_F(BindingTest, LeavingStereoCopiesTheLeftChannelWithinOneUndoStep) {
    splitChannels();
    set("mode", 0.0f);
    open();
    auto p = probe();
    // Clicking DUAL both switches the mode and copies every "l_" value into "r_", so no key
    // differs afterwards.
    click(p.button("DUAL"));
    EXPECT_EQ(plain("mode"), 1.0f);
    EXPECT_EQ(differing(), 0);
    // One undo restores the mode and all kKeyCount right values, so the switch and the copy share
    // one undo step.
    click(p.button("UNDO"));
    EXPECT_EQ(plain("mode"), 0.0f);
    EXPECT_EQ(differing(), dravo::tp::kKeyCount);
    EXPECT_FLOAT_EQ(param("r_lf_boost").getValue(), 0.2f);
}

TEST_F(BindingTest, DualToMidSideCopiesNothing) {
    set("mode", 1.0f);
    splitChannels();
    open();
    // Going from Dual to M/S leaves both channels as they were: all keys still differ.
    click(probe().button("M/S"));
    EXPECT_EQ(plain("mode"), 2.0f);
    EXPECT_EQ(differing(), dravo::tp::kKeyCount);
    // The current mode and values beyond the table are ignored.
    click(probe().button("M/S"));
    EXPECT_EQ(plain("mode"), 2.0f);
}

TEST_F(BindingTest, LinkLeavesAndReentersTheModeItCameFrom) {
    open();
    auto p = probe();
    // The first LINK click, from Stereo with no stored mode, goes to Dual.
    click(p.button("LINK"));  // from Stereo with nothing stored: Dual
    EXPECT_EQ(plain("mode"), 1.0f);

    set("mode", 2.0f);
    p.frame(0.01);
    EXPECT_EQ(p.button("LEFT").getButtonText(), "MID");
    EXPECT_EQ(p.half(1).copyTo.getButtonText(), "COPY TO MID");
    EXPECT_FALSE(p.button("LINK").getToggleState());
    // Unlinking from M/S stores 2 in unlinkMode and goes to Stereo. The next LINK click returns to
    // the stored mode, and leaving Stereo copies "l_", so r_lf_boost takes the 7 set meanwhile.
    click(p.button("LINK"));
    EXPECT_EQ(static_cast<int>(proc->rootProperty("unlinkMode")), 2);
    EXPECT_EQ(plain("mode"), 0.0f);
    set("l_lf_boost", 7.0f);
    click(p.button("LINK"));
    EXPECT_EQ(plain("mode"), 2.0f);
    EXPECT_FLOAT_EQ(plain("r_lf_boost"), 7.0f);  // leaving Stereo copied "l_"
}

TEST_F(BindingTest, SoloAndListenButtonsToggleAndMoveTheirChoice) {
    open();
    auto p = probe();
    auto& s = p.half(0).soloBtns;
    // A second click on a lit solo button returns solo to 0. Another button replaces the choice
    // rather than adding to it.
    click(s[0]);
    EXPECT_EQ(plain("solo"), 1.0f);
    click(s[0]);
    EXPECT_EQ(plain("solo"), 0.0f);
    click(s[2]);
    EXPECT_EQ(plain("solo"), 3.0f);
    click(p.half(1).soloBtns[1]);  // the solo is global: the other strip moves it
    EXPECT_EQ(plain("solo"), 5.0f);

    set("solo", 2.0f);  // Shelves lights both shelf buttons of each strip
    p.frame(0.01);
    for (int h = 0; h < 2; ++h) {
        const bool expected[5] = {false, true, false, false, true};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(p.half(h).soloBtns[i].getToggleState(), expected[i]) << h << i;
    }

    // Listen works the same way: mid gives 1 and side gives 2, and clicking the lit side button
    // again gives 0.
    click(p.midListen());
    EXPECT_EQ(plain("listen"), 1.0f);
    click(p.sideListen());
    EXPECT_EQ(plain("listen"), 2.0f);
    p.frame(0.01);
    EXPECT_TRUE(p.sideListen().getToggleState());
    EXPECT_FALSE(p.midListen().getToggleState());
    click(p.sideListen());
    EXPECT_EQ(plain("listen"), 0.0f);
}

TEST_F(BindingTest, KeyViewFollowsTheStripAndTheEditChannel) {
    open();
    auto p = probe();
    auto& leftKey = p.half(0).keyBtn;
    auto& rightKey = p.half(1).keyBtn;
    // In Stereo either key button selects channel 0, lights both buttons and sets the processor's
    // keyTap to match. The curve is ready at once with the axis's 322 points.
    click(rightKey);  // Stereo: both strips show channel 0
    EXPECT_EQ(p.keyChannel(), 0);
    EXPECT_EQ(proc->keyTap.load(), 0);
    EXPECT_TRUE(leftKey.getToggleState());
    EXPECT_TRUE(rightKey.getToggleState());
    EXPECT_EQ(p.keyCurve().size(), 322u);  // computed at once
    // Clicking the lit key view again turns it off: channel and tap become -1.
    click(leftKey);
    EXPECT_EQ(p.keyChannel(), -1);
    EXPECT_EQ(proc->keyTap.load(), -1);
    EXPECT_FALSE(rightKey.getToggleState());

    set("mode", 1.0f);
    p.frame(0.01);
    click(leftKey);
    EXPECT_EQ(p.keyChannel(), 0);
    // In Dual the right key button selects channel 1, and it also moves the edit channel to 1.
    click(rightKey);
    EXPECT_EQ(p.keyChannel(), 1);
    EXPECT_EQ(p.editChannel(), 1);
    EXPECT_EQ(proc->keyTap.load(), 1);
    EXPECT_FALSE(leftKey.getToggleState());
    EXPECT_TRUE(rightKey.getToggleState());

    // The key view and the tap both follow the edit channel to 0.
    click(p.button("LEFT"));  // the key view follows the edit channel
    EXPECT_EQ(p.keyChannel(), 0);
    EXPECT_EQ(proc->keyTap.load(), 0);
    EXPECT_TRUE(leftKey.getToggleState());
    EXPECT_TRUE(p.button("LEFT").getToggleState());
    EXPECT_FALSE(p.button("RIGHT").getToggleState());
}

TEST_F(BindingTest, DoubleClickReturnsKnobsToTheirDefaults) {
    open();
    auto p = probe();
    for (int h = 0; h < 2; ++h)
        for (auto* c : p.half(h).knobs()) {
            const auto& param = *proc->apvts.getParameter(juce::String("l_") + dravo::tp::kKeyId[c->index]);
            SCOPED_TRACE(dravo::tp::kKeyId[c->index]);
            EXPECT_TRUE(c->knob.isDoubleClickReturnEnabled());
            EXPECT_DOUBLE_EQ(c->knob.getDoubleClickReturnValue(), param.convertFrom0to1(param.getDefaultValue()));
        }
    EXPECT_TRUE(p.output().knob.isDoubleClickReturnEnabled());
    // The output knob returns to 0.
    EXPECT_EQ(p.output().knob.getDoubleClickReturnValue(), 0.0);
}

// The knob's value, position and text are the parameter's.
void expectShows(juce::Slider& knob, const juce::RangedAudioParameter& param) {
    // Checks the plain value, the knob's proportional position (normalised value) and the
    // displayed text against the parameter.
    const float v = param.convertFrom0to1(param.getValue());
    EXPECT_NEAR(knob.getValue(), v, 1e-5);
    EXPECT_NEAR(knob.valueToProportionOfLength(knob.getValue()), param.getValue(), 1e-6);
    EXPECT_EQ(knob.getTextFromValue(knob.getValue()), param.getText(param.getValue(), 0));
}

// Text typed into a knob's value box, as the box hands it to the knob when
// the user presses return.
void typeInto(juce::Slider& knob, const juce::String& text) {
    // Sets the text of every Label child synchronously, which hands it to the knob as pressing
    // return does.
    for (auto* child : knob.getChildren())
        if (auto* box = dynamic_cast<juce::Label*>(child)) box->setText(text, juce::sendNotificationSync);
}

juce::String boxText(juce::Slider& knob) {
    // Returns the first Label child's text, or an empty string when the knob has none.
    for (auto* child : knob.getChildren())
        if (auto* box = dynamic_cast<juce::Label*>(child)) return box->getText();
    return {};
}

// A switch knob's box takes a number as its positions show them, or a
// position's text in any case; other text leaves the knob where it is.
TEST_F(BindingTest, TypedTextTakesAChoiceKnobToTheNearestPosition) {
    open();
    auto& h = probe().half(0);
    const struct {
        TarvelEditor::Ctl& ctl;
        const char* id;
        const char* typed;
        const char* shows;
    } steps[] = {
        {h.lfFreq, "l_lf_freq", "60", "60 Hz"},        {h.lfFreq, "l_lf_freq", "maybe", "60 Hz"},
        {h.lfFreq, "l_lf_freq", "25hz", "30 Hz"},      {h.highCut, "l_high_cut", "12k", "12 kHz"},
        {h.highCut, "l_high_cut", "8", "8 kHz"},       {h.highCut, "l_high_cut", "", "8 kHz"},
        {h.highCut, "l_high_cut", "off", "Off"},       {h.highCut, "l_high_cut", "nan", "Off"},
        {h.lowCut, "l_low_cut", "95 hz", "100 Hz"},    {h.lowCut, "l_low_cut", "0", "100 Hz"},
        {h.lowCut, "l_low_cut", "OFF", "Off"},         {h.fetRatio, "l_fet_ratio", "8", "8:1"},
        {h.fetRatio, "l_fet_ratio", "all", "ALL"},     {h.fetRatio, "l_fet_ratio", "inf", "ALL"},
        {h.dipFreq, "l_dip_freq", "2.5 kHz", "3 kHz"},
    };
    // The steps run in order on the same editor, each starting where the previous one left the
    // knob. Unparsable text ("maybe", "") is therefore checked to leave the previous value, and
    // "25hz" lands on the nearer 30 Hz position, "0" on 100 Hz and "2.5 kHz" on 3 kHz.
    for (const auto& s : steps) {
        typeInto(s.ctl.knob, s.typed);
        SCOPED_TRACE(std::string(s.id) + " typed '" + s.typed + "'");
        EXPECT_EQ(param(s.id).getCurrentValueAsText().toStdString(), s.shows);
        EXPECT_EQ(boxText(s.ctl.knob).toStdString(), s.shows);
        expectShows(s.ctl.knob, param(s.id));
    }
}

TEST_F(BindingTest, AmountKnobsShowTheParameterWithStepsOnAndOff) {
    set("l_lf_boost", 3.3f);
    proc->setRootProperty("steps", true);
    open();
    auto p = probe();
    auto& boost = param("l_lf_boost");
    // The knobs must show the exact plain value, 3.3 and later 7.3, even with STEPS on: a value
    // that arrives from the parameter is not rounded.
    for (int h = 0; h < 2; ++h) expectShows(p.half(h).lfBoost.knob, boost);
    set("l_lf_boost", 7.3f);  // from the host, while STEPS is on
    for (int h = 0; h < 2; ++h) expectShows(p.half(h).lfBoost.knob, boost);
    click(p.button("STEPS"));
    // STEPS is a root property, so the button clears it in the processor, not only in the view.
    EXPECT_FALSE(static_cast<bool>(proc->rootProperty("steps")));
    expectShows(p.half(0).lfBoost.knob, boost);
    click(p.button("STEPS"));
    set("l_hm_peak", 1.26f);
    expectShows(p.half(1).hmPeak.knob, param("l_hm_peak"));
    // If a knob had rounded the host's value and sent it back, l_lf_boost would no longer be 7.3.
    EXPECT_NEAR(plain("l_lf_boost"), 7.3f, 1e-6f);  // the knobs wrote nothing back
}

// A drag, a wheel move and a typed value (6.8) on BOOST, from 3.3, with
// STEPS on and off.
TEST_F(BindingTest, StepsQuantiseOnlyWhatTheUserWrites) {
    enum Gesture { drag, wheel, wheelTwice, typed };
    struct Case {
        Gesture gesture;
        bool steps;
        float want;
    };
    // A drag of 10 pixels up moves by 10 / 240 of the range; a small wheel
    // move by 0.15.
    const Case cases[] = {{drag, true, 3.5f},       {drag, false, 3.3f + 100.0f / 240.0f},
                          {wheel, true, 3.5f},      {wheel, false, 3.45f},
                          {wheelTwice, true, 4.0f}, {typed, true, 7.0f},
                          {typed, false, 6.8f}};
    for (const Case& c : cases) {
        // Each case is traced as gesture × 2 + steps, so a failure names its case.
        SCOPED_TRACE(static_cast<int>(c.gesture) * 2 + (c.steps ? 1 : 0));
        set("l_lf_boost", 3.3f);
        proc->setRootProperty("steps", c.steps);
        open();
        auto& knob = probe().half(0).lfBoost.knob;
        const auto centre = knob.getLocalBounds().getCentre().toFloat();
        // Builds a mouse event at a given point, with the knob as both the event and the
        // originating component and the centre as the mouse-down position.
        auto event = [&](juce::Point<float> at, juce::ModifierKeys mods, juce::Time t) {
            return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), at, mods,
                                    juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &knob, &knob, t,
                                    centre, t, 1, false);
        };
        const auto left = juce::ModifierKeys::leftButtonModifier;
        const auto now = juce::Time::getCurrentTime();
        juce::MouseWheelDetails small{};
        small.deltaY = 0.1f;
        switch (c.gesture) {
            case drag:
                knob.mouseDown(event(centre, left, now));
                knob.mouseDrag(event(centre.translated(0.0f, -10.0f), left, now));
                knob.mouseUp(event(centre.translated(0.0f, -10.0f), {}, now));
                break;
            case wheelTwice:
                // The first wheel move is stamped one second before the second.
                knob.mouseWheelMove(event(centre, {}, now - juce::RelativeTime::seconds(1.0)), small);
                [[fallthrough]];
            case wheel: knob.mouseWheelMove(event(centre, {}, now), small); break;
            case typed: typeInto(knob, "6.8"); break;
        }
        EXPECT_NEAR(plain("l_lf_boost"), c.want, 1e-5f);
        expectShows(knob, param("l_lf_boost"));
        // The editor is destroyed after each case, so the next open reads that case's steps
        // property into a fresh editor.
        editor.reset();
    }
}

TEST_F(BindingTest, StepsLeaveTheChoiceKnobsTheirOwnSteps) {
    open();
    auto p = probe();
    const double interval = p.half(0).lfFreq.knob.getInterval();
    click(p.button("STEPS"));
    // The interval of a choice knob is the same before and after STEPS.
    EXPECT_EQ(p.half(0).lfFreq.knob.getInterval(), interval);
    // With STEPS on, lfFreq and fetInput report step 0 while hmPeak reports 0.5.
    EXPECT_EQ(p.half(0).lfFreq.knob.getStep(), 0.0);
    EXPECT_EQ(p.half(1).hmPeak.knob.getStep(), 0.5);
    EXPECT_EQ(p.half(0).fetInput.knob.getStep(), 0.0);
}

TEST_F(BindingTest, DotsShowTheEditChannelButtonsOutsideStereo) {
    set("mode", 1.0f);
    open();
    auto p = probe();
    EXPECT_FALSE(p.button("LEFT").isVisible());
    // DOTS is stored as a root property and shows the edit channel buttons outside Stereo.
    click(p.button("DOTS"));
    EXPECT_TRUE(p.dots());
    EXPECT_TRUE(static_cast<bool>(proc->rootProperty("dots")));
    EXPECT_TRUE(p.button("LEFT").isVisible());
    EXPECT_TRUE(p.button("RIGHT").isVisible());
    click(p.button("RIGHT"));
    EXPECT_EQ(p.editChannel(), 1);
    // Stereo has one channel to edit.
    click(p.button("STEREO"));
    p.frame(0.01);
    EXPECT_EQ(p.editChannel(), 0);
    EXPECT_FALSE(p.button("LEFT").isVisible());
}

}  // namespace
