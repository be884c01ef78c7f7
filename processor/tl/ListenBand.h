#pragma once

#include "dsp/Biquad.h"

// Band listening: while a band solo is on, the engine's output passes through
// a band-pass (24 dB/oct high-pass at the lower limit, 24 dB/oct low-pass at
// the upper limit). The band fades in and out over 20 ms and crossfades
// between two coefficient sets when the limits move, so that neither
// switching nor turning a knob clicks.
namespace dravo::tl {

class ListenBand {
public:
    // A second-order section with its state.
    struct Biquad {
        dsp::Biquad coef;
        dsp::BiquadState state;
    };

    // One coefficient set; a limit of 0 means that side is open and its pair
    // of sections is skipped.
    struct Set {
        double lo = 0.0;  // Hz, high-pass corner
        double hi = 0.0;  // Hz, low-pass corner
        Biquad hp1, hp2, lp1, lp2;
    };

    struct Channel {
        Set sets[2];
        int active = 0;      // the set currently heard (the newest)
        double xfade = 1.0;  // 0..1 from the other set to the active one; 1 = settled
        double pendingLo = 0.0, pendingHi = 0.0;
        bool pending = false;  // a range waits for the running crossfade
    };

    double sampleRate = 48000.0;
    double fadeStep = 0.001;  // per sample, for the level fade and the crossfade
    double level = 0.0;       // 0..1, how much of the band is heard
    Channel ch[2];

    // Message thread, while no audio runs: new rate, pass-through sets, silence.
    void prepare(double newSampleRate);

    // Audio thread. Level 0 and every filter at rest (limits and designs kept).
    void reset();

    // New limits for a channel (0, or any value > 0 for channel 1). A limit
    // that is not above 0 (or NaN) leaves that side open; the others are
    // clamped to 10 Hz .. 0.45 x the rate. Call once per block and channel
    // while the band is on.
    void setRange(int channel, double lo, double hi);

    // Filters numChannels (at most 2) channels of numSamples in place, fading
    // the band in when on (from silence and filters at rest) and out when
    // off; non-finite samples count as 0. Does nothing once faded out.
    void process(float* const* channels, int numChannels, int numSamples, bool on);

private:
    void rest();
    void design(Set& set, double lo, double hi) const;
    void start(Channel& c, double lo, double hi) const;
    double limit(double f) const;
};

}  // namespace dravo::tl
