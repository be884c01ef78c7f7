#pragma once

#include "fet76/KeyEqParams.h"

// The compressor section's further controls.
namespace dravo::fet76x {

struct ExtParams {
    bool link = true;       // stereo link of the detector
    double mix = 1.0;       // dry/wet, 0..1
    double scfHz = 0.0;     // side-chain high-pass corner: 0 = off, else 20..2000 Hz
    bool punch = false;     // detector emphasis
    bool extKey = false;    // detector listens to an external key input
    double extKeyDb = 0.0;  // gain of the external key input, dB
    bool hf = false;        // high-frequency make-up
    fet76::KeyEqParams key;
};

}  // namespace dravo::fet76x
