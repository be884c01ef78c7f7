// The patch:Set messages of a host's input, read as the framework's wrapper
// reads them: which parameter each sets, in every form the wrapper takes,
// and nothing for the forms it passes over.
#include <gtest/gtest.h>
#include <lv2/atom/forge.h>
#include <lv2/patch/patch.h>

#include <string>
#include <vector>

#include "AtomTest.h"
#include "Lv2Properties.h"

namespace {

// Property URIs are built as kPlugin, a colon and a parameter id, so kPlugin + ":mode" names
// "mode" and kPlugin itself is the URI a plugin subject carries.
const std::string kPlugin = "urn:dravo:test";
// The position in this list is the index forEachSet reports: gain is 0, mode 1 and bypass 2, which
// is why a default Message expects 1.
const std::vector<std::string> kIds = {"gain", "mode", "bypass"};

// The first five kinds are forms the wrapper takes; int32AsLong, string and none are forms it
// passes over, so messages using them expect -1.
enum class Value { float32, float64, int32, int64, boolean, int32AsLong, string, none };
// With none, write emits no patch:subject key; plugin writes kPlugin's URID, other writes the URID
// of a different URI, and notUrid writes an Int.
enum class Subject { none, plugin, other, notUrid };

// One message of the host's: a patch:Set unless told otherwise.
struct Message {
    const char* name = "";
    std::string property = kPlugin + ":mode";
    Value value = Value::float32;
    // A Set with no subject at all is still read, as the "Float" case shows.
    Subject subject = Subject::none;
    const char* type = LV2_PATCH__Set;
    bool blank = false;  // an atom:Blank instead of an atom:Object
    // When true, the property's URID number is written as an Int atom rather than a URID atom: the
    // same number in a different type, which is not read.
    bool propertyAsInt = false;
    int expected = 1;  // the index it sets, or -1
};

// Forges one atom:Sequence into s with one event per message, all at frame 0, each an object whose
// otype is the message's type.
void write(Buffer& s, Uris& uris, const std::vector<Message>& messages) {
    LV2_Atom_Forge forge;
    lv2_atom_forge_init(&forge, &uris.map);
    // The capacity is given in bytes, eight per word of s.
    lv2_atom_forge_set_buffer(&forge, reinterpret_cast<uint8_t*>(s.words.data()), s.words.size() * 8);
    LV2_Atom_Forge_Frame sequence, object;
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    for (const auto& m : messages) {
        lv2_atom_forge_frame_time(&forge, 0);
        lv2_atom_forge_object(&forge, &object, 0, uris(m.type));
        if (m.blank)
            reinterpret_cast<LV2_Atom*>(lv2_atom_forge_deref(&forge, object.ref))->type = uris(LV2_ATOM__Blank);
        if (m.subject != Subject::none) {
            lv2_atom_forge_key(&forge, uris(LV2_PATCH__subject));
            if (m.subject == Subject::notUrid)
                lv2_atom_forge_int(&forge, 7);
            else
                lv2_atom_forge_urid(&forge, uris(m.subject == Subject::plugin ? kPlugin : "urn:other"));
        }
        lv2_atom_forge_key(&forge, uris(LV2_PATCH__property));
        if (m.propertyAsInt)
            lv2_atom_forge_int(&forge, static_cast<int32_t>(uris(m.property)));
        else
            lv2_atom_forge_urid(&forge, uris(m.property));
        // The key is written only when a value follows, so Value::none leaves an object that has a
        // subject or property but no patch:value.
        if (m.value != Value::none) lv2_atom_forge_key(&forge, uris(LV2_PATCH__value));
        switch (m.value) {
            case Value::float32: lv2_atom_forge_float(&forge, 1.4f); break;
            case Value::float64: lv2_atom_forge_double(&forge, 1.4); break;
            case Value::int32: lv2_atom_forge_int(&forge, 1); break;
            case Value::int64: lv2_atom_forge_long(&forge, 1); break;
            case Value::boolean: lv2_atom_forge_bool(&forge, true); break;
            case Value::int32AsLong: {
                // An Int of eight bytes: a size the wrapper does not take.
                const int64_t one = 1;
                // An Int header whose size says eight bytes, followed by an eight-byte body,
                // instead of the four an Int normally has.
                lv2_atom_forge_atom(&forge, sizeof one, forge.Int);
                lv2_atom_forge_write(&forge, &one, sizeof one);
                break;
            }
            case Value::string: lv2_atom_forge_string(&forge, "1", 1); break;
            case Value::none: break;
        }
        // Popping the frame fixes the object's size to cover everything written since it was
        // opened.
        lv2_atom_forge_pop(&forge, &object);
    }
    lv2_atom_forge_pop(&forge, &sequence);
}

// Collects the indices forEachSet passes to its callback, in the order it passes them.
std::vector<int> setsIn(const LV2_Atom_Sequence& seq, const dravo::lv2::Lv2Properties& properties) {
    std::vector<int> found;
    properties.forEachSet(seq, [&found](int index) { found.push_back(index); });
    return found;
}

TEST(Lv2Properties, PatchSetsAreReadAsTheFrameworkTakesThem) {
    // Designated initialisers must follow the field order of Message, so .property comes before
    // .value and .subject before .type; every field left out keeps its default from the struct.
    const Message kMessages[] = {
        {.name = "Float"},
        {.name = "Double", .value = Value::float64},
        {.name = "Int", .value = Value::int32},
        {.name = "Long", .value = Value::int64},
        {.name = "Bool", .property = kPlugin + ":bypass", .value = Value::boolean, .expected = 2},
        {.name = "the plug-in as subject", .property = kPlugin + ":gain", .subject = Subject::plugin, .expected = 0},
        {.name = "another subject", .subject = Subject::other, .expected = -1},
        {.name = "a subject not a URID", .subject = Subject::notUrid, .expected = -1},
        {.name = "no parameter's", .property = kPlugin + ":other", .expected = -1},
        {.name = "a property not a URID", .propertyAsInt = true, .expected = -1},
        {.name = "an Int of eight bytes", .value = Value::int32AsLong, .expected = -1},
        {.name = "a String", .value = Value::string, .expected = -1},
        {.name = "no value", .value = Value::none, .expected = -1},
        {.name = "a patch:Put", .type = LV2_PATCH__Put, .expected = -1},
        {.name = "an atom:Blank", .blank = true, .expected = -1},
    };
    Uris uris;
    const dravo::lv2::Lv2Properties properties(uris.map, kPlugin, kIds);
    for (const Message& m : kMessages) {
        SCOPED_TRACE(m.name);
        Buffer s;
        // A fresh Buffer for each case, so each message is read alone in its own sequence.
        write(s, uris, {m});
        // An expected value of -1 means no index is reported at all, so it is compared against an
        // empty vector.
        EXPECT_EQ(setsIn(s.seq(), properties), (m.expected >= 0 ? std::vector<int>{m.expected} : std::vector<int>{}));
    }
}

// Several messages are read in order; one that runs past the sequence's
// size is not read, nor is anything but a sequence.
TEST(Lv2Properties, SetsAreReadInOrderWithinTheSequence) {
    Uris uris;
    const dravo::lv2::Lv2Properties properties(uris.map, kPlugin, kIds);
    Buffer s;
    // bypass, gain, then the default mode, giving indices 2, 0 and 1 in that order.
    write(s, uris, {{.property = kPlugin + ":bypass"}, {.property = kPlugin + ":gain"}, {}});
    EXPECT_EQ(setsIn(s.seq(), properties), (std::vector<int>{2, 0, 1}));
    // Taking eight bytes off the declared size leaves the third event's object running past the
    // sequence's end, so only the first two are read.
    s.seq().atom.size -= 8;
    EXPECT_EQ(setsIn(s.seq(), properties), (std::vector<int>{2, 0}));
    // With the type changed to Chunk, nothing is read, even though every byte of the body is
    // unchanged.
    s.seq().atom.type = uris(LV2_ATOM__Chunk);
    EXPECT_TRUE(setsIn(s.seq(), properties).empty());
}

}  // namespace
