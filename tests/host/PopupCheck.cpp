// The editor's popup menus in a real window system with a window manager
// and no compositor: a menu opened over the panel and closed must leave no
// trace of itself. Each menu is opened and an item chosen with clicks, as
// the user does it; 200 ms later the area the menu covered must show what
// a new editor, opened in the same place on the same state, shows there.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>

#include "Checks.h"
#include "HostWindow.h"
#include "Render.h"
#include "VirtualDisplay.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;
constexpr float kScale = 0.7f;  // the editor at 100 %
constexpr int kScreenWidth = 2000, kScreenHeight = 1100;

struct Popup {
    const char* name;
    juce::Point<float> opener;  // in design units
    // Where its item is chosen: a share of the menu's height and pixels
    // from its top.
    float share;
    int pixels;
};

// The preset box's last item (a preset that turns the knobs in the area the
// menu covers back to their defaults) and the size menu's third, the size
// the window has. Both menus open upwards over the panel, the window being
// at the bottom of the screen; neither item leaves the pointer over a
// button.
constexpr Popup kPopups[] = {{"preset", {200.0f, 983.0f}, 1.0f, -10}, {"size", {1687.0f, 983.0f}, 2.5f / 6.0f, 0}};

// The response graph draws its new curve when the curve worker has it,
// which a busy machine may take longer for: it is left out.
const juce::Rectangle<float> kGraphArea{270.0f, 15.0f, 1309.0f, 346.0f};

// Waits until the popup shows (or no longer shows).
juce::Rectangle<int> awaitPopup(const VirtualDisplay& x, bool shown) {
    for (int i = 0; i < 150; ++i) {
        const auto popup = x.popupBounds();
        if (popup.isEmpty() != shown) return popup;
        pumpMessages(20);
    }
    return x.popupBounds();
}

// The pixels in which two pictures of the same size differ by more than a
// step of brightness in a colour, outside an area.
int differingPixels(const juce::Image& a, const juce::Image& b, juce::Rectangle<int> outside) {
    int n = 0;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x) {
            if (outside.contains(x, y)) continue;
            const auto p = a.getPixelAt(x, y), q = b.getPixelAt(x, y);
            if (std::abs(p.getRed() - q.getRed()) > 2 || std::abs(p.getGreen() - q.getGreen()) > 2 ||
                std::abs(p.getBlue() - q.getBlue()) > 2)
                ++n;
        }
    return n;
}

class Trial {
public:
    Trial(const VirtualDisplay& display, juce::AudioPluginInstance& instance, Report& r)
        : x(display), plugin(instance), report(r) {}

    // Opens the editor at the bottom of the screen and waits for its
    // picture; its screen area, empty when it did not show.
    juce::Rectangle<int> open() {
        auto* editor = plugin.createEditorIfNeeded();
        if (editor == nullptr) return {};
        window = std::make_unique<HostWindow>(editor, juce::Point<int>(0, kScreenHeight - editor->getHeight()));
        int tries = 50;
        const auto native = window->nativeWindow();
        if (native == 0 || litFraction(x.grabDrawn(
                               native, [] { pumpMessages(200); }, tries)) <= kDrawnFraction)
            return {};
        return x.screenBounds(native);
    }

    void close() { closeHostWindow(window); }

    void run(const Popup& p, const juce::String& format) {
        const auto editor = open();
        report.expect(!editor.isEmpty(), juce::String(p.name) + ": the editor does not show");
        if (editor.isEmpty()) return close();
        const auto settle = [] { pumpMessages(150); };
        x.click(editor.getPosition() + (p.opener * kScale).roundToInt(), settle);
        const auto menu = awaitPopup(x, true);
        report.expect(!menu.isEmpty(), juce::String(p.name) + ": the click opened no menu");
        if (menu.isEmpty()) return close();
        x.click({menu.getCentreX(), menu.getY() + juce::roundToInt(p.share * menu.getHeight()) + p.pixels}, settle);
        report.expect(awaitPopup(x, false).isEmpty(), juce::String(p.name) + ": the menu stays open");
        pumpMessages(200);
        const auto uncovered = menu.getIntersection(editor);
        const juce::Image after = x.grabScreen(uncovered);
        close();
        report.expect(open() == editor, juce::String(p.name) + ": the new editor shows elsewhere");
        const juce::Image fresh = x.grabScreen(uncovered);
        close();
        const auto name = "popup_" + format + "_" + p.name;
        writePng(after, shotFolder().getChildFile(name + "_closed.png"));
        writePng(fresh, shotFolder().getChildFile(name + "_fresh.png"));
        const auto graph =
            (kGraphArea * kScale).getSmallestIntegerContainer() + editor.getPosition() - uncovered.getPosition();
        const int differing = after.isValid() && fresh.isValid() ? differingPixels(after, fresh, graph) : -1;
        report.note(juce::String(p.name) + ": the menu covered " + juce::String(uncovered.getWidth()) + " x " +
                    juce::String(uncovered.getHeight()) + " of the panel");
        report.expect(differing == 0, juce::String(p.name) + ": 200 ms after the menu closed, " +
                                          juce::String(differing) + " pixels of the area it covered differ from a " +
                                          "new editor's (see " + name + "_*.png)");
    }

private:
    const VirtualDisplay& x;
    juce::AudioPluginInstance& plugin;
    Report& report;
    std::unique_ptr<HostWindow> window;
};

}  // namespace

void checkPopups(PluginLoader& loader, Report& report) {
    std::unique_ptr<VirtualDisplay> display;
    try {
        display = std::make_unique<VirtualDisplay>(kScreenWidth, kScreenHeight, true);
    } catch (const DisplayError& e) {
        report.fail(e.what());
        return;
    }
    auto plugin = loader.createPrepared(kRate, kBlock);
    const auto params = requireParameters(*plugin, loader.isLv2());
    Trial trial(*display, *plugin, report);
    for (const Popup& p : kPopups) {
        // Away from the default sound, so that choosing "Default" turns
        // knobs; a few blocks take the values to an LV2 plug-in.
        for (const char* id : {"l_lf_boost", "l_hf_boost", "l_dip"}) parameter(params, id).setValueNotifyingHost(0.5f);
        render(*plugin, testSignal(kRate, 4 * kBlock, 1), kBlockPatterns[2], 1);
        pumpMessages(100);
        trial.run(p, loader.isLv2() ? "lv2" : "vst3");
    }
}
