/*
 * Starts the private screen, turning a DisplayError into a reported failure. It then polls that
 * screen for a host window's placement and for a popup menu to settle, pumping the message loop
 * between polls so that X events reach the framework.
 */
#include "HostScreen.h"

#include "Plugin.h"

std::unique_ptr<VirtualDisplay> startScreen(int width, int height, bool windowManager, Report& report) {
    try {
        return std::make_unique<VirtualDisplay>(width, height, windowManager);
    } catch (const DisplayError& e) {
        report.fail(e.what());
        return nullptr;
    }
}

juce::Rectangle<int> awaitShown(const VirtualDisplay& x, HostWindow& window, juce::Point<int> at,
                                const juce::String& name, Report& report) {
    // 150 tries, each with 200 ms of message pumping, make the 30 s named in the failure below.
    int tries = 150;
    const auto native = window.nativeWindow();
    const bool drawn = native != 0 && litFraction(x.grabDrawn(
                                          native, [] { pumpMessages(200); }, tries)) > kDrawnFraction;
    report.expect(drawn, name + ": the editor's window shows no picture within 30 s");
    if (!drawn) return {};
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    while (x.screenBounds(native).getPosition() != at || window.getScreenPosition() != at) {
        if (juce::Time::getMillisecondCounterHiRes() > deadline) {
            report.fail(name + ": the editor's window is at " + x.screenBounds(native).toString() +
                        " (the framework has it at " + window.getScreenBounds().toString() + "), not at " +
                        at.toString() + ", after 10 s");
            return {};
        }
        // Only the X window is moved. When just the framework's position lags, pumping lets it
        // catch up.
        if (x.screenBounds(native).getPosition() != at) x.move(native, at);
        pumpMessages(100);
    }
    return x.screenBounds(native);
}

juce::Rectangle<int> awaitMenu(const VirtualDisplay& x, bool shown) {
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    auto last = x.popupBounds();
    int still = 0;
    while (juce::Time::getMillisecondCounterHiRes() < deadline) {
        pumpMessages(20);
        const auto menu = x.popupBounds();
        if (!shown && menu.isEmpty()) return menu;
        // Counts consecutive polls with an unchanged area: 5 of them, 20 ms apart, are the 100 ms
        // a menu must keep still.
        still = menu == last ? still + 1 : 0;
        last = menu;
        if (shown && !menu.isEmpty() && still >= 5) return menu;
    }
    // Timed out. Waiting for a menu gives empty; waiting for none gives the menu still showing.
    return shown ? juce::Rectangle<int>() : last;
}
