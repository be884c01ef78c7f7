#pragma once

// The settings the mid network is designed for: the three switch positions
// (fractional while a switch glides) and the three amounts 0..10.
namespace dravo::tm {

struct Controls {
    double lmFreq = 0.0;  // 0..4
    double lmPeak = 0.0;
    double dipFreq = 3.0;  // 0..10
    double dip = 0.0;
    double hmFreq = 0.0;  // 0..4
    double hmPeak = 0.0;

    bool operator==(const Controls&) const = default;
};

}  // namespace dravo::tm
