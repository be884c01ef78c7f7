/*
 * Copies one channel's settings into its filter, shelf and mid models, clamping each switch
 * position to its table range and passing each pot amount through setAmount.
 */
#include "tc/LoadModels.h"

#include <algorithm>
#include <cmath>

namespace dravo::tc {

namespace {

// A pot amount is taken only when finite, limited to 0..1; otherwise the model keeps its input.
void setAmount(double& input, double amount) {
    // Examples: -0.2 is stored as 0, 1.7 as 1, and a NaN or infinite amount leaves the model's
    // current value in place.
    if (std::isfinite(amount)) input = amount < 0.0 ? 0.0 : std::min(amount, 1.0);
}

}  // namespace

void loadModels(const ChannelSet& r, tf::PassiveFilter& f, tq::PassiveEQ& q, tm::PassiveMid& m) {
    f.lowCut = std::clamp(r.lowCut, 0, 10);
    f.highCut = std::clamp(r.highCut, 0, 10);
    f.filterEq = r.filterEq;
    f.dirty = true;

    q.lfFreq = std::clamp(r.lfFreq, 0, 3);
    setAmount(q.lfBoost, r.lfBoost);
    setAmount(q.lfAtten, r.lfAtten);
    q.hfFreq = std::clamp(r.hfFreq, 0, 6);
    setAmount(q.hfBoost, r.hfBoost);
    setAmount(q.hfBw, r.hfBw);
    q.hfAttenFreq = std::clamp(r.hfAttenFreq, 0, 2);
    setAmount(q.hfAtten, r.hfAtten);
    q.shelfEq = r.shelfEq;
    // The shelf level becomes the shelf model's output level. Its default of 0.5 reads as 0 dB in
    // ChannelSet.
    setAmount(q.outputLevel, r.shelfLevel);
    q.active = r.shelfActive;
    q.dirty = true;

    m.lmFreq = std::clamp(r.lmFreq, 0, 4);
    setAmount(m.lmPeak, r.lmPeak);
    m.dipFreq = std::clamp(r.dipFreq, 0, 10);
    setAmount(m.dip, r.dip);
    m.hmFreq = std::clamp(r.hmFreq, 0, 4);
    setAmount(m.hmPeak, r.hmPeak);
    m.midEq = r.midEq;
    m.dirty = true;
}

}  // namespace dravo::tc
