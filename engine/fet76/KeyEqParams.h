#pragma once

// Settings of the compressor's side-chain key equaliser.
namespace dravo::fet76 {

struct KeyEqParams {
    int hpSlope = 6;  // side-chain high-pass slope: 6, 12 or 24 dB/oct
    bool ls = false;  // low shelf on
    bool bl = false;  // bell on
    bool hs = false;  // high shelf on
    bool lp = false;  // low-pass on
    double lsHz = 100.0;
    double blHz = 1000.0;
    double hsHz = 5000.0;
    double lpHz = 10000.0;
    double lsDb = 0.0;
    double blDb = 0.0;
    double hsDb = 0.0;
    double blQ = 1.0;
    int lpSlope = 12;  // 6, 12 or 24 dB/oct

    bool operator==(const KeyEqParams&) const = default;
};

}  // namespace dravo::fet76
