// Runs the built Standalone application on a laptop's screen of 1366 x 768,
// smaller than its window at 200 % and even at 100 % with the
// application's bars:
//   tarvel_standalone_small APP SHOT_FOLDER
// With no window manager the window lies where the application puts it. It
// must lie inside the screen, title bar included, as large as the screen
// allows, and a click on the editor's size button must open the size menu:
// at the first start, after 200 % is chosen in that menu and at a start
// with 200 % stored. On a large screen the stored 200 % then opens at its
// full size. Pictures land in SHOT_FOLDER. Exit code 0 when all held and
// the application quit cleanly each time.

#include <cstdlib>

#include "SizeButton.h"
#include "StandaloneApp.h"

namespace {

const juce::Rectangle<int> kSmall{1366, 768}, kLarge{2700, 1700};
// Polls until the condition holds, for up to 10 s.
template <typename Condition>
bool await(Condition condition) {
    return awaitLooks(
        condition, [] { sleepMs(50); }, 200);
}

class Screen {
public:
    // What the application's window adds around the editor (its title bar,
    // a notice bar, borders), measured on the large screen at 100 %.
    juce::BorderSize<int> frame;

    Screen(const VirtualDisplay& display, const juce::Rectangle<int>& size) : x(display), screen(size) {}

    juce::Rectangle<int> editorArea(unsigned long window) const { return frame.subtractedFrom(x.screenBounds(window)); }

    // The window inside the screen, the editor in it of the panel's
    // proportions (within a pixel) and as large as the screen allows.
    void expectInside(unsigned long window, const juce::String& when) const {
        const auto inside = [&] { return screen.contains(x.screenBounds(window)); };
        expect(await(inside), when + ": the window lies at " + x.screenBounds(window).toString() +
                                  ", not inside the screen of " + juce::String(screen.getWidth()) + " x " +
                                  juce::String(screen.getHeight()));
        const auto w = x.screenBounds(window);
        const auto e = editorArea(window);
        expect(std::abs(e.getWidth() * 1044 - e.getHeight() * 1880) <= 1880 &&
                   (w.getWidth() == screen.getWidth() || w.getHeight() == screen.getHeight()),
               when + ": the window is " + juce::String(w.getWidth()) + " x " + juce::String(w.getHeight()) +
                   ", its editor " + juce::String(e.getWidth()) + " x " + juce::String(e.getHeight()) +
                   ": not the largest of the panel's proportions the screen has room for");
    }

    // Clicks the size button and the menu's "200 %"; what it saw on the
    // way is expected.
    void choose200(unsigned long window, const juce::String& when) const {
        const auto e = editorArea(window);
        const auto button = sizeButtonOf(e);
        expect(screen.contains(button), when + ": the size button lies at " + button.toString() + ", off the screen");
        const auto settle = [] { sleepMs(150); };
        x.click(button.getCentre(), settle);
        juce::Rectangle<int> menu;
        expect(await([&] { return !(menu = x.popupBounds()).isEmpty(); }),
               when + ": a click on the size button opened no menu");
        if (menu.isEmpty()) return;
        x.click({menu.getCentreX(), menu.getY() + juce::roundToInt(kItem200 * static_cast<float>(menu.getHeight()))},
                settle);
        expect(await([&] { return x.popupBounds().isEmpty(); }), when + ": the size menu stays open");
    }

    void shoot(unsigned long window, const juce::File& file) const {
        int tries = 50;
        const juce::Image shot = x.grabDrawn(
            window, [] { sleepMs(200); }, tries);
        expect(writePng(shot, file), "no picture " + file.getFileName());
        expect(litFraction(shot) > kDrawnFraction, file.getFileName() + ": the window shows no editor");
    }

private:
    const VirtualDisplay& x;
    juce::Rectangle<int> screen;
};

// A start on the small screen: the window fits, and still fits once 200 %
// is chosen in the size menu; its picture then lands in `shot`.
void onSmallScreen(const juce::File& program, const juce::BorderSize<int>& frame, const juce::String& when,
                   const juce::File& shot) {
    const VirtualDisplay x(kSmall.getWidth(), kSmall.getHeight());
    Screen screen(x, kSmall);
    screen.frame = frame;
    StandaloneApp app(program, x);
    if (app.window() != 0) {
        screen.expectInside(app.window(), when);
        screen.choose200(app.window(), when);
        screen.expectInside(app.window(), when + ", 200 % chosen");
        screen.shoot(app.window(), shot);
    }
    app.quit();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s APP SHOT_FOLDER\n", argc > 0 ? argv[0] : "tarvel_standalone_small");
        return 2;
    }
    const juce::File program = juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]);
    const juce::File shots(juce::File::getCurrentWorkingDirectory().getChildFile(argv[2]));
    shots.createDirectory();
    useFreshHome(shots.getChildFile("standalone_small_home"));
    juce::BorderSize<int> frame;
    try {
        {
            const VirtualDisplay x(kLarge.getWidth(), kLarge.getHeight());
            StandaloneApp app(program, x);
            if (app.window() != 0) {
                // Drawn at its size: measured where the editor's 100 % fits.
                int tries = 50;
                const auto size = x.grabDrawn(
                                       app.window(), [] { sleepMs(200); }, tries)
                                      .getBounds();
                const int side = (size.getWidth() - 1316) / 2;
                frame = {size.getHeight() - 731 - side, side, side, side};
                expect(side >= 0 && frame.getTop() >= 0, "on the large screen the window opened at " +
                                                             juce::String(size.getWidth()) + " x " +
                                                             juce::String(size.getHeight()));
            }
            app.quit();
        }
        // The first start (at 100 %), then a start at the 200 % chosen then.
        onSmallScreen(program, frame, "the first start", shots.getChildFile("standalone_small_chosen.png"));
        {
            const VirtualDisplay x(kLarge.getWidth(), kLarge.getHeight());
            StandaloneApp app(program, x);
            const juce::Rectangle<int> full{2632 + frame.getLeftAndRight(), 1462 + frame.getTopAndBottom()};
            if (app.window() != 0)
                expect(await([&] { return x.screenBounds(app.window()).getWidth() == full.getWidth(); }),
                       "on the large screen the stored 200 % opens at " + x.screenBounds(app.window()).toString() +
                           ", not " + full.toString());
            app.quit();
        }
        onSmallScreen(program, frame, "a start at 200 %", shots.getChildFile("standalone_small_200.png"));
    } catch (const DisplayError& e) {
        expect(false, e.what());
    }
    std::printf("standalone on a small screen: %s\n", failureCount() == 0 ? "PASS" : "FAIL");
    return failureCount() == 0 ? 0 : 1;
}
