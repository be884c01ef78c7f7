#pragma once

#include <vector>

#include "fet76/Comp.h"
#include "fet76/Params.h"

// Two FET models that make a ratio change click-free. The ratio selects a
// whole fitted model, so it cannot change under a running one: on a change
// `previous` takes over the complete state of `current` and goes on with the
// old ratio, `current` takes the new one, and the output holds on `previous`
// for the models' FIR delay, then crossfades to `current`. Every other
// setting reaches both models at once.
namespace dravo::fet76x {

class XfComp {
public:
    void prepare(double sampleRate, int maxBlock = 0);
    // Ends any crossfade, applies a queued ratio and clears both models.
    void reset();
    // allowFade: the pair is audible, so a ratio change while running fades.
    void setParams(fet76::Params const& p, bool allowFade);
    void startFade(fet76::Params const& p);
    // In place; one channel when ch1 is null.
    void process(float* ch0, float* ch1, int n);
    void setHf(bool on);

    // This pair continues the pair `from`: its crossfade bookkeeping, its
    // settings and the control state of its models. The audio state follows
    // channel by channel through copyAudio, afterwards.
    void takeOver(XfComp const& from);
    // Channel fromCh of `from`'s models into channel toCh of this pair's
    // models; the previous model too while this pair crossfades.
    void copyAudio(XfComp const& from, int fromCh, int toCh);

    fet76::Comp current, previous;
    fet76::Params params;         // what `current` runs with
    fet76::Params prevParams;     // what `previous` runs with
    fet76::Params pendingParams;  // a ratio change queued during a crossfade
    bool pending = false;
    bool running = false;
    int fadeLeft = 0;  // samples left in the running crossfade
    int holdLen = 88;  // leading part of a crossfade that hears `previous` only
    int xfadeLen = 240;

private:
    static constexpr int kChunk = 512;

    void applyPending();
    void fadeChunk(float* ch0, float* ch1, int m);

    std::vector<float> scratch[2];
};

// Whole samples in `seconds` at `rate`, at least 1.
int samplesIn(double seconds, double rate);

}  // namespace dravo::fet76x
