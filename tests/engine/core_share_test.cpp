#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <ostream>
#include <vector>

#include "support/CoreColour.h"
#include "support/CoreProbe.h"
#include "tc/TarvelCore.h"

// Stereo mode runs one passive model per section for both channels. The
// oracle is the same engine with every channel on its own models (sharing
// off), or dual mode with equal settings on both channels.
namespace {

using dravo::tc::ChannelSet;
using dravo::tc::colour;
using dravo::tc::TarvelCore;
using Probe = dravo::tc::TarvelCoreProbe;
namespace Section = dravo::tc::Section;
namespace Mode = dravo::tc::Mode;

struct Stereo {
    std::vector<float> l, r;
};

Stereo tones(int n, double fs) {
    Stereo s{std::vector<float>(n), std::vector<float>(n)};
    for (int i = 0; i < n; ++i) {
        s.l[i] = static_cast<float>(0.3 * std::sin(2 * M_PI * 150 * i / fs));
        s.r[i] = static_cast<float>(0.25 * std::sin(2 * M_PI * 220 * i / fs));
    }
    return s;
}

// A settings change at a sample position, applied at the first block that starts there or later.
struct Event {
    int at;
    std::function<void(TarvelCore&)> apply;
};

// Processes [begin, end) in uneven blocks, applying the events that fall due.
void drive(TarvelCore& e, Stereo& s, const std::vector<Event>& events, int begin, int end) {
    constexpr int kBlocks[] = {512, 300, 1000, 17, 64};
    size_t next = 0;
    while (next < events.size() && events[next].at < begin) ++next;
    for (int o = begin, b = 0; o < end; ++b) {
        for (; next < events.size() && events[next].at <= o; ++next) events[next].apply(e);
        const int n = std::min(kBlocks[b % 5], end - o);
        float* ch[2] = {s.l.data() + o, s.r.data() + o};
        e.process(ch, n);
        o += n;
    }
}

// New positions and amounts in every passive section, so that all of them glide.
void move(ChannelSet& set, int k) {
    set.lowCut = (set.lowCut + 3 + k) % 11;
    set.highCut = (set.highCut + 4 + k) % 11;
    set.lfFreq = (set.lfFreq + 1) % 4;
    set.hfFreq = (set.hfFreq + 2 + k) % 7;
    set.lfBoost = 1.0 - set.lfBoost;
    set.hfAtten = 0.3 + 0.2 * k;
    set.lmFreq = (set.lmFreq + 1 + k) % 5;
    set.dipFreq = (set.dipFreq + 4) % 11;
    set.dip = 0.5 - 0.1 * k;
    set.hmPeak = 1.0 - set.hmPeak;
}

std::unique_ptr<TarvelCore> makeCore(double fs, bool share, int mode, bool fetIn) {
    auto e = std::make_unique<TarvelCore>();
    Probe{*e}.shareStereo(share);
    colour(*e);
    for (auto& set : e->sets) set.sectionIn[Section::fet] = fetIn;
    e->modeRequest = mode;
    e->prepare(fs, 2);
    return e;
}

void expectSame(const Stereo& a, const Stereo& b, int from, int to) {
    for (int i = from; i < to; ++i) {
        ASSERT_EQ(a.l[i], b.l[i]) << "left, sample " << i;
        ASSERT_EQ(a.r[i], b.r[i]) << "right, sample " << i;
    }
}

bool allShared(TarvelCore& e) {
    const bool* shared = Probe{e}.modelShared();
    return shared[Section::filters] && shared[Section::shelves] && shared[Section::mids];
}

bool noneShared(TarvelCore& e) {
    const bool* shared = Probe{e}.modelShared();
    return !shared[Section::filters] && !shared[Section::shelves] && !shared[Section::mids];
}

// Glides, section fades, solo and bypass, written to both channel records.
std::vector<Event> stereoChanges() {
    const auto both = [](auto f) {
        return [f](TarvelCore& e) {
            for (auto& set : e.sets) f(set);
        };
    };
    return {{1500, both([](ChannelSet& s) { move(s, 0); })},
            {3000, both([](ChannelSet& s) { s.sectionIn[Section::filters] = s.sectionIn[Section::mids] = false; })},
            {4200, both([](ChannelSet& s) { move(s, 1); })},
            {6000, both([](ChannelSet& s) {
                 s.sectionIn[Section::filters] = s.sectionIn[Section::mids] = true;
                 s.shelfEq = s.midEq = false;
                 s.lowCut = 0;
             })},
            {8000, [](TarvelCore& e) { e.soloRequest = Section::shelves; }},
            {9500,
             [](TarvelCore& e) {
                 e.soloRequest = -1;
                 e.bypass = true;
             }},
            {12000, [](TarvelCore& e) { e.bypass = false; }},
            {13000, both([](ChannelSet& s) {
                 s.shelfEq = s.midEq = true;
                 move(s, 2);
             })}};
}

struct OracleCase {
    double fs;
    bool dualOracle;  // else: the stereo engine with sharing off
};

void PrintTo(const OracleCase& c, std::ostream* os) {
    *os << c.fs << " Hz against " << (c.dualOracle ? "dual mode" : "unshared models");
}

class CoreShare : public ::testing::TestWithParam<OracleCase> {};

TEST_P(CoreShare, StereoMatchesEveryChannelOnItsOwnModels) {
    const OracleCase c = GetParam();
    const int n = static_cast<int>(16000 * c.fs / 48000.0);
    auto shared = makeCore(c.fs, true, Mode::stereo, !c.dualOracle);
    auto oracle = makeCore(c.fs, false, c.dualOracle ? Mode::dual : Mode::stereo, !c.dualOracle);
    std::vector<Event> events = stereoChanges();
    for (Event& ev : events) ev.at = static_cast<int>(ev.at * c.fs / 48000.0);
    Stereo a = tones(n, c.fs), b = a;
    drive(*shared, a, events, 0, n);
    drive(*oracle, b, events, 0, n);
    EXPECT_TRUE(allShared(*shared));
    EXPECT_TRUE(noneShared(*oracle));
    expectSame(a, b, 0, n);
}

INSTANTIATE_TEST_SUITE_P(Oracles, CoreShare,
                         ::testing::Values(OracleCase{48000.0, false}, OracleCase{48000.0, true},
                                           OracleCase{96000.0, false}, OracleCase{192000.0, true}));

constexpr int kResetAt = 24000;
constexpr int kModeRun = 28000;

// Stereo -> dual -> stereo -> mid/side -> stereo, each change made while
// glides are under way, then a reset.
std::vector<Event> modeChanges() {
    return {{2000, [](TarvelCore& e) { move(e.sets[0], 0); }},
            {2600,
             [](TarvelCore& e) {
                 e.modeRequest = Mode::dual;
                 move(e.sets[1], 1);
             }},
            {7000, [](TarvelCore& e) { move(e.sets[1], 2); }},
            {7400, [](TarvelCore& e) { e.modeRequest = Mode::stereo; }},
            {9000, [](TarvelCore& e) { move(e.sets[0], 1); }},
            {14000,
             [](TarvelCore& e) {
                 move(e.sets[0], 2);
                 e.modeRequest = Mode::midSide;
             }},
            {18000,
             [](TarvelCore& e) {
                 move(e.sets[1], 0);
                 e.modeRequest = Mode::stereo;
             }},
            {kResetAt, [](TarvelCore& e) { e.reset(); }}};
}

TEST(CoreShareModes, HandOversMatchUnsharedModels) {
    auto shared = makeCore(48000.0, true, Mode::stereo, true);
    auto oracle = makeCore(48000.0, false, Mode::stereo, true);
    const std::vector<Event> events = modeChanges();
    Stereo a = tones(kModeRun, 48000.0), b = a;
    // Samples at which the sharing engine must run the stated way.
    const struct {
        int at;
        bool shared;
    } checks[] = {{2600, true}, {7000, false}, {13000, true}, {17000, false}, {23000, true}, {kModeRun, true}};
    int from = 0;
    for (const auto& check : checks) {
        drive(*shared, a, events, from, check.at);
        drive(*oracle, b, events, from, check.at);
        EXPECT_EQ(check.shared ? allShared(*shared) : noneShared(*shared), true) << "at sample " << check.at;
        from = check.at;
    }
    expectSame(a, b, 0, kModeRun);
    for (int i = 0; i < kModeRun; ++i) ASSERT_TRUE(std::isfinite(a.l[i]) && std::isfinite(a.r[i])) << "sample " << i;
    // The tones move by about 0.01 per sample through the sections; a state
    // handed to the wrong channel or lost would step far more. Checked from
    // after the tones' onset has passed the strip up to the reset.
    for (int i = 1000; i < kResetAt; ++i) {
        ASSERT_LT(std::abs(a.l[i] - a.l[i - 1]), 0.05f) << "sample " << i;
        ASSERT_LT(std::abs(a.r[i] - a.r[i - 1]), 0.05f) << "sample " << i;
    }
}

// A copy taken while the models share, and one taken while the second
// channel's model is still settling to join, go on exactly as the original.
TEST(CoreShareModes, CopyContinuesIdentically) {
    constexpr int kCopyRun = 14000;  // past the join that follows the return to stereo
    for (int copyAt : {2300, 7900}) {
        auto original = makeCore(48000.0, true, Mode::stereo, true);
        const std::vector<Event> events = modeChanges();
        Stereo a = tones(kCopyRun, 48000.0);
        drive(*original, a, events, 0, copyAt);
        auto copy = std::make_unique<TarvelCore>();
        *copy = *original;
        Stereo b = a;
        drive(*original, a, events, copyAt, kCopyRun);
        drive(*copy, b, events, copyAt, kCopyRun);
        expectSame(a, b, copyAt, kCopyRun);
        EXPECT_TRUE(allShared(*copy)) << "copied at sample " << copyAt;
    }
}

}  // namespace

// Back in stereo, the second channel's model joins once it has settled,
// even where the slots it used in dual mode differ from the first's.
TEST(CoreShareModes, JoinsOnceSettledAfterDualMode) {
    auto shared = makeCore(48000.0, true, Mode::dual, true);
    auto oracle = makeCore(48000.0, false, Mode::dual, true);
    for (TarvelCore* e : {shared.get(), oracle.get()}) {
        e->sets[0].highCut = 10;  // low cut alone on the first channel, both cuts on the second
        e->sets[1].lfFreq = 3;
        e->sets[1].dip = 0.9;
    }
    const std::vector<Event> events = {{9600, [](TarvelCore& e) { e.modeRequest = Mode::stereo; }}};
    constexpr int n = 24000;
    Stereo a = tones(n, 48000.0), b = a;
    drive(*shared, a, events, 0, n);
    drive(*oracle, b, events, 0, n);
    EXPECT_TRUE(allShared(*shared));
    expectSame(a, b, 0, n);
}
