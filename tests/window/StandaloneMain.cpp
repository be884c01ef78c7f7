// Runs the built Standalone application in a private X server:
//   tarvel_standalone_window APP SHOT_FOLDER
// The application opens its window with the editor; the window is resized
// to the size menu's 50, 100 and 200 % (a picture of each lands in
// SHOT_FOLDER) and closed as a window manager closes it. Exit code 0 when
// the application ran, resized and quit cleanly without a leak report or
// an assertion.

#include <cstdlib>

#include "StandaloneApp.h"

namespace {

struct Size {
    int percent, width, height;  // of the editor
};
constexpr Size kSizes[] = {{50, 658, 365}, {100, 1316, 731}, {200, 2632, 1462}};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s APP SHOT_FOLDER\n", argc > 0 ? argv[0] : "tarvel_standalone_window");
        return 2;
    }
    const juce::File shots(juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]));
    shots.createDirectory();
    useFreshHome(shots.getChildFile("standalone_home"));

    try {
        const VirtualDisplay x(2700, 1700);
        StandaloneApp app(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]), x);
        if (const unsigned long window = app.window(); window != 0) {
            // Its first picture: lit, at the same size in two pictures in a
            // row, 200 ms apart (up to 60 s).
            juce::Image first;
            for (int i = 0; i < 300; ++i) {
                sleepMs(200);
                const juce::Image shot = x.grab(window);
                const bool settled =
                    first.isValid() && shot.getBounds() == first.getBounds() && litFraction(shot) > kDrawnFraction;
                first = shot;
                if (settled) break;
            }
            // The window holds the editor inside its frame, below the
            // application's own bars.
            const int frameW = first.getWidth() - 1316;
            const int frameH = first.getHeight() - 731;
            expect(frameW >= 0 && frameW < 40 && frameH >= 0 && frameH < 120,
                   "the window opened at " + juce::String(first.getWidth()) + " x " + juce::String(first.getHeight()));
            for (const Size& s : kSizes) {
                x.resize(window, s.width + frameW, s.height + frameH);
                int tries = 50;
                const juce::Image shot = x.grabDrawn(
                    window, [] { sleepMs(200); }, tries);
                expect(shot.getWidth() == s.width + frameW && std::abs(shot.getHeight() - s.height - frameH) <= 1,
                       juce::String(s.percent) + " %: the window is " + juce::String(shot.getWidth()) + " x " +
                           juce::String(shot.getHeight()));
                expect(writePng(shot, shots.getChildFile("standalone_" + juce::String(s.percent) + ".png")),
                       "no picture at " + juce::String(s.percent) + " %");
                const double lit = litFraction(shot);
                expect(lit > kDrawnFraction, juce::String(s.percent) + " %: the window shows no editor (" +
                                                 juce::String(lit, 2) + " of it lit)");
            }
        }
        app.quit();
    } catch (const DisplayError& e) {
        expect(false, e.what());
    }
    std::printf("standalone window: %s\n", failureCount() == 0 ? "PASS" : "FAIL");
    return failureCount() == 0 ? 0 : 1;
}
