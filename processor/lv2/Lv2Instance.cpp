/*
 * Creates the framework's instance with the features Lv2Features prepares and keeps the host's
 * audio and atom port buffers, so that run() can split a run longer than the prepared maximum.
 * Each piece after the first has its audio ports moved on into the host's buffers, an empty event
 * input and a scratch event output, whose events are then appended to the host's output. After the
 * last piece the ports are connected to the host's buffers as given again.
 */
#include "Lv2Instance.h"

#include <lv2/urid/urid.h>

#include <algorithm>
#include <memory>

#include "Lv2Sequence.h"

namespace dravo::lv2 {

Lv2Instance* Lv2Instance::create(const LV2_Descriptor& framework, double rate, const char* bundle,
                                 const LV2_Feature* const* features) {
    // The URID map is needed before anything else: Lv2Features and the sequence type are built
    // from it.
    const LV2_Feature* map = findFeature(features, LV2_URID__map);
    if (map == nullptr || map->data == nullptr) return nullptr;
    // Held in a unique_ptr so that an instance the framework refuses is destroyed; its destructor
    // then skips cleanup, as the framework's instance is still null.
    std::unique_ptr<Lv2Instance> created(
        new Lv2Instance(framework, *static_cast<const LV2_URID_Map*>(map->data), features));
    // The feature list lives in this object, so it lasts as long as the framework's instance.
    created->instance = framework.instantiate(&framework, rate, bundle, created->features.get());
    return created->instance != nullptr ? created.release() : nullptr;
}

Lv2Instance::Lv2Instance(const LV2_Descriptor& frameworkIn, const LV2_URID_Map& map,
                         const LV2_Feature* const* hostFeatures)
    : framework(frameworkIn),
      features(map, hostFeatures),
      sequenceType(map.map(map.handle, LV2_ATOM__Sequence)),
      scratch(kScratchBytes / sizeof(uint64_t)) {
    // An empty sequence: its size counts only the body header, so a piece after the first reads no
    // events.
    noEvents.atom = {sizeof(LV2_Atom_Sequence_Body), sequenceType};
}

Lv2Instance::~Lv2Instance() {
    if (instance != nullptr) framework.cleanup(instance);
}

void Lv2Instance::connect(uint32_t port, void* data) {
    // Only audio and atom ports are kept for the pieces; control ports are connected once and
    // never moved.
    if (port < std::size(hostPorts)) hostPorts[port] = data;
    framework.connect_port(instance, port, data);
}

void Lv2Instance::connectPiece(uint32_t offset) {
    for (uint32_t p = 0; p < kAudioPorts; ++p)
        framework.connect_port(instance, p,
                               hostPorts[p] != nullptr ? static_cast<float*>(hostPorts[p]) + offset : nullptr);
    // Offset 0 puts every port back onto the host's buffers.
    if (offset == 0) {
        framework.connect_port(instance, kEventIn, hostPorts[kEventIn]);
        framework.connect_port(instance, kEventOut, hostPorts[kEventOut]);
        return;
    }
    auto* events = reinterpret_cast<LV2_Atom_Sequence*>(scratch.data());
    // Set again before each piece, because the framework's run overwrites this size with the bytes
    // it wrote.
    events->atom = {kScratchBytes, 0};  // room to write in, as a host hands it over
    framework.connect_port(instance, kEventIn, &noEvents);
    framework.connect_port(instance, kEventOut, events);
}

void Lv2Instance::run(uint32_t samples) {
    const auto most = static_cast<uint32_t>(features.maxBlock());
    if (samples <= most) {
        framework.run(instance, samples);
        return;
    }
    auto* out = static_cast<LV2_Atom_Sequence*>(hostPorts[kEventOut]);
    // Read before any run: once the framework writes, the size holds what was written, not the
    // room the host gave.
    const uint32_t capacity = out != nullptr ? out->atom.size : 0;
    // For 20000 samples and a maximum of 8192: pieces of 8192 at 0, 8192 at 8192 and 3616 at
    // 16384.
    for (uint32_t done = 0; done < samples;) {
        const uint32_t piece = std::min(most, samples - done);
        if (done > 0) connectPiece(done);
        framework.run(instance, piece);
        // The piece's events are appended with their times moved on by its start in the whole run.
        if (done > 0 && out != nullptr)
            appendEvents(*out, capacity, *reinterpret_cast<const LV2_Atom_Sequence*>(scratch.data()), done,
                         sequenceType);
        done += piece;
    }
    connectPiece(0);
}

}  // namespace dravo::lv2
