// The plug-in's editor in a real window system, as a host shows it: opened
// in a window while audio plays, resized through three sizes (a picture of
// each is written for a look), closed and opened again. The test program's
// output is searched for leak reports and assertions by the test driver.

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "Checks.h"
#include "HostWindow.h"
#include "VirtualDisplay.h"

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

}  // namespace

void checkEditor(PluginLoader& loader, Report& report) {
    std::unique_ptr<VirtualDisplay> display;
    try {
        display = std::make_unique<VirtualDisplay>(2700, 1600);
    } catch (const DisplayError& e) {
        report.fail(e.what());
        return;
    }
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
                int tries = 50;
                const auto native = window->nativeWindow();
                const juce::Image shot = native != 0 ? x.grabDrawn(
                                                           native, [] { pumpMessages(200); }, tries)
                                                     : juce::Image();
                report.note(juce::String(s.percent) + " %: drawn within " + juce::String(200 * tries) + " ms");
                const juce::File file =
                    shotFolder().getChildFile("editor_" + format + "_" + juce::String(s.percent) + ".png");
                report.expect(writePng(shot, file), "no picture of the window at " + juce::String(s.percent) + " %");
                const double lit = litFraction(shot);
                report.expect(lit > kDrawnFraction, juce::String(s.percent) + " %: the window shows no editor (" +
                                                        juce::String(lit, 2) + " of it lit, see " + file.getFileName() +
                                                        ")");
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
    // Caches fill on the first openings; after that an opening must not
    // leave memory behind.
    report.expect(rss20 - rss5 < 4096,
                  "memory grew by " + juce::String(rss20 - rss5) + " kB from the 5th to the 20th opening");
}
