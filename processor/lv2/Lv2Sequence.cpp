/*
 * Copies events from one sequence onto the end of another, each starting on an 8-byte boundary
 * with its padding zeroed, stopping at the first that overflows the capacity.
 */
#include "Lv2Sequence.h"

#include <cstring>

namespace dravo::lv2 {

void appendEvents(LV2_Atom_Sequence& to, uint32_t capacity, const LV2_Atom_Sequence& from, int64_t offset,
                  LV2_URID sequenceType) {
    if (to.atom.type != sequenceType || from.atom.type != sequenceType) return;
    uint64_t size = to.atom.size;
    forEachEvent(from, [&](const LV2_Atom_Event& event) {
        const uint64_t bytes = sizeof(LV2_Atom_Event) + uint64_t{event.body.size};
        // The next event starts after the header and the padded body: an empty sequence of size 16
        // puts it at 8 + 16 = 24.
        const uint64_t place = sizeof(LV2_Atom) + padded(size);
        if (place + padded(bytes) > capacity) return false;
        auto* copy = reinterpret_cast<uint8_t*>(&to) + place;
        std::memcpy(copy, &event, bytes);
        std::memset(copy + bytes, 0, padded(bytes) - bytes);
        reinterpret_cast<LV2_Atom_Event*>(copy)->time.frames += offset;
        size = place + padded(bytes) - sizeof(LV2_Atom);
        return true;
    });
    to.atom.size = static_cast<uint32_t>(size);
}

}  // namespace dravo::lv2
