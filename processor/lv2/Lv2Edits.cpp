/*
 * Fills a fixed pool of kMostPerTick messages, rewritten each tick, so the returned pointers all
 * point into room.
 */
#include "Lv2Edits.h"

#include <utility>

namespace dravo::lv2 {

Lv2Edits::Lv2Edits(const Lv2Properties& propertiesIn, std::vector<float> opened)
    : properties(propertiesIn), sent(std::move(opened)) {}

const std::vector<const LV2_Atom*>& Lv2Edits::tick(const std::vector<float>& values, const std::vector<bool>& held) {
    static_assert(sizeof(PatchSet) == 64);
    const auto& uris = properties.uris();
    messages.clear();
    const int count = static_cast<int>(sent.size());
    // Ends after one lap over every parameter or when room is full; with no parameters it never
    // runs, so the modulo below never divides by zero.
    for (int looked = 0; looked < count && messages.size() < room.size(); ++looked) {
        const int i = next;
        next = (next + 1) % count;
        const auto at = static_cast<size_t>(i);
        if (held[at] || values[at] == sent[at]) continue;
        PatchSet& m = room[messages.size()];
        // The object's size leaves out its own header: 64 - 8 = 56 bytes.
        m.atom = {sizeof(PatchSet) - sizeof(LV2_Atom), uris.object};
        m.object = {0, uris.set};
        m.property = {uris.property, 0, {sizeof(LV2_URID), uris.urid}};
        m.urid = properties.urid(i);
        m.value = {uris.value, 0, {sizeof(float), uris.float32}};
        m.plain = values[at];
        messages.push_back(&m.atom);
        sent[at] = values[at];
    }
    return messages;
}

}  // namespace dravo::lv2
