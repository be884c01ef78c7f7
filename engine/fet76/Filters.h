#pragma once

#include "dsp/Biquad.h"

// Filter designs shared by the compressor's audio and key paths.
namespace dravo::fet76 {

using dsp::Biquad;
using dsp::BiquadState;
using dsp::OnePole;
using dsp::OnePoleState;
using dsp::run;

// Second-order high- or low-pass at w radians per sample with
// alpha = sin(w) / alphaDivisor (the divisor is 2 Q).
Biquad secondOrderPass(bool highPass, double w, double alphaDivisor);

// First-order high-pass, bilinear with K = 1 / tan(pi f / rate).
OnePole firstOrderHighPass(double K);

// First-order low-pass in a biquad slot, bilinear with K = tan(pi f / rate).
Biquad firstOrderLowPass(double K);

}  // namespace dravo::fet76
