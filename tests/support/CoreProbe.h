#pragma once

#include "tc/TarvelCore.h"

namespace dravo::tc {

// What the engine's tests watch of it: routing in effect, fades and ramps,
// priming, delay lines and the compressor settings last pushed.
struct TarvelCoreProbe {
    TarvelCore& c;

    void pushFet(int i, const ChannelSet& set) { c.pushFet(i, set); }
    const fet76::Params* lastParams() const { return c.lastParams; }
    const fet76x::ExtParams* lastExt() const { return c.lastExt; }
    int mode() const { return c.mode; }
    int listen() const { return c.listen; }
    bool fetFirst() const { return c.fetFirst; }
    bool delta() const { return c.delta; }
    double fadeStep() const { return c.fadeStep; }
    double modeFadeStep() const { return c.modeFadeStep; }
    double bypassFade() const { return c.bypassFade; }
    const auto& primed() const { return c.primed; }
    bool stereoPrimed() const { return c.stereoPrimed; }
    const auto& everActive() const { return c.everActive; }
    bool stereoEverActive() const { return c.stereoEverActive; }
    int stereoPreRoll() const { return c.stereoPreRoll; }
    const int* preRoll() const { return c.preRoll; }
    double outDb() const { return c.outDb; }
    int outRampLen() const { return c.outRampLen; }
    int matchRampLen() const { return c.matchRampLen; }
    int modeHoldLen() const { return c.modeHoldLen; }
    const auto& delayBuf() const { return c.delayBuf; }
    const auto& totalDelay() const { return c.totalDelay; }
    const dsp::Ramp& trimGain() const { return c.trimGain; }
    const dsp::Ramp& matchGain() const { return c.matchGain; }
    const dsp::Biquad* kWeighting() const { return c.kWeighting; }
    int matchWindow() const { return c.matchWindow; }
    int chunkOffset() const { return c.chunkOffset; }
    // Before prepare: whether stereo mode runs one passive model for both channels.
    void shareStereo(bool on) { c.shareStereo = on; }
    const bool* modelShared() const { return c.modelShared; }
};

}  // namespace dravo::tc
