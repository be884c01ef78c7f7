// The plug-in's editor in a real window system, as a host shows it: opened
// in a window while audio plays, resized through three sizes and to sizes
// of other proportions (a picture of each is written for a look), closed
// and opened again. The test program's output is searched for leak reports
// and assertions by the test driver.

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "Checks.h"
#include "EditorShots.h"
#include "HostScreen.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 512;

// A stereo tone through the plug-in at the pace of a sound card, on a
// thread of its own.
class Playback {
public:
    explicit Playback(juce::AudioPluginInstance& plugin) : thread([this, &plugin] { run(plugin); }) {}
    ~Playback() {
        stop = true;
        thread.join();
    }
    long blocks() const { return count.load(); }

private:
    void run(juce::AudioPluginInstance& plugin) {
        juce::AudioBuffer<float> buffer(2, kBlock);
        juce::MidiBuffer midi;
        double phase = 0.0;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(kBlock / kRate));
        auto next = std::chrono::steady_clock::now();
        while (!stop) {
            for (int i = 0; i < kBlock; ++i) {
                const auto v = static_cast<float>(0.5 * std::sin(phase));
                buffer.setSample(0, i, v);
                buffer.setSample(1, i, 0.7f * v);
                phase = std::fmod(phase + 2.0 * juce::MathConstants<double>::pi * 440.0 / kRate,
                                  2.0 * juce::MathConstants<double>::pi);
            }
            plugin.processBlock(buffer, midi);
            ++count;
            next += period;
            std::this_thread::sleep_until(next);
        }
    }

    std::atomic<bool> stop{false};
    std::atomic<long> count{0};
    std::thread thread;
};

struct Size {
    int percent, width, height;
};
// The size menu's 50, 100 and 200 % (scales 0.35, 0.7 and 1.4).
constexpr Size kSizes[] = {{50, 658, 365}, {100, 1316, 731}, {200, 2632, 1462}};

// Windows of other proportions, as hosts set them, with the panel's own
// proportions at the scale that fits them: taller (as jalv's at 1600 x
// 1000 and 1000 x 600) and wider.
constexpr HostSize kHostSizes[] = {{1600, 1000, 1600, 889}, {1000, 600, 1000, 555}, {1600, 783, 1410, 783}};

// An LV2 host sets the size; a VST3 host asks the plug-in which size fits
// and hears the panel's proportions, within a pixel, inside the size asked.
void expectHostSize(const juce::Component& editor, const HostSize& size, bool lv2, const juce::String& name,
                    Report& report) {
    const int w = editor.getWidth(), h = editor.getHeight();
    const bool fits = lv2 ? w == size.width && h == size.height
                          : w <= size.width && h <= size.height && std::abs(w * 1044 - h * 1880) <= 1880 &&
                                (w == size.width || h == size.height);
    report.expect(fits, name + ": the editor is " + juce::String(w) + " x " + juce::String(h));
}

}  // namespace

void checkEditor(PluginLoader& loader, Report& report) {
    const auto display = startScreen(2700, 1600, false, report);
    if (display == nullptr) return;
    const VirtualDisplay& x = *display;
    auto plugin = loader.createPrepared(kRate, kBlock);
    report.expect(plugin->hasEditor(), "the plug-in has no editor");
    if (!plugin->hasEditor()) return;
    const Playback playback(*plugin);
    const juce::String format = loader.isLv2() ? "lv2" : "vst3";

    long rss5 = 0, rss20 = 0;
    for (int opening = 1; opening <= 20; ++opening) {
        auto* editor = plugin->createEditorIfNeeded();
        if (editor == nullptr) {
            report.fail("opening " + juce::String(opening) + ": no editor");
            return;
        }
        auto window = std::make_unique<HostWindow>(editor, juce::Point<int>());  // the largest size stays on the screen
        if (opening == 1) {
            const long before = playback.blocks();
            pumpMessages(2000);
            report.expect(playback.blocks() > before + 100, "audio stalled while the editor was open");
            for (const Size& s : kSizes) {
                editor->setSize(s.width, s.height);
                pumpMessages(200);
                // The plug-in keeps its aspect ratio; its rounding may differ by a pixel.
                report.expect(editor->getWidth() == s.width && std::abs(editor->getHeight() - s.height) <= 1,
                              juce::String(s.percent) + " %: the editor is " + juce::String(editor->getWidth()) +
                                  " x " + juce::String(editor->getHeight()) + ", not " + juce::String(s.width) + " x " +
                                  juce::String(s.height));
                shoot(x, *window, "editor_" + format + "_" + juce::String(s.percent), report);
            }
            for (const HostSize& s : kHostSizes) {
                const juce::String name =
                    "editor_" + format + "_" + juce::String(s.width) + "x" + juce::String(s.height);
                editor->setSize(s.fitWidth, s.fitHeight);
                pumpMessages(200);
                const juce::Image fit = shoot(x, *window, name + "_fit", report);
                editor->setSize(s.width, s.height);
                pumpMessages(200);
                expectHostSize(*editor, s, loader.isLv2(), name, report);
                expectWholePanel(shoot(x, *window, name, report), fit, s, name, report);
            }
        } else {
            pumpMessages(150);
        }
        closeHostWindow(window);
        if (opening == 5) rss5 = residentKb();
        if (opening == 20) rss20 = residentKb();
    }
    report.note("resident memory after the 5th opening " + juce::String(rss5) + " kB, after the 20th " +
                juce::String(rss20) + " kB");
#if !defined(__SANITIZE_ADDRESS__)
    // Caches fill on the first openings; after that an opening must not
    // leave memory behind. (AddressSanitizer holds freed memory back in
    // its quarantine: there the figure says nothing.)
    report.expect(rss20 - rss5 < 4096,
                  "memory grew by " + juce::String(rss20 - rss5) + " kB from the 5th to the 20th opening");
#endif
}
