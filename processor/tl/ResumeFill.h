#pragma once

#include <array>
#include <vector>

// Resume pre-roll: after a reset while audio runs, the engine restarts from
// cleared delay lines. This gives it a past, extrapolated backward from the
// first samples of the new block by linear prediction (Burg's method), which
// the engine processes as a pre-roll; the first latency-length stretch of the
// real output is then crossfaded from the unprocessed extrapolation into the
// processed signal.
namespace dravo::tl {

class ResumeFill {
public:
    static constexpr int kMaxHistory = 1024;
    static constexpr int kMaxOrder = 32;

    int latency = 0;             // plug-in latency L in samples
    int fadeLeft = 0;            // samples of the resume crossfade still to apply
    int fadePos = 0;             // samples of the crossfade already applied
    std::vector<float> pre[2];   // pre-roll of channel 0 and of the last channel
    std::vector<float> tail[2];  // the unprocessed last L samples of each pre-roll

    // Message thread: sizes the buffers for a latency and clears the crossfade.
    void prepare(int latencySamples);

    // Fills out[0 .. outLength) with a signal that precedes history[0] in time
    // (out[outLength - 1] is the sample just before history[0]). Returns false,
    // leaving out untouched, when the history (1..kMaxHistory samples) is
    // silent or not finite, or the prediction fails.
    bool extrapolate(const float* history, int historyLength, float* out, int outLength);

    // Builds the pre-roll of numChannels (1 or 2) channels from the first
    // samples of a block of n: a channel that cannot be extrapolated gets
    // silence. Returns the pre-roll length, or 0 when there is none (latency
    // 0, a block shorter than 16 samples, or no channel extrapolated). When
    // crossfade is set and a pre-roll was built, the next blocks' outputs are
    // crossfaded from `tail` into the processed signal.
    int preroll(const float* const* input, int numChannels, int n, bool crossfade);

    // Applies the pending resume crossfade to the first samples of a
    // processed block (numChannels 1 or 2); it may span several blocks.
    void crossfade(float* const* output, int numChannels, int n);

private:
    bool predict(int order, int historyLength, float* out, int outLength);

    std::array<double, kMaxHistory> hist{};  // time-reversed history
    std::array<double, kMaxHistory> fwd{};   // forward prediction errors
    std::array<double, kMaxHistory> bwd{};   // backward prediction errors
    std::array<double, kMaxOrder + 1> coef{};
    std::array<double, kMaxOrder + 1> prevCoef{};
    std::array<double, kMaxOrder> ring{};
};

}  // namespace dravo::tl
