#include "Lv2Sequence.h"

#include <cstring>

namespace dravo::lv2 {

namespace {

// Events start on 8-byte boundaries.
uint64_t padded(uint64_t size) { return (size + 7) & ~uint64_t{7}; }

}  // namespace

void appendEvents(LV2_Atom_Sequence& to, uint32_t capacity, const LV2_Atom_Sequence& from, int64_t offset,
                  LV2_URID sequenceType) {
    if (to.atom.type != sequenceType || from.atom.type != sequenceType) return;
    const auto* body = reinterpret_cast<const uint8_t*>(&from.body);
    uint64_t size = to.atom.size;
    for (uint64_t at = sizeof(LV2_Atom_Sequence_Body); at + sizeof(LV2_Atom_Event) <= from.atom.size;) {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*>(body + at);
        const uint64_t bytes = sizeof(LV2_Atom_Event) + uint64_t{event->body.size};
        const uint64_t place = sizeof(LV2_Atom) + padded(size);
        if (at + bytes > from.atom.size || place + padded(bytes) > capacity) break;
        auto* copy = reinterpret_cast<uint8_t*>(&to) + place;
        std::memcpy(copy, event, bytes);
        std::memset(copy + bytes, 0, padded(bytes) - bytes);
        reinterpret_cast<LV2_Atom_Event*>(copy)->time.frames += offset;
        size = place + padded(bytes) - sizeof(LV2_Atom);
        at += padded(bytes);
    }
    to.atom.size = static_cast<uint32_t>(size);
}

}  // namespace dravo::lv2
