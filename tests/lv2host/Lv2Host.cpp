/*
 * Hosts one LV2 plug-in from a single bundle through lilv for tests. The constructor loads the
 * bundle, builds the features and options the test chose to offer, instantiates, wires every port,
 * restores a saved state when given one and activates. Each run() forges the messages queued by
 * patchSet and patchGet into the control input, empties the notify buffer, connects the caller's
 * audio, runs, and read() decodes what the plug-in wrote back. One URID map, ids and names under
 * mapLock, serves the features, the forge and the decoding, so a URID means the same throughout a
 * host. The remaining methods query descriptions loaded into the world.
 */
#include "Lv2Host.h"

#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/parameters/parameters.h>
#include <lv2/patch/patch.h>
#include <lv2/port-props/port-props.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace {

// Frees a lilv node when it goes.
struct Node {
    LilvNode* node;
    explicit Node(LilvNode* n) : node(n) {}
    ~Node() { lilv_node_free(node); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
};

}  // namespace

// bounded holds only when the bounded-length feature is offered together with the options that
// carry a length; only then does run() refuse longer blocks. rate is a float because an option
// points at it.
Lv2Host::Lv2Host(const std::string& bundle, const std::string& uri, double sampleRate, int maxBlockIn,
                 const std::string& restored, const Lv2Offer& offered)
    : prefix(uri + ":"),
      maxBlock(maxBlockIn),
      bounded(offered.bounded && offered.options && offered.length != Lv2Length::none),
      rate(static_cast<float>(sampleRate)) {
    // Only the bundle under test: a copy installed elsewhere cannot stand in.
    world = lilv_world_new();
    // A host that fails leaves no world behind.
    const auto fail = [this](const std::string& why) {
        // A throw from a constructor runs no destructor, so the world is freed here; both callers
        // fail before any instance exists.
        lilv_world_free(world);
        throw std::runtime_error(why);
    };
    {
        // The nodes live only inside this block and are freed before the lookup is checked.
        const Node bundleUri(lilv_new_file_uri(world, nullptr, (bundle + "/").c_str()));
        lilv_world_load_bundle(world, bundleUri.node);
        const Node pluginUri(lilv_new_uri(world, uri.c_str()));
        plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), pluginUri.node);
    }
    if (plugin == nullptr) fail("no plug-in " + uri + " in " + bundle);

    // Must precede instantiation: the feature array handed to the plug-in points into options,
    // lengths and the map features, which stay in this object for as long as the instance lives.
    offer(offered);
    instance = lilv_plugin_instantiate(plugin, sampleRate, features.data());
    if (instance == nullptr) fail("the plug-in does not instantiate");
    // The forge takes its atom type URIDs from this host's map, so what it writes matches what
    // read() compares against.
    lv2_atom_forge_init(&forge, &mapFeature);
    // Ports can only be connected once an instance exists.
    wirePorts();
    // A restored state reaches the plug-in before activation.
    if (!restored.empty()) restoreState(restored);
    lilv_instance_activate(instance);
}

Lv2Host::~Lv2Host() {
    if (instance != nullptr) {
        // Deactivated before it is freed; the world goes last, since the plugin description
        // belongs to it.
        lilv_instance_deactivate(instance);
        lilv_instance_free(instance);
    }
    lilv_world_free(world);
}

// For each of the minimum, maximum and nominal lengths, copies the value into lengths[i] in the
// chosen type and adds an option pointing there. With maxBlock 512 and int32 the three options
// carry 1, 512 and 512 as 4-byte Int; int64 gives 8-byte values under the Int type, long64 the
// same under Long. Lv2Length::none adds no length options.
void Lv2Host::offer(const Lv2Offer& offered) {
    // The lengths in the offered form: 1, maxBlock and maxBlock.
    const int64_t values[3] = {1, maxBlock, maxBlock};
    const char* keys[3] = {LV2_BUF_SIZE__minBlockLength, LV2_BUF_SIZE__maxBlockLength,
                           LV2_BUF_SIZE__nominalBlockLength};
    for (int i = 0; i < 3 && offered.length != Lv2Length::none; ++i) {
        const auto v = values[i];
        const auto add = [&](const char* type, const auto& value) {
            std::memcpy(&lengths[i], &value, sizeof value);
            options.push_back({LV2_OPTIONS_INSTANCE, 0, map(keys[i]), sizeof value, map(type), &lengths[i]});
        };
        switch (offered.length) {
            case Lv2Length::int32: add(LV2_ATOM__Int, static_cast<int32_t>(v)); break;
            case Lv2Length::int64: add(LV2_ATOM__Int, v); break;
            case Lv2Length::long64: add(LV2_ATOM__Long, v); break;
            case Lv2Length::float32: add(LV2_ATOM__Float, static_cast<float>(v)); break;
            case Lv2Length::float64: add(LV2_ATOM__Double, static_cast<double>(v)); break;
            case Lv2Length::none: break;
        }
    }
    // The sample rate is always an option, even when lengths are not offered.
    options.push_back(
        {LV2_OPTIONS_INSTANCE, 0, map(LV2_PARAMETERS__sampleRate), sizeof rate, map(LV2_ATOM__Float), &rate});
    // The list of options ends with an entry whose key is 0.
    options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});

    // options.data() and the addresses of featureList entries are taken only once both vectors are
    // complete, so no later growth moves what the plug-in is given.
    if (offered.map) featureList = {{LV2_URID__map, &mapFeature}, {LV2_URID__unmap, &unmapFeature}};
    if (offered.options) featureList.push_back({LV2_OPTIONS__options, options.data()});
    if (offered.bounded) featureList.push_back({LV2_BUF_SIZE__boundedBlockLength, nullptr});
    for (const auto& f : featureList) features.push_back(&f);
    // The feature array ends with a null pointer.
    features.push_back(nullptr);
}

// A new URI gets names.size() + 1, so URIDs start at 1 and names[id - 1] holds the URI of id; a
// URI seen before returns its first number. The lock keeps ids and names consistent under
// concurrent calls.
LV2_URID Lv2Host::map(const char* uri) {
    const std::lock_guard<std::mutex> lock(mapLock);
    const auto [it, added] = ids.emplace(uri, static_cast<LV2_URID>(names.size() + 1));
    if (added) names.push_back(uri);
    return it->second;
}

const char* Lv2Host::unmap(LV2_URID urid) {
    const std::lock_guard<std::mutex> lock(mapLock);
    // Zero or any number not handed out yet unmaps to null.
    return urid >= 1 && urid <= names.size() ? names[urid - 1].c_str() : nullptr;
}

// Plain functions for the C feature structs; the handle is this host.
LV2_URID Lv2Host::mapFn(LV2_URID_Map_Handle handle, const char* uri) { return static_cast<Lv2Host*>(handle)->map(uri); }

const char* Lv2Host::unmapFn(LV2_URID_Unmap_Handle handle, LV2_URID urid) {
    return static_cast<Lv2Host*>(handle)->unmap(urid);
}

// Sorts every port by kind and connects it. controls holds one float per port index, so each
// control port has its own slot; both atom buffers are kAtomBytes long, kept in 8-byte words for
// atom alignment. Throws unless there are exactly two audio inputs and two outputs, a control
// input and notify output, an lv2:enabled port and a latency output.
void Lv2Host::wirePorts() {
    const uint32_t count = lilv_plugin_get_num_ports(plugin);
    controls.assign(count, 0.0f);
    // Pre-filled with NaN so a control input without a described default starts at 0.
    std::vector<float> defaults(count, NAN);
    lilv_plugin_get_port_ranges_float(plugin, nullptr, nullptr, defaults.data());
    eventsIn.assign(kAtomBytes / 8, 0);
    eventsOut.assign(kAtomBytes / 8, 0);

    const Node audio(lilv_new_uri(world, LV2_CORE__AudioPort));
    const Node control(lilv_new_uri(world, LV2_CORE__ControlPort));
    const Node atom(lilv_new_uri(world, LV2_ATOM__AtomPort));
    const Node input(lilv_new_uri(world, LV2_CORE__InputPort));
    const Node designation(lilv_new_uri(world, LV2_CORE__designation));
    const Node controlDesignation(lilv_new_uri(world, LV2_CORE__control));
    const Node enabledDesignation(lilv_new_uri(world, LV2_CORE_PREFIX "enabled"));
    const Node freeWheeling(lilv_new_uri(world, LV2_CORE__freeWheeling));
    const Node latencyDesignation(lilv_new_uri(world, LV2_CORE__latency));
    bool controlIn = false, notifyOut = false;

    for (uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, i);
        const bool in = lilv_port_is_a(plugin, port, input.node);
        LilvNodes* designations = lilv_port_get_value(plugin, port, designation.node);
        // A port with no designations gives null, which counts as designated by nothing.
        auto designated = [&](const LilvNode* d) { return designations && lilv_nodes_contains(designations, d); };
        // Audio ports are only recorded here; run() connects them to the caller's buffers each
        // block.
        if (lilv_port_is_a(plugin, port, audio.node)) {
            (in ? audioIn : audioOut).push_back(i);
        } else if (lilv_port_is_a(plugin, port, atom.node)) {
            if (!designated(controlDesignation.node)) {
                lilv_nodes_free(designations);
                throw std::runtime_error("an atom port is not lv2:control");
            }
            lilv_instance_connect_port(instance, i, in ? eventsIn.data() : eventsOut.data());
            (in ? controlIn : notifyOut) = true;
        } else if (lilv_port_is_a(plugin, port, control.node)) {
            float& value = controls[i];
            if (in) value = std::isnan(defaults[i]) ? 0.0f : defaults[i];
            if (designated(enabledDesignation.node)) enabled = &value;
            // Free-wheeling is forced off whatever its default.
            if (designated(freeWheeling.node)) value = 0.0f;
            // Only an output port designated as latency is taken.
            if (!in && designated(latencyDesignation.node)) {
                latencyOut = &value;
                latencyPort = i;
            }
            lilv_instance_connect_port(instance, i, &value);
        } else {
            lilv_nodes_free(designations);
            throw std::runtime_error("a port of unknown kind at index " + std::to_string(i));
        }
        lilv_nodes_free(designations);
    }
    if (audioIn.size() != 2 || audioOut.size() != 2) throw std::runtime_error("not two audio inputs and outputs");
    if (!controlIn || !notifyOut) throw std::runtime_error("no control input or notify output");
    if (enabled == nullptr || latencyOut == nullptr) throw std::runtime_error("no lv2:enabled or latency port");
    *enabled = 1.0f;
}

// Snapshots the instance through this host's map and features, then writes it as text; the text
// lilv allocated is copied before it is freed.
std::string Lv2Host::saveState() {
    LilvState* state = lilv_state_new_from_instance(plugin, instance, &mapFeature, nullptr, nullptr, nullptr, nullptr,
                                                    nullptr, nullptr, 0, features.data());
    if (state == nullptr) throw std::runtime_error("the plug-in saved no state");
    char* text = lilv_state_to_string(world, &mapFeature, &unmapFeature, state, "urn:dravo:saved-state", nullptr);
    lilv_state_free(state);
    if (text == nullptr) throw std::runtime_error("the state cannot be written");
    std::string result = text;
    lilv_free(text);
    return result;
}

void Lv2Host::restoreState(const std::string& text) {
    // The text is parsed with the same map, so its URIDs match this host's.
    LilvState* state = lilv_state_new_from_string(world, &mapFeature, text.c_str());
    if (state == nullptr) throw std::runtime_error("the state cannot be read");
    lilv_state_restore(state, instance, nullptr, nullptr, 0, features.data());
    lilv_state_free(state);
}

// Queued only; nothing reaches the plug-in before the next run().
void Lv2Host::patchSet(const std::string& id, float value) { queued.push_back({false, id, value}); }

void Lv2Host::patchGet() { queued.push_back({true, {}, 0.0f}); }

// Writes each queued message at frame 0 in queue order as one sequence: a patch:Get object, or a
// patch:Set whose property is prefix + id and whose value is a float, then empties the queue.
void Lv2Host::writeMessages() {
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(eventsIn.data()), kAtomBytes);
    LV2_Atom_Forge_Frame sequence;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    for (const auto& m : queued) {
        lv2_atom_forge_frame_time(&forge, 0);
        LV2_Atom_Forge_Frame object;
        lv2_atom_forge_object(&forge, &object, 0, map(m.get ? LV2_PATCH__Get : LV2_PATCH__Set));
        if (!m.get) {
            lv2_atom_forge_key(&forge, map(LV2_PATCH__property));
            lv2_atom_forge_urid(&forge, map((prefix + m.id).c_str()));
            lv2_atom_forge_key(&forge, map(LV2_PATCH__value));
            lv2_atom_forge_float(&forge, m.value);
        }
        lv2_atom_forge_pop(&forge, &object);
    }
    lv2_atom_forge_pop(&forge, &sequence);
    queued.clear();

    // The notify port: empty, its size the space the plug-in may fill.
    auto* out = reinterpret_cast<LV2_Atom_Sequence*>(eventsOut.data());
    // An output atom port is handed over as a Chunk whose size is the room the plug-in may fill.
    out->atom.type = map(LV2_ATOM__Chunk);
    out->atom.size = kAtomBytes - sizeof(LV2_Atom);
}

// A too-long block throws before any message is written or anything runs.
Lv2Host::Notes Lv2Host::run(const float* const in[2], float* const out[2], int n) {
    if (bounded && n > maxBlock) throw std::runtime_error("a block longer than announced");
    writeMessages();
    for (int c = 0; c < 2; ++c) {
        // Reconnected each call because the caller's buffers may change from block to block.
        lilv_instance_connect_port(instance, audioIn[static_cast<size_t>(c)], const_cast<float*>(in[c]));
        lilv_instance_connect_port(instance, audioOut[static_cast<size_t>(c)], out[c]);
    }
    lilv_instance_run(instance, static_cast<uint32_t>(n));
    return read();
}

Lv2Host::Notes Lv2Host::read() {
    Notes notes;
    const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*>(eventsOut.data());
    // When the plug-in left the buffer as the Chunk writeMessages set, there is nothing to read
    // and the notes stay empty.
    if (seq->atom.type != map(LV2_ATOM__Sequence)) return notes;
    const LV2_URID object = map(LV2_ATOM__Object), set = map(LV2_PATCH__Set);
    const LV2_URID property = map(LV2_PATCH__property), value = map(LV2_PATCH__value);
    const LV2_URID urid = map(LV2_ATOM__URID), floatType = map(LV2_ATOM__Float);
    const LV2_URID stateChanged = map(LV2_STATE__StateChanged);
    // Each event counts once: a non-object and an object that is not a patch:Set with a URID
    // property and a float value go to other, a StateChanged object to stateChanged, the rest to
    // sets.
    LV2_ATOM_SEQUENCE_FOREACH(seq, ev) {
        if (ev->body.type != object) {
            ++notes.other;
            continue;
        }
        const auto* obj = reinterpret_cast<const LV2_Atom_Object*>(&ev->body);
        if (obj->body.otype == stateChanged) {
            ++notes.stateChanged;
            continue;
        }
        const LV2_Atom* p = nullptr;
        const LV2_Atom* v = nullptr;
        lv2_atom_object_get(obj, property, &p, value, &v, 0);
        if (obj->body.otype != set || p == nullptr || v == nullptr || p->type != urid || v->type != floatType) {
            ++notes.other;
            continue;
        }
        const char* name = unmap(reinterpret_cast<const LV2_Atom_URID*>(p)->body);
        std::string id = name != nullptr ? name : "";
        // A property under the plug-in's prefix loses it, so the plug-in's URI plus ":gain" reads
        // as "gain"; another URI stays whole and an unmapped one reads as empty.
        if (id.rfind(prefix, 0) == 0) id.erase(0, prefix.size());
        notes.sets.push_back({id, reinterpret_cast<const LV2_Atom_Float*>(v)->body});
    }
    return notes;
}

// The lv2:default described for prefix + id in the loaded data, integers read as floats; NaN when
// there is none or it is not a number.
float Lv2Host::describedDefault(const std::string& id) const {
    const Node subject(lilv_new_uri(world, (prefix + id).c_str()));
    const Node predicate(lilv_new_uri(world, LV2_CORE__default));
    const Node value(lilv_world_get(world, subject.node, predicate.node, nullptr));
    return value.node != nullptr && (lilv_node_is_float(value.node) || lilv_node_is_int(value.node))
               ? lilv_node_as_float(value.node)
               : NAN;
}

std::string Lv2Host::symbol(const std::string& id) const {
    const Node subject(lilv_new_uri(world, (prefix + id).c_str()));
    const Node found(lilv_world_get_symbol(world, subject.node));
    // Empty when the parameter has no symbol.
    return found.node != nullptr ? lilv_node_as_string(found.node) : "";
}

// The patch:writable values of the plug-in, keeping only URIs under the prefix, without it.
std::vector<std::string> Lv2Host::writableIds() const {
    const Node writable(lilv_new_uri(world, LV2_PATCH__writable));
    LilvNodes* found = lilv_world_find_nodes(world, lilv_plugin_get_uri(plugin), writable.node, nullptr);
    std::vector<std::string> result;
    LILV_FOREACH(nodes, i, found) {
        std::string id = lilv_node_as_uri(lilv_nodes_get(found, i));
        if (id.rfind(prefix, 0) == 0) result.push_back(id.substr(prefix.size()));
    }
    lilv_nodes_free(found);
    return result;
}

std::pair<float, float> Lv2Host::latencyRange() const {
    LilvNode* minimum = nullptr;
    LilvNode* maximum = nullptr;
    lilv_port_get_range(plugin, lilv_plugin_get_port_by_index(plugin, latencyPort), nullptr, &minimum, &maximum);
    // Each node is freed once read; a missing or non-numeric bound gives NaN.
    const auto value = [](LilvNode* node) {
        const float v =
            node != nullptr && (lilv_node_is_float(node) || lilv_node_is_int(node)) ? lilv_node_as_float(node) : NAN;
        lilv_node_free(node);
        return v;
    };
    return {value(minimum), value(maximum)};
}

// Loads each preset related to the plug-in so its state description is in the world, and keeps the
// preset's URI once for each of its states that holds a value for prefix + "Program".
std::vector<std::string> Lv2Host::programPresets() const {
    const Node presetClass(lilv_new_uri(world, LV2_PRESETS__Preset));
    const Node stateKey(lilv_new_uri(world, LV2_STATE__state));
    const Node programKey(lilv_new_uri(world, (prefix + "Program").c_str()));
    LilvNodes* presets = lilv_plugin_get_related(plugin, presetClass.node);
    std::vector<std::string> found;
    LILV_FOREACH(nodes, i, presets) {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        lilv_world_load_resource(world, preset);
        LilvNodes* states = lilv_world_find_nodes(world, preset, stateKey.node, nullptr);
        LILV_FOREACH(nodes, s, states) {
            LilvNodes* programs = lilv_world_find_nodes(world, lilv_nodes_get(states, s), programKey.node, nullptr);
            if (lilv_nodes_size(programs) > 0) found.push_back(lilv_node_as_uri(preset));
            lilv_nodes_free(programs);
        }
        lilv_nodes_free(states);
    }
    lilv_nodes_free(presets);
    return found;
}
