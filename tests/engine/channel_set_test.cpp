#include <gtest/gtest.h>

#include "tc/ChannelSet.h"
#include "tc/ListenRange.h"
#include "tc/Numbering.h"

using namespace dravo;

TEST(ChannelSet, DefaultRecordIsTheNeutralStrip) {
    const tc::ChannelSet s;
    EXPECT_TRUE(s.sectionIn[tc::Section::filters]);
    EXPECT_TRUE(s.sectionIn[tc::Section::shelves]);
    EXPECT_TRUE(s.sectionIn[tc::Section::mids]);
    EXPECT_FALSE(s.sectionIn[tc::Section::fet]);
    EXPECT_EQ(s.lowCut, 0);
    EXPECT_EQ(s.highCut, 10);
    for (double amount : {s.lfBoost, s.lfAtten, s.hfBoost, s.hfBw, s.hfAtten, s.lmPeak, s.dip, s.hmPeak})
        EXPECT_EQ(amount, 0.0);
    EXPECT_EQ(s.ext.scfHz, 0.0);  // side-chain high-pass off
}

TEST(ChannelSet, KeyEqRecordsCompareEveryField) {
    fet76::KeyEqParams a, b;
    EXPECT_EQ(a, b);
    b.lpSlope = 6;  // the parameter's default differs from the record's
    EXPECT_FALSE(a == b);
    b = a;
    b.blQ = 1.0000001;
    EXPECT_FALSE(a == b);
}

TEST(ListenRange, OnlyBandChoicesListenAndSwitchPositionsClamp) {
    tc::ChannelSet s;
    for (int solo : {tc::kNoSolo, tc::Solo::off, tc::Solo::filters, tc::Solo::shelves, tc::Solo::fet, 7}) {
        double lo = -1.0, hi = -1.0;
        EXPECT_FALSE(tc::listenRangeOf(s, solo, lo, hi)) << solo;
        EXPECT_EQ(lo, 0.0);
        EXPECT_EQ(hi, 0.0);
    }

    // Positions outside a switch read as its nearest end: 100 Hz low shelf,
    // 3 kHz high shelf with the 20 kHz attenuation, and the mid bands at
    // 1 kHz, 200 Hz and 5 kHz (none active, so all three count).
    s.lfFreq = 9;
    s.hfFreq = -4;
    s.hfAttenFreq = 5;
    s.lmFreq = 7;
    s.dipFreq = -1;
    s.hmFreq = 12;
    struct Case {
        int solo;
        double lo, hi;
    };
    for (const Case& c :
         {Case{tc::Solo::low, 0.0, 200.0}, Case{tc::Solo::high, 1500.0, 0.0}, Case{tc::Solo::mids, 100.0, 10000.0}}) {
        double lo = -1.0, hi = -1.0;
        ASSERT_TRUE(tc::listenRangeOf(s, c.solo, lo, hi)) << c.solo;
        EXPECT_EQ(lo, c.lo) << c.solo;
        EXPECT_EQ(hi, c.hi) << c.solo;
    }
}
