#pragma once

#include "tc/TarvelCore.h"

namespace dravo::tc {

// Settings under which every section audibly changes the signal.
inline void colour(TarvelCore& e) {
    for (auto& set : e.sets) {
        set.lowCut = 6;
        set.highCut = 3;
        set.lfBoost = 0.8;
        set.hfBoost = 0.6;
        set.lmPeak = 0.7;
        set.hmPeak = 0.4;
        set.params.input = 0.9;
        set.params.ratio = 2;
    }
}

}  // namespace dravo::tc
