#pragma once

#include <lilv/lilv.h>
#include <lv2/atom/forge.h>
#include <lv2/options/options.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

// The atom in which an Lv2Host gives bufsz:minBlockLength, maxBlockLength
// and nominalBlockLength: an Int of four bytes (the usual form), of eight
// (Audacity 3.2, its size_t), a Long, a Float or a Double; or no block
// lengths at all.
enum class Lv2Length { int32, int64, long64, float32, float64, none };
// What an Lv2Host offers around the block length.
struct Lv2Offer {
    Lv2Length length = Lv2Length::int32;
    bool options = true;  // the options feature (param:sampleRate and the lengths)
    bool bounded = true;  // bufsz:boundedBlockLength
    bool map = true;      // urid:map and unmap
};

// A small LV2 host on lilv that wires the plug-in as real hosts do: URID
// map and unmap, the options with the block lengths (in the forms hosts
// give them, or none), audio ports, the control atom input that carries
// patch messages and the notify output it reads them back from, and the
// control ports (lv2:enabled at 1, free wheeling at 0, the latency
// output). States pass as hosts keep them: a preset in Turtle, as lilv
// writes it.
class Lv2Host {
public:
    // One patch:Set the plug-in sent: the parameter's identifier (the part
    // of the property URI after "<plug-in URI>:") and its plain value.
    struct Set {
        std::string id;
        float value;
    };
    // What the plug-in sent on its notify port in one cycle.
    struct Notes {
        std::vector<Set> sets;
        int stateChanged = 0;
        int other = 0;  // any other event
    };

    // A state given is restored after instantiation, before activation, as
    // qtractor restores the plug-in when it opens a session. maxBlock is
    // the maximum block length the host announces, where it announces one.
    Lv2Host(const std::string& bundle, const std::string& uri, double sampleRate, int maxBlock,
            const std::string& restored = {}, const Lv2Offer& offer = {});
    ~Lv2Host();
    Lv2Host(const Lv2Host&) = delete;
    Lv2Host& operator=(const Lv2Host&) = delete;

    // Messages for the next cycle (plain values, by parameter identifier).
    void patchSet(const std::string& id, float value);
    void patchGet();
    void setEnabled(float value) { *enabled = value; }
    // The plug-in's state, saved now.
    std::string saveState();
    // Restores a saved state now, between cycles (as a host loads a preset).
    void restoreState(const std::string& state);

    // One cycle of n samples (at most maxBlock, where the host bounds the
    // block length) of stereo audio.
    Notes run(const float* const in[2], float* const out[2], int n);
    int latency() const { return static_cast<int>(*latencyOut); }
    // The range the description gives the latency port (NaN where none).
    std::pair<float, float> latencyRange() const;
    // The presets of the plug-in in the bundle that set the framework's
    // program number (a property "<plug-in URI>:Program").
    std::vector<std::string> programPresets() const;
    // The lv2:default the description gives the parameter, or NaN.
    float describedDefault(const std::string& id) const;
    // The symbol a host derives for the parameter (jalv's console names
    // parameters by it).
    std::string symbol(const std::string& id) const;
    // The parameters the description lists as writable.
    std::vector<std::string> writableIds() const;

private:
    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid);
    static LV2_URID mapFn(LV2_URID_Map_Handle handle, const char* uri);
    static const char* unmapFn(LV2_URID_Unmap_Handle handle, LV2_URID urid);
    void offer(const Lv2Offer& offer);
    void wirePorts();
    void writeMessages();
    Notes read();

    std::string prefix;  // "<plug-in URI>:"
    int maxBlock;
    bool bounded;  // the host holds its blocks to maxBlock
    std::mutex mapLock;
    std::unordered_map<std::string, LV2_URID> ids;
    std::vector<std::string> names;  // names[urid - 1]

    LV2_URID_Map mapFeature{this, mapFn};
    LV2_URID_Unmap unmapFeature{this, unmapFn};
    float rate;
    uint64_t lengths[3] = {};  // min, max and nominal block length, in the offered form
    std::vector<LV2_Options_Option> options;
    std::vector<LV2_Feature> featureList;
    std::vector<const LV2_Feature*> features;

    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;

    std::vector<float> controls;  // one value per port (control ports only)
    float* enabled = nullptr;
    float* latencyOut = nullptr;
    uint32_t latencyPort = 0;
    std::vector<uint32_t> audioIn, audioOut;
    static constexpr size_t kAtomBytes = 1 << 16;
    std::vector<uint64_t> eventsIn, eventsOut;  // 8-byte aligned atom buffers
    LV2_Atom_Forge forge{};
    struct Message {
        bool get;  // patch:Get, else patch:Set of id to value
        std::string id;
        float value;
    };
    std::vector<Message> queued;  // for the next cycle
};
