/*
 * Maps the atom and patch URIs once, and each parameter's property URI, kept by parameter index
 * and in a list sorted by URID for binary search. setBy checks an event atom against the patch:Set
 * form the wrapper accepts and looks its property up; query walks an object's properties,
 * bounds-checked, to find the three keys.
 */
#include "Lv2Properties.h"

#include <lv2/patch/patch.h>

#include <algorithm>

namespace dravo::lv2 {

namespace {

// The braced list follows the field order of Types: sequence, object, urid, boolean, int32, int64,
// float32, float64, then set, subject, property, value.
Lv2Properties::Types mapTypes(const LV2_URID_Map& map) {
    const auto urid = [&map](const char* uri) { return map.map(map.handle, uri); };
    return {urid(LV2_ATOM__Sequence), urid(LV2_ATOM__Object),   urid(LV2_ATOM__URID),      urid(LV2_ATOM__Bool),
            urid(LV2_ATOM__Int),      urid(LV2_ATOM__Long),     urid(LV2_ATOM__Float),     urid(LV2_ATOM__Double),
            urid(LV2_PATCH__Set),     urid(LV2_PATCH__subject), urid(LV2_PATCH__property), urid(LV2_PATCH__value)};
}

// The value of each key's first property, as lv2_atom_object_query finds
// them, within the object's size.
void query(const LV2_Atom_Object& object, const LV2_URID (&keys)[3], const LV2_Atom* (&values)[3]) {
    const auto* body = reinterpret_cast<const uint8_t*>(&object.body);
    // Offsets are 64-bit so adding a property's size cannot wrap; the walk ends once the rest
    // cannot hold a property header (key, context and value header).
    for (uint64_t at = sizeof(LV2_Atom_Object_Body); at + sizeof(LV2_Atom_Property_Body) <= object.atom.size;) {
        const auto* property = reinterpret_cast<const LV2_Atom_Property_Body*>(body + at);
        const uint64_t bytes = sizeof(LV2_Atom_Property_Body) + uint64_t{property->value.size};
        // A property reaching past the object's size ends the walk; values found before it are
        // kept.
        if (at + bytes > object.atom.size) return;
        for (int k = 0; k < 3; ++k)
            if (property->key == keys[k] && values[k] == nullptr) values[k] = &property->value;
        at += padded(bytes);
    }
}

}  // namespace

Lv2Properties::Lv2Properties(const LV2_URID_Map& map, const std::string& pluginUri, const std::vector<std::string>& ids)
    : types(mapTypes(map)), plugin(map.map(map.handle, pluginUri.c_str())) {
    for (const auto& id : ids) {
        // After the push, size() - 1 is this parameter's index.
        urids.push_back(map.map(map.handle, (pluginUri + ":" + id).c_str()));
        byProperty.emplace_back(urids.back(), size() - 1);
    }
    // Pairs sort by URID, then index; searching for {URID, -1} lands on the first entry of that
    // URID, so a URID shared by two IDs gives the lower index.
    std::sort(byProperty.begin(), byProperty.end());
}

int Lv2Properties::index(LV2_URID property) const {
    const auto it = std::lower_bound(byProperty.begin(), byProperty.end(), std::pair{property, -1});
    return it != byProperty.end() && it->first == property ? it->second : -1;
}

int Lv2Properties::setBy(const LV2_Atom& atom) const {
    // The size check makes the object body, and with it otype, readable.
    if (atom.type != types.object || atom.size < sizeof(LV2_Atom_Object_Body)) return -1;
    const auto& object = reinterpret_cast<const LV2_Atom_Object&>(atom);
    if (object.body.otype != types.set) return -1;
    const LV2_Atom* found[3] = {};
    query(object, {types.subject, types.property, types.value}, found);
    const auto [subject, property, value] = found;
    const auto isUrid = [this](const LV2_Atom* a) { return a->type == types.urid && a->size == sizeof(LV2_URID); };
    const auto body = [](const LV2_Atom* a) { return reinterpret_cast<const LV2_Atom_URID*>(a)->body; };
    // A missing subject is accepted; one that is present must be the plug-in's URID.
    if (subject != nullptr && !(isUrid(subject) && body(subject) == plugin)) return -1;
    if (property == nullptr || !isUrid(property) || value == nullptr) return -1;
    const auto is = [value](LV2_URID type, uint32_t size) { return value->type == type && value->size == size; };
    // Only the value's type and exact size are checked; its content is not read here.
    const bool number = is(types.boolean, 4) || is(types.int32, 4) || is(types.int64, 8) || is(types.float32, 4) ||
                        is(types.float64, 8);
    // A well-formed set of a property that is no parameter gives -1 through index.
    return number ? index(body(property)) : -1;
}

}  // namespace dravo::lv2
