#pragma once

#include <vector>

#include "tc/ChannelSet.h"

namespace dravo::ui {

// The response of the compressor's side-chain filters (high-pass, low shelf,
// bell, high shelf, low-pass of the key equaliser) at the graph's 322
// frequencies, evaluated from the filters' digital coefficient formulas at
// fs' = max(sampleRate, 8000), every corner limited to 5 Hz .. 0.49 fs'.
//
// keySig holds the 18-value signature of the settings keyCurve was computed
// from; returns false, leaving both alone, when the settings are unchanged
// and keyCurve is complete, else recomputes and returns true.
bool computeKeyCurve(const tc::ChannelSet& set, double sampleRate, int keyChannel, std::vector<float>& keySig,
                     std::vector<float>& keyCurve);

}  // namespace dravo::ui
