/*
 * Renders a 2400 x 3040 contact sheet of the editor's look and writes it as PNG; the only
 * assertions are that the file opens and the PNG is written. The LookSheet fixture rebuilds the
 * canvas in design units from the panel picture, the logo, the plot area, the meter tracks, the
 * kKnobs table and the kButtons faces. Every knob goes through drawKnob, which sets tick colour
 * and kind on the fixture before calling the look-and-feel. The test draws the canvas at two
 * transforms, the raw images on checkerboards, and rows of knobs at several sizes, positions and
 * pixel scales.
 */
#include <gtest/gtest.h>

#include "LookRender.h"
#include "Palette.h"
#include "Picture.h"
#include "TarvelArt.h"

// Writes a contact sheet of the editor's images into the build folder
// (look_contact_sheet.png next to this program): the panel with knobs and
// button faces where the editor puts them, at 100 % and a part of it at
// 200 %, the five images themselves, and knobs at 60, 92 and 200 px.
namespace {

namespace art = dravo::TarvelArt;
namespace ui = dravo::ui;

// Chooses a knob's size (92, 74 or 64) and tick colour in drawCanvas.
enum Kind { big, small, comp };

struct Knob {
    Kind kind;
    // Each knob is drawn twice, at xLeft and at xRight, at the same y.
    float xLeft, xRight, y;
};

// The knobs' slider areas on the canvas (the text box below is left out).
const Knob kKnobs[] = {
    {big, 37, 1149, 546},    {big, 37, 1149, 689},    {big, 288, 1388, 546},   {big, 288, 1388, 689},
    {big, 288, 1388, 831},   {big, 527, 1630, 546},   {big, 527, 1630, 689},   {big, 527, 1630, 831},
    {small, 160, 1266, 555}, {small, 160, 1266, 840}, {small, 402, 1503, 555}, {small, 402, 1503, 698},
    {small, 402, 1503, 840}, {small, 646, 1757, 555}, {small, 646, 1757, 698}, {small, 642, 1753, 840},
    {comp, 774, 965, 481},   {comp, 854, 1045, 481},  {comp, 774, 965, 592},   {comp, 854, 1045, 592},
    {comp, 774, 965, 714},   {comp, 854, 1045, 714},  {comp, 774, 965, 834},
};

// A few button faces: x, y, width, height.
const float kButtons[][4] = {
    {440, 387, 40, 24}, {486, 387, 40, 24},  {532, 387, 30, 24},  {609, 387, 130, 24},  {80, 462, 40, 24},
    {126, 462, 40, 24}, {172, 462, 30, 24},  {326, 462, 40, 24},  {372, 462, 40, 24},   {418, 462, 30, 24},
    {568, 462, 40, 24}, {614, 462, 40, 24},  {660, 462, 30, 24},  {782, 434, 44, 24},   {832, 434, 30, 24},
    {868, 434, 44, 24}, {849, 828, 74, 21},  {849, 852, 74, 21},  {849, 876, 74, 21},   {849, 900, 74, 21},
    {818, 378, 76, 24}, {904, 378, 72, 24},  {986, 378, 76, 24},  {70, 970, 260, 26},   {336, 970, 56, 26},
    {410, 970, 34, 26}, {446, 970, 34, 26},  {70, 1001, 110, 26}, {188, 1001, 110, 26}, {880, 1001, 120, 26},
    {1471, 45, 76, 22}, {1730, 970, 80, 26}, {1652, 970, 70, 26}, {974, 970, 282, 26},
};

class LookSheet : public look_test::LookTest {
protected:
    // Decoded once per fixture, then asked for the panel at each device size.
    ui::Picture panel{art::panel_bg_png, art::panel_bg_pngSize};

    void drawKnob(juce::Graphics& g, float x, float y, int size, bool isBig, float pos, juce::Colour ticks) {
        // The outline colour is what the ticks are drawn in, so it is set before every knob; every
        // knob gets 11 ticks.
        slider.setColour(juce::Slider::rotarySliderOutlineColourId, ticks);
        setKnob(isBig, 11);
        laf.drawRotarySlider(g, static_cast<int>(x), static_cast<int>(y), size, size, pos, look_test::kStart,
                             look_test::kEnd, slider);
    }

    // The canvas as the editor shows it, in design units.
    void drawCanvas(juce::Graphics& g) {
        // Device pixels per design unit; for the first canvas this is 0.7, so the panel is
        // requested at 1316 x 731 and scaled back to 1880 x 1044 units, giving about one picture
        // pixel per device pixel.
        const float q = g.getInternalContext().getPhysicalPixelScaleFactor();
        const int wp = juce::roundToInt(q * 1880.0f), hp = juce::roundToInt(q * 1044.0f);
        g.drawImageTransformed(panel.sized(wp, hp), juce::AffineTransform::scale(1880.0f / static_cast<float>(wp),
                                                                                 1044.0f / static_cast<float>(hp)));
        const juce::Image logo = juce::ImageCache::getFromMemory(art::velto_logo_png, art::velto_logo_pngSize);
        // The logo takes the tighter of the two ratios to fit the 170 x 57 box at (70, 276) and is
        // centred along the other axis.
        const float f =
            std::min(170.0f / static_cast<float>(logo.getWidth()), 57.0f / static_cast<float>(logo.getHeight()));
        g.drawImageTransformed(logo, juce::AffineTransform::scale(f).translated(
                                         70.0f + (170.0f - f * static_cast<float>(logo.getWidth())) / 2.0f,
                                         276.0f + (57.0f - f * static_cast<float>(logo.getHeight())) / 2.0f));
        g.setColour(ui::kPlot);
        g.fillRoundedRectangle(294.0f, 39.0f, 1261.0f, 298.0f, 6.0f);
        for (float x : ui::kBarX) {
            g.setColour(ui::kMeterTrack);
            g.fillRect(x, 69.0f, 16.0f, 244.0f);
        }
        // Stepping by 0.37 and wrapping spreads the positions over the sweep: 0, 0.37, 0.74, 0.11
        // and so on.
        float pos = 0.0f;
        for (const Knob& k : kKnobs)
            for (float x : {k.xLeft, k.xRight}) {
                const int size = k.kind == big ? 92 : k.kind == small ? 74 : 64;
                const juce::Colour ticks = k.kind == comp ? ui::kInk.withAlpha(0.85f) : ui::kBlueDim.withAlpha(0.8f);
                drawKnob(g, x, k.y, size, k.kind == big, pos, ticks);
                pos = std::fmod(pos + 0.37f, 1.0f);
            }
        int i = 0;
        for (const auto& b : kButtons) {
            // Each face is drawn where it is listed; a copy shifted right by 1123 follows only for
            // faces above 960, left of 753, and outside rows 378 and 434.
            for (float shift : {0.0f, 1128.0f - 5.0f})
                if (shift == 0.0f || (b[1] < 960.0f && b[1] != 378.0f && b[0] < 753.0f && b[1] != 434.0f)) {
                    // i counts only the faces actually drawn, so every fifth drawn face takes the
                    // accent colour.
                    g.setColour(++i % 5 == 0 ? ui::kAccent : ui::kBlueOff);
                    g.fillRoundedRectangle(b[0] + shift, b[1], b[2], b[3], 4.0f);
                }
        }
    }
};

void checker(juce::Graphics& g, juce::Rectangle<int> r) {
    // Cells alternate by the parity of (x + y) / 16, and each is clipped to r so the last row and
    // column stay inside it.
    for (int y = r.getY(); y < r.getBottom(); y += 16)
        for (int x = r.getX(); x < r.getRight(); x += 16) {
            g.setColour(((x + y) / 16) % 2 == 0 ? juce::Colour(0xff9a9a9a) : juce::Colour(0xff6a6a6a));
            g.fillRect(juce::Rectangle<int>(x, y, 16, 16).getIntersection(r));
        }
}

TEST_F(LookSheet, WritesTheContactSheet) {
    // An RGB image has no alpha channel, so the PNG shows the sheet as composited.
    juce::Image sheet(juce::Image::RGB, 2400, 3040, true, juce::SoftwareImageType());
    juce::Graphics g(sheet);
    g.fillAll(juce::Colour(0xff3a3a3a));

    {  // The canvas at 100 % (scale 0.7)
        juce::Graphics::ScopedSaveState s(g);
        // The 0.7 scale maps the 1880 x 1044 canvas to about 1316 x 731 pixels, starting at (10,
        // 10).
        g.addTransform(juce::AffineTransform::scale(0.7f).translated(10.0f, 10.0f));
        drawCanvas(g);
    }
    {  // The left strip and the compressors at 200 % (scale 1.4)
        juce::Graphics::ScopedSaveState s(g);
        g.reduceClipRegion(10, 760, 1570, 840);
        // Design y 360 lands at sheet y 760. The 840-high clip then covers design rows 360 to 960,
        // and its 1570 width covers about 1121 units from the left.
        g.addTransform(juce::AffineTransform::translation(-0.0f, -360.0f).scaled(1.4f).translated(10.0f, 760.0f));
        drawCanvas(g);
    }
    // The images themselves, on a checkerboard.
    int x = 1340;
    // Each image is drawn at the listed fraction of its own size, in a row starting at x 1340,
    // with 10 pixels between images.
    for (auto [data, size, scale] : {std::tuple{art::knob_small_png, art::knob_small_pngSize, 1.0f},
                                     {art::knob_big_png, art::knob_big_pngSize, 0.5f},
                                     {art::knob_shadow_png, art::knob_shadow_pngSize, 0.3f}}) {
        const juce::Image img = juce::ImageCache::getFromMemory(data, size);
        const auto r = juce::Rectangle<int>(x, 10, juce::roundToInt(img.getWidth() * scale),
                                            juce::roundToInt(img.getHeight() * scale));
        checker(g, r);
        // The image is rescaled beforehand at high quality, so placing it needs only a pure
        // translation.
        g.drawImageTransformed(img.rescaled(r.getWidth(), r.getHeight(), juce::Graphics::highResamplingQuality),
                               juce::AffineTransform::translation(static_cast<float>(r.getX()), 10.0f));
        x = r.getRight() + 10;
    }
    const juce::Image logo = juce::ImageCache::getFromMemory(art::velto_logo_png, art::velto_logo_pngSize);
    checker(g, {1340, 360, 760, 256});
    g.drawImageAt(logo, 1340, 360);

    // Knobs at 60, 92 and 200 px, big and small, at the start, middle and
    // end of their sweep, on a dark column and on the faceplate, at pixel
    // scale 1 and (the smaller ones) 2.
    int y = 1610;
    // Each row is size × f + 10 pixels high, and each knob takes a square of that side; the ten
    // rows starting at 1610 end at 3022, inside the sheet.
    for (auto [f, size] : {std::pair{1.0f, 60}, {1.0f, 92}, {1.0f, 200}, {2.0f, 60}, {2.0f, 92}})
        for (juce::Colour bg : {juce::Colour(0xff131417), juce::Colour(0xffd2cfc6)}) {
            // Light rows get ink ticks and dark rows dimmed blue, as on the canvas.
            const bool light = bg.getBrightness() > 0.5f;
            const int h = static_cast<int>(static_cast<float>(size) * f) + 10;
            g.setColour(bg);
            g.fillRect(0, y, sheet.getWidth(), h);
            x = 10;
            for (bool isBig : {true, false})
                for (float pos : {0.0f, 0.5f, 1.0f}) {
                    juce::Graphics::ScopedSaveState s(g);
                    // The knob is drawn at the origin in design units, then scaled and moved to
                    // its square, 5 pixels below the row's top.
                    g.addTransform(
                        juce::AffineTransform::scale(f).translated(static_cast<float>(x), static_cast<float>(y + 5)));
                    drawKnob(g, 0.0f, 0.0f, size, isBig, pos,
                             light ? ui::kInk.withAlpha(0.85f) : ui::kBlueDim.withAlpha(0.8f));
                    x += h;
                }
            y += h;
        }

    const juce::File out = juce::File::getSpecialLocation(juce::File::currentExecutableFile)
                               .getParentDirectory()
                               .getChildFile("look_contact_sheet.png");
    // FileOutputStream writes after an existing file's content, so the old sheet is deleted first.
    out.deleteFile();
    juce::FileOutputStream stream(out);
    ASSERT_TRUE(stream.openedOk());
    ASSERT_TRUE(juce::PNGImageFormat().writeImageToStream(sheet, stream));
}

}  // namespace
