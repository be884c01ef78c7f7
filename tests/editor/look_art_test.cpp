#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "LookRender.h"
#include "TarvelArt.h"

namespace {

namespace art = dravo::TarvelArt;

struct Expected {
    const char* name;
    const char* file;
    const char* data;
    int size;
    int width, height;
    bool alpha;
};

const Expected kImages[] = {
    {"panel_bg_png", "panel_bg.png", art::panel_bg_png, art::panel_bg_pngSize, 3298, 1831, false},
    {"knob_small_png", "knob_small.png", art::knob_small_png, art::knob_small_pngSize, 122, 122, true},
    {"knob_big_png", "knob_big.png", art::knob_big_png, art::knob_big_pngSize, 608, 608, true},
    {"knob_shadow_png", "knob_shadow.png", art::knob_shadow_png, art::knob_shadow_pngSize, 1109, 1119, true},
    {"velto_logo_png", "velto_logo.png", art::velto_logo_png, art::velto_logo_pngSize, 760, 256, true},
};

std::uint32_t bigEndian(const char* p) {
    const auto* u = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t{u[0]} << 24) | (std::uint32_t{u[1]} << 16) | (std::uint32_t{u[2]} << 8) | u[3];
}

TEST(LookArt, ResourceTableFindsTheFiveImagesAndNothingElse) {
    ASSERT_EQ(art::namedResourceListSize, 5);
    for (int i = 0; i < 5; ++i) {
        const Expected& e = kImages[i];
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(art::namedResourceList[i], e.name);
        EXPECT_STREQ(art::originalFilenames[i], e.file);
        EXPECT_STREQ(art::getNamedResourceOriginalFilename(e.name), e.file);
        int size = -1;
        EXPECT_EQ(art::getNamedResource(e.name, size), e.data);
        EXPECT_EQ(size, e.size);
    }
    for (const char* unknown : {"panel_bg", "knob_small.png", "KNOB_BIG_PNG", "", static_cast<const char*>(nullptr)}) {
        int size = 7;
        EXPECT_EQ(art::getNamedResource(unknown, size), nullptr);
        EXPECT_EQ(size, 0);
        if (unknown != nullptr) {
            EXPECT_EQ(art::getNamedResourceOriginalFilename(unknown), nullptr);
        }
    }
}

TEST(LookArt, EveryImageIsAnEightBitPngOfItsSizeAndFormat) {
    juce::ScopedJuceInitialiser_GUI gui;
    for (const Expected& e : kImages) {
        SCOPED_TRACE(e.name);
        // The header: signature, then IHDR with width, height, bit depth and
        // colour type (2 RGB, 6 RGBA).
        ASSERT_GT(e.size, 33);
        EXPECT_EQ(std::memcmp(e.data, "\x89PNG\r\n\x1a\n", 8), 0);
        EXPECT_EQ(std::memcmp(e.data + 12, "IHDR", 4), 0);
        EXPECT_EQ(bigEndian(e.data + 16), static_cast<std::uint32_t>(e.width));
        EXPECT_EQ(bigEndian(e.data + 20), static_cast<std::uint32_t>(e.height));
        EXPECT_EQ(e.data[24], 8);
        EXPECT_EQ(e.data[25], e.alpha ? 6 : 2);
        const juce::Image img = juce::ImageCache::getFromMemory(e.data, e.size);
        ASSERT_TRUE(img.isValid());
        EXPECT_EQ(img.getWidth(), e.width);
        EXPECT_EQ(img.getHeight(), e.height);
        EXPECT_EQ(img.hasAlphaChannel(), e.alpha);
    }
}

// Alpha of a decoded image at a point, 0..1.
float alphaAt(const juce::Image& img, float x, float y) {
    return img.getPixelAt(static_cast<int>(x), static_cast<int>(y)).getFloatAlpha();
}

TEST(LookArt, CapsAndShadowKeepTheirReferencePoints) {
    juce::ScopedJuceInitialiser_GUI gui;
    const juce::Image small = juce::ImageCache::getFromMemory(art::knob_small_png, art::knob_small_pngSize);
    const juce::Image big = juce::ImageCache::getFromMemory(art::knob_big_png, art::knob_big_pngSize);
    const juce::Image shadow = juce::ImageCache::getFromMemory(art::knob_shadow_png, art::knob_shadow_pngSize);

    // The small face fills its image: opaque just inside the 121 px circle,
    // clear in the corners.
    for (float a = 0.0f; a < 6.28f; a += 0.5f) {
        EXPECT_EQ(alphaAt(small, 61.0f + 58.0f * std::sin(a), 61.0f - 58.0f * std::cos(a)), 1.0f) << a;
        EXPECT_EQ(alphaAt(small, 61.0f + 63.0f * std::sin(a) * 1.0f, 61.0f - 63.0f * std::cos(a)), 0.0f) << a;
    }
    // The big cap's body lies inside its 537 px face, round about its
    // centre, and leaves a rim for the shadow.
    for (float a = 0.0f; a < 6.28f; a += 0.5f) {
        EXPECT_EQ(alphaAt(big, 303.9f + 230.0f * std::sin(a), 310.5f - 230.0f * std::cos(a)), 1.0f) << a;
        EXPECT_EQ(alphaAt(big, 303.9f + 245.0f * std::sin(a), 310.5f - 245.0f * std::cos(a)), 0.0f) << a;
    }
    // The shadow fades out before every edge of its image, reaches past the
    // cap's rim below and to the right, and more so there than above left.
    for (int i = 0; i < 1109; i += 7) {
        EXPECT_LT(alphaAt(shadow, static_cast<float>(i), 0.0f), 0.02f);
        EXPECT_LT(alphaAt(shadow, static_cast<float>(i), 1118.0f), 0.02f);
    }
    for (int i = 0; i < 1119; i += 7) {
        EXPECT_LT(alphaAt(shadow, 0.0f, static_cast<float>(i)), 0.02f);
        EXPECT_LT(alphaAt(shadow, 1108.0f, static_cast<float>(i)), 0.02f);
    }
    const float rim = 0.5f * 1123.3f * 0.90f;  // just outside the cap's body
    const float d = rim * 0.70710678f;
    const float belowRight = alphaAt(shadow, 497.3f + d, 489.3f + d);
    const float aboveLeft = alphaAt(shadow, 497.3f - d, 489.3f - d);
    EXPECT_GT(belowRight, 0.3f);
    EXPECT_LT(aboveLeft, 0.5f * belowRight);
}

}  // namespace
