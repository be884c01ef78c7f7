#include <gtest/gtest.h>

#include "EditorProbe.h"
#include "Parameters.h"

namespace {

using editor_test::EditorTest;

class BindingTest : public EditorTest {
protected:
    // Every per-channel parameter of the right channel differs from the left.
    void splitChannels() {
        for (int i = 0; i < dravo::tp::kKeyCount; ++i) {
            auto& l = param(juce::String("l_") + dravo::tp::kKeyId[i]);
            auto& r = param(juce::String("r_") + dravo::tp::kKeyId[i]);
            l.setValueNotifyingHost(0.8f);
            r.setValueNotifyingHost(0.2f);
        }
    }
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
    p.half(1).lfBoost.knob.setValue(5.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(plain("l_lf_boost"), 5.0f);
    EXPECT_FLOAT_EQ(plain("r_lf_boost"), 0.0f);
    EXPECT_DOUBLE_EQ(p.half(0).lfBoost.knob.getValue(), 5.0);
    click(p.half(1).fetPunch.button);
    EXPECT_EQ(plain("l_fet_punch"), 1.0f);
    EXPECT_TRUE(p.half(0).fetPunch.button.getToggleState());
    for (int h = 0; h < 2; ++h) {
        EXPECT_FALSE(p.half(h).copyTo.isVisible());
        EXPECT_TRUE(p.half(h).fetLink.button.isEnabled());
    }
    EXPECT_TRUE(p.button("LINK").getToggleState());

    // Once the frame tick has seen Dual, the right strip drives "r_".
    set("mode", 1.0f);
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
    click(p.button("DUAL"));
    EXPECT_EQ(plain("mode"), 1.0f);
    EXPECT_EQ(differing(), 0);
    click(p.button("UNDO"));
    EXPECT_EQ(plain("mode"), 0.0f);
    EXPECT_EQ(differing(), dravo::tp::kKeyCount);
    EXPECT_FLOAT_EQ(param("r_lf_boost").getValue(), 0.2f);
}

TEST_F(BindingTest, DualToMidSideCopiesNothing) {
    set("mode", 1.0f);
    splitChannels();
    open();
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
    click(p.button("LINK"));  // from Stereo with nothing stored: Dual
    EXPECT_EQ(plain("mode"), 1.0f);

    set("mode", 2.0f);
    p.frame(0.01);
    EXPECT_EQ(p.button("LEFT").getButtonText(), "MID");
    EXPECT_EQ(p.half(1).copyTo.getButtonText(), "COPY TO MID");
    EXPECT_FALSE(p.button("LINK").getToggleState());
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
    click(rightKey);  // Stereo: both strips show channel 0
    EXPECT_EQ(p.keyChannel(), 0);
    EXPECT_EQ(proc->keyTap.load(), 0);
    EXPECT_TRUE(leftKey.getToggleState());
    EXPECT_TRUE(rightKey.getToggleState());
    click(leftKey);
    EXPECT_EQ(p.keyChannel(), -1);
    EXPECT_EQ(proc->keyTap.load(), -1);
    EXPECT_FALSE(rightKey.getToggleState());

    set("mode", 1.0f);
    p.frame(0.01);
    click(leftKey);
    EXPECT_EQ(p.keyChannel(), 0);
    click(rightKey);
    EXPECT_EQ(p.keyChannel(), 1);
    EXPECT_EQ(p.editChannel(), 1);
    EXPECT_EQ(proc->keyTap.load(), 1);
    EXPECT_FALSE(leftKey.getToggleState());
    EXPECT_TRUE(rightKey.getToggleState());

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
    EXPECT_EQ(p.output().knob.getDoubleClickReturnValue(), 0.0);
}

TEST_F(BindingTest, StepsQuantiseTheAmountKnobsOnly) {
    open();
    auto p = probe();
    auto& boost = p.half(0).lfBoost.knob;
    const double freqInterval = p.half(0).lfFreq.knob.getInterval();
    click(p.button("STEPS"));
    EXPECT_TRUE(static_cast<bool>(proc->rootProperty("steps")));
    EXPECT_EQ(boost.getInterval(), 0.5);
    boost.setValue(3.3, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(plain("l_lf_boost"), 3.5f);
    EXPECT_EQ(p.half(0).lfFreq.knob.getInterval(), freqInterval);
    EXPECT_EQ(p.half(1).hmPeak.knob.getInterval(), 0.5);
    click(p.button("STEPS"));
    EXPECT_EQ(boost.getInterval(), 0.0);
    boost.setValue(3.3, juce::sendNotificationSync);
    EXPECT_NEAR(plain("l_lf_boost"), 3.3f, 1e-6f);
}

TEST_F(BindingTest, DotsShowTheEditChannelButtonsOutsideStereo) {
    set("mode", 1.0f);
    open();
    auto p = probe();
    EXPECT_FALSE(p.button("LEFT").isVisible());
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
