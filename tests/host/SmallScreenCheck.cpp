// The editor on a laptop's screen of 1366 x 768, smaller than the panel at
// 200 %, with a window manager: 200 % chosen with clicks in the size menu,
// and an editor opened again at that stored size, must stay inside the
// screen as large as it allows, keep its size button on screen (a click on
// it opens the menu) and show the whole panel, as a window of that size
// that the host sets shows it.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>
#include <utility>

#include "Checks.h"
#include "EditorShots.h"
#include "HostScreen.h"
#include "SizeButton.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
const juce::Rectangle<int> kScreen{1366, 768};
// The largest window of the panel's proportions on it.
constexpr int kFitWidth = 1366, kFitHeight = 759;
// Runs the message loop until the condition holds, for up to 10 s.
template <typename Condition>
bool await(Condition condition) {
    return awaitLooks(
        condition, [] { pumpMessages(20); }, 500);
}

class Trial {
public:
    Trial(const VirtualDisplay& display, juce::AudioPluginInstance& instance, Report& r)
        : x(display), plugin(instance), report(r) {}

    // Opens the editor in the screen's top left corner; false (and a
    // failure reported) when it does not show there.
    bool open(const juce::String& name) {
        editor = plugin.createEditorIfNeeded();
        report.expect(editor != nullptr, name + ": the plug-in gives no editor");
        if (editor == nullptr) return false;
        window = std::make_unique<HostWindow>(editor, juce::Point<int>());
        return !awaitShown(x, *window, {}, name, report).isEmpty();
    }

    void close() {
        if (window != nullptr) closeHostWindow(window);
    }

    juce::Rectangle<int> area() const { return editor->getScreenBounds(); }

    // The largest editor of the panel's proportions the screen has room
    // for (this host's window adds a border of its own).
    void expectFitted(const juce::String& when) {
        const auto a = area();
        report.expect(a.getWidth() == kFitWidth && a.getHeight() == kFitHeight,
                      when + ": the editor is " + juce::String(a.getWidth()) + " x " + juce::String(a.getHeight()) +
                          ", not " + juce::String(kFitWidth) + " x " + juce::String(kFitHeight));
    }

    // The editor's picture, which the plug-in must have drawn across the
    // whole window: a smaller one leaves the window's right edge black.
    juce::Image shot(const juce::String& name) {
        const juce::Image picture = shoot(x, *window, name, report);
        const int w = picture.getWidth();
        report.expect(litFraction(picture.getClippedImage({w - 20, 0, 20, picture.getHeight()})) > kDrawnFraction,
                      name + ": the plug-in has not drawn its editor up to the window's right edge");
        return picture;
    }

    // Clicks the size button and the menu's item at a share of its height;
    // false when the button is off the screen or no menu opened.
    bool chooseSize(float item, const juce::String& when) {
        const auto button = sizeButtonOf(area());
        report.expect(kScreen.contains(button),
                      when + ": the size button lies at " + button.toString() + ", off the screen");
        if (!kScreen.contains(button)) return false;
        const auto settle = [] { pumpMessages(150); };
        x.click(button.getCentre(), settle);
        const auto menu = awaitMenu(x, true);
        report.expect(!menu.isEmpty(), when + ": a click on the size button opened no menu that stays in place");
        if (menu.isEmpty()) return false;
        x.click({menu.getCentreX(), menu.getY() + juce::roundToInt(item * static_cast<float>(menu.getHeight()))},
                settle);
        report.expect(awaitMenu(x, false).isEmpty(), when + ": the size menu stays open");
        return true;
    }

    juce::AudioProcessorEditor* editor = nullptr;

private:
    const VirtualDisplay& x;
    juce::AudioPluginInstance& plugin;
    Report& report;
    std::unique_ptr<HostWindow> window;
};

}  // namespace

void checkScreenFit(PluginLoader& loader, Report& report) {
    const auto display = startScreen(kScreen.getWidth(), kScreen.getHeight(), true, report);
    if (display == nullptr) return;
    auto plugin = loader.createPrepared(kRate, kBlock);
    const juce::String name = juce::String("small_") + (loader.isLv2() ? "lv2" : "vst3");
    Trial trial(*display, *plugin, report);

    // 100 % fits; 200 % does not.
    if (!trial.open("at 100 %")) return trial.close();
    report.expect(trial.area().getWidth() == 1316, "the editor opened " + trial.area().toString() + ", not at 100 %");
    if (trial.chooseSize(kItem200, "at 100 %")) {
        report.expect(await([&] { return trial.editor->getWidth() != 1316; }),
                      "choosing 200 %: the editor stays at " + trial.area().toString());
        trial.expectFitted("choosing 200 %");
    }
    const juce::Image chosen = trial.shot(name + "_chosen");
    trial.close();

    // Opened again at the stored 200 %.
    if (!trial.open("opened again at 200 %")) return trial.close();
    trial.expectFitted("opened again at 200 %");
    const juce::Image reopened = trial.shot(name + "_reopened");
    // The menu still answers.
    if (trial.chooseSize(kItem200, "opened again at 200 %")) trial.expectFitted("200 % chosen again");

    // The same size set by the host (from another one) shows the whole
    // panel.
    for (const auto& [w, h] : {std::pair(1000, 555), std::pair(kFitWidth, kFitHeight)}) {
        trial.editor->setSize(w, h);
        report.expect(await([&] { return trial.area().getWidth() == w; }),
                      "the host's size " + juce::String(w) + " x " + juce::String(h) + ": the editor is at " +
                          trial.area().toString());
    }
    const juce::Image host = trial.shot(name + "_host");
    trial.close();
    const HostSize size{kFitWidth, kFitHeight, kFitWidth, kFitHeight};
    expectWholePanel(chosen, host, size, name + "_chosen", report);
    expectWholePanel(reopened, host, size, name + "_reopened", report);
}
