/*
 * Builds what an instance is created with from the host's features: the host's options minus its
 * maximum block length, which is replaced by one entry pointing at maxBlockLength, and the bounded
 * block length feature added. features points at options.data() and list at features' elements, so
 * each table is filled before the next one points into it.
 */
#include "Lv2Features.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace dravo::lv2 {

namespace {

struct NumberTypes {
    LV2_URID intType, longType, floatType, doubleType;
};

template <typename T>
double read(const void* value) {
    T v;
    std::memcpy(&v, value, sizeof v);
    return static_cast<double>(v);
}

// A block length in any numeric atom a host gives it as: an Int or a Long
// of four or eight bytes (the type and the size disagree in some hosts),
// a Float or a Double, rounded. None for other forms and for lengths
// below one.
std::optional<int32_t> blockLength(const LV2_Options_Option& option, const NumberTypes& types) {
    const bool integer = option.type == types.intType || option.type == types.longType;
    // NaN stays when no type and size pair matches, and it fails the test below just as 0 or -3
    // do; a Float of 511.6 rounds to 512.
    double length = NAN;
    if (integer && option.size == sizeof(int32_t)) length = read<int32_t>(option.value);
    if (integer && option.size == sizeof(int64_t)) length = read<int64_t>(option.value);
    if (option.type == types.floatType && option.size == sizeof(float)) length = read<float>(option.value);
    if (option.type == types.doubleType && option.size == sizeof(double)) length = read<double>(option.value);
    length = std::round(length);
    if (!(length >= 1.0)) return std::nullopt;
    // Clamped while still a double, so a huge Long or Double never reaches an out-of-range
    // conversion to int32_t.
    return static_cast<int32_t>(std::min(length, static_cast<double>(Lv2Features::kLargestMaxBlock)));
}

}  // namespace

const LV2_Feature* findFeature(const LV2_Feature* const* features, const char* uri) {
    for (auto f = features; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp((*f)->URI, uri) == 0) return *f;
    return nullptr;
}

Lv2Features::Lv2Features(const LV2_URID_Map& map, const LV2_Feature* const* host) {
    const auto urid = [&map](const char* uri) { return map.map(map.handle, uri); };
    const LV2_URID maxKey = urid(LV2_BUF_SIZE__maxBlockLength);
    const NumberTypes types{urid(LV2_ATOM__Int), urid(LV2_ATOM__Long), urid(LV2_ATOM__Float), urid(LV2_ATOM__Double)};

    const LV2_Feature* given = findFeature(host, LV2_OPTIONS__options);
    const auto* hostOptions = given != nullptr ? static_cast<const LV2_Options_Option*>(given->data) : nullptr;
    // Stops at the terminating entry (key 0) or at one without a value; when the host repeats the
    // length option, maxBlockLength keeps the last readable one.
    for (auto o = hostOptions; o != nullptr && o->key != 0 && o->value != nullptr; ++o) {
        if (o->key != maxKey)
            options.push_back(*o);
        else if (const auto length = blockLength(*o, types))
            maxBlockLength = *length;
    }
    options.push_back({LV2_OPTIONS_INSTANCE, 0, maxKey, sizeof(int32_t), types.intType, &maxBlockLength});
    options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});

    // The host's own options and bounded block length features are left out, so the entries added
    // below are the only ones.
    for (auto f = host; f != nullptr && *f != nullptr; ++f)
        if (std::strcmp((*f)->URI, LV2_OPTIONS__options) != 0 &&
            std::strcmp((*f)->URI, LV2_BUF_SIZE__boundedBlockLength) != 0)
            features.push_back(**f);
    features.push_back({LV2_OPTIONS__options, options.data()});
    features.push_back({LV2_BUF_SIZE__boundedBlockLength, nullptr});
    for (const auto& f : features) list.push_back(&f);
    list.push_back(nullptr);
}

}  // namespace dravo::lv2
