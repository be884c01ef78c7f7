/*
 * Checks the look-and-feel's image handling and knob drawing against measurements made
 * independently of it. Sized images are cached by kind and width and handed out as shared pixels.
 * Picture rescaling must average fine detail and give the same bytes whether the Picture is reused
 * or freshly decoded. Kept disc shadows must equal the framework's DropShadow pixel for pixel. The
 * knob tests draw through the fixture's setKnob and knob helpers, locate the tick marks and the
 * pointer by colour and radius, and compare their clockwise angles with look_test's sweep start
 * and end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "LookRender.h"
#include "Picture.h"
#include "TarvelArt.h"

namespace {

using look_test::LookTest;

using LookLaf = LookTest;

TEST_F(LookLaf, SizedCachesEachKindAndWidthOnceAndStartsAfreshPastTwentyFive) {
    const juce::Image small = laf.sized(PanelLaf::smallCap, 59);
    const juce::Image big = laf.sized(PanelLaf::bigCap, 59);
    const juce::Image shadow = laf.sized(PanelLaf::bigShadow, 100);
    EXPECT_EQ(small.getWidth(), 59);
    EXPECT_EQ(small.getHeight(), 59);
    EXPECT_EQ(big.getHeight(), 59);
    EXPECT_EQ(shadow.getHeight(), 101);  // 1119 x 100 / 1109, rounded
    // Widths of zero or less give a null image, and the key list below shows they add no cache
    // entry.
    EXPECT_TRUE(laf.sized(PanelLaf::smallCap, 0).isNull());
    EXPECT_TRUE(laf.sized(PanelLaf::bigCap, -3).isNull());
    const auto& cache = laf.cachedImages();
    std::vector<int> keys;
    for (const auto& [key, img] : cache) keys.push_back(key);
    // The expected keys put each kind in its own block of 100000 above the width (smallCap 59,
    // bigCap 59, bigShadow 100), iterated in ascending order.
    EXPECT_EQ(keys, (std::vector<int>{59, 100059, 200100}));
    // A second request hands out the same pixels.
    EXPECT_EQ(laf.sized(PanelLaf::smallCap, 59).getPixelData(), small.getPixelData());

    // Adds bigCap widths 1 to 22, none of which collide with the three stored keys, which brings
    // the count to exactly 25.
    for (int px = 1; cache.size() < 25; ++px) laf.sized(PanelLaf::bigCap, px);
    ASSERT_EQ(cache.size(), 25u);
    laf.sized(PanelLaf::smallCap, 59);  // known: kept
    EXPECT_EQ(cache.size(), 25u);
    laf.sized(PanelLaf::bigShadow, 77);  // the 26th key: the cache is emptied first
    ASSERT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache.begin()->first, 200077);
    // An image handed out earlier stays intact.
    EXPECT_EQ(small.getWidth(), 59);
    // The handed-out image keeps its own reference to its pixels, so emptying the cache leaves it
    // whole.
    EXPECT_TRUE(small.getPixelAt(29, 29).getAlpha() == 255);
}

TEST_F(LookLaf, LargeReductionsAverageFineDetailInsteadOfAliasing) {
    // One-pixel black and white stripes shrunk about seven times must come
    // out an even grey; a single bilinear step would pick stripes.
    juce::Image stripes(juce::Image::RGB, 800, 400, true, juce::SoftwareImageType());
    // Columns alternate, even x white and odd x black, so the true average is 127.5.
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 800; ++x)
            stripes.setPixelAt(x, y, x % 2 == 0 ? juce::Colours::white : juce::Colours::black);
    juce::MemoryOutputStream png;
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(stripes, png));
    // The stripes are encoded as PNG because a Picture is built from encoded bytes.
    dravo::ui::Picture picture(png.getData(), static_cast<int>(png.getDataSize()));
    // 800 x 400 down to 109 x 50 is a reduction by about 7.3 across and 8 down.
    const juce::Image small = picture.sized(109, 50);
    ASSERT_EQ(small.getWidth(), 109);
    ASSERT_EQ(small.getHeight(), 50);
    // The outer two pixels on each side are skipped, so only points well inside the image are
    // checked.
    for (int y = 2; y < 48; ++y)
        for (int x = 2; x < 107; ++x) ASSERT_NEAR(small.getPixelAt(x, y).getRed(), 127.5, 12.0) << x << ", " << y;
}

TEST_F(LookLaf, PicturesKeptForLaterSizesRescaleAsFreshlyDecodedOnes) {
    namespace art = dravo::TarvelArt;
    // One Picture serves every size in turn, including a return to 51 after 300, while a new one
    // is decoded for each comparison.
    dravo::ui::Picture kept(art::knob_shadow_png, art::knob_shadow_pngSize);
    for (const int w : {51, 300, 51, 700, 1109}) {
        dravo::ui::Picture fresh(art::knob_shadow_png, art::knob_shadow_pngSize);
        const juce::Image a = kept.sized(w, w), b = fresh.sized(w, w);
        ASSERT_EQ(a.getWidth(), w);
        const juce::Image::BitmapData pa(a, juce::Image::BitmapData::readOnly),
            pb(b, juce::Image::BitmapData::readOnly);
        // Each row compares w times the pixel stride in bytes, so any padding at the end of a line
        // is left out.
        for (int y = 0; y < w; ++y)
            ASSERT_EQ(std::memcmp(pa.getLinePointer(y), pb.getLinePointer(y), static_cast<size_t>(w * pa.pixelStride)),
                      0)
                << w << ", row " << y;
    }
}

TEST_F(LookLaf, KeptDiscShadowsDrawWhatTheFrameworksShadowDraws) {
    struct Case {
        juce::Rectangle<float> disc;
        int radius, drop;
    };
    // Fractional disc positions, together with the 0.7 scale and offset, put shadow edges between
    // pixels, where any difference would show.
    const Case cases[] = {{{10.0f, 19.0f, 54.0f, 54.0f}, 10, 4},
                          {{9.5f, 18.5f, 44.0f, 44.0f}, 8, 3},
                          {{30.25f, 12.75f, 20.0f, 20.0f}, 4, 2}};
    for (int pass = 0; pass < 2; ++pass)  // the second pass draws the kept discs
        for (const Case& c : cases) {
            juce::Image kept(juce::Image::ARGB, 90, 100, true, juce::SoftwareImageType());
            // Both images start from the same transparent copy and get the same fill and
            // transform, so only the shadow drawing differs.
            juce::Image fresh = kept.createCopy();
            for (auto* img : {&kept, &fresh}) {
                juce::Graphics g(*img);
                g.fillAll(juce::Colour(0xff808890));
                g.addTransform(juce::AffineTransform::scale(0.7f).translated(3.3f, 1.6f));
                if (img == &kept) {
                    laf.drawDiscShadow(g, c.disc, c.radius, c.drop);
                } else {
                    juce::Path p;
                    p.addEllipse(c.disc);
                    // The reference is the framework's drop shadow of the same ellipse, with the
                    // same radius and downward offset.
                    juce::DropShadow(juce::Colour(0x99000000u), c.radius, {0, c.drop}).drawForPath(g, p);
                }
            }
            for (int y = 0; y < kept.getHeight(); ++y)
                for (int x = 0; x < kept.getWidth(); ++x)
                    ASSERT_EQ(kept.getPixelAt(x, y), fresh.getPixelAt(x, y)) << pass << ": " << x << ", " << y;
        }
}

// True if any pixel is not fully transparent.
bool anyPixel(const juce::Image& img) {
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x)
            if (img.getPixelAt(x, y).getAlpha() != 0) return true;
    return false;
}

TEST_F(LookLaf, KnobTooSmallForItsRingDrawsNothing) {
    for (bool big : {false, true}) {
        // By the comments, sizes 22 and 23 give radii 2 and 2.5, in line with size / 2 − 9 and
        // with the 91 used below for size 200; the cut-off lies between them.
        setKnob(big, 11);
        EXPECT_FALSE(anyPixel(knob(22, 0.5f, 2.0f))) << big;  // r = 2
        EXPECT_TRUE(anyPixel(knob(23, 0.5f, 2.0f))) << big;   // r = 2.5
    }
}

// Angles of the tick marks (pure red pixels in the ring the ticks occupy,
// for a knob of radius r drawn at pixel scale f), one per group of
// neighbouring angles, in clockwise order from the start.
std::vector<float> tickAngles(const juce::Image& img, float r, float f) {
    // Centre of the square image in pixels; each pixel is measured at its centre, +0.5.
    const float c = 0.5f * static_cast<float>(img.getWidth());
    std::vector<float> found;
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x) {
            const auto p = img.getPixelAt(x, y);
            const float dx = static_cast<float>(x) + 0.5f - c, dy = static_cast<float>(y) + 0.5f - c;
            const float d = std::sqrt(dx * dx + dy * dy);
            // Keeps strongly red, opaque pixels in the ring r + 3.5 to r + 6.5 design units,
            // scaled by f. Offsets are shifted by 0.25 before wrapping and back after, so a mark
            // at −0.1 stays at −0.1 instead of becoming about 6.18. Adding 4π keeps the fmod
            // argument positive, because fmod keeps the sign of its dividend.
            if (d > (r + 3.5f) * f && d < (r + 6.5f) * f && p.getRed() > 200 && p.getGreen() < 60 && p.getAlpha() > 200)
                // Relative to the start, a little before it so that the first
                // mark stays in one piece.
                found.push_back(
                    std::fmod(look_test::clockAngle(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, c) -
                                  look_test::kStart + 0.25f + 4.0f * juce::MathConstants<float>::pi,
                              2.0f * juce::MathConstants<float>::pi) -
                    0.25f);
        }
    // The sorted offsets are split into groups wherever one lies more than 0.05 rad past the
    // previous.
    std::sort(found.begin(), found.end());
    std::vector<float> groups;
    std::vector<float> members;
    const auto close = [&] {
        // A group's angle is the midpoint of its first and last offset, turned back into an
        // absolute angle by adding kStart.
        if (!members.empty()) groups.push_back(look_test::kStart + (members.front() + members.back()) * 0.5f);
        members.clear();
    };
    for (float a : found) {
        if (!members.empty() && a - members.back() > 0.05f) close();
        members.push_back(a);
    }
    // Closes the last group, which no gap triggers.
    close();
    return groups;
}

TEST_F(LookLaf, TickMarksSpanTheSweepEvenly) {
    const float sweep = look_test::kEnd - look_test::kStart;
    struct Case {
        int ticks;
        std::vector<float> at;  // fractions of the sweep
    };
    // One tick still gives marks at both ends, like two; three add the middle; eleven mark every
    // tenth of the sweep.
    const Case cases[] = {{1, {0.0f, 1.0f}},
                          {2, {0.0f, 1.0f}},
                          {3, {0.0f, 0.5f, 1.0f}},
                          {11, {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f}}};
    for (const Case& k : cases)
        for (bool big : {false, true}) {
            SCOPED_TRACE(::testing::Message() << k.ticks << " ticks, big " << big);
            setKnob(big, k.ticks);
            // Size 200 at scale 2 gives radius 91, the radius the ring search is given.
            const auto angles = tickAngles(knob(200, 0.3f, 2.0f), 91.0f, 2.0f);
            ASSERT_EQ(angles.size(), k.at.size());
            for (std::size_t i = 0; i < angles.size(); ++i)
                EXPECT_LT(look_test::angleGap(angles[i], look_test::kStart + k.at[i] * sweep), 0.02f) << i;
        }
}

// The angle of the cap's pointer: the centroid direction of the pixels of
// the pointer's colour between 20 % and 60 % of the radius.
float pointerAngle(const juce::Image& img, float r, bool bright) {
    const float c = 0.5f * static_cast<float>(img.getWidth());
    double sx = 0.0, sy = 0.0;
    int n = 0;
    for (int y = 0; y < img.getHeight(); ++y)
        for (int x = 0; x < img.getWidth(); ++x) {
            const float dx = static_cast<float>(x) + 0.5f - c, dy = static_cast<float>(y) + 0.5f - c;
            const float d = std::sqrt(dx * dx + dy * dy);
            const float l = look_test::luma(img.getPixelAt(x, y));
            // The small knob's pointer is found as bright pixels (luma above 200) and the big
            // knob's as dark ones (below 40), only between 20 % and 60 % of the radius.
            if (d > 0.2f * r && d < 0.6f * r && (bright ? l > 200.0f : l < 40.0f)) {
                // Summing unit vectors weights every pixel equally whatever its distance, so the
                // sum points along the pointer.
                sx += dx / d;
                sy += dy / d;
                ++n;
            }
        }
    // Fewer than 51 matching pixels means no pointer was found.
    EXPECT_GT(n, 50);
    // The sum is a direction from the origin, hence the centre of 0.
    return look_test::clockAngle(static_cast<float>(sx), static_cast<float>(sy), 0.0f);
}

TEST_F(LookLaf, PointerFollowsTheValueFromLowerLeftOverTheTopToLowerRight) {
    const float pi = juce::MathConstants<float>::pi;
    for (bool big : {false, true})
        for (float f : {1.0f, 2.0f})
            for (auto [pos, expected] : {std::pair{0.0f, 1.25f * pi}, {0.5f, 0.0f}, {1.0f, 0.75f * pi}}) {
                SCOPED_TRACE(::testing::Message() << "big " << big << ", scale " << f << ", position " << pos);
                setKnob(big, 11);
                const auto img = knob(200, pos, f, juce::Colour(0xff808080));
                // The radius is 91 design units times the pixel scale, because the search works in
                // image pixels.
                EXPECT_LT(look_test::angleGap(pointerAngle(img, 91.0f * f, !big), expected), 0.03f);
            }
}

}  // namespace
