/*
 * Checks that ChildPic, installed as a control's cached component image, paints the control once
 * and reuses that picture until the pixel scale, the control's device rectangle or its content
 * changes. It also checks that the reused picture matches direct painting and is drawn at the
 * control's alpha. The fixture puts a 30 x 40 Patch at (11, 21) in a 100 x 80 parent and renders
 * the whole parent through paintEntireComponent, so the picture is drawn the way the framework
 * draws it. A last test shows that nativeRepaint leaves components that are not on the desktop
 * untouched.
 */
#include <gtest/gtest.h>

#include "ChildPic.h"
#include "NativeRepaint.h"

namespace {

// A control that fills itself with one colour and counts its paints.
struct Patch : juce::Component {
    juce::Colour colour = juce::Colours::white;
    // Counted so the tests can tell a fresh paint from a reused picture.
    int paints = 0;
    void paint(juce::Graphics& g) override {
        ++paints;
        g.fillAll(colour);
    }
};

class LookChildPic : public ::testing::Test {
protected:
    // Declared first so it is built before, and destroyed after, the components below.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component parent;
    Patch child;

    void SetUp() override {
        parent.setBounds(0, 0, 100, 80);
        child.setBounds(11, 21, 30, 40);
        parent.addAndMakeVisible(child);
    }

    // The component owns the image it is given, so each call replaces any earlier picture with a
    // fresh ChildPic that holds no stored picture yet.
    void cache() { child.setCachedComponentImage(new dravo::ui::ChildPic(child)); }

    // The parent with its children, drawn at pixel scale f over black.
    juce::Image render(float f) {
        // Transparent ARGB software image sized to the parent at scale f, for example 150 x 120 at
        // 1.5.
        juce::Image img(juce::Image::ARGB, static_cast<int>(100 * f), static_cast<int>(80 * f), true,
                        juce::SoftwareImageType());
        juce::Graphics g(img);
        g.fillAll(juce::Colours::black);
        g.addTransform(juce::AffineTransform::scale(f));
        parent.paintEntireComponent(g, false);
        return img;
    }
};

TEST_F(LookChildPic, PaintsOnceAndRepaintsOnlyWhenScalePlaceOrContentChange) {
    // After the first render there is one paint; rescaling, moving by one unit, invalidating all
    // or part, and releasing resources each add exactly one paint on the next render.
    cache();
    render(1.5f);
    EXPECT_EQ(child.paints, 1);
    render(1.5f);
    EXPECT_EQ(child.paints, 1);  // reused
    render(2.0f);
    EXPECT_EQ(child.paints, 2);  // another display's scale
    render(2.0f);
    EXPECT_EQ(child.paints, 2);
    child.setTopLeftPosition(12, 21);
    render(2.0f);
    EXPECT_EQ(child.paints, 3);  // another device rectangle
    EXPECT_TRUE(child.getCachedComponentImage()->invalidateAll());
    render(2.0f);
    EXPECT_EQ(child.paints, 4);
    // Even a 2 x 2 invalidation must report true and force a full repaint on the next render.
    EXPECT_TRUE(child.getCachedComponentImage()->invalidate({1, 1, 2, 2}));
    render(2.0f);
    EXPECT_EQ(child.paints, 5);
    // Releasing drops the stored picture: the next render paints once more, and the one after
    // reuses the picture again.
    child.getCachedComponentImage()->releaseResources();
    render(2.0f);
    EXPECT_EQ(child.paints, 6);
    render(2.0f);
    EXPECT_EQ(child.paints, 6);
}

TEST_F(LookChildPic, CachedPictureMatchesDirectPaintingPixelForPixel) {
    // Fractional device edges (scale 1.5 puts the child at 16.5 .. 61.5):
    // the cached picture must land on the same pixels as direct painting.
    child.colour = juce::Colour(0xff40c080);
    for (float f : {1.0f, 1.5f, 2.0f}) {
        SCOPED_TRACE(f);
        // With the cache removed, this render paints the child directly and gives the reference
        // image.
        child.setCachedComponentImage(nullptr);
        const juce::Image direct = render(f);
        cache();
        const juce::Image cached = render(f);
        int worst = 0;
        for (int y = 0; y < direct.getHeight(); ++y)
            for (int x = 0; x < direct.getWidth(); ++x) {
                const auto a = direct.getPixelAt(x, y), b = cached.getPixelAt(x, y);
                worst = std::max({worst, std::abs(a.getRed() - b.getRed()), std::abs(a.getGreen() - b.getGreen()),
                                  std::abs(a.getBlue() - b.getBlue())});
            }
        EXPECT_LE(worst, 2);
        // (20, 30) lies inside the child (11..41 x 21..61), so at every scale the cached pixel
        // there must be exactly the fill colour.
        EXPECT_EQ(cached.getPixelAt(static_cast<int>(20 * f), static_cast<int>(30 * f)), child.colour);
    }
}

TEST_F(LookChildPic, BlitsAtTheControlsAlpha) {
    cache();
    child.setAlpha(0.4f);
    const juce::Image img = render(2.0f);
    // At scale 2, (50, 80) maps to (25, 40) inside the child, where white drawn at alpha 0.4 over
    // black gives about 102 per channel; (10, 10) maps to (5, 5), outside the child.
    const auto inside = img.getPixelAt(50, 80);
    EXPECT_NEAR(inside.getRed(), 0.4 * 255, 1.5);
    EXPECT_NEAR(inside.getGreen(), 0.4 * 255, 1.5);
    EXPECT_EQ(img.getPixelAt(10, 10), juce::Colours::black);
    // The alpha is applied when the picture is drawn, without painting the control again.
    EXPECT_EQ(child.paints, 1);
}

// Counts invalidations of the component it is installed on.
struct InvalidationCounter : juce::CachedComponentImage {
    // Both installed counters point at the same int, so they add to one total.
    int* count;
    explicit InvalidationCounter(int* c) : count(c) {}
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override { return ++*count > 0; }
    bool invalidate(const juce::Rectangle<int>&) override { return ++*count > 0; }
    void releaseResources() override {}
};

TEST_F(LookChildPic, NativeRepaintOffTheDesktopDoesNothing) {
    int invalidations = 0;
    parent.setCachedComponentImage(new InvalidationCounter(&invalidations));
    child.setCachedComponentImage(new InvalidationCounter(&invalidations));
    // Reset after installing so that only calls made from here on are counted.
    invalidations = 0;
    // Recorded to show that nativeRepaint creates no window for a component off the desktop.
    const int peers = juce::ComponentPeer::getNumPeers();
    nativeRepaint(child, {0, 0, 10, 10});
    // Covers the child, a rectangle larger than the parent, and an empty rectangle on a parentless
    // component.
    nativeRepaint(parent, {-5, -5, 500, 500});
    juce::Component alone;
    nativeRepaint(alone, {});
    EXPECT_EQ(invalidations, 0);
    EXPECT_EQ(juce::ComponentPeer::getNumPeers(), peers);
    EXPECT_FALSE(parent.isOnDesktop());
    child.repaint(0, 0, 10, 10);  // the framework's way does reach the pictures
    EXPECT_GT(invalidations, 0);
}

}  // namespace
