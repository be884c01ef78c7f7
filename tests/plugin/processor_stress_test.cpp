// Two threads as in a host: the audio thread processes blocks while the
// message thread does what the editor does (switches the analyser and the
// key tap, drains the analyser FIFO, takes the meters) and, before the first
// block, primes the spare engine. Built under ThreadSanitizer in CI.

#include <thread>

#include "ProcessorFixture.h"

namespace {

using plugin_test::fillSine;

class Stress : public plugin_test::ProcessorTest {
protected:
    static constexpr int kBlocks = 600;
    static constexpr int kN = 128;

    std::atomic<bool> done{false};
    std::atomic<int> blocksRun{0};

    std::thread audioThread() {
        return std::thread([this] {
            juce::AudioBuffer<float> buffer(2, kN);
            juce::MidiBuffer events;
            for (int b = 0; b < kBlocks; ++b) {
                fillSine(buffer, 330.0, 48000.0, 0.7f, static_cast<long>(kN) * b);
                proc->processBlock(buffer, events);
                blocksRun = b + 1;
            }
            done = true;
        });
    }

    // The editor's side of the FIFO: takes every ready sample.
    long drain() {
        TarvelProcessor::Fifo& f = proc->fifo;
        const int r = f.read.load(std::memory_order_relaxed);
        const int w = f.write.load(std::memory_order_acquire);
        int count = w - r;
        if (count < 0) count += f.capacity;
        double sum = 0.0;
        for (int i = 0; i < count; ++i) sum += proc->fifoData[static_cast<size_t>((r + i) % f.capacity)];
        EXPECT_TRUE(std::isfinite(sum));
        f.read.store((r + count) % f.capacity, std::memory_order_release);
        return count;
    }
};

TEST_F(Stress, EditorAndAudioThreadShareOnlyLockFreeState) {
    for (const char* key : {"l_in_fet", "r_in_fet"}) set(key, 1.0f);
    set("mode", 1.0f);
    proc->prepareToPlay(48000.0, kN);

    std::thread audio = audioThread();
    long taken = 0;
    float peaks = 0.0f;
    for (int k = 0; !done; ++k) {
        proc->analyzerOn = k % 7 != 0;
        proc->keyTap = k % 3 - 1;
        taken += drain();
        peaks += proc->inPeak[0].exchange(0.0f) + proc->outPeak[1].exchange(0.0f);
        const float shown = proc->grDb[0].load() + proc->grDb[1].load() + proc->matchDb.load();
        EXPECT_TRUE(std::isfinite(shown));
        (void)proc->matchValid.load();
        std::this_thread::yield();
    }
    audio.join();
    taken += drain();
    EXPECT_EQ(blocksRun, kBlocks);
    EXPECT_GT(taken, 0);
    EXPECT_GT(peaks, 0.0f);
}

TEST_F(Stress, PrimingRacesTheFirstBlocks) {
    proc->prepareToPlay(48000.0, kN);
    std::thread audio = audioThread();
    // Parameter changes on the message thread prime the spare engine until
    // audio has run; the first block may or may not take it.
    for (int k = 0; !done; ++k) {
        set("l_low_cut", static_cast<float>(k % 11));
        set("r_dip", static_cast<float>(k % 10));
    }
    audio.join();
    EXPECT_TRUE(in().audioRan);
    EXPECT_EQ(blocksRun, kBlocks);
}

}  // namespace
