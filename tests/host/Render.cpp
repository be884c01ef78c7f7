/*
 * Generates deterministic stereo test programme and streams a signal through a plug-in in blocks,
 * as a host would, copying each block into a scratch buffer that the plug-in processes in place.
 */
#include "Render.h"

#include <cmath>
#include <random>

Signal testSignal(double sampleRate, int numSamples, unsigned seed) {
    Signal signal(2, numSamples);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // Each state lasts 50 ms and at least one sample; at 44100 Hz a segment is 2205 samples, so
    // sample 5000 falls in state 2 (silence), and the seven states repeat every 0.35 s.
    const int segment = std::max(1, static_cast<int>(0.05 * sampleRate));
    constexpr double kTwoPi = 6.283185307179586;
    for (int c = 0; c < 2; ++c) {
        float* x = signal.getWritePointer(c);
        const double hz = c == 0 ? 220.0 : 331.0;
        for (int i = 0; i < numSamples; ++i) {
            switch ((i / segment) % 7) {
                case 0: x[i] = 0.3f * noise(rng); break;
                case 1: x[i] = static_cast<float>(0.7 * std::sin(kTwoPi * hz * i / sampleRate)); break;
                case 3: x[i] = 2.0f * noise(rng); break;
                case 4: x[i] = i % (100 + c) == 0 ? 1.0f : 0.0f; break;
                case 6: x[i] = 0.01f * noise(rng); break;
                default: x[i] = 0.0f; break;
            }
        }
    }
    return signal;
}

Signal render(juce::AudioPluginInstance& plugin, const Signal& input, const BlockPattern& blocks, unsigned seed,
              const BeforeBlock& beforeBlock) {
    const int channels = input.getNumChannels();
    const int total = input.getNumSamples();
    Signal output(channels, total);
    Signal work(channels, blocks.maxSize());
    juce::MidiBuffer midi;
    std::mt19937 rng(seed);
    // Sizes are exp of a uniform value in [0, ln 1024], so each octave of block size from 1 to
    // 1024 is equally likely.
    std::uniform_real_distribution<double> logSize(0.0, std::log(static_cast<double>(BlockPattern::kMaxVarying)));

    for (int pos = 0; pos < total;) {
        int n = blocks.size > 0 ? blocks.size : static_cast<int>(std::exp(logSize(rng)));
        // Keeps a drawn size at least 1 and shortens the final block to what remains of the input.
        n = std::clamp(n, 1, std::min(blocks.maxSize(), total - pos));
        if (beforeBlock) beforeBlock(pos, n);
        for (int c = 0; c < channels; ++c) work.copyFrom(c, 0, input, c, pos, n);
        // Wraps the first n samples of the scratch buffer, so processBlock writes straight into
        // work.
        juce::AudioBuffer<float> block(work.getArrayOfWritePointers(), channels, n);
        midi.clear();
        plugin.processBlock(block, midi);
        for (int c = 0; c < channels; ++c) output.copyFrom(c, pos, work, c, 0, n);
        pos += n;
    }
    return output;
}

bool isSubnormal(float x) { return std::fpclassify(x) == FP_SUBNORMAL; }
