#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "PaintScenes.h"
#include "Palette.h"

// The editor in the states a user meets, rendered off screen. With
// TARVEL_SHOTS_DIR set (tools/screenshot sets it) each picture is written
// there as a PNG; without, the pictures are only checked for what must
// show in them.
namespace {

using paint_test::at;
using paint_test::PaintTest;

void keep(const juce::Image& img, const char* name) {
    const char* dir = std::getenv("TARVEL_SHOTS_DIR");
    if (dir == nullptr || *dir == 0) return;
    const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(dir));
    ASSERT_TRUE(folder.createDirectory());
    const juce::File file = folder.getChildFile(juce::String(name) + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    juce::PNGImageFormat png;
    ASSERT_TRUE(out.openedOk() && png.writeImageToStream(img, out)) << name;
}

TEST_F(PaintTest, ShotsOfTheEditorInItsMainStates) {
    proc->setRootProperty("uiScale", 0.7);
    open();
    settle();
    const auto plain = paint().snapshot();
    EXPECT_EQ(plain.getWidth(), 1316);
    EXPECT_EQ(at(plain, 924.5f, 52.0f), dravo::ui::kPlot);
    keep(plain, "stereo_knobs_100");

    set("mode", 1.0f);
    set("l_lf_boost", 6.0f);
    set("l_lf_atten", 4.0f);
    set("r_hf_boost", 3.0f);
    set("r_dip", 5.0f);
    paint().setDots(true);
    settle();
    paint().setHover(2);
    keep(paint().snapshot(), "dual_dots_hover_100");
    paint().setHover(-1);

    set("mode", 2.0f);
    editor->setSize(1880, 1044);
    playPinkNoise(200);
    settle();
    const auto& spectrum = paint().analyser();
    ASSERT_EQ(spectrum.size(), 322u);
    EXPECT_GT(*std::max_element(spectrum.begin(), spectrum.end()), -95.5f);  // the line shows
    keep(paint().snapshot(), "ms_pink_analyser_143");

    set("mode", 0.0f);
    loadFactory("Vocal De-Ess Comp");
    settle();
    paint().toggleKeyView(0);
    for (int i = 0; i < 3; ++i) probe().frame(1.0 / 75.0);
    paint().setHover(2);
    const auto key = paint().snapshot();
    EXPECT_EQ(at(key, 924.5f, 46.5f), dravo::ui::kAccent);  // the key view's banner
    keep(key, "key_deess_143");
    paint().setHover(-1);
    paint().toggleKeyView(0);

    set("bypass", 1.0f);
    settle();
    keep(paint().snapshot(), "bypass_143");
    set("bypass", 0.0f);

    editor->setSize(658, 365);
    settle();
    keep(paint().snapshot(), "size_50");
    editor->setSize(2632, 1462);
    const auto large = paint().snapshot();
    keep(large, "size_200");
    // Details at full size: the graph's left end, the meters, a strip.
    keep(large.getClippedImage({0, 0, 1400, 760}), "size_200_graph");
    keep(large.getClippedImage({1900, 0, 732, 760}), "size_200_meters");
    keep(large.getClippedImage({0, 700, 1400, 762}), "size_200_strip");
    editor->setSize(1316, 731);
    keep(paint().snapshot(2.0f), "hidpi_100_x2");
}

}  // namespace
