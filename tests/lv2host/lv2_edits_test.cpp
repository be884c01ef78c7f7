// What the plug-in's window writes to a host whose instance for it never
// runs: per tick, a patch:Set of each parameter's latest value where it
// changed since it was last sent, none while a gesture holds it, at most
// a tick's worth at a time, and each message one the plug-in itself reads
// as a patch:Set of that parameter.
#include <gtest/gtest.h>
#include <lv2/atom/util.h>
#include <lv2/patch/patch.h>

#include <map>
#include <string>
#include <vector>

#include "AtomTest.h"
#include "Lv2Edits.h"
#include "Lv2Properties.h"

namespace {

using dravo::lv2::Lv2Edits;
using dravo::lv2::Lv2Properties;

const std::string kPlugin = "urn:dravo:test";

// A window over n parameters named p0, p1, ...; every value starts at 0.
struct Window {
    Uris uris;
    std::vector<std::string> ids;
    std::vector<float> values;
    std::vector<bool> held;
    Lv2Properties properties;
    Lv2Edits edits;

    explicit Window(int n)
        : ids(names(n)),
          values(static_cast<size_t>(n), 0.0f),
          held(static_cast<size_t>(n), false),
          properties(uris.map, kPlugin, ids),
          edits(properties, values) {}

    static std::vector<std::string> names(int n) {
        std::vector<std::string> result;
        for (int i = 0; i < n; ++i) result.push_back("p" + std::to_string(i));
        return result;
    }

    // One tick: what it wrote, by parameter identifier, as the host reads
    // each message.
    std::map<std::string, float> tick() {
        std::map<std::string, float> written;
        for (const LV2_Atom* message : edits.tick(values, held)) {
            const int index = properties.setBy(*message);
            EXPECT_GE(index, 0) << "a message the plug-in does not read as a patch:Set";
            if (index < 0) continue;
            const auto* object = reinterpret_cast<const LV2_Atom_Object*>(message);
            const LV2_Atom* value = nullptr;
            lv2_atom_object_get(object, uris(LV2_PATCH__value), &value, 0);
            EXPECT_EQ(value->type, uris(LV2_ATOM__Float));
            const auto [_, added] =
                written.emplace(ids[static_cast<size_t>(index)], reinterpret_cast<const LV2_Atom_Float*>(value)->body);
            EXPECT_TRUE(added) << ids[static_cast<size_t>(index)] << " written twice in one tick";
        }
        return written;
    }
};

using Written = std::map<std::string, float>;

TEST(Lv2Edits, EachChangeGoesOnceAtItsLatestValue) {
    Window w(4);
    EXPECT_EQ(w.tick(), Written{}) << "nothing changed since the window opened";
    w.values[1] = 0.5f;
    w.values[1] = 0.75f;
    w.values[3] = -2.0f;
    EXPECT_EQ(w.tick(), (Written{{"p1", 0.75f}, {"p3", -2.0f}}));
    EXPECT_EQ(w.tick(), Written{}) << "sent again";
    w.values[1] = 0.0f;  // back to where the window opened: a change all the same
    EXPECT_EQ(w.tick(), (Written{{"p1", 0.0f}}));
}

// A drag sends the value it ends at, once; other parameters go meanwhile.
TEST(Lv2Edits, AGestureSendsWhereItEnds) {
    Window w(3);
    w.held[0] = true;
    for (const float v : {0.1f, 0.2f, 0.3f}) {
        w.values[0] = v;
        EXPECT_EQ(w.tick(), Written{}) << "sent while the gesture holds it";
    }
    w.values[2] = 4.0f;
    EXPECT_EQ(w.tick(), (Written{{"p2", 4.0f}}));
    w.values[0] = 0.35f;
    w.held[0] = false;
    EXPECT_EQ(w.tick(), (Written{{"p0", 0.35f}}));
    EXPECT_EQ(w.tick(), Written{});
}

// Many changes at once (a preset) go a tick's worth at a time, each once,
// none waiting behind a parameter that changes in every tick.
TEST(Lv2Edits, ManyChangesGoATicksWorthAtATimeInTurn) {
    const int n = 3 * Lv2Edits::kMostPerTick;
    Window w(n);
    for (auto& v : w.values) v = 1.0f;
    Written all;
    for (int t = 0; t < 3; ++t) {
        w.values[0] += 1.0f;  // a knob turned in every tick
        const Written tick = w.tick();
        EXPECT_EQ(tick.size(), static_cast<size_t>(Lv2Edits::kMostPerTick));
        all.insert(tick.begin(), tick.end());
    }
    EXPECT_EQ(all.size(), static_cast<size_t>(n)) << "some parameter waited behind others";
    EXPECT_EQ(w.tick(), (Written{{"p0", 4.0f}}));
    EXPECT_EQ(w.tick(), Written{});
}

}  // namespace
