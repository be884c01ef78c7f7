/*
 * Checks the Curve worker thread, which turns two channel settings and a sample rate into one
 * response curve per channel on the display's frequency axis. A caller writes the inputs under the
 * worker's mutex, then sets dirty and calls notify. The worker raises generation as it publishes
 * output, which is read under the same mutex. Reference curves come from rendering a small impulse
 * through the engine and summing its spectrum at each axis frequency. The tests cover accuracy at
 * several rates, bypass and solo, stereo mirroring, merging of updates that arrive during a
 * measurement, and a prompt stop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "Curve.h"
#include "FreqAxis.h"
#include "Spectrum.h"
#include "tc/TarvelCore.h"

namespace {

using dravo::tc::ChannelSet;
using dravo::ui::Curve;
namespace Section = dravo::tc::Section;
namespace axis = dravo::ui::axis;
using Curves = std::array<std::vector<float>, 2>;
using Clock = std::chrono::steady_clock;

// Settings under which every passive section shapes the response.
ChannelSet coloured() {
    ChannelSet s;
    s.lowCut = 3;
    s.highCut = 6;
    s.lfFreq = 2;
    s.lfBoost = 0.6;
    s.lfAtten = 0.3;
    s.hfFreq = 4;
    s.hfBoost = 0.5;
    s.hfBw = 0.4;
    s.hfAttenFreq = 0;
    s.hfAtten = 0.3;
    s.shelfLevel = 0.6;
    s.lmFreq = 2;
    s.lmPeak = 0.5;
    s.dipFreq = 6;
    s.dip = 0.4;
    s.hmFreq = 3;
    s.hmPeak = 0.6;
    return s;
}

// Sets only the filters, shelves and mids entries of sectionIn; every other entry, fet included,
// keeps its value from s.
ChannelSet only(ChannelSet s, bool filters, bool shelves, bool mids) {
    s.sectionIn[Section::filters] = filters;
    s.sectionIn[Section::shelves] = shelves;
    s.sectionIn[Section::mids] = mids;
    return s;
}

// Polls every millisecond and returns false once the deadline passes, so callers can assert
// instead of blocking forever on a worker that never publishes.
bool waitFor(const std::function<bool()>& done, double seconds = 60.0) {
    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (Clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The frame tick's side: inputs written under the mutex, then dirty and a wake-up.
void send(Curve& w, const std::function<void(Curve&)>& write) {
    {
        // The lock is released before dirty is set and notify is called, so a woken worker can
        // take the mutex at once.
        const std::lock_guard<std::mutex> lock(w.mutex);
        write(w);
    }
    // dirty is raised only after all inputs are written, so a worker that sees it finds the
    // complete set.
    w.dirty = true;
    w.notify();
}

// One measurement by a fresh worker.
Curves measure(const std::function<void(Curve&)>& write) {
    // A fresh worker starts at generation 0, and it gets its inputs before its thread starts, so
    // the first publication (generation ≥ 1) is the measurement of exactly these inputs.
    Curve w;
    send(w, write);
    w.startThread();
    EXPECT_TRUE(waitFor([&] { return w.generation.load() >= 1; }));
    const std::lock_guard<std::mutex> lock(w.mutex);
    return {w.output[0], w.output[1]};
}

Curves measure(const ChannelSet& a, const ChannelSet& b, double fs) {
    return measure([&](Curve& w) {
        w.input[0] = a;
        w.input[1] = b;
        w.sampleRate = fs;
    });
}

// The reference: the engine itself (compressor out) with an impulse of the
// same height, its spectrum summed directly at each axis frequency.
std::vector<double> engineDb(ChannelSet set, double fs, int length) {
    // The fet section is switched off, so the reference impulse response holds only the other
    // sections.
    set.sectionIn[Section::fet] = false;
    auto core = std::make_unique<dravo::tc::TarvelCore>();
    core->sets[0] = core->sets[1] = set;
    core->prepare(fs, 1);
    std::vector<float> x(static_cast<size_t>(length)), spare(x.size());
    // The impulse height is 0.001, and each magnitude below is divided by 0.001, so the values are
    // gain in dB relative to the input.
    x[0] = 0.001f;
    // The signal is processed in place, in blocks of at most 512 samples: 65536 samples give 128
    // full blocks. The second channel is fed the silent spare buffer.
    for (int o = 0; o < length; o += 512) {
        float* ch[2] = {x.data() + o, spare.data() + o};
        core->process(ch, std::min(512, length - o));
    }
    std::vector<double> db(axis::kPoints);
    for (int j = 0; j < axis::kPoints; ++j)
        db[j] = 20.0 * std::log10(spectrum::magnitudeAt(x, axis::hz(j), fs) / 0.001);
    return db;
}

// Within 0.1 dB up to 0.4 fs wherever the response is above -40 dB. Below
// 25 Hz a steep low cut changes by several dB between two bins (2.7 Hz apart
// at 44.1 kHz), and the linear interpolation of the magnitude between them
// may miss by slightly more there.
void expectNearReference(const std::vector<float>& curve, const std::vector<double>& ref, double fs) {
    // Points above 0.4·fs (19.2 kHz at 48 kHz) and points where the reference is at or below -40
    // dB are skipped. Requiring more than 200 compared points stops a mostly cut-off curve from
    // passing with almost nothing checked.
    ASSERT_EQ(curve.size(), static_cast<size_t>(axis::kPoints));
    int compared = 0;
    for (int j = 0; j < axis::kPoints; ++j) {
        const double f = axis::hz(j);
        if (f > 0.4 * fs || ref[j] <= -40.0) continue;
        EXPECT_NEAR(curve[j], ref[j], f < 25.0 ? 0.15 : 0.1) << "point " << j << " at " << f << " Hz";
        ++compared;
    }
    EXPECT_GT(compared, 200);
}

void expectFlat(const std::vector<float>& curve) {
    ASSERT_EQ(curve.size(), static_cast<size_t>(axis::kPoints));
    // Every point must be within 1e-5 dB of 0.
    for (float v : curve) ASSERT_NEAR(v, 0.0f, 1e-5f);
}

// ---------------------------------------------------------------------------

struct Case {
    double fs;
    ChannelSet set;
};

class CurveReference : public ::testing::TestWithParam<Case> {};

TEST_P(CurveReference, MatchesTheEngineRenderedWithAnImpulse) {
    const Case& c = GetParam();
    // The second channel gets other settings (lowCut 0, highCut 10, lfBoost 0), so a swap of the
    // two channels' curves would fail one of the two comparisons.
    ChannelSet other = coloured();
    other.lowCut = 0;
    other.highCut = 10;
    other.lfBoost = 0.0;
    const Curves curves = measure(c.set, other, c.fs);
    const int n = Curve::transformLength(c.fs);
    // The reference renders four transform lengths of samples: at 48 kHz that is 4 × 16384 =
    // 65536.
    expectNearReference(curves[0], engineDb(c.set, c.fs, 4 * n), c.fs);
    expectNearReference(curves[1], engineDb(other, c.fs, 4 * n), c.fs);
}

ChannelSet steepCuts() {
    // Moves both cuts and two boosts to other values than coloured() uses, giving the reference
    // comparison steeper slopes to follow.
    ChannelSet s = coloured();
    s.lowCut = 8;
    s.highCut = 2;
    s.hfFreq = 6;
    s.hfBoost = 1.0;
    s.lmPeak = 1.0;
    return s;
}

// Three rates, plus a case with the shelves switched out, so the curve must leave out a disabled
// section.
INSTANTIATE_TEST_SUITE_P(Settings, CurveReference,
                         ::testing::Values(Case{44100.0, coloured()}, Case{48000.0, steepCuts()},
                                           Case{96000.0, coloured()},
                                           Case{48000.0, only(coloured(), true, false, true)}));

TEST(CurveWorker, TransformLengthFollowsTheRate) {
    const std::pair<double, int> cases[] = {{44100.0, 16384}, {48000.0, 16384},  {50000.0, 16384},  {88200.0, 32768},
                                            {96000.0, 32768}, {100000.0, 32768}, {176400.0, 65536}, {192000.0, 65536}};
    // Rates up to 50 kHz map to 16384, up to 100 kHz to 32768, and 176.4 and 192 kHz to 65536.
    for (const auto& [fs, n] : cases) EXPECT_EQ(Curve::transformLength(fs), n) << fs;
    // The axis runs from 20 Hz at point 0 to 20 kHz at point 321, so it has 322 points.
    EXPECT_DOUBLE_EQ(axis::hz(0), 20.0);
    EXPECT_NEAR(axis::hz(321), 20000.0, 1e-9);
}

TEST(CurveWorker, BypassAndCompressorSoloAreFlat) {
    const ChannelSet set = coloured();
    // The first pass bypasses the whole unit. The second solos only the fet section. Both must
    // give a flat curve, even though every section is coloured.
    for (int soloFet = 0; soloFet < 2; ++soloFet) {
        const Curves curves = measure([&](Curve& w) {
            w.input[0] = w.input[1] = set;
            w.bypassed = soloFet == 0;
            w.soloOn = soloFet == 1;
            w.sectionMask[Section::fet] = soloFet == 1;
        });
        expectFlat(curves[0]);
        expectFlat(curves[1]);
    }
}

TEST(CurveWorker, FiltersSoloShowsTheSwitchedOutFilterAlone) {
    // Filters are switched out of the settings but soloed. The reference renders the filters
    // alone, switched in, so solo must show the section whether or not it is in.
    const ChannelSet set = only(coloured(), false, true, true);
    const Curves curves = measure([&](Curve& w) {
        w.input[0] = w.input[1] = set;
        w.soloOn = true;
        w.sectionMask[Section::filters] = true;
    });
    const std::vector<double> ref = engineDb(only(set, true, false, false), 48000.0, 4 * 16384);
    expectNearReference(curves[0], ref, 48000.0);
    expectNearReference(curves[1], ref, 48000.0);
}

TEST(CurveWorker, StereoShowsChannelZeroTwice) {
    ChannelSet right = coloured();
    right.lowCut = 9;
    right.hmPeak = 0.0;
    // The two channels differ in lowCut and hmPeak, so the dual curves must differ; in stereo mode
    // both outputs must equal the dual left curve, bit for bit.
    const Curves dual = measure(coloured(), right, 48000.0);
    EXPECT_NE(dual[0], dual[1]);
    const Curves stereo = measure([&](Curve& w) {
        w.input[0] = coloured();
        w.input[1] = right;
        w.stereo = true;
    });
    EXPECT_EQ(stereo[0], dual[0]);
    EXPECT_EQ(stereo[1], dual[0]);
}

// At 192 kHz one measurement runs for a good while, long enough to act inside it.
class Running : public ::testing::Test {
protected:
    // The first measurement at 192 kHz is let to finish. Then a change to channel 1 starts a
    // second one, and the test waits until dirty has dropped, so each test begins while that
    // second measurement is running.
    void SetUp() override {
        send(w, [](Curve& c) {
            c.input[0] = c.input[1] = coloured();
            c.sampleRate = 192000.0;
        });
        w.startThread();
        ASSERT_TRUE(waitFor([&] { return w.generation.load() >= 1; }));
        send(w, [](Curve& c) { c.input[1].lowCut = 5; });
        // The worker takes the flag when it starts measuring.
        ASSERT_TRUE(waitFor([&] { return !w.dirty.load(); }));
    }

    Curve w;
};

TEST_F(Running, TwentySnapshotsDuringAMeasurementCauseOneMore) {
    // None of the twenty changes can join the running measurement. Together they must cause
    // exactly one more, giving generation 3, and nothing further during the next 300 ms.
    for (int i = 0; i < 20; ++i) send(w, [i](Curve& c) { c.input[0].hfBoost = 0.04 * i; });
    // All twenty arrived before this measurement was published.
    ASSERT_EQ(w.generation.load(), 1);
    ASSERT_TRUE(waitFor([&] { return w.generation.load() >= 3; }));
    EXPECT_TRUE(w.dirty.load() == false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(w.generation.load(), 3);
}

TEST_F(Running, StopDuringAMeasurementReturnsPromptlyAndPublishes) {
    const auto start = Clock::now();
    // The exit flag alone may not wake a waiting worker, so notify follows it.
    w.signalThreadShouldExit();
    w.notify();
    // stopThread is given 1000 ms but must finish within 250 ms. The interrupted measurement still
    // publishes (generation 2) a full-length curve.
    EXPECT_TRUE(w.stopThread(1000));
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    EXPECT_LT(ms, 250.0);
    EXPECT_EQ(w.generation.load(), 2);
    const std::lock_guard<std::mutex> lock(w.mutex);
    EXPECT_EQ(w.output[0].size(), static_cast<size_t>(axis::kPoints));
}

}  // namespace
