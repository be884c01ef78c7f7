// The hold on the message thread that the processor takes while it is
// built and destroyed, seen from a host thread: the plug-in's message
// thread runs on a thread of its own, as plug-in wrappers run it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "MessageThreadHold.h"
#include "PluginProcessor.h"

namespace {

using namespace std::chrono_literals;
using dravo::tp::MessageThreadHold;

bool holding() { return juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager(); }

// Dispatches messages on its own thread from construction to destruction.
class MessageLoop final : private juce::Thread {
public:
    MessageLoop() : juce::Thread("test message loop") {
        startThread();
        ready.wait(5000);
    }
    ~MessageLoop() override {
        juce::MessageManager::getInstance()->stopDispatchLoop();
        stopThread(5000);
    }

private:
    void run() override {
        auto* manager = juce::MessageManager::getInstance();
        manager->setCurrentThreadAsMessageThread();
        ready.signal();
        manager->runDispatchLoop();
    }

    juce::WaitableEvent ready;
};

struct CountingTimer final : juce::Timer {
    std::atomic<int> calls{0};
    void timerCallback() override { ++calls; }
};

// Waits up to five seconds for pred.
template <typename Pred>
bool eventually(Pred pred) {
    for (int i = 0; i < 500 && !pred(); ++i) std::this_thread::sleep_for(10ms);
    return pred();
}

class Hold : public ::testing::Test {
protected:
    juce::ScopedJuceInitialiser_GUI gui;
};

TEST_F(Hold, TimersWaitWhileAnotherThreadHoldsTheMessageThread) {
    const MessageLoop loop;
    CountingTimer timer;
    timer.startTimer(1);
    ASSERT_TRUE(eventually([&] { return timer.calls > 0; }));

    auto hold = std::make_unique<MessageThreadHold>();
    EXPECT_TRUE(holding());
    const int before = timer.calls;
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(timer.calls, before);

    hold->releaseMessageThread();
    EXPECT_FALSE(holding());
    EXPECT_TRUE(eventually([&] { return timer.calls > before; }));

    // Taken again, it is released with the object.
    hold->holdMessageThread();
    EXPECT_TRUE(holding());
    hold.reset();
    EXPECT_FALSE(holding());
    timer.stopTimer();
}

TEST_F(Hold, TheMessageThreadItselfDoesNotWait) {
    auto hold = std::make_unique<MessageThreadHold>();  // this thread is the message thread
    EXPECT_TRUE(holding());
    hold.reset();
    EXPECT_TRUE(holding());
}

// A host that drives the message loop itself may stop driving it: building
// and destroying a processor on another thread then waits a bounded time
// and completes without the hold.
TEST_F(Hold, AMessageThreadThatDoesNotDispatchIsWaitedForABoundedTime) {
    const auto start = std::chrono::steady_clock::now();
    bool heldWhileBuilt = true;
    std::thread host([&] {
        auto proc = std::make_unique<TarvelProcessor>();
        heldWhileBuilt = holding();
        proc.reset();
    });
    host.join();
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(heldWhileBuilt);
    EXPECT_GE(waited, 2 * std::chrono::milliseconds(MessageThreadHold::kMaxWaitMs) - 100ms);
    EXPECT_LT(waited, 60s);
}

}  // namespace
