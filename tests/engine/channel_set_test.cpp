#include <gtest/gtest.h>

#include "tc/ChannelSet.h"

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
