/*
 * Checks the editor's frame pacing, meter motion and view refresh with simulated time. The probe's
 * vblank, timer and stepMeters take explicit times or steps, so timing behaviour is traced without
 * real waiting. The other tests cover which settings wake the curve worker, curves arriving from
 * that thread, the status console text, the view after a state reload, and the header buttons.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "EditorProbe.h"

namespace {

using editor_test::EditorTest;

// The times at which frames ran, as the wall clock of the last frame.
struct FrameLog {
    std::vector<double> times;
    void note(const TarvelEditorProbe& p) {
        // A time is recorded only when lastFrameWall has changed, so times holds one entry per
        // frame that ran.
        if (times.empty() || times.back() != p.lastFrameWall()) times.push_back(p.lastFrameWall());
    }
};

TEST_F(EditorTest, VerticalBlankAt120HzRunsAtMost75FramesASecondAndTheTimerIdles) {
    open();
    auto p = probe();
    FrameLog log;
    const double start = 1000.0;
    // 240 blanks at 120 Hz cover 2 s. On every fourth blank a timer tick 4 ms later must not run a
    // frame, since blanks are still arriving.
    for (int k = 1; k <= 240; ++k) {
        const double t = start + k / 120.0;
        p.vblank(t, t);
        log.note(p);
        if (k % 4 == 0) {
            const double before = p.lastFrameWall();
            p.timer(t + 0.004);
            EXPECT_EQ(p.lastFrameWall(), before) << k;
        }
    }
    ASSERT_GE(log.times.size(), 2u);
    // Consecutive frames are at least 1/75 s apart; at 120 Hz this leaves about 120 frames in 2 s.
    for (size_t i = 1; i < log.times.size(); ++i) EXPECT_GE(log.times[i] - log.times[i - 1], 1.0 / 75.0 - 1e-9);
    EXPECT_NEAR(static_cast<double>(log.times.size()), 120.0, 1.0);  // every other blank at 120 Hz
}

TEST_F(EditorTest, WithoutVerticalBlankTheTimerRunsFramesAndRepaintsAllOnceASecond) {
    open();
    auto p = probe();
    p.vblank(500.0, 500.0);
    // A blank 50 ms earlier still counts as live, so this tick runs no frame.
    p.timer(500.05);  // the blank is alive
    EXPECT_EQ(p.lastFrameWall(), 500.0);
    std::vector<double> full;
    // Ticks every 33 ms over 3.3 s each run a frame. Full repaints change at most once a second,
    // giving 4 distinct times.
    for (int k = 1; k <= 100; ++k) {
        const double now = 500.1 + 0.033 * k;
        p.timer(now);
        EXPECT_EQ(p.lastFrameWall(), now);
        if (full.empty() || full.back() != p.lastFullRepaint()) full.push_back(p.lastFullRepaint());
    }
    ASSERT_EQ(full.size(), 4u);  // 3.3 s of ticks
    for (size_t i = 1; i < full.size(); ++i) EXPECT_GE(full[i] - full[i - 1], 1.0);
}

TEST_F(EditorTest, PeakHoldStaysThenFallsNeverBelowTheBar) {
    open();
    auto p = probe();
    const double dt = 0.01;
    // The first step reads full scale as 0 dB for both bar and hold. The input then drops to
    // 10^-0.5, which is -10 dB.
    proc->outPeak[0] = 1.0f;
    p.stepMeters(dt);
    EXPECT_FLOAT_EQ(p.levelDb(2), 0.0f);
    EXPECT_FLOAT_EQ(p.holdDb(2), 0.0f);
    const float minus10 = std::pow(10.0f, -0.5f);
    for (int k = 1; k <= 300; ++k) {
        proc->outPeak[0] = minus10;
        p.stepMeters(dt);
        const double t = k * dt;
        // After 0.25 s at 20 dB/s the bar has fallen 5 dB.
        if (k == 25) {
            EXPECT_NEAR(p.levelDb(2), -5.0f, 0.01f);  // 20 dB/s
        }
        // At 1.49 s the hold has not yet moved.
        if (k == 149) {
            EXPECT_EQ(p.holdDb(2), 0.0f);  // held 1.5 s
        }
        // The hold moves after 1.5 s, so at 1.75 s it has fallen for about 0.25 s, giving about -5
        // dB.
        if (k == 175) {
            EXPECT_NEAR(p.holdDb(2), -5.0f, 0.25f);  // then 20 dB/s
        }
        EXPECT_GE(p.holdDb(2), p.levelDb(2)) << t;
    }
    // After 3 s both bar and hold have settled on -10 dB.
    EXPECT_NEAR(p.levelDb(2), -10.0f, 1e-4f);
    EXPECT_NEAR(p.holdDb(2), -10.0f, 1e-4f);
}

TEST_F(EditorTest, GainReductionJumpsUpAndRelaxes) {
    open();
    auto p = probe();
    proc->grDb[1] = -6.0f;
    p.stepMeters(0.01);
    // A reduction of 6 dB shows at once as 6.
    EXPECT_FLOAT_EQ(p.grShown(1), 6.0f);
    proc->grDb[1] = 0.0f;
    for (int k = 0; k < 30; ++k) p.stepMeters(0.01);
    // 30 steps of 0.01 s give 6·e^-1, so the display relaxes with a 0.3 s time constant.
    EXPECT_NEAR(p.grShown(1), 6.0f * std::exp(-1.0f), 1e-3f);
}

TEST_F(EditorTest, SilenceStopsMeterRepaintsOnceSettled) {
    open();
    auto p = probe();
    proc->inPeak[0] = proc->outPeak[1] = 1.0f;
    EXPECT_TRUE(p.stepMeters(0.02));
    int last = 0;
    // last keeps the step of the final repaint. At 0.02 s per step, the expected 4.5 s is step
    // 225.
    for (int k = 1; k <= 400; ++k)
        if (p.stepMeters(0.02)) last = k;
    // The hold marks wait 1.5 s and reach the -60 dB floor 3 s later;
    // nothing moves after that.
    EXPECT_NEAR(last * 0.02, 4.5, 0.05);
}

TEST_F(EditorTest, OnlyWhatTheCurvesShowWakesTheCurveWorker) {
    open();
    auto p = probe();
    p.frame(0.01);
    const auto sig = p.curveSig();
    // The signature has 48 entries. The output level, the fet input and, in Stereo, any "r_"
    // setting leave it unchanged; a shown setting such as l_lf_boost changes it.
    ASSERT_EQ(sig.size(), 48u);
    set("out_db", 3.0f);
    set("l_fet_input", 7.0f);
    set("r_lf_boost", 4.0f);  // Stereo: the right channel's own settings are not shown
    p.frame(0.01);
    EXPECT_EQ(p.curveSig(), sig);
    set("l_lf_boost", 4.0f);
    p.frame(0.01);
    EXPECT_NE(p.curveSig(), sig);
}

// The frame tick hands the settings to the worker thread and picks up what
// it measured: a low boost lifts the low end of the curve, in both channels
// while Stereo shows one set.
TEST_F(EditorTest, CurvesArriveFromTheWorker) {
    set("l_lf_boost", 10.0f);
    open();
    auto p = probe();
    // Until the curves for these settings have come, for up to 5 s: a busy
    // worker may first hand over curves it measured for the settings of an
    // earlier tick.
    const auto arrived = [&] {
        // Waits for curves of the new settings: both channels equal with 322 points, and the low
        // end more than 3 dB above point 200.
        return p.curve(0).size() == 322 && p.curve(1) == p.curve(0) && p.curve(0).front() > p.curve(0)[200] + 3.0f;
    };
    // Up to 500 rounds of a frame and a 10 ms sleep give the worker about 5 s.
    for (int i = 0; i < 500 && !arrived(); ++i) {
        p.frame(0.01);
        juce::Thread::sleep(10);
    }
    ASSERT_EQ(p.curve(0).size(), 322u);
    ASSERT_EQ(p.curve(1).size(), 322u);
    EXPECT_GT(p.curve(0).front(), p.curve(0)[200] + 3.0f);
    EXPECT_EQ(p.curve(1), p.curve(0));
}

TEST_F(EditorTest, StatusLinesShowLatencyAndMatch) {
    proc->prepareToPlay(48000.0, 512);
    open();
    auto p = probe();
    // The console text begins with the latency line, and the match line follows it.
    const juce::String latency = "LATENCY " + juce::String(proc->getLatencySamples()) + " smp\n";
    EXPECT_GT(proc->getLatencySamples(), 0);
    EXPECT_EQ(p.consoleText(), latency);
    set("match", 1.0f);
    EXPECT_EQ(p.consoleText(), latency + "MATCH learning...");
    // A learned match shows with one decimal and a sign: -2.04 gives "-2.0" and 0.5 gives "+0.5".
    proc->matchValid = 1;
    proc->matchDb = -2.04f;
    EXPECT_EQ(p.consoleText(), latency + "MATCH -2.0 dB on bypass");
    proc->matchDb = 0.5f;
    EXPECT_EQ(p.consoleText(), latency + "MATCH +0.5 dB on bypass");
}

TEST_F(EditorTest, LoadedStateRefreshesTheViewSettings) {
    open();
    auto p = probe();
    p.frame(0.01);
    proc->setRootProperty("dbRange", 48.0);
    proc->setRootProperty("dots", true);
    proc->setRootProperty("steps", true);
    proc->setRootProperty("analyzer", false);
    proc->setRootProperty("preset", "Warm");
    juce::MemoryBlock state;
    // The state is captured with all five properties changed, while the view still shows the range
    // it had.
    proc->getStateInformation(state);
    p.frame(0.01);  // properties alone change nothing
    EXPECT_EQ(p.dbRange(), 24.0f);
    // Only loading the state refreshes the view. The stored range of 48 reads back as 36, and the
    // dots, STEPS, analyzer and preset settings all follow the loaded state.
    proc->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    p.frame(0.01);
    EXPECT_EQ(p.dbRange(), 36.0f);
    EXPECT_EQ(p.rangeButton().getButtonText(), juce::String::fromUTF8("\xc2\xb1") + "36 dB");
    EXPECT_TRUE(p.dots());
    EXPECT_TRUE(p.button("STEPS").getToggleState());
    EXPECT_EQ(p.half(1).dip.knob.getStep(), 0.5);
    EXPECT_FALSE(p.button("ANALYZER").getToggleState());
    EXPECT_FALSE(proc->analyzerOn.load());
    EXPECT_EQ(dynamic_cast<juce::ComboBox&>(p.presetBox()).getText(), "Warm");
}

TEST_F(EditorTest, HeaderTogglesFollowSlotsAndUndoHistory) {
    open();
    auto p = probe();
    p.frame(0.01);
    EXPECT_TRUE(p.button("A").getToggleState());
    // UNDO is disabled until a finished change gesture puts something into the history.
    EXPECT_FALSE(p.button("UNDO").isEnabled());
    auto& boost = param("l_lf_boost");
    boost.beginChangeGesture();
    boost.setValueNotifyingHost(0.5f);
    boost.endChangeGesture();
    p.frame(0.01);
    EXPECT_TRUE(p.button("UNDO").isEnabled());
    EXPECT_FALSE(p.button("REDO").isEnabled());
    // An undo makes REDO available, and clicking B moves the slot choice away from A.
    click(p.button("UNDO"));
    p.frame(0.01);
    EXPECT_TRUE(p.button("REDO").isEnabled());
    click(p.button("B"));
    p.frame(0.01);
    EXPECT_TRUE(p.button("B").getToggleState());
    EXPECT_FALSE(p.button("A").getToggleState());
}

}  // namespace
