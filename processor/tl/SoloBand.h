#pragma once

#include "tc/ChannelSet.h"

namespace dravo::tl {

// The band that processing channel ch hears under a band-listening solo
// choice (tc::Solo::mids, low, high), given both channels' records and the
// routing mode (tc::Mode): in Stereo every channel hears channel 0's band,
// in Dual L/R each its own, in Mid/Side both one band that covers both
// records. A limit of 0 means that side is open. False, with both limits
// 0, for the other choices.
bool soloBand(const tc::ChannelSet (&sets)[2], int solo, int mode, int ch, double& lo, double& hi);

}  // namespace dravo::tl
