/*
 * Command-line tool that renders the editor's five bitmaps and stores each one as a PNG file in a
 * single output folder. The drawings run in turn. The first failure to encode or write a file
 * stops the run with exit code 1, and a wrong argument count gives 2.
 */
#include "ArtCommon.h"

// Draws the editor's five images and writes them as PNG files into the
// folder named by the only argument.
int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
        return 2;
    }
    // A relative argument is resolved against the working directory, while an absolute one
    // replaces it.
    const juce::File dir(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    if (!dir.createDirectory()) return 1;
    const std::pair<const char*, juce::Image (*)()> images[] = {{"panel_bg.png", dravo::art::drawPanel},
                                                                {"knob_small.png", dravo::art::drawKnobSmall},
                                                                {"knob_big.png", dravo::art::drawKnobBig},
                                                                {"knob_shadow.png", dravo::art::drawKnobShadow},
                                                                {"velto_logo.png", dravo::art::drawLogo}};
    for (const auto& [name, draw] : images) {
        const juce::File file = dir.getChildFile(name);
        const juce::Image img = draw();
        juce::MemoryOutputStream png;
        if (!juce::PNGImageFormat().writeImageToStream(img, png) ||
            !file.replaceWithData(png.getData(), png.getDataSize())) {
            std::fprintf(stderr, "cannot write %s\n", file.getFullPathName().toRawUTF8());
            return 1;
        }
    }
    return 0;
}
