#pragma once

#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <vector>

namespace dravo::lv2 {

// The features the framework's LV2 instance is created with. JUCE 7's
// wrapper refuses a host that offers no options feature or no
// bufsz:boundedBlockLength, and takes bufsz:maxBlockLength only as an
// atom:Int of four bytes, an atom:Long, Float or Double of their own size:
// Audacity 3.2 gives an Int of eight bytes (its size_t), and hosts on a
// varying period bound nothing. These are the host's features and options
// as they are, but with the host's maximum block length, in whichever of
// those forms it comes, as an Int of four bytes (a default where the host
// announces none), and with a bounded block length: runs longer than that
// maximum reach the framework in pieces (Lv2Instance), so the bound holds
// whatever the host does.
class Lv2Features {
public:
    // Prepared for when the host announces no maximum: what PipeWire's
    // filter chain announces (its largest period), and the least the
    // processor's tap buffers hold, so that a run up to this length runs
    // whole there too.
    static constexpr int32_t kDefaultMaxBlock = 8192;
    // A larger announced maximum is prepared for at this length and runs
    // in pieces: Audacity 3.2 announces 1048576 (the largest block its
    // settings allow) and runs 8192 unless told otherwise; buffers for
    // whole seconds of audio gain nothing.
    static constexpr int32_t kLargestMaxBlock = 65536;

    // The map is the host's.
    Lv2Features(const LV2_URID_Map& map, const LV2_Feature* const* host);
    Lv2Features(const Lv2Features&) = delete;
    Lv2Features& operator=(const Lv2Features&) = delete;

    // Null-terminated, for the framework's instantiate.
    const LV2_Feature* const* get() const { return list.data(); }
    int32_t maxBlock() const { return maxBlockLength; }

private:
    int32_t maxBlockLength = kDefaultMaxBlock;
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> features;
    std::vector<const LV2_Feature*> list;
};

// The feature of that URI among the host's, or null.
const LV2_Feature* findFeature(const LV2_Feature* const* features, const char* uri);

}  // namespace dravo::lv2
