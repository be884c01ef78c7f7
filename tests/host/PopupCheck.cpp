// The editor's popup menus in a real window system with a window manager
// and no compositor: a menu opened over the panel and closed must leave no
// trace of itself. Each menu is opened and an item chosen with clicks, as
// the user does it; 200 ms later the area the menu covered must show what
// a new editor, opened in the same place on the same state, shows there.

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>

#include "Checks.h"
#include "HostScreen.h"
#include "Render.h"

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
    // A parameter that only that item sets, and its normalised value after
    // it; none when the item leaves the sound as it is.
    const char* marker;
    float marked;
};

// The preset box's last item ("Kick Pump (KEY)", a preset that turns the
// knobs in the area the menu covers back to their defaults and alone
// switches the key low-pass on) and the size menu's third, the size the
// window has. Both menus open upwards over the panel, the window being at
// the bottom of the screen; neither item leaves the pointer over a button.
constexpr Popup kPopups[] = {{"preset", {200.0f, 983.0f}, 1.0f, -10, "l_fet_key_lp", 1.0f},
                             {"size", {1687.0f, 983.0f}, 2.5f / 6.0f, 0, nullptr, 0.0f}};

// The response graph draws its new curve when the curve worker has it,
// which a busy machine may take longer for: it is left out.
const juce::Rectangle<float> kGraphArea{270.0f, 15.0f, 1309.0f, 346.0f};

class Trial {
public:
    Trial(const VirtualDisplay& display, juce::AudioPluginInstance& instance,
          const juce::Array<juce::AudioProcessorParameter*>& parameters, Report& r)
        : x(display), plugin(instance), params(parameters), report(r) {}

    // Opens the editor at the bottom of the screen and waits for its
    // picture there; its screen area, empty (and a failure reported) when it
    // did not show there.
    juce::Rectangle<int> open(const juce::String& name) {
        auto* editor = plugin.createEditorIfNeeded();
        report.expect(editor != nullptr, name + ": the plug-in gives no editor");
        if (editor == nullptr) return {};
        const juce::Point<int> at(0, kScreenHeight - editor->getHeight());
        window = std::make_unique<HostWindow>(editor, at);
        return awaitShown(x, *window, at, name, report);
    }

    void close() { closeHostWindow(window); }

    void run(const Popup& p, const juce::String& format) {
        const juce::String name = p.name;
        const auto editor = open(name);
        if (editor.isEmpty()) return close();
        const auto settle = [] { pumpMessages(150); };
        x.click(editor.getPosition() + (p.opener * kScale).roundToInt(), settle);
        const auto menu = awaitMenu(x, true);
        report.expect(!menu.isEmpty(), name + ": the click opened no menu that stays in place within 10 s");
        if (menu.isEmpty()) return close();
        const juce::Point<int> aim{menu.getCentreX(),
                                   menu.getY() + juce::roundToInt(p.share * menu.getHeight()) + p.pixels};
        const auto uncovered = menu.getIntersection(editor);
        const juce::Image shown = x.grabScreen(uncovered);
        x.click(aim, settle);
        const auto gone = awaitMenu(x, false);
        // What the click met, for a failure to name.
        const auto scene = "(the menu at " + menu.toString() + " when aimed at " + aim.toString() + ", " +
                           (gone.isEmpty() ? juce::String("gone") : "at " + gone.toString()) + " after)";
        report.expect(gone.isEmpty(), name + ": the menu stays open " + scene);
        const auto graph =
            (kGraphArea * kScale).getSmallestIntegerContainer() + editor.getPosition() - uncovered.getPosition();
        const juce::Image after = awaitRedrawn(uncovered, shown, graph);
        const auto kept = x.screenBounds(window->nativeWindow());
        if (p.marker != nullptr) {
            // A few blocks take the values to the host of an LV2 plug-in.
            render(plugin, testSignal(kRate, 4 * kBlock, 1), kBlockPatterns[2], 1);
            pumpMessages(100);
            const float value = parameter(params, p.marker).getValue();
            report.expect(std::abs(value - p.marked) < 1e-6f, name + ": the click chose another entry: " + p.marker +
                                                                  " is " + juce::String(value) + " " + scene);
        }
        close();
        // The chosen entry shows in the editor that opens next: the item
        // under the pointer keeps the window's size.
        const auto again = open(name + " (again)");
        report.expect(kept == editor && again == editor,
                      name + ": the editor was at " + editor.toString() + ", " + kept.toString() +
                          " after the menu closed, and a new one opens at " + again.toString() + " " + scene);
        const juce::Image fresh = x.grabScreen(uncovered);
        close();
        const auto shot = "popup_" + format + "_" + name;
        writePng(shown, shotFolder().getChildFile(shot + "_open.png"));
        writePng(after, shotFolder().getChildFile(shot + "_closed.png"));
        writePng(fresh, shotFolder().getChildFile(shot + "_fresh.png"));
        const int differing = after.isValid() && fresh.isValid() ? differingPixels(after, fresh, graph) : -1;
        report.note(name + ": the menu covered " + juce::String(uncovered.getWidth()) + " x " +
                    juce::String(uncovered.getHeight()) + " of the panel");
        report.expect(differing == 0, name + ": after the menu closed, " + juce::String(differing) +
                                          " pixels of the area it covered differ from a new editor's (see " + shot +
                                          "_*.png)");
    }

    // The area a menu covered once the editor has drawn it again: no longer
    // the menu's picture for the most part, and the same over 200 ms. An
    // editor that never draws it keeps the menu's picture: after 5 s, that
    // is what it shows.
    juce::Image awaitRedrawn(juce::Rectangle<int> area, const juce::Image& menu, juce::Rectangle<int> graph) const {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000.0;
        const int half = area.getWidth() * area.getHeight() / 2;
        juce::Image last = x.grabScreen(area);
        int still = 0;
        while (juce::Time::getMillisecondCounterHiRes() < deadline) {
            pumpMessages(50);
            const juce::Image shot = x.grabScreen(area);
            still = differingPixels(shot, last, graph) == 0 ? still + 1 : 0;
            last = shot;
            if (still >= 4 && differingPixels(shot, menu, graph) > half) break;
        }
        return last;
    }

private:
    const VirtualDisplay& x;
    juce::AudioPluginInstance& plugin;
    const juce::Array<juce::AudioProcessorParameter*>& params;
    Report& report;
    std::unique_ptr<HostWindow> window;
};

}  // namespace

void checkPopups(PluginLoader& loader, Report& report) {
    const auto display = startScreen(kScreenWidth, kScreenHeight, true, report);
    if (display == nullptr) return;
    auto plugin = loader.createPrepared(kRate, kBlock);
    const auto params = requireParameters(*plugin, loader.isLv2());
    Trial trial(*display, *plugin, params, report);
    for (const Popup& p : kPopups) {
        // Away from the default sound, so that choosing "Default" turns
        // knobs; a few blocks take the values to an LV2 plug-in.
        for (const char* id : {"l_lf_boost", "l_hf_boost", "l_dip"}) parameter(params, id).setValueNotifyingHost(0.5f);
        render(*plugin, testSignal(kRate, 4 * kBlock, 1), kBlockPatterns[2], 1);
        pumpMessages(100);
        trial.run(p, loader.isLv2() ? "lv2" : "vst3");
    }
}
