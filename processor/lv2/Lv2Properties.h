#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Lv2Sequence.h"

namespace dravo::lv2 {

// The plug-in's parameters as the LV2 properties the framework's wrapper
// makes of them ("<plug-in URI>:<parameter ID>"), mapped with a host's
// map, and the patch:Set messages of a host's atom sequence read as that
// wrapper reads them: an event whose atom is an atom:Object of type
// patch:Set, with no patch:subject or the plug-in's, a patch:property
// URID and a patch:value Bool, Int, Long, Float or Double of its own
// size. Reading allocates nothing and takes no lock.
class Lv2Properties {
public:
    Lv2Properties(const LV2_URID_Map& map, const std::string& pluginUri, const std::vector<std::string>& ids);

    int size() const { return static_cast<int>(urids.size()); }
    LV2_URID urid(int index) const { return urids[static_cast<size_t>(index)]; }
    // The parameter whose property this is, or -1.
    int index(LV2_URID property) const;
    // The parameter a patch:Set of an event atom sets, or -1 for any other
    // atom (and for a patch:Set of no parameter).
    int setBy(const LV2_Atom& atom) const;

    // Calls set(index) for each patch:Set of the sequence, in order, as far
    // as its events lie within its size.
    template <typename Set>
    void forEachSet(const LV2_Atom_Sequence& events, Set&& set) const {
        if (events.atom.type != types.sequence) return;
        forEachEvent(events, [&](const LV2_Atom_Event& event) {
            if (const int i = setBy(event.body); i >= 0) set(i);
            return true;
        });
    }

    struct Types {
        LV2_URID sequence, object, urid, boolean, int32, int64, float32, float64;
        LV2_URID set, subject, property, value;
    };
    const Types& uris() const { return types; }

private:
    const Types types;
    const LV2_URID plugin;
    std::vector<LV2_URID> urids;                       // by parameter index
    std::vector<std::pair<LV2_URID, int>> byProperty;  // sorted by URID
};

}  // namespace dravo::lv2
