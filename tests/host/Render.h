#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// How a host cuts the stream into blocks: a fixed size, or (size 0) sizes
// drawn at random between 1 and kMaxVarying.
struct BlockPattern {
    static constexpr int kMaxVarying = 1024;
    const char* name;
    int size;
    int maxSize() const { return size > 0 ? size : kMaxVarying; }
};

inline constexpr BlockPattern kBlockPatterns[] = {{"1", 1}, {"64", 64}, {"512", 512}, {"varying", 0}};
inline constexpr double kSampleRates[] = {44100.0, 96000.0};

using Signal = juce::AudioBuffer<float>;

// Two different channels of test programme cycling through noise at three
// levels, sines, an impulse train and silent stretches (where filter and
// detector states decay towards subnormal values).
Signal testSignal(double sampleRate, int numSamples, unsigned seed);

// Called before each block with its position in the stream and its length.
using BeforeBlock = std::function<void(int position, int numSamples)>;

// Streams the input through the plug-in, block by block as the pattern cuts
// it (seed: the random sizes), and returns the output.
Signal render(juce::AudioPluginInstance& plugin, const Signal& input, const BlockPattern& blocks, unsigned seed,
              const BeforeBlock& beforeBlock = {});

// Is a sample a subnormal number (not zero, smaller than the smallest normal)?
bool isSubnormal(float x);
