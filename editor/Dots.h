#pragma once

#include "Keys.h"

// The response graph's handles: the eight equaliser dots and the five dots
// of the side-chain key equaliser. Fields are key indices, -1 for none.
namespace dravo::ui {

struct EqDot {
    const char* shortName;  // drawn in the dot
    const char* longName;   // the info bubble's
    int hz;                 // the switch moved sideways
    int up;                 // boost or peak amount
    int down;               // attenuation or dip amount
    int section;            // 0 filters, 1 shelves, 2 mids
};

struct KeyDot {
    const char* shortName;
    const char* longName;
    int on;     // band switch
    int hz;     // frequency in Hz
    int db;     // gain in dB
    int extra;  // what the wheel turns
    bool isPass;
};

inline constexpr EqDot kDots[8] = {
    {"LC", "LOW CUT", tp::Key::lowCut, -1, -1, 0},
    {"HC", "HIGH CUT", tp::Key::highCut, -1, -1, 0},
    {"LF", "LOW", tp::Key::lfFreq, tp::Key::lfBoost, tp::Key::lfAtten, 1},
    {"HB", "HIGH BOOST", tp::Key::hfFreq, tp::Key::hfBoost, -1, 1},
    {"HA", "HIGH ATTEN", tp::Key::hfAttenFreq, -1, tp::Key::hfAtten, 1},
    {"LP", "LOW PEAK", tp::Key::lmFreq, tp::Key::lmPeak, -1, 2},
    {"DP", "DIP", tp::Key::dipFreq, -1, tp::Key::dip, 2},
    {"HP", "HIGH PEAK", tp::Key::hmFreq, tp::Key::hmPeak, -1, 2},
};

inline constexpr KeyDot kKeyDots[5] = {
    {"HP", "SC FILTER", tp::Key::fetScf, tp::Key::fetScfHz, -1, tp::Key::fetKeyHpSlope, true},
    {"LS", "LOW SHELF", tp::Key::fetKeyLs, tp::Key::fetKeyLsHz, tp::Key::fetKeyLsDb, -1, false},
    {"BL", "BELL", tp::Key::fetKeyBl, tp::Key::fetKeyBlHz, tp::Key::fetKeyBlDb, tp::Key::fetKeyBlQ, false},
    {"HS", "HIGH SHELF", tp::Key::fetKeyHs, tp::Key::fetKeyHsHz, tp::Key::fetKeyHsDb, -1, false},
    {"LP", "LOW-PASS", tp::Key::fetKeyLp, tp::Key::fetKeyLpHz, -1, tp::Key::fetKeyLpSlope, true},
};

// The frequency of a switch position: the index is limited to the choices;
// "Off" reads 21 Hz for the low cut and 19500 Hz for any other switch.
double choiceHz(int key, int index);

// A parameter value as a choice index within 0..n-1: rounded to nearest,
// limited as floating point, so NaN or infinity never reaches the cast
// (NaN reads 0).
int choiceIndex(float value, int n);

}  // namespace dravo::ui
