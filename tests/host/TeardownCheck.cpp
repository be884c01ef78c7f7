#include <chrono>
#include <cstdlib>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "Checks.h"

namespace {

constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
// Instances alive at once: the others keep the plug-in's message thread
// busy with their parameter trees while one of them goes.
constexpr int kAlive = 4;
// The parameter trees flush every 20 ms while values change; the pauses
// before a destruction spread it over that whole cycle.
constexpr int kMaxPauseUs = 25000;

using Instance = std::unique_ptr<juce::AudioPluginInstance>;

// Prepared as a host prepares it, with only a brief turn of the host's
// message loop: the churn is about the plug-in's own message thread.
Instance createPrepared(PluginLoader& loader) {
    Instance plugin = loader.create(kRate, kBlock);
    plugin->setRateAndBufferSizeDetails(kRate, kBlock);
    plugin->prepareToPlay(kRate, kBlock);
    pumpMessages(1);
    return plugin;
}

// Seconds the churn lasts: TARVEL_TEARDOWN_SECONDS, else a short default.
double churnSeconds() {
    const char* text = std::getenv("TARVEL_TEARDOWN_SECONDS");
    const double seconds = text != nullptr ? std::atof(text) : 0.0;
    return seconds > 0.0 ? seconds : 10.0;
}

// A few blocks with random values for many parameters before each: the
// plug-in's parameter tree has a lot to flush on its next timer tick.
void drive(juce::AudioPluginInstance& plugin, std::mt19937& rng) {
    const auto& params = plugin.getParameters();
    std::uniform_int_distribution<int> pick(0, params.size() - 1), blocks(1, 4);
    std::uniform_real_distribution<float> value(0.0f, 1.0f);
    juce::AudioBuffer<float> buffer(2, kBlock);
    juce::MidiBuffer midi;
    for (int b = blocks(rng); b > 0; --b) {
        for (int k = 0; k < params.size(); ++k) params[pick(rng)]->setValueNotifyingHost(value(rng));
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i) buffer.setSample(c, i, value(rng) - 0.5f);
        plugin.processBlock(buffer, midi);
    }
}

}  // namespace

// Instances are created, automated and destroyed in a loop while the
// plug-in's own message thread keeps flushing the parameter trees of the
// others; each destruction falls at a random point of that thread's work.
// A processor torn down under a running callback ends the program with a
// memory error, so getting through is the pass.
void checkTeardown(PluginLoader& loader, Report& report) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> victim(0, kAlive - 1), pause(0, kMaxPauseUs);
    std::vector<Instance> alive;
    for (int i = 0; i < kAlive; ++i) alive.push_back(createPrepared(loader));

    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(churnSeconds());
    int destroyed = 0;
    while (std::chrono::steady_clock::now() < end) {
        for (auto& plugin : alive) drive(*plugin, rng);
        std::this_thread::sleep_for(std::chrono::microseconds(pause(rng)));
        auto& gone = alive[static_cast<size_t>(victim(rng))];
        drive(*gone, rng);
        gone.reset();
        ++destroyed;
        gone = createPrepared(loader);
    }
    alive.clear();
    report.note(juce::String(destroyed) + " instances destroyed while the others played");
    report.expect(destroyed > 0, "no instance was destroyed in the time given");
}
