#pragma once

#include <lv2/atom/atom.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// For tests of the entry layer's parts on their own: a URID map, and room
// for an atom sequence.
struct Uris {
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) {
                         auto& ids = static_cast<Uris*>(h)->ids;
                         return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
                     }};
    LV2_URID operator()(const char* uri) { return map.map(map.handle, uri); }
    LV2_URID operator()(const std::string& uri) { return (*this)(uri.c_str()); }
};

struct Buffer {
    std::vector<uint64_t> words = std::vector<uint64_t>(512);  // 8-byte aligned, as atoms are
    LV2_Atom_Sequence& seq() { return *reinterpret_cast<LV2_Atom_Sequence*>(words.data()); }
};
