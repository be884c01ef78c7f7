// The events a piece of a split run writes, appended to what the host's
// output holds already: at their time in the whole run, whole, within the
// room the host gave.
#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "Lv2Sequence.h"

namespace {

struct Uris {
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map{this, [](LV2_URID_Map_Handle h, const char* uri) {
                         auto& ids = static_cast<Uris*>(h)->ids;
                         return ids.emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
                     }};
    LV2_URID operator()(const char* uri) { return map.map(map.handle, uri); }
};

// One event: its time, and an Int, or a String when it has text (whose
// odd length leaves padding behind it).
struct Event {
    int64_t frames;
    int32_t number;
    std::string text;
    bool operator==(const Event&) const = default;
};

struct Buffer {
    std::vector<uint64_t> words = std::vector<uint64_t>(512);
    LV2_Atom_Sequence& seq() { return *reinterpret_cast<LV2_Atom_Sequence*>(words.data()); }
};

void write(Buffer& b, Uris& uris, const std::vector<Event>& events) {
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &uris.map);
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(b.words.data()), b.words.size() * 8);
    LV2_Atom_Forge_Frame frame;
    lv2_atom_forge_sequence_head(&forge, &frame, 0);
    for (const auto& e : events) {
        lv2_atom_forge_frame_time(&forge, e.frames);
        if (e.text.empty())
            lv2_atom_forge_int(&forge, e.number);
        else
            lv2_atom_forge_string(&forge, e.text.c_str(), static_cast<uint32_t>(e.text.size()));
    }
    lv2_atom_forge_pop(&forge, &frame);
}

std::vector<Event> read(LV2_Atom_Sequence& seq, Uris& uris) {
    std::vector<Event> events;
    LV2_ATOM_SEQUENCE_FOREACH(&seq, ev) {
        Event e{ev->time.frames, 0, {}};
        if (ev->body.type == uris(LV2_ATOM__Int))
            e.number = reinterpret_cast<const LV2_Atom_Int*>(&ev->body)->body;
        else
            e.text = static_cast<const char*>(LV2_ATOM_BODY_CONST(&ev->body));
        events.push_back(e);
    }
    return events;
}

// What the host's output holds after the first piece, and what a later
// piece, 4096 samples into the run, wrote.
const std::vector<Event> kFirst = {{0, 1, {}}, {5, 0, "abc"}};
const std::vector<Event> kLater = {{0, 2, {}}, {1, 0, "hello"}, {7, 3, {}}};
constexpr int64_t kOffset = 4096;

// The bytes the host's output takes with kFirst and the first `later` events of kLater.
uint32_t bytesWith(size_t later) {
    Uris uris;
    Buffer b;
    std::vector<Event> events = kFirst;
    events.insert(events.end(), kLater.begin(), kLater.begin() + static_cast<long>(later));
    write(b, uris, events);
    return sizeof(LV2_Atom) + b.seq().atom.size;
}

TEST(Lv2Sequence, LaterEventsAreAppendedAtTheirTimeInTheRunAsFarAsTheyFit) {
    struct Case {
        uint32_t capacity;
        size_t appended;
    };
    const uint32_t roomy = 512 * 8;
    for (const Case c : {Case{roomy, 3}, Case{bytesWith(3), 3}, Case{bytesWith(3) - 1, 2}, Case{bytesWith(1), 1},
                         Case{bytesWith(1) - 1, 0}, Case{bytesWith(0), 0}}) {
        SCOPED_TRACE(c.capacity);
        Uris uris;
        Buffer to, from;
        write(to, uris, kFirst);
        write(from, uris, kLater);
        dravo::lv2::appendEvents(to.seq(), c.capacity, from.seq(), kOffset, uris(LV2_ATOM__Sequence));

        std::vector<Event> expected = kFirst;
        for (size_t i = 0; i < c.appended; ++i) {
            expected.push_back(kLater[i]);
            expected.back().frames += kOffset;
        }
        EXPECT_EQ(read(to.seq(), uris), expected);
        EXPECT_LE(sizeof(LV2_Atom) + to.seq().atom.size, c.capacity);
    }
}

// A first piece that wrote no sequence (the output had no room), or a
// later one that did not, leave the host's output as it is.
TEST(Lv2Sequence, NothingIsAppendedUnlessBothAreSequences) {
    for (const bool toIsSequence : {false, true}) {
        Uris uris;
        Buffer to, from;
        write(to, uris, kFirst);
        write(from, uris, kLater);
        (toIsSequence ? from : to).seq().atom.type = uris(LV2_ATOM__Chunk);
        const std::vector<uint64_t> before = to.words;
        dravo::lv2::appendEvents(to.seq(), 512 * 8, from.seq(), kOffset, uris(LV2_ATOM__Sequence));
        EXPECT_EQ(to.words, before);
    }
}

}  // namespace
