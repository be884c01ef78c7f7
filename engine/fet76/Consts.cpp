/*
 * Writes one double of Consts chosen by its text name. Exact names are looked up first, in a table
 * of field offsets. Otherwise the name is read as a prefix plus a decimal element index into an
 * array field. Names that match nothing, and indices out of range, change nothing and report
 * nothing.
 */
#include "fet76/Consts.h"

#include <cstddef>
#include <string_view>

// Tables laid out by hand, a row per line.
// clang-format off
namespace dravo::fet76 {

namespace {

// One settable member: its name, its byte offset in Consts, and its element count.
struct Field {
    std::string_view name;
    std::size_t offset;
    int count;  // 0 for a plain field, else the element count of an indexed one
};

// Each listed member must be a double or a double array, since set writes through a double pointer
// at this offset.
#define DRAVO_FIELD(f) Field{#f, offsetof(Consts, f), 0}
#define DRAVO_ARRAY(f, n) Field{#f, offsetof(Consts, f), n}

constexpr Field kExact[] = {
    DRAVO_FIELD(idle),       DRAVO_FIELD(idleAll),    DRAVO_FIELD(tauAmax),    DRAVO_FIELD(tauAmin),
    DRAVO_FIELD(gamA),       DRAVO_FIELD(tauRmax),    DRAVO_FIELD(tauRmin),    DRAVO_FIELD(gamR),
    DRAVO_FIELD(dVt),        DRAVO_FIELD(dI0),        DRAVO_FIELD(asym),       DRAVO_FIELD(detKpow),
    DRAVO_FIELD(rMax),       DRAVO_FIELD(kRall),      DRAVO_FIELD(tauRmaxAll), DRAVO_FIELD(tauAmaxAll),
    DRAVO_FIELD(tauAminAll), DRAVO_FIELD(gamAAll),    DRAVO_FIELD(dVtAll),     DRAVO_FIELD(dI0All),
    DRAVO_FIELD(asymAll),    DRAVO_FIELD(rMaxAll),    DRAVO_FIELD(tauRminAll), DRAVO_FIELD(gamRAll),
    DRAVO_FIELD(kapAll),     DRAVO_FIELD(gapScale),   DRAVO_FIELD(gapT),       DRAVO_FIELD(tauPkAll),
    DRAVO_FIELD(tauPkUpAll), DRAVO_FIELD(zMaxAll),    DRAVO_FIELD(zSatAll),    DRAVO_FIELD(tauZupAll),
    DRAVO_FIELD(tauZdnAll),  DRAVO_FIELD(kRzAll),     DRAVO_FIELD(kRz),        DRAVO_FIELD(kZb),
    DRAVO_FIELD(zSatN),      DRAVO_FIELD(zThrAll),    DRAVO_FIELD(tauZ1All),   DRAVO_FIELD(tauZ1aAll),
    DRAVO_FIELD(zrSatAll),   DRAVO_FIELD(kRsAll),     DRAVO_FIELD(tauZrUpAll), DRAVO_FIELD(tauZrDnAll),
    DRAVO_FIELD(zPowAll),    DRAVO_FIELD(gapT2),      DRAVO_FIELD(zGapAll),    DRAVO_FIELD(clipGateDb),
    DRAVO_FIELD(kneeAll),    DRAVO_FIELD(tauX),       DRAVO_FIELD(tauY),       DRAVO_FIELD(zGain),
    DRAVO_FIELD(tauZ),       DRAVO_FIELD(capGrow),    DRAVO_FIELD(v0),         DRAVO_FIELD(dv),
};

// Tried in this order; the first prefix that matches selects the element.
constexpr Field kIndexed[] = {
    DRAVO_ARRAY(gapC, 12),     DRAVO_ARRAY(railDb, 5), DRAVO_ARRAY(preFadeDb, 6), DRAVO_ARRAY(preFadeV, 6),
    DRAVO_ARRAY(preSatU, 2),   DRAVO_ARRAY(preSatM, 2), DRAVO_ARRAY(clipT, 2),    DRAVO_ARRAY(clipN, 2),
    DRAVO_ARRAY(lnRhoAll, 13), DRAVO_ARRAY(lnRho, 13), DRAVO_ARRAY(kA, 5),        DRAVO_ARRAY(kTz, 5),
    DRAVO_ARRAY(kZ, 5),        DRAVO_ARRAY(a, 5),      DRAVO_ARRAY(b, 5),
};

#undef DRAVO_FIELD
#undef DRAVO_ARRAY

// Index of an element suffix: 1 to 3 decimal digits, no leading zero
// (except "0" itself); -1 when the suffix is not one.
int suffixIndex(std::string_view rest) {
    // "12" gives 12, "0" gives 0, "012" and "1000" give -1; three digits keep the value at most
    // 999.
    if (rest.empty() || rest.size() > 3) return -1;
    if (rest.size() > 1 && rest[0] == '0') return -1;
    int v = 0;
    for (char c : rest) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

// A name that is in neither table is ignored.
void Consts::set(std::string const& name, double value) {
    auto* base = reinterpret_cast<char*>(this);
    const std::string_view n(name);
    for (Field const& f : kExact) {
        if (n == f.name) {
            *reinterpret_cast<double*>(base + f.offset) = value;
            return;
        }
    }
    // When a prefix matches but the rest is no valid index, the loop tries later entries, so
    // "lnRhoAll5" is taken by lnRhoAll while "lnRho5" skips it and reaches lnRho.
    for (Field const& f : kIndexed) {
        if (!n.starts_with(f.name)) continue;
        const int i = suffixIndex(n.substr(f.name.size()));
        // The index must be below the count: "kA4" sets the last of five, while "kA5" matches
        // nothing.
        if (i < 0 || i >= f.count) continue;
        reinterpret_cast<double*>(base + f.offset)[i] = value;
        return;
    }
}

}  // namespace dravo::fet76
// clang-format on
