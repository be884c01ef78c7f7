/*
 * Computes the frequency band that a band-listening solo hears, from one channel's switch
 * positions. For mids it spans the frequencies of the mid bands that have a nonzero amount, or all
 * three bands when none has one, and widens that span by an octave on each side. Low gives only an
 * upper limit, an octave above the low shelf frequency. High gives only a lower limit, an octave
 * below the lower of the high shelf and high attenuation frequencies.
 */
#include "tc/ListenRange.h"

#include <algorithm>
#include <cstddef>

#include "tc/Numbering.h"
#include "tm/Tables.h"
#include "tq/PassiveEQ.h"

namespace dravo::tc {

namespace {

// A switch table's entry, with the position clamped to the table.
template <std::size_t N>
double at(const double (&table)[N], int position) {
    // An out-of-range position reads the nearest end of the table, so a position of 7 in a 4-entry
    // table reads entry 3.
    return table[std::clamp(position, 0, static_cast<int>(N) - 1)];
}

}  // namespace

bool listenRangeOf(const ChannelSet& set, int solo, double& lo, double& hi) {
    using tq::PassiveEQ;
    namespace tmt = tm_tables;
    // Both limits start open, so the choices that return false leave them at 0.
    lo = hi = 0.0;
    switch (solo) {
        case Solo::mids: {
            const double f[3] = {at(tmt::LM_HZ, set.lmFreq), at(tmt::MID_HZ, set.dipFreq), at(tmt::HM_HZ, set.hmFreq)};
            const bool active[3] = {set.lmPeak > 0.0, set.dip > 0.0, set.hmPeak > 0.0};
            const bool any = active[0] || active[1] || active[2];
            double low = 0.0, high = 0.0;
            for (int b = 0; b < 3; ++b) {
                // When any band has an amount, only those bands count. For example, lmPeak 0.3
                // with dip and hmPeak at 0 leaves just the low peak frequency.
                if (any && !active[b]) continue;
                // A low of 0 means no band has been taken yet, so the first counted frequency sets
                // it.
                low = low > 0.0 ? std::min(low, f[b]) : f[b];
                high = std::max(high, f[b]);
            }
            // Example: bands at 300 Hz and 3 kHz give a band from 150 Hz to 6 kHz.
            lo = 0.5 * low;
            hi = 2.0 * high;
            return true;
        }
        // lo stays 0, so the low solo is open below.
        case Solo::low: hi = 2.0 * at(PassiveEQ::FLF, set.lfFreq); return true;
        case Solo::high:
            lo = 0.5 * std::min(at(PassiveEQ::FHF, set.hfFreq), at(PassiveEQ::FCUT, set.hfAttenFreq));
            return true;
        default: return false;
    }
}

}  // namespace dravo::tc
