/*
 * Moves signal state between filter models and checks whether two models would carry on
 * identically, so the engine can merge two channels into one shared model, or split one, without a
 * jump. takeSignal copies each slot's state for one channel. restsLike first requires both models
 * to be still: no glide left, every fade at its end, no walk and no pending EQ fade. It then
 * compares their inputs, cut switches and glides, and the schedule and warm-design history of each
 * live slot.
 */
#include <algorithm>
#include <iterator>

#include "tf/PassiveFilter.h"

namespace dravo::tf {

void PassiveFilter::takeSignal(const PassiveFilter& from, int fromCh, int toCh) {
    // All three slots are copied, whether live or not.
    for (int i = 0; i < 3; ++i)
        std::copy(std::begin(from.slots[i].state[fromCh]), std::end(from.slots[i].state[fromCh]), slots[i].state[toCh]);
}

bool PassiveFilter::restsLike(const PassiveFilter& other) const {
    const auto still = [](const PassiveFilter& m) {
        for (const Cut& k : m.cuts)
            if (k.glide.left != 0 || k.fade != (k.active ? 1.0 : 0.0)) return false;
        for (const Slot& s : m.slots)
            if (s.walk.walking()) return false;
        return m.eqFade == m.eqGoal;
    };
    if (!still(*this) || !still(other)) return false;
    if (lowCut != other.lowCut || highCut != other.highCut || filterEq != other.filterEq || dirty != other.dirty ||
        fresh != other.fresh || blockPos != other.blockPos || eqGoal != other.eqGoal)
        return false;
    for (int c : {kLow, kHigh})
        if (cuts[c].active != other.cuts[c].active || !cuts[c].glide.restsLike(other.cuts[c].glide)) return false;
    for (int i = 0; i < 3; ++i) {
        const Slot &a = slots[i], &b = other.slots[i];
        if (a.live != b.live) return false;
        // A slot that is not live starts afresh when it is needed again.
        if (!a.live) continue;
        if (a.wait != b.wait || !(a.at == b.at) || !(a.walk.coef == b.walk.coef)) return false;
        // The next warm design refines the phases left by the last one.
        const NetDesign &da = a.design, &db = b.design;
        // Only the first lastCount phases are compared, with the count clamped to 0..kMaxPoints,
        // because a warm design reads only those.
        if (da.prevValid != db.prevValid || da.lastCount != db.lastCount ||
            !std::equal(da.phase, da.phase + std::clamp(da.lastCount, 0, NetDesign::kMaxPoints), db.phase))
            return false;
    }
    return true;
}

}  // namespace dravo::tf
