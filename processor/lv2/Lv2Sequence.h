#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstdint>

namespace dravo::lv2 {

// Events start on 8-byte boundaries.
constexpr uint64_t padded(uint64_t size) { return (size + 7) & ~uint64_t{7}; }

// Calls visit(event) for each event of the sequence, in order, as far as
// the events lie within its size, until visit returns false.
template <typename Visit>
void forEachEvent(const LV2_Atom_Sequence& events, Visit&& visit) {
    const auto* body = reinterpret_cast<const uint8_t*>(&events.body);
    for (uint64_t at = sizeof(LV2_Atom_Sequence_Body); at + sizeof(LV2_Atom_Event) <= events.atom.size;) {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*>(body + at);
        const uint64_t bytes = sizeof(LV2_Atom_Event) + uint64_t{event->body.size};
        if (at + bytes > events.atom.size || !visit(*event)) return;
        at += padded(bytes);
    }
}

// Appends the events of `from` to the sequence `to`, their times (in
// frames) moved on by `offset`, as far as they fit, padded, in the
// `capacity` bytes that `to` may fill, its header included (the room a
// host gave an output port, which the framework fills no further either).
// Events that do not fit are left out whole; `to` stays a well-formed
// sequence. Nothing changes unless both are sequences (of that type).
void appendEvents(LV2_Atom_Sequence& to, uint32_t capacity, const LV2_Atom_Sequence& from, int64_t offset,
                  LV2_URID sequenceType);

}  // namespace dravo::lv2
