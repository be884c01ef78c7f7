#pragma once

#include "fet76/Scale.h"

// The display laws of the compressor's knobs (position to printed number
// and back), for the parameter texts outside the engine.
namespace dravo::tc {

namespace knob_scale = fet76::scale;

}  // namespace dravo::tc
