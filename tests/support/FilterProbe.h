#pragma once

#include "tf/PassiveFilter.h"

namespace dravo::tf {

// What the filter section's tests watch of its schedule: slots, designs,
// glides and the shared table of switch-position designs.
struct PassiveFilterProbe {
    const PassiveFilter& f;

    int blockSize() const { return f.blockSize; }
    long warmDesigns() const { return f.warmDesigns; }
    bool fresh() const { return f.fresh; }
    bool live(int slot) const { return f.slots[slot].live; }
    const NetCoef& coef(int slot) const { return f.slots[slot].walk.coef; }
    Controls designedAt(int slot) const { return f.slots[slot].at; }
    int walkLeft(int slot) const { return f.slots[slot].walk.left; }
    double fmax() const { return f.slots[0].design.fmax; }
    double position(int cut) const { return f.cuts[cut].glide.value; }
    int glideLeft(int cut) const { return f.cuts[cut].glide.left; }
    double fade(int cut) const { return f.cuts[cut].fade; }

    // The table entry of a switch pair, null when its design failed.
    const NetCoef* table(int lc, int hc) const {
        const auto& e = f.stored->entry[lc * PassiveFilter::kPositions + hc];
        return e.ok ? &e.coef : nullptr;
    }
    const void* tableId() const { return f.stored.get(); }
};

}  // namespace dravo::tf
