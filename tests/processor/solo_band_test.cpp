#include <gtest/gtest.h>

#include "tc/Numbering.h"
#include "tl/SoloBand.h"

namespace {

using dravo::tc::ChannelSet;
namespace Mode = dravo::tc::Mode;
namespace Solo = dravo::tc::Solo;

struct Band {
    bool on;
    double lo, hi;
};

Band bandOf(const ChannelSet (&sets)[2], int solo, int mode, int ch) {
    Band b{false, -1.0, -1.0};
    b.on = dravo::tl::soloBand(sets, solo, mode, ch, b.lo, b.hi);
    return b;
}

void expectBand(const Band& b, double lo, double hi) {
    EXPECT_TRUE(b.on);
    EXPECT_EQ(b.lo, lo);
    EXPECT_EQ(b.hi, hi);
}

TEST(SoloBand, OnlyTheBandChoicesListen) {
    const ChannelSet sets[2];
    for (int solo : {Solo::off, Solo::filters, Solo::shelves, Solo::fet}) {
        const Band b = bandOf(sets, solo, Mode::stereo, 0);
        EXPECT_FALSE(b.on) << solo;
        EXPECT_EQ(b.lo, 0.0);
        EXPECT_EQ(b.hi, 0.0);
    }
}

// The limits lie an octave beyond the nominal frequencies of the switch
// positions ("60 Hz", "8 kHz", ...).
TEST(SoloBand, EachBandFromItsSwitches) {
    ChannelSet sets[2];
    sets[0].lfFreq = 2;  // 60 Hz
    expectBand(bandOf(sets, Solo::low, Mode::stereo, 1), 0.0, 120.0);

    sets[0].hfFreq = 3;       // 8 kHz
    sets[0].hfAttenFreq = 0;  // 5 kHz, the lower of the two
    expectBand(bandOf(sets, Solo::high, Mode::stereo, 0), 2500.0, 0.0);

    // Mids: the active bands only, else all three (200 Hz .. 1.5 kHz).
    expectBand(bandOf(sets, Solo::mids, Mode::stereo, 0), 100.0, 3000.0);
    sets[0].lmFreq = 1;  // 300 Hz
    sets[0].lmPeak = 0.2;
    expectBand(bandOf(sets, Solo::mids, Mode::stereo, 0), 150.0, 600.0);
}

TEST(SoloBand, ModesChooseTheRecords) {
    ChannelSet sets[2];
    sets[0].lfFreq = 2;  // 60 Hz
    sets[1].lfFreq = 3;  // 100 Hz
    expectBand(bandOf(sets, Solo::low, Mode::stereo, 1), 0.0, 120.0);
    expectBand(bandOf(sets, Solo::low, Mode::dual, 0), 0.0, 120.0);
    expectBand(bandOf(sets, Solo::low, Mode::dual, 1), 0.0, 200.0);
    // Mid/Side: one band covering both records; an open side stays open.
    for (int ch = 0; ch < 2; ++ch) expectBand(bandOf(sets, Solo::low, Mode::midSide, ch), 0.0, 200.0);
    sets[0].hfFreq = 3;       // 8 kHz
    sets[0].hfAttenFreq = 0;  // 5 kHz
    sets[1].hfFreq = 0;       // 3 kHz
    sets[1].hfAttenFreq = 1;  // 10 kHz
    for (int ch = 0; ch < 2; ++ch) expectBand(bandOf(sets, Solo::high, Mode::midSide, ch), 1500.0, 0.0);
    sets[0].lmPeak = 0.5;  // 200 Hz alone on channel 0, all three on channel 1
    for (int ch = 0; ch < 2; ++ch) expectBand(bandOf(sets, Solo::mids, Mode::midSide, ch), 100.0, 3000.0);
}

}  // namespace
