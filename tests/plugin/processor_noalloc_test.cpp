// processBlock allocates nothing, with every feature switched on and
// switching: compressors, modes, band listening, the analyser and its key
// tap, match, delta, listen, bypass and resets with their pre-roll.

#include "ProcessorFixture.h"
#include "support/AllocationCounter.h"

namespace {

using plugin_test::fillSine;

class NoAllocation : public plugin_test::ProcessorTest {
protected:
    long allocations = 0;

    // The settings of step k of a cycle that visits every feature.
    void configure(int k) {
        set("mode", static_cast<float>(k % 3));
        set("solo", static_cast<float>((k / 3) % 7));
        set("l_hf_freq", static_cast<float>(k % 7));
        set("r_lf_freq", static_cast<float>(k % 4));
        set("l_fet_ratio", static_cast<float>(k % 5));
        set("l_fet_link", static_cast<float>(k % 2));
        set("fet_pre", static_cast<float>((k / 2) % 2));
        set("delta", static_cast<float>(k % 11 == 5));
        set("listen", static_cast<float>((k / 5) % 3));
        set("bypass", static_cast<float>(k % 13 == 7));
        set("out_db", static_cast<float>(k % 9) - 4.0f);
        proc->keyTap = k % 3 - 1;
        if (k % 4 == 3) proc->reset();
    }

    void play(int steps, int blocksPerStep) {
        juce::AudioBuffer<float> buffer(2, 512);
        long at = 0;
        for (int k = 0; k < steps; ++k) {
            configure(k);
            for (int b = 0; b < blocksPerStep; ++b) {
                const int n = (k + b) % 2 ? 512 : 37;  // varying sizes, short and long
                buffer.setSize(2, n, false, false, true);
                fillSine(buffer, 150.0 + 40.0 * k, 48000.0, 0.8f, at);
                at += n;
                proc->fifo.read = proc->fifo.write.load();  // the editor drains the analyser
                const long before = dravo::test::allocations.load();
                process(buffer);
                allocations += dravo::test::allocations.load() - before;
            }
        }
    }
};

TEST_F(NoAllocation, ProcessBlockWithEveryFeatureOn) {
    for (const char* prefix : {"l_", "r_"}) {
        set(juce::String(prefix) + "in_fet", 1.0f);
        set(juce::String(prefix) + "fet_scf", 1.0f);
        set(juce::String(prefix) + "fet_punch", 1.0f);
        set(juce::String(prefix) + "fet_hf", 1.0f);
        set(juce::String(prefix) + "fet_key_bl", 1.0f);
        set(juce::String(prefix) + "lm_peak", 3.0f);
        set(juce::String(prefix) + "hf_boost", 4.0f);
        set(juce::String(prefix) + "low_cut", 2.0f);
    }
    set("match", 1.0f);
    proc->prepareToPlay(48000.0, 512);
    proc->analyzerOn = true;

    play(42, 6);  // warm-up: every path once
    allocations = 0;
    play(84, 6);
    EXPECT_EQ(allocations, 0);
    EXPECT_TRUE(in().audioRan);
}

}  // namespace
