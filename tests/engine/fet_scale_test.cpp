/*
 * Checks the knob-scale functions that map a position to an input or output level mark in dB, to
 * an attack number or to a release number, and the inverses that map back to a position. Ends,
 * out-of-range values and NaN are pinned, and round trips are checked away from where the level
 * scale's two pieces meet.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "fet76/Scale.h"

using namespace dravo::fet76;

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
}

TEST(FetScale, LevelMarksAtKnownPositions) {
    EXPECT_NEAR(scale::levelMark(0.199982), -40.5699, 5e-5);  // default input
    EXPECT_NEAR(scale::levelMark(0.625916), -17.956, 5e-4);   // default output
    // Position 0.25 gives exactly -36, yet 0.24702, just above 0.2470134, gives about -36.14, so
    // the two pieces do not join smoothly there.
    EXPECT_DOUBLE_EQ(scale::levelMark(0.25), -36.0);
    EXPECT_DOUBLE_EQ(scale::levelMark(1.0), 0.0);
    EXPECT_DOUBLE_EQ(scale::levelMark(1.5), 0.0);
    EXPECT_NEAR(scale::levelMark(0.2470134077614349), -36.0, 1e-4);
    EXPECT_NEAR(scale::levelMark(0.24702), -36.14, 5e-3);
    // Position 0 and NaN give minus infinity; positions of 1 and above give 0.
    EXPECT_EQ(scale::levelMark(0.0), -std::numeric_limits<double>::infinity());
    EXPECT_EQ(scale::levelMark(kNaN), -std::numeric_limits<double>::infinity());
}

TEST(FetScale, LevelPositionsFoldPositiveLevelsAndFloorAtZero) {
    // A positive level folds onto its negative, so 12 and -12 give the same position; -70 and NaN
    // floor at 0.
    EXPECT_DOUBLE_EQ(scale::levelPos(12.0), 0.75);
    EXPECT_DOUBLE_EQ(scale::levelPos(-12.0), 0.75);
    EXPECT_DOUBLE_EQ(scale::levelPos(-36.0), 0.25);
    EXPECT_DOUBLE_EQ(scale::levelPos(0.0), 1.0);
    EXPECT_DOUBLE_EQ(scale::levelPos(-70.0), 0.0);
    EXPECT_DOUBLE_EQ(scale::levelPos(kNaN), 0.0);
    EXPECT_LT(scale::levelPos(-36.1), 0.2470134077614349);
    // The two pieces round-trip away from their seam.
    for (double pos : {0.05, 0.1, 0.2, 0.3, 0.6, 0.9})
        EXPECT_NEAR(scale::levelPos(scale::levelMark(pos)), pos, 1e-12) << pos;
}

TEST(FetScale, AttackLawAndItsInverse) {
    EXPECT_NEAR(scale::attackNum(0.5), 3.99989, 5e-6);
    EXPECT_DOUBLE_EQ(scale::attackNum(0.0), 1.0);
    // Small positions such as 0.0098 still give 1, and positions from 1 upward give 7.
    EXPECT_DOUBLE_EQ(scale::attackNum(0.0098), 1.0);
    EXPECT_DOUBLE_EQ(scale::attackNum(1.0), 7.0);
    EXPECT_DOUBLE_EQ(scale::attackNum(2.0), 7.0);
    EXPECT_NEAR(scale::attackPos(4.0), 0.500019, 5e-7);
    // A number below the range, or NaN, gives position 0.
    EXPECT_DOUBLE_EQ(scale::attackPos(0.5), 0.0);
    EXPECT_DOUBLE_EQ(scale::attackPos(kNaN), 0.0);
    EXPECT_DOUBLE_EQ(scale::attackPos(7.0), 1.0);
    for (double num : {1.5, 2.0, 3.3, 5.0, 6.9}) EXPECT_NEAR(scale::attackNum(scale::attackPos(num)), num, 1e-9) << num;
}

TEST(FetScale, ReleaseLawAndItsInverse) {
    EXPECT_NEAR(scale::releaseNum(0.665955), 4.99573, 5e-6);
    // The release law clamps to 1 and 7 at the ends, and NaN gives 1.
    EXPECT_DOUBLE_EQ(scale::releaseNum(-1.0), 1.0);
    EXPECT_DOUBLE_EQ(scale::releaseNum(3.0), 7.0);
    EXPECT_DOUBLE_EQ(scale::releaseNum(kNaN), 1.0);
    EXPECT_NEAR(scale::releasePos(5.0), 0.666667, 5e-7);
    EXPECT_DOUBLE_EQ(scale::releasePos(9.0), 1.0);
    EXPECT_DOUBLE_EQ(scale::releasePos(0.0), 0.0);
    EXPECT_DOUBLE_EQ(scale::releasePos(kNaN), 0.0);
}
