#pragma once

#include "fet76/Filters.h"

// High- or low-pass of 6, 12 or 24 dB/oct for the compressor's side chain,
// for up to two channels. Two banks let a slope change crossfade from the
// old response to the new one instead of clicking.
namespace dravo::fet76 {

class SlopeFilter {
public:
    struct Bank {
        OnePole first;                // 6 dB/oct high-pass
        OnePoleState firstState[2];   // per channel
        Biquad quad[2];               // 12 dB/oct: quad[0]; 24: both; 6 dB/oct low-pass: quad[0]
        BiquadState quadState[2][2];  // [channel][section]
    };

    static int normSlope(int s);  // 12 and 24 stand, anything else is 6

    // Coefficients of one bank from type, rate, cutoff and that bank's slope;
    // returns the frequency actually designed for.
    double design(int bank);
    double tick(int channel, double x);
    // Requests a slope and a cutoff: when the slope differs from the current
    // bank's, an audible filter moves to the other bank and crossfades over
    // 20 ms, a silent one switches at once. Then both banks are designed.
    void setSlope(int requested, bool audible, double cutoffHz);
    void clear(int bank);
    void step();  // advances the crossfade by one sample
    void copyChannel(SlopeFilter const& from, int fromCh, int toCh);

    int type = 0;  // 0 high-pass, 1 low-pass
    double rate = 48000.0;
    double cutoff = 1000.0;
    double xfade = 1.0;  // 1: no crossfade running
    double xfadeStep = 1.0 / (0.02 * 48000.0);
    int bank = 0;
    int slope[2] = {6, 6};
    Bank banks[2];

private:
    double tickBank(Bank& b, int s, int channel, double x) const;
};

}  // namespace dravo::fet76
