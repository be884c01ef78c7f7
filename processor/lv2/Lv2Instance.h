#pragma once

#include <lv2/atom/atom.h>
#include <lv2/core/lv2.h>

#include <cstdint>
#include <vector>

#include "Lv2Features.h"

namespace dravo::lv2 {

// One instance of the plug-in as the host holds it: the framework's
// instance behind it, created with features it accepts (Lv2Features), and
// the host's port buffers. A run longer than the maximum block length the
// framework was prepared for reaches it in pieces of at most that length:
// JUCE 7's wrapper would otherwise grow its audio buffer on the audio
// thread and hand the processor a block beyond its preparation. The
// pieces play the host's audio buffers piece by piece; the first carries
// the host's input events (the framework applies every event at the start
// of a run anyway) and writes its events to the host's output, and what
// the others write is appended to it, at its time in the whole run.
// What run() adds to the framework's allocates nothing and takes no lock.
class Lv2Instance {
public:
    // Null when the host offers no URID map, without which the plug-in
    // cannot work, or when the framework refuses.
    static Lv2Instance* create(const LV2_Descriptor& framework, double rate, const char* bundle,
                               const LV2_Feature* const* features);
    ~Lv2Instance();
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    static Lv2Instance& of(LV2_Handle handle) { return *static_cast<Lv2Instance*>(handle); }
    // The framework's instance, for what passes through unchanged.
    LV2_Handle inner() const { return instance; }

    void connect(uint32_t port, void* data);
    void run(uint32_t samples);

    // The framework numbers the ports: the audio inputs, the audio
    // outputs (stereo each), then the atom input and output and the
    // control ports.
    static constexpr uint32_t kAudioPorts = 4;
    static constexpr uint32_t kEventIn = kAudioPorts;
    static constexpr uint32_t kEventOut = kAudioPorts + 1;

private:
    Lv2Instance(const LV2_Descriptor& framework, const LV2_URID_Map& map, const LV2_Feature* const* features);
    void connectPiece(uint32_t offset);

    // Events a piece after the first writes; the room the description
    // asks of a host for the atom ports, and more.
    static constexpr uint32_t kScratchBytes = 1 << 16;

    const LV2_Descriptor& framework;
    const Lv2Features features;
    const LV2_URID sequenceType;
    LV2_Handle instance = nullptr;
    void* hostPorts[kEventOut + 1] = {};
    LV2_Atom_Sequence noEvents{};
    std::vector<uint64_t> scratch;  // 8-byte aligned, as atoms are
};

}  // namespace dravo::lv2
