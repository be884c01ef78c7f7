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

// A step that runs until the condition holds, trying every 100 ms; past
// the deadline it gives up and leaves `met` false.
Script::Step await(std::function<bool()> condition, double seconds, bool& met) {
    return [condition = std::move(condition), seconds, &met, deadline = 0.0]() mutable {
        const double now = juce::Time::getMillisecondCounterHiRes();
        if (deadline == 0.0) deadline = now + seconds * 1000.0;
        met = condition();
        return met || now > deadline ? -1 : 100;
    };
}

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
    // Put on the desktop at its size: a window that is there before it has
    // its size reaches the window manager at the framework's first size of
    // 128 x 128 too, and a busy manager can leave it so.
    juce::DocumentWindow window("DRAVO TARVEL", juce::Colours::black, 0, false);
    window.setUsingNativeTitleBar(false);
    window.setTitleBarHeight(0);
    window.setContentOwned(new TarvelEditor(proc), true);
    window.setTopLeftPosition(0, 0);
    window.addToDesktop();
    window.setVisible(true);
    const auto native = reinterpret_cast<unsigned long>(window.getPeer()->getNativeHandle());
    const auto placed = window.getBounds();

    // Over the left strip, away from the graph and the meters, which draw
    // themselves as they change.
    const juce::Rectangle<int> area{20, 300, 480, 360};
    juce::Image before, after;
    unsigned long menu = 0;
    bool drawn = false;
    // The editor's first complete picture: the window at its size, and the
    // area lit and the same in two pictures in a row.
    const auto complete = [&] {
        if (x.screenBounds(native) != placed || window.getBounds() != placed) return false;
        const juce::Image shot = x.grabScreen(area);
        const bool same = before.isValid() && differingPixels(before, shot) == 0;
        before = shot;
        return same && litFraction(shot) > kDrawnFraction;
    };
    Script({await(complete, 60.0, drawn),
            [&] {
                if (drawn) menu = x.cover(area, juce::Colours::white);
                return -1;
            },
            pause(100),
            [&] {
                if (menu != 0) x.uncover(menu);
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
    ASSERT_TRUE(drawn) << "the editor's first complete picture (its window at " << placed.toString() << ", the area "
                       << area.toString() << " lit and unchanged over 100 ms) did not come within 60 s";
    writePng(after, shotFolder().getChildFile("editor_uncovered.png"));
    EXPECT_EQ(differingPixels(before, after), 0);
}

}  // namespace
