#pragma once

#include "tc/ChannelSet.h"
#include "tf/PassiveFilter.h"
#include "tm/PassiveMid.h"
#include "tq/PassiveEQ.h"

namespace dravo::tc {

// Hands one channel's settings to its three passive section models and marks
// them dirty: switch positions clamped to their tables, pot amounts limited
// to 0..1, a non-finite amount keeping the model's previous input. The engine
// and the editor's response measurement load their models through this one
// path, so the graph measures exactly what the audio hears.
void loadModels(const ChannelSet& set, tf::PassiveFilter& filter, tq::PassiveEQ& shelf, tm::PassiveMid& mid);

}  // namespace dravo::tc
