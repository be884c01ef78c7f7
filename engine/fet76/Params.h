#pragma once

// The compressor's main controls, as knob positions.
namespace dravo::fet76 {

struct Params {
    double input = 0.199982;    // 0..1, through the input-gain law
    double output = 0.625916;   // 0..1, through the output-gain law
    double attack = 0.5;        // 0..1
    double release = 0.665955;  // 0..1
    int ratio = 0;              // 0 = 4:1, 1 = 8:1, 2 = 12:1, 3 = 20:1, 4 = all ratios
    bool engaged = true;
};

}  // namespace dravo::fet76
