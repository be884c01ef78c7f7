/*
 * Picks which channel record's listen range a channel hears and, in Mid/Side, widens it so the
 * band spans both records.
 */
#include "tl/SoloBand.h"

#include <algorithm>

#include "tc/ListenRange.h"
#include "tc/Numbering.h"

namespace dravo::tl {

bool soloBand(const tc::ChannelSet (&sets)[2], int solo, int mode, int ch, double& lo, double& hi) {
    if (!tc::listenRangeOf(sets[ch > 0 && mode == tc::Mode::dual ? 1 : 0], solo, lo, hi)) return false;
    if (mode == tc::Mode::midSide) {
        // An open side of either record stays open.
        double lo2 = 0.0, hi2 = 0.0;
        tc::listenRangeOf(sets[1], solo, lo2, hi2);
        // For example, 100..2000 Hz and 300..8000 Hz give 100..8000 Hz.
        lo = lo > 0.0 && lo2 > 0.0 ? std::min(lo, lo2) : 0.0;
        hi = hi > 0.0 && hi2 > 0.0 ? std::max(hi, hi2) : 0.0;
    }
    return true;
}

}  // namespace dravo::tl
