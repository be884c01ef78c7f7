// Pictures of the editor in a host's window, and what they must show.

#include "EditorShots.h"

#include <cmath>

#include "Plugin.h"

namespace {

// What moves while audio plays (the graph with its analyser, the meters and
// the status line), in design units.
const juce::Rectangle<float> kMoving[] = {
    {270.0f, 15.0f, 1309.0f, 346.0f}, {1580.0f, 31.0f, 230.0f, 314.0f}, {1330.0f, 990.0f, 490.0f, 50.0f}};
constexpr int kCorner = 18;  // the resize corner, in the editor's corner

}  // namespace

juce::Image shoot(const VirtualDisplay& x, HostWindow& window, const juce::String& name, Report& report) {
    int tries = 50;
    const auto native = window.nativeWindow();
    const juce::Image drawn = native != 0 ? x.grabDrawn(
                                                native, [] { pumpMessages(200); }, tries)
                                          : juce::Image();
    report.note(name + ": drawn within " + juce::String(200 * tries) + " ms");
    auto* content = window.getContentComponent();
    const juce::Image shot = drawn.isValid() && content != nullptr ? x.grabScreen(content->getScreenBounds()) : drawn;
    const juce::File file = shotFolder().getChildFile(name + ".png");
    report.expect(writePng(shot, file), name + ": no picture of the window");
    const double lit = litFraction(shot);
    report.expect(lit > kDrawnFraction, name + ": the window shows no editor (" + juce::String(lit, 2) +
                                            " of it lit, see " + file.getFileName() + ")");
    return shot;
}

void expectWholePanel(const juce::Image& host, const juce::Image& fit, const HostSize& size, const juce::String& name,
                      Report& report) {
    if (!host.isValid() || !fit.isValid()) return;
    const float s = static_cast<float>(size.fitWidth) / 1880.0f;
    const int w = host.getWidth(), h = host.getHeight();
    const auto still = [&](int x, int y) {
        for (const auto& r : kMoving)
            if ((r * s).getSmallestIntegerContainer().contains(x, y)) return false;
        return !(x >= size.fitWidth - kCorner && y >= size.fitHeight - kCorner) && x < size.fitWidth - 1;
    };
    // Beyond the panel's last, partly covered, row or column.
    const int bandX = static_cast<int>(std::ceil(1880.0f * s)), bandY = static_cast<int>(std::ceil(1044.0f * s));
    int panel = 0, band = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto p = host.getPixelAt(x, y);
            if (x < size.fitWidth && y < size.fitHeight) {
                panel += still(x, y) && p != fit.getPixelAt(x, y);
            } else if ((x >= bandX || y >= bandY) && !(x >= w - kCorner && y >= h - kCorner)) {
                // The chassis goes on: alike along each row, never black.
                const auto edge = host.getPixelAt(w - 1 - kCorner, y);
                band += p != edge || p.getBrightness() < 0.02f;
            }
        }
    report.expect(panel == 0, name + ": " + juce::String(panel) + " pixels of the panel differ from the window of " +
                                  juce::String(size.fitWidth) + " x " + juce::String(size.fitHeight));
    report.expect(band == 0, name + ": " + juce::String(band) + " pixels beside or below the panel are no chassis");
}
