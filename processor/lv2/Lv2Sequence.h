#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstdint>

namespace dravo::lv2 {

// Appends the events of `from` to the sequence `to`, their times (in
// frames) moved on by `offset`, as far as they fit, padded, in the
// `capacity` bytes that `to` may fill, its header included (the room a
// host gave an output port, which the framework fills no further either).
// Events that do not fit are left out whole; `to` stays a well-formed
// sequence. Nothing changes unless both are sequences (of that type).
void appendEvents(LV2_Atom_Sequence& to, uint32_t capacity, const LV2_Atom_Sequence& from, int64_t offset,
                  LV2_URID sequenceType);

}  // namespace dravo::lv2
