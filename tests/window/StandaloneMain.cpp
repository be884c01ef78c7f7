// Runs the built Standalone application in a private X server:
//   tarvel_standalone_window APP SHOT_FOLDER
// The application opens its window with the editor; the window is resized
// to the size menu's 50, 100 and 200 % (a picture of each lands in
// SHOT_FOLDER) and closed as a window manager closes it. Exit code 0 when
// the application ran, resized and quit cleanly without a leak report or
// an assertion.

#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "VirtualDisplay.h"

namespace {

struct Size {
    int percent, width, height;  // of the editor
};
constexpr Size kSizes[] = {{50, 658, 365}, {100, 1316, 731}, {200, 2632, 1462}};

int failures = 0;

void expect(bool condition, const juce::String& what) {
    if (condition) return;
    ++failures;
    std::printf("FAIL: %s\n", what.toRawUTF8());
    std::fflush(stdout);
}

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// Collects everything the application writes, so that it never blocks on
// a full pipe.
class Output {
public:
    explicit Output(juce::ChildProcess& app)
        : thread([this, &app] {
              char buffer[4096];
              for (;;) {
                  const int n = app.readProcessOutput(buffer, sizeof(buffer));
                  if (n <= 0) break;
                  const std::lock_guard lock(mutex);
                  text += juce::String::fromUTF8(buffer, n);
              }
          }) {}
    ~Output() { thread.join(); }
    juce::String get() {
        const std::lock_guard lock(mutex);
        return text;
    }

private:
    std::mutex mutex;
    juce::String text;
    std::thread thread;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s APP SHOT_FOLDER\n", argc > 0 ? argv[0] : "tarvel_standalone_window");
        return 2;
    }
    const juce::File shots(juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]));
    shots.createDirectory();
    // The application keeps its settings (window size, plug-in state) under
    // HOME: a private one, fresh for every run.
    const juce::File home = shots.getChildFile("standalone_home");
    home.deleteRecursively();
    home.createDirectory();
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);

    try {
        const VirtualDisplay x(2700, 1700);
        juce::ChildProcess app;
        if (!app.start(
                juce::StringArray{juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]).getFullPathName()})) {
            std::printf("FAIL: the application does not start\n");
            return 1;
        }
        Output output(app);
        unsigned long window = 0;
        for (int i = 0; i < 100 && window == 0; ++i) {
            sleepMs(100);
            window = x.largestWindow();
        }
        expect(window != 0, "no window appeared");
        if (window != 0) {
            sleepMs(2000);
            const juce::Image first = x.grab(window);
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
            x.askToClose(window);
        }
        bool ended = false;
        for (int i = 0; i < 100 && !ended; ++i) {
            sleepMs(100);
            ended = !app.isRunning();
        }
        expect(ended, "the application did not quit when its window was closed");
        if (!ended) app.kill();
        const auto code = app.getExitCode();
        expect(code == 0, "the application ended with code " + juce::String(code));
        const juce::String text = output.get();
        expect(!text.contains("Leaked objects"), "the application reports leaked objects");
        expect(!text.contains("JUCE Assertion"), "the application reports a failed assertion");
        if (failures > 0) std::printf("%s\n", text.toRawUTF8());
    } catch (const DisplayError& e) {
        expect(false, e.what());
    }
    std::printf("standalone window: %s\n", failures == 0 ? "PASS" : "FAIL");
    return failures == 0 ? 0 : 1;
}
