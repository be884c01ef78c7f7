#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "tc/ChannelSet.h"
#include "tc/Numbering.h"

namespace dravo::ui {

// The response-curve worker: a background thread that measures what the
// three passive equaliser sections really do (tables, nonlinear stages and
// all) by running an impulse through private copies of their models, and
// publishes one 322-point decibel curve per channel.
//
// The editor writes the inputs under `mutex`, then sets `dirty` and calls
// notify(); it copies `output` under `mutex` whenever `generation` moved.
// Snapshots that arrive during a measurement cause one more measurement.
class Curve : public juce::Thread {
public:
    Curve();
    ~Curve() override;

    void run() override;

    // The transform length for a rate: 65536 above 100 kHz, 32768 above 50 kHz, else 16384.
    static int transformLength(double rate);

    std::mutex mutex;
    tc::ChannelSet input[2];
    bool sectionMask[tc::Section::count] = {};  // entry k: section k alone is soloed
    bool soloOn = false;                        // a section solo (Filters, Shelves or FET) is active
    bool bypassed = false;
    double sampleRate = 48000.0;
    bool stereo = false;  // channel 1 shows channel 0's curve
    std::atomic<bool> dirty{true};
    std::vector<float> output[2];
    std::atomic<int> generation{0};

private:
    bool waitForInputs();
};

}  // namespace dravo::ui
