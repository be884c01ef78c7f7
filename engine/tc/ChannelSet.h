#pragma once

#include "fet76/Params.h"
#include "fet76x/ExtParams.h"
#include "tc/Numbering.h"

// One processing channel's complete settings: the vocabulary in which the
// processor hands settings to the engine and to the editor's curves.
namespace dravo::tc {

struct ChannelSet {
    bool sectionIn[Section::count] = {true, true, true, false};

    // Filter section.
    int lowCut = 0;    // 0..10, 0 = off
    int highCut = 10;  // 0..10, 10 = off
    bool filterEq = true;

    // Shelf section.
    int lfFreq = 1;       // 0..3: 20, 30, 60, 100 Hz
    int hfFreq = 3;       // 0..6: 3, 4, 5, 8, 10, 12, 16 kHz
    int hfAttenFreq = 1;  // 0..2: 5, 10, 20 kHz
    double lfBoost = 0.0;
    double lfAtten = 0.0;
    double hfBoost = 0.0;
    double hfBw = 0.0;
    double hfAtten = 0.0;
    double shelfLevel = 0.5;  // 0.5 = 0 dB
    bool shelfEq = true;
    bool shelfActive = true;

    // Mid section.
    int lmFreq = 0;   // 0..4: 200, 300, 500, 700, 1000 Hz
    int dipFreq = 3;  // 0..10: 200 Hz .. 7 kHz
    int hmFreq = 0;   // 0..4: 1.5, 2, 3, 4, 5 kHz
    double lmPeak = 0.0;
    double dip = 0.0;
    double hmPeak = 0.0;
    bool midEq = true;

    // Compressor.
    fet76::Params params;
    fet76x::ExtParams ext;
};

}  // namespace dravo::tc
