#pragma once

#include <lv2/atom/atom.h>

#include <cstdint>
#include <vector>

#include "Lv2Properties.h"

namespace dravo::lv2 {

// The edits made in the plug-in's window as an LV2 UI sends them to its
// host: a patch:Set of a parameter's plain value (an atom:Float), one
// atom:Object for the plug-in's atom input each, which the host passes on
// as it passes its own.
//
// Each tick (one of the host's idle calls) gives the values the parameters
// have and which of them a gesture holds; a parameter whose value differs
// from the one last sent (at first: the one it had when the window opened)
// is sent once, at its latest value, unless a gesture holds it: a drag
// sends the value it ends at. A host that passes the messages on only when
// it processes (Audacity keeps them in a buffer of some two hundred until
// then, and drops what does not fit) so gets one message per edit, not
// one per tick of a drag. At most kMostPerTick go in one tick, the rest in
// the next ones, taken in turn from where the last tick stopped.
class Lv2Edits {
public:
    static constexpr int kMostPerTick = 16;

    // The values by parameter index, as the window opened.
    Lv2Edits(const Lv2Properties& properties, std::vector<float> opened);

    // One tick: values and held by parameter index. The messages stay
    // valid until the next tick.
    const std::vector<const LV2_Atom*>& tick(const std::vector<float>& values, const std::vector<bool>& held);

private:
    // One message as the atom forge writes it, 8-byte aligned.
    struct alignas(8) PatchSet {
        LV2_Atom atom;  // atom:Object
        LV2_Atom_Object_Body object;
        LV2_Atom_Property_Body property;
        LV2_URID urid;
        uint32_t padding = 0;
        LV2_Atom_Property_Body value;
        float plain;
        uint32_t padding2 = 0;
    };

    const Lv2Properties& properties;
    std::vector<float> sent;
    int next = 0;  // where the next tick starts looking
    std::vector<PatchSet> room = std::vector<PatchSet>(kMostPerTick);
    std::vector<const LV2_Atom*> messages;
};

}  // namespace dravo::lv2
