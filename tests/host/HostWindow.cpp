#include "HostWindow.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <atomic>

#include "Plugin.h"

namespace {

// Runs the message loop for a moment, then until every message posted
// until then has been delivered (messages are delivered in order), a few
// times over so that what those messages post runs as well.
void drainMessages() {
    for (int round = 0; round < 3; ++round) {
        pumpMessages(50);
        auto delivered = std::make_shared<std::atomic<bool>>(false);
        juce::MessageManager::callAsync([delivered] { delivered->store(true); });
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000.0;
        while (!delivered->load() && juce::Time::getMillisecondCounterHiRes() < deadline) pumpMessages(10);
    }
}

void removeEmbeddedClients(juce::Component& c) {
    if (auto* embedding = dynamic_cast<juce::XEmbedComponent*>(&c)) embedding->removeClient();
    for (auto* child : c.getChildren()) removeEmbeddedClients(*child);
}

}  // namespace

HostWindow::HostWindow(juce::AudioProcessorEditor* editor, juce::Point<int> at)
    : juce::DocumentWindow("DRAVO TARVEL host", juce::Colours::black, 0, false) {
    setUsingNativeTitleBar(false);
    setTitleBarHeight(0);
    setContentOwned(editor, true);
    setTopLeftPosition(at);
    // On the desktop only now, at its size and place. A window that is there
    // from the start reaches the window manager at the framework's first
    // size of 128 x 128 in the screen's corner as well; told of that first
    // size while a busy manager has not yet carried out the later requests,
    // the framework takes it for the window's own, and sizes the editor in
    // it to match.
    addToDesktop();
    setVisible(true);
}

unsigned long HostWindow::nativeWindow() {
    auto* peer = getPeer();
    return peer != nullptr ? reinterpret_cast<unsigned long>(peer->getNativeHandle()) : 0;
}

void closeHostWindow(std::unique_ptr<HostWindow>& window) {
    // The framework's window embedding answers a ConfigureNotify of the
    // window it embeds with a message that reaches back into the embedding
    // (XEmbedComponent::Pimpl::handleX11Event): deleted before that
    // message runs, the embedding would be read after it was freed. Without
    // its client it posts no more; what it posted runs before it goes.
    window->setVisible(false);
    removeEmbeddedClients(*window);
    drainMessages();
    window.reset();
    pumpMessages(50);
}
