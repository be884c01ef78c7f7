// The block driver: meters, the analyser FIFO and its key tap, band
// listening, the resume pre-roll after a host reset, gain reduction and the
// restart of the loudness match.

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

#include "ProcessorFixture.h"

namespace {

using plugin_test::fillSine;
using plugin_test::ProcessorTest;

// Sample rate for every preparation and test signal in this file, and also the rate in
// `butterworth4`'s prewarping, so the measured and the reference curves agree.
constexpr double kRate = 48000.0;

// Fixture helpers that read the analyser ring and build the two-channel mean that a stereo block
// is expected to leave in it.
class Block : public ProcessorTest {
protected:
    // The FIFO's content from index `from`, `count` samples, wrapping.
    std::vector<float> fifoSamples(int from, int count) const {
        // Indices are taken modulo the ring capacity, so a range that starts near the end wraps to
        // slot 0. For example, with `from` = capacity - 100 and `count` = 512, it reads the last
        // 100 slots and then slots 0 to 411. `from` must not be negative.
        std::vector<float> out;
        for (int i = 0; i < count; ++i)
            out.push_back(proc->fifoData[static_cast<size_t>((from + i) % proc->fifo.capacity)]);
        return out;
    }

    static std::vector<float> mix(const float* a, const float* b, int n) {
        std::vector<float> out;
        // Each output sample is 0.5 * (a + b), the mono mix expected in the analyser FIFO. `n`
        // must not exceed either array.
        for (int i = 0; i < n; ++i) out.push_back(0.5f * (a[i] + b[i]));
        return out;
    }
};

// `exchange(0.0f)` reads a meter and clears it, as the editor would, so each check starts from
// zero. The expected 0.25 shows that the NaN at sample 4 is skipped rather than taken as the peak.
// The -0.75 on channel 1 reads back as 0.75, so meters hold magnitudes.
TEST_F(Block, InputMetersSkipNaNAndOutputMetersDropBadBlocks) {
    proc->prepareToPlay(kRate, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    buffer.setSample(0, 3, 0.25f);
    buffer.setSample(0, 4, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample(1, 9, -0.75f);
    process(buffer);
    EXPECT_EQ(proc->inPeak[0].exchange(0.0f), 0.25f);
    EXPECT_EQ(proc->inPeak[1].exchange(0.0f), 0.75f);

    buffer.clear();
    buffer.setSample(0, 1, 0.5f);
    buffer.setSample(0, 2, std::numeric_limits<float>::infinity());
    process(buffer);
    // Here the finite 0.5 at sample 1 is also lost: one infinite sample makes the whole block's
    // peak on that channel read 0.
    EXPECT_EQ(proc->inPeak[0].exchange(0.0f), 0.0f) << "an infinite peak shows as 0";

    // Peaks only rise until the editor takes them.
    buffer.clear();
    buffer.setSample(1, 0, 0.5f);
    process(buffer);
    buffer.clear();
    buffer.setSample(1, 0, 0.25f);
    process(buffer);
    // The 0.5 from the earlier block survives the smaller 0.25 because nothing took the meter in
    // between.
    EXPECT_EQ(proc->inPeak[1].exchange(0.0f), 0.5f);
}

// With every section out and +24 dB of trim (a gain of about 15.85), a 0.5 sine comes out near
// 7.9, hence the check for more than 5. The block length is latency + 64, so samples fed in this
// block already reach its output.
TEST_F(Block, AnOutputBlockWithANonFiniteSampleMetersAsZero) {
    allSectionsOut();
    set("out_db", 24.0f);
    proc->prepareToPlay(kRate, 64);
    const int n = latency() + 64;
    juce::AudioBuffer<float> buffer(2, n);
    for (int b = 0; b < 2; ++b) {
        // The start offset `n * b` keeps the sine's phase continuous across blocks.
        fillSine(buffer, 300.0, kRate, 0.5f, static_cast<long>(n) * b);
        process(buffer);
    }
    EXPECT_GT(proc->outPeak[0].exchange(0.0f), 5.0f);

    fillSine(buffer, 300.0, kRate, 0.5f, 2L * n);
    // 3e38 times about 15.85 exceeds the float maximum (about 3.4e38), so this sample becomes
    // infinite at the output.
    buffer.setSample(0, 10, 3e38f);  // overflows with the trim
    process(buffer);
    // The sample fed at index 10 leaves `latency()` samples later, still inside this block.
    ASSERT_FALSE(std::isfinite(buffer.getSample(0, latency() + 10)));
    EXPECT_EQ(proc->outPeak[0].exchange(0.0f), 0.0f);
    // Only the channel that carries the bad sample loses its output peak.
    EXPECT_GT(proc->outPeak[1].exchange(0.0f), 5.0f);
}

TEST_F(Block, MonoBusFeedsBothMetersAndTheAnalyser) {
    useMono();
    proc->prepareToPlay(kRate, 256);
    proc->analyzerOn = true;
    juce::AudioBuffer<float> buffer(1, 256);
    for (int b = 0; b < 8; ++b) {
        fillSine(buffer, 1000.0, kRate, 0.5f, 256L * b);
        process(buffer);
    }
    // The single mono channel is expected to drive both the left and right meters.
    EXPECT_EQ(proc->inPeak[0].load(), proc->inPeak[1].load());
    EXPECT_EQ(proc->outPeak[0].load(), proc->outPeak[1].load());
    EXPECT_GT(proc->outPeak[0].load(), 0.3f);
    const float* out = buffer.getReadPointer(0);
    // Nothing reads the FIFO, and the writer starts at 0 after preparation, so the eighth block
    // sits at slots 1792 to 2047. It equals the mono output itself, not half of it.
    EXPECT_EQ(fifoSamples(7 * 256, 256), std::vector<float>(out, out + 256));
}

TEST_F(Block, FifoWritesWrapAndNeverOvertakeTheReader) {
    proc->prepareToPlay(kRate, 512);
    proc->analyzerOn = true;
    const int cap = proc->fifo.capacity;
    // Reader and writer both start 100 slots before the end, so the first 512-sample write wraps:
    // (cap - 100 + 512) mod cap = 412.
    proc->fifo.read = cap - 100;
    proc->fifo.write = cap - 100;

    juce::AudioBuffer<float> buffer(2, 512);
    fillSine(buffer, 500.0, kRate, 0.5f, 0);
    process(buffer);
    EXPECT_EQ(proc->fifo.write.load(), 412);
    EXPECT_EQ(fifoSamples(cap - 100, 512), mix(buffer.getReadPointer(0), buffer.getReadPointer(1), 512));

    // Nobody reads: the ring fills up to one slot short of the reader.
    for (int b = 1; b < 80; ++b) {
        fillSine(buffer, 500.0, kRate, 0.5f, 512L * b);
        process(buffer);
        const int w = proc->fifo.write.load();
        // The test expects the writer to stop one slot behind the reader, so that write == read
        // never occurs while data is pending.
        ASSERT_NE(w, cap - 100) << "the write index reached the read index";
    }
    EXPECT_EQ(proc->fifo.write.load(), cap - 101);

    // Switched off, the analyser gets nothing.
    proc->analyzerOn = false;
    // Moving the reader up to the writer frees the ring, so an unchanged write index shows that
    // nothing was written, not that the ring was full.
    proc->fifo.read = proc->fifo.write.load();
    process(buffer);
    EXPECT_EQ(proc->fifo.write.load(), cap - 101);
}

class Tap : public Block {
protected:
    // Both channels' FET sections are switched in, so the compressor input tap carries signal, and
    // the analyser is on.
    void SetUp() override {
        set("l_in_fet", 1.0f);
        set("r_in_fet", 1.0f);
        proc->prepareToPlay(kRate, 512);
        proc->analyzerOn = true;
    }

    // Processes blocks and returns the FIFO's content for the last one.
    std::vector<float> lastBlockInFifo(juce::AudioBuffer<float>& buffer, int blocks) {
        const int n = buffer.getNumSamples();
        for (int b = 0; b < blocks; ++b) {
            // Each block first moves the reader to the writer, so after the loop `read` marks the
            // start of the last block's FIFO data.
            proc->fifo.read = proc->fifo.write.load();
            fillSine(buffer, 700.0, kRate, 0.5f, static_cast<long>(n) * b);
            // The right channel is scaled to 0.3, so the two channels differ and a mean can be
            // told apart from either channel alone.
            for (int i = 0; i < n; ++i) buffer.setSample(1, i, 0.3f * buffer.getSample(1, i));
            process(buffer);
        }
        return fifoSamples(proc->fifo.read.load(), n);
    }
};

TEST_F(Tap, StereoKeyViewShowsTheMeanOfBothCompressorInputs) {
    proc->keyTap = 0;
    juce::AudioBuffer<float> buffer(2, 512);
    const std::vector<float> shown = lastBlockInFifo(buffer, 4);
    // With key tap 0, the FIFO shows the mean of the two compressor input taps, which differs from
    // the mean of the outputs.
    EXPECT_EQ(shown, mix(in().tapBuf[0].data(), in().tapBuf[1].data(), 512));
    EXPECT_NE(shown, mix(buffer.getReadPointer(0), buffer.getReadPointer(1), 512));
    EXPECT_EQ(in().engine().fetTap[0], nullptr) << "the engine keeps no pointer after the block";
}

TEST_F(Tap, DualKeyViewShowsTheEditedChannelAlone) {
    set("mode", 1.0f);
    // With mode 1 and key tap 1, only channel 1's tap is expected, which differs from channel 0's.
    proc->keyTap = 1;
    juce::AudioBuffer<float> buffer(2, 512);
    const std::vector<float> shown = lastBlockInFifo(buffer, 40);  // past the mode change's fade and hold
    EXPECT_EQ(shown, std::vector<float>(in().tapBuf[1].data(), in().tapBuf[1].data() + 512));
    EXPECT_NE(shown, std::vector<float>(in().tapBuf[0].data(), in().tapBuf[0].data() + 512));
}

// A block longer than the tap buffers runs in pieces that fit them: the key
// view keeps showing the compressor inputs, to the last sample.
TEST_F(Tap, BlocksLargerThanTheTapKeepTheKeyView) {
    proc->keyTap = 0;
    // A block three samples longer than the tap buffer has to run in two pieces, and the last
    // piece is 3 samples long. After the block, the tap buffers hold that piece at their start, so
    // the FIFO's final 3 samples match the first 3 tap samples.
    const int n = static_cast<int>(in().tapBuf[0].size()) + 3;
    juce::AudioBuffer<float> buffer(2, n);
    const std::vector<float> shown = lastBlockInFifo(buffer, 1);
    const std::vector<float> lastPiece(shown.end() - 3, shown.end());
    EXPECT_EQ(lastPiece, mix(in().tapBuf[0].data(), in().tapBuf[1].data(), 3));
    EXPECT_NE(shown, mix(buffer.getReadPointer(0), buffer.getReadPointer(1), n));
}

// Some hosts send more samples than they prepared for: the output is the
// same as in blocks of the prepared size.
TEST_F(Block, BlocksLongerThanPreparedSoundAsInPreparedBlocks) {
    // 20000 is not a multiple of 512: 39 full pieces cover 19968 samples and leave a last piece of
    // 32, so the uneven end is covered too.
    constexpr int kPrepared = 512, kLong = 20000;
    auto reference = std::make_unique<TarvelProcessor>();
    for (auto* p : {proc.get(), reference.get()}) {
        p->apvts.getParameter("l_in_fet")->setValueNotifyingHost(1.0f);
        p->apvts.getParameter("l_lf_boost")->setValueNotifyingHost(0.6f);
        p->prepareToPlay(kRate, kPrepared);
    }
    juce::AudioBuffer<float> whole(2, kLong), pieces(2, kLong);
    fillSine(whole, 300.0, kRate, 0.5f, 0);
    pieces.makeCopyOf(whole);
    process(whole);
    for (int start = 0; start < kLong; start += kPrepared) {
        // This buffer refers to the memory of `pieces` starting at `start`, so processing it in
        // place writes its result into `pieces`.
        juce::AudioBuffer<float> part(pieces.getArrayOfWritePointers(), 2, start, std::min(kPrepared, kLong - start));
        reference->processBlock(part, midi);
    }
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kLong; ++i) ASSERT_EQ(whole.getSample(c, i), pieces.getSample(c, i)) << c << ", " << i;
}

TEST_F(Block, ChannelsBeyondTheProcessedOnesAreCleared) {
    proc->prepareToPlay(kRate, 64);
    juce::AudioBuffer<float> buffer(3, 64);
    fillSine(buffer, 440.0, kRate, 0.5f, 0);
    process(buffer);
    // The third channel held a sine and is expected to come back silent.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(buffer.getSample(2, i), 0.0f);
}

// Gain of the engine's output through band listening, with every section out
// so that the engine itself is a plain delay.
class Band : public Block {
protected:
    double gainAt(double hz, int channel = 0) {
        // Preparing again on each call gives every frequency a fresh start.
        proc->prepareToPlay(kRate, 512);
        const int n = 512, blocks = 96;
        juce::AudioBuffer<float> buffer(2, n);
        // Least-squares fit of a sine and a cosine at hz over the settled half.
        double ss = 0.0, cc = 0.0, sc = 0.0, ys = 0.0, yc = 0.0;
        for (int b = 0; b < blocks; ++b) {
            const long start = static_cast<long>(n) * b;
            for (int i = 0; i < n; ++i) {
                const float x =
                    static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(start + i) / kRate));
                buffer.setSample(0, i, x);
                buffer.setSample(1, i, x);
            }
            process(buffer);
            // Only the last 48 of the 96 blocks are fitted.
            if (b < blocks / 2) continue;  // fades, crossfades and filter transients
            for (int i = 0; i < n; ++i) {
                const double ph = 2.0 * std::numbers::pi * hz * static_cast<double>(start + i) / kRate;
                const double s = std::sin(ph), c = std::cos(ph), y = buffer.getSample(channel, i);
                ss += s * s;
                cc += c * c;
                sc += s * c;
                ys += y * s;
                yc += y * c;
            }
        }
        // The normal equations for y ≈ A·sin + B·cos are solved by Cramer's rule. hypot(A, B)
        // gives the amplitude whatever the latency's phase shift, and because the input amplitude
        // is 1, that amplitude is the gain.
        const double det = ss * cc - sc * sc;
        return std::hypot((ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det);
    }

    // Two cascaded Butterworth sections through the bilinear transform:
    // |H| = 1 / (1 + W^4) with W the prewarped frequency ratio.
    static double butterworth4(double hz, double corner, bool highPass) {
        // At hz equal to the corner, w = 1 and |H| = 0.5, which is -6.0206 dB, the level the tests
        // check at the corner. Inverting w turns the low-pass curve into a high-pass one.
        double w = std::tan(std::numbers::pi * hz / kRate) / std::tan(std::numbers::pi * corner / kRate);
        if (highPass) w = 1.0 / w;
        return 1.0 / (1.0 + std::pow(w, 4.0));
    }
};

TEST_F(Band, SoloLowIsALowPassAtTwiceTheShelfFrequency) {
    allSectionsOut();
    set("l_lf_freq", 2.0f);  // 60 Hz
    set("solo", 5.0f);
    // 120 Hz is twice the 60 Hz shelf setting, so the gain there should be -6.02 dB.
    EXPECT_NEAR(20.0 * std::log10(gainAt(120.0)), -6.0206, 0.02);
    for (double hz : {60.0, 240.0, 480.0}) {
        SCOPED_TRACE(hz);
        EXPECT_NEAR(gainAt(hz), butterworth4(hz, 120.0, false), 2e-3);
    }
}

TEST_F(Band, SoloHighIsAHighPassAtHalfTheLowerHighFrequency) {
    allSectionsOut();
    set("l_hf_freq", 3.0f);        // 8 kHz
    set("l_hf_atten_freq", 0.0f);  // 5 kHz
    set("solo", 6.0f);
    // The lower of 8 kHz and 5 kHz is 5 kHz, and half of it is 2500 Hz.
    EXPECT_NEAR(20.0 * std::log10(gainAt(2500.0)), -6.0206, 0.02);
    for (double hz : {1250.0, 5000.0}) {
        SCOPED_TRACE(hz);
        EXPECT_NEAR(gainAt(hz), butterworth4(hz, 2500.0, true), 2e-3);
    }
}

TEST_F(Band, DualChannelsListenThroughTheirOwnRecords) {
    allSectionsOut();
    set("mode", 1.0f);
    set("l_lf_freq", 2.0f);  // 60 Hz
    set("r_lf_freq", 3.0f);  // 100 Hz
    set("solo", 5.0f);
    for (double hz : {120.0, 200.0, 400.0}) {
        SCOPED_TRACE(hz);
        // In mode 1 each channel uses its own record: the corner is 2 × 60 = 120 Hz on channel 0
        // and 2 × 100 = 200 Hz on channel 1.
        EXPECT_NEAR(gainAt(hz, 0), butterworth4(hz, 120.0, false), 2e-3);
        EXPECT_NEAR(gainAt(hz, 1), butterworth4(hz, 200.0, false), 2e-3);
    }
}

TEST_F(Band, BypassSilencesTheBandAndTheOutputPassesUnchanged) {
    allSectionsOut();
    set("solo", 6.0f);
    set("bypass", 1.0f);
    EXPECT_NEAR(gainAt(100.0), 1.0, 1e-5);
    // With bypass on, the output at 100 Hz keeps unity gain within 1e-5, and the listening band's
    // level is 0.
    EXPECT_EQ(in().listenBand.level, 0.0);
}

// A host reset while playing: the engine restarts from cleared lines, and
// the pre-roll gives it a past so that the output continues.
class Resume : public Block {
protected:
    static constexpr int kN = 512;
    static constexpr double kHz = 220.0;

    // Output error after a reset against the uninterrupted output of an
    // identical processor.
    float errorAfterReset(bool armed) {
        // A fresh processor replaces the fixture's one, so each call starts from default values.
        // The in_ switches are turned off on both channels of both processors.
        proc = std::make_unique<TarvelProcessor>();
        auto reference = std::make_unique<TarvelProcessor>();
        for (auto* p : {proc.get(), reference.get()}) {
            for (const char* prefix : {"l_", "r_"})
                for (const char* key : {"in_filter", "in_shelf", "in_high", "in_mid"})
                    p->apvts.getParameter(juce::String(prefix) + key)->setValueNotifyingHost(0.0f);
            p->prepareToPlay(kRate, kN);
        }
        juce::AudioBuffer<float> a(2, kN), b(2, kN);
        float worst = 0.0f;
        for (int blk = 0; blk < 40; ++blk) {
            if (blk == 20) {
                proc->reset();
                // Clearing `resumeArmed` right after the reset makes the engine restart from
                // silence, which is the comparison case.
                if (!armed) in().resumeArmed = false;
            }
            fillSine(a, kHz, kRate, 0.5f, static_cast<long>(kN) * blk);
            b.makeCopyOf(a);
            process(a);
            reference->processBlock(b, midi);
            // Only blocks 20 to 22 are compared: the reset block and the two after it.
            if (blk < 20 || blk > 22) continue;
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kN; ++i) worst = std::max(worst, std::abs(a.getSample(c, i) - b.getSample(c, i)));
        }
        return worst;
    }
};

TEST_F(Resume, PrerollContinuesTheOutputAfterAReset) {
    const float with = errorAfterReset(true);
    // `in()` refers to the processor from the armed run, so these checks must come before the
    // second call replaces it. The fade has finished, and its position equals min(latency, block
    // size).
    EXPECT_EQ(in().resumeFill.fadeLeft, 0);
    EXPECT_EQ(in().resumeFill.fadePos, std::min(latency(), kN));
    const float without = errorAfterReset(false);
    EXPECT_GT(without, 0.3f) << "a reset from silence jumps";
    EXPECT_LT(with, 0.01f);
}

TEST_F(Resume, SoloFiltersGetsThePrerollWithoutTheCrossfade) {
    set("solo", 1.0f);
    proc->prepareToPlay(kRate, kN);
    juce::AudioBuffer<float> buffer(2, kN);
    fillSine(buffer, kHz, kRate, 0.5f, 0);
    process(buffer);
    proc->reset();
    fillSine(buffer, kHz, kRate, 0.5f, kN);
    process(buffer);
    EXPECT_EQ(in().resumeFill.fadeLeft, 0);
    EXPECT_EQ(in().resumeFill.fadePos, 0);
    // A non-zero first tail sample shows that the pre-roll was built, while both fade fields stay
    // 0.
    EXPECT_NE(in().resumeFill.tail[0][0], 0.0f) << "the pre-roll was built";
}

TEST_F(Resume, ShortBlocksResetWithoutPreroll) {
    proc->prepareToPlay(kRate, 15);
    juce::AudioBuffer<float> buffer(2, 15);
    fillSine(buffer, kHz, kRate, 0.5f, 0);
    process(buffer);
    proc->reset();
    process(buffer);
    // With 15-sample blocks the reset request is still consumed, but no tail is built and no fade
    // is set up.
    EXPECT_FALSE(in().resetRequested);
    EXPECT_EQ(in().resumeFill.fadePos, 0);
    EXPECT_EQ(in().resumeFill.tail[0][0], 0.0f);
}

TEST_F(Block, GainReductionFollowsTheCompressorAndFallsWithBypass) {
    set("l_in_fet", 1.0f);
    set("l_fet_input", 1.0f);
    proc->prepareToPlay(kRate, 480);
    // 480 samples are 10 ms at 48 kHz, so block counts convert straight into milliseconds.
    juce::AudioBuffer<float> buffer(2, 480);
    long at = 0;
    auto play = [&](int blocks) {
        for (int b = 0; b < blocks; ++b, at += 480) {
            fillSine(buffer, 200.0, kRate, 0.9f, at);
            process(buffer);
        }
    };
    play(40);
    EXPECT_GT(std::abs(proc->grDb[0].load()), 1.0f);
    // In stereo both meters come from one compressor, so their values are equal.
    EXPECT_EQ(proc->grDb[0].load(), proc->grDb[1].load()) << "stereo: one compressor";

    set("bypass", 1.0f);
    play(4);  // 40 ms into the 50 ms fade
    EXPECT_NE(proc->grDb[0].load(), 0.0f);
    play(2);
    // After 60 ms, past the 50 ms fade, both gain-reduction meters read exactly 0.
    EXPECT_EQ(proc->grDb[0].load(), 0.0f);
    EXPECT_EQ(proc->grDb[1].load(), 0.0f);
}

TEST_F(Block, ASoundChangeRestartsTheMatchLearning) {
    proc->prepareToPlay(kRate, 256);
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    process(buffer);
    dravo::tc::TarvelCore& engine = in().engine();

    auto learningAfterBlock = [&] {
        // Setting 7 and 0 as markers before the block means a result of 0 and 5 shows that the
        // block restarted the learning.
        engine.matchWindows = 7;
        engine.matchHoldOff = 0;
        process(buffer);
        return engine.matchWindows == 0 && engine.matchHoldOff == 5;
    };
    // Nothing has changed since the silent block, so the learning is not restarted.
    EXPECT_FALSE(learningAfterBlock());
    set("r_hm_peak", 2.0f);
    EXPECT_TRUE(learningAfterBlock());
    set("solo", 3.0f);  // not part of the sound
    EXPECT_FALSE(learningAfterBlock());
    set("out_db", 1.0f);
    EXPECT_TRUE(learningAfterBlock());
    setRaw("l_dip", std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE(learningAfterBlock());
    // The first NaN counts as a change, but NaN staying NaN does not, even though NaN never
    // compares equal to itself.
    EXPECT_FALSE(learningAfterBlock()) << "a value that stays NaN is no change";
}

}  // namespace
