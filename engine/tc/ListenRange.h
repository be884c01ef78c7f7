#pragma once

#include "tc/ChannelSet.h"

namespace dravo::tc {

// The band that a band-listening solo choice (Solo::mids, low, high) hears
// with one record's switch positions; 0 means that side is open. False, with
// both limits 0, for the other choices.
bool listenRangeOf(const ChannelSet& set, int solo, double& lo, double& hi);

}  // namespace dravo::tc
