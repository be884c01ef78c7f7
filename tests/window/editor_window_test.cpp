#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "PluginEditor.h"
#include "VirtualDisplay.h"

// The editor on a real X server with a window manager: an area that another
// window (a menu, a dialog) covered and left is drawn again, whenever the
// server's request for it arrives.
namespace {

// Runs the message loop through the steps in turn. A step returns the
// milliseconds until it runs again, or -1 when it is done.
class Script final : private juce::Timer {
public:
    using Step = std::function<int()>;

    explicit Script(std::vector<Step> s) : steps(std::move(s)) {
        startTimer(1);
        juce::MessageManager::getInstance()->runDispatchLoop();
    }

private:
    void timerCallback() override {
        const int again = steps[next]();
        if (again < 0 && ++next == steps.size()) {
            stopTimer();
            juce::MessageManager::getInstance()->stopDispatchLoop();
            return;
        }
        startTimer(std::max(1, again));
    }

    std::vector<Step> steps;
    size_t next = 0;
};

// A step that lets the message loop run for a while.
Script::Step pause(int ms) {
    return [ms, waited = false]() mutable {
        if (std::exchange(waited, true)) return -1;
        return ms;
    };
}

int differingPixels(const juce::Image& a, const juce::Image& b) {
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y)) ++n;
    return n;
}

TEST(EditorWindow, AnAreaUncoveredWhileTheFrameworkAwaitsAnAnswerIsDrawnAgain) {
    const VirtualDisplay x(1500, 900, true);
    const juce::ScopedJuceInitialiser_GUI gui;
    TarvelProcessor proc;
    juce::DocumentWindow window("DRAVO TARVEL", juce::Colours::black, 0, true);
    window.setUsingNativeTitleBar(false);
    window.setTitleBarHeight(0);
    window.setContentOwned(new TarvelEditor(proc), true);
    window.setTopLeftPosition(0, 0);
    window.setVisible(true);
    const auto native = reinterpret_cast<unsigned long>(window.getPeer()->getNativeHandle());

    // Over the left strip, away from the graph and the meters, which draw
    // themselves as they change.
    juce::Rectangle<int> area;
    juce::Image before, after;
    unsigned long menu = 0;
    int tries = 0;
    Script({[&] { return litFraction(x.grab(native)) > kDrawnFraction || ++tries == 50 ? -1 : 200; }, pause(500),
            [&] {
                area = x.screenBounds(native).getIntersection({20, 300, 480, 360});
                before = x.grabScreen(area);
                menu = x.cover(area, juce::Colours::white);
                return -1;
            },
            pause(100),
            [&] {
                x.uncover(menu);
                // An answer the framework awaits outside its handling of
                // events: the X library reads the waiting exposure into its
                // queue meanwhile.
                juce::Desktop::getInstance().getMousePosition();
                return -1;
            },
            pause(200),
            [&] {
                after = x.grabScreen(area);
                return -1;
            }});
    ASSERT_GT(litFraction(before), kDrawnFraction);
    writePng(after, shotFolder().getChildFile("editor_uncovered.png"));
    EXPECT_EQ(differingPixels(before, after), 0);
}

}  // namespace
