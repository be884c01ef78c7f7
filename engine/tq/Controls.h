#pragma once

// The settings the shelving network is designed for: switch positions
// (fractional while a switch glides) and pot amounts 0..1. The defaults are
// the reference setting the section's level is normalised to.
namespace dravo::tq {

struct Controls {
    double lfFreq = 1.0;  // 0..3
    double lfBoost = 0.0;
    double lfAtten = 0.0;
    double hfFreq = 3.0;  // 0..6
    double hfBoost = 0.0;
    double hfBw = 0.0;
    double hfAttenFreq = 1.0;  // 0..2
    double hfAtten = 0.0;
};

}  // namespace dravo::tq
