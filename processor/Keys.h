/*
 * Holds every host parameter as compile-time data: one row per channel key and per global, enums
 * naming the row indices, the id and name columns pulled out as plain arrays, and the count of
 * globals that belong to a sound. tablesWellFormed and the static_asserts stop the build when a
 * row sits at the wrong index or carries the wrong sound flag, so the enums and the rows cannot
 * drift apart.
 */
#pragma once

#include <cstddef>
#include <iterator>
#include <utility>

#include "ParamRow.h"

// The 106 host parameters, stated once: the 49 per-channel keys, each
// twice, then the globals. A channel key's identifier is "l_" or "r_"
// followed by its id, its name "L/M " or "R/S " followed by its name; the
// key index is also the control index of the editor's channel halves.
// Hosts store automation by these identifiers: never reorder or rename
// them.
// Tables laid out by hand, a row per line.
// clang-format off
namespace dravo::tp {

// Key::count and the length of each column array are checked against this; with two channels and 8
// globals the host sees 49 × 2 + 8 = 106 parameters.
inline constexpr int kKeyCount = 49;

// Key indices by name, in kKeyId order.
namespace Key {
// Unscoped enumerators inside a namespace, so they convert to int and are written as Key::lfBoost;
// the values count up from inFilter = 0 to inHigh = 48.
enum : int {
    inFilter,
    inShelf,
    inMid,
    inFet,
    lowCut,
    highCut,
    filterEq,
    lfFreq,
    lfBoost,
    lfAtten,
    hfFreq,
    hfBoost,
    hfBw,
    hfAttenFreq,
    hfAtten,
    shelfEq,
    lmFreq,
    lmPeak,
    dipFreq,
    dip,
    hmFreq,
    hmPeak,
    midEq,
    // The FET keys take indices 23 to 47, between midEq and inHigh.
    fetInput,
    fetOutput,
    fetAttack,
    fetRelease,
    fetRatio,
    fetLink,
    fetMix,
    fetScf,
    fetScfHz,
    fetPunch,
    fetHf,
    fetKeyHpSlope,
    fetKeyLs,
    fetKeyLsHz,
    fetKeyLsDb,
    fetKeyBl,
    fetKeyBlHz,
    fetKeyBlDb,
    fetKeyBlQ,
    fetKeyHs,
    fetKeyHsHz,
    fetKeyHsDb,
    fetKeyLp,
    fetKeyLpHz,
    fetKeyLpSlope,
    // The last key, at index 48; its row is the only one whose final int column is 2.
    inHigh,
    // Not a key: it equals the number of enumerators before it.
    count
};
}  // namespace Key
// Fails the build when a key is added to the enum but kKeyCount is not changed to match.
static_assert(Key::count == kKeyCount);

// Each row gives index, id, name, kind, two doubles, map, default, law, list and an int. The
// doubles are zero for toggles and choices and bound numbers, e.g. 20 to 2000 for FET Sidechain
// Freq, log-mapped with default 200. Key rows leave the trailing sound flag at its default, which
// tablesWellFormed requires to be true.
inline constexpr ParamRow kKeyRows[kKeyCount] = {
    {Key::inFilter, "in_filter", "Filters In", Kind::toggle, 0.0, 0.0, Map::linear, 1.0f, Law::none, List::none, 1},
    {Key::inShelf, "in_shelf", "Low In", Kind::toggle, 0.0, 0.0, Map::linear, 1.0f, Law::none, List::none, 1},
    {Key::inMid, "in_mid", "Mids In", Kind::toggle, 0.0, 0.0, Map::linear, 1.0f, Law::none, List::none, 1},
    {Key::inFet, "in_fet", "FET In", Kind::toggle, 0.0, 0.0, Map::linear, 0.0f, Law::none, List::none, 1},
    {Key::lowCut, "low_cut", "Low Cut", Kind::choice, 0.0, 0.0, Map::linear, 0.0f, Law::none, List::lowCut, 1},
    {Key::highCut, "high_cut", "High Cut", Kind::choice, 0.0, 0.0, Map::linear, 10.0f, Law::none, List::highCut, 1},
    {Key::filterEq, "filter_eq", "Filters EQ", Kind::toggle, 0.0, 0.0, Map::linear, 1.0f, Law::none, List::none, 1},
    {Key::lfFreq, "lf_freq", "Low Frequency", Kind::choice, 0.0, 0.0, Map::linear, 1.0f, Law::none, List::lowShelf, 1},
    {Key::lfBoost, "lf_boost", "Low Boost", Kind::number, 0.0, 10.0, Map::linear, 0.0f, Law::amount, List::none, 1},
    {Key::lfAtten, "lf_atten", "Low Atten", Kind::number, 0.0, 10.0, Map::linear, 0.0f, Law::amount, List::none, 1},
    {Key::hfFreq, "hf_freq", "High Frequency", Kind::choice, 0.0, 0.0, Map::linear, 3.0f, Law::none, List::highShelf, 1},
    {Key::hfBoost, "hf_boost", "High Boost", Kind::number, 0.0, 10.0, Map::linear, 0.0f, Law::amount, List::none, 1},
    {Key::hfBw, "hf_bw", "Bandwidth", Kind::number, 0.0, 10.0, Map::linear, 0.0f, Law::amount, List::none, 1},
    {Key::hfAttenFreq, "hf_atten_freq", "High Atten Frequency", Kind::choice, 0.0, 0.0, Map::linear, 1.0f, Law::none, List::highAtten, 1},
    {Key::hfAtten, "hf_atten", "High Atten", Kind::number, 0.0, 10.0, Map::linear, 0.0f, Law::amount, List::none, 1},
    {Key::shelfEq, "shelf_eq", "Shelves EQ", Kind::toggle, 0.0, 0.0, Map::linear, 1.0f, Law::none, List::none, 1},
    {Key::lmFreq, "lm_freq", "Low Peak Frequency", Kind::choice, 0.0, 0.0, Map::linear, 0.0f, Law::none, List::lowPeak, 1},
    {Key::lmPeak, "lm_peak", "Low Peak", Kind::number, 0.0, 10.0, Map::linear, 0.0f, Law::amount, List::none, 1},
    {Key::dipFreq, "dip_freq", "Dip Frequency", Kind::choice, 0.0, 0.0, Map::linear, 3.0f, Law::none, List::dip, 1},
    {Key::dip, "dip", "Dip", Kind::number, 0.0, 10.0, Map::linear, 0.0f, Law::amount, List::none, 1},
    {Key::hmFreq, "hm_freq", "High Peak Frequency", Kind::choice, 0.0, 0.0, Map::linear, 0.0f, Law::none, List::highPeak, 1},
    {Key::hmPeak, "hm_peak", "High Peak", Kind::number, 0.0, 10.0, Map::linear, 0.0f, Law::amount, List::none, 1},
    {Key::midEq, "mid_eq", "Mids EQ", Kind::toggle, 0.0, 0.0, Map::linear, 1.0f, Law::none, List::none, 1},
    {Key::fetInput, "fet_input", "FET Input", Kind::number, 0.0, 1.0, Map::linear, 0.199982f, Law::fetLevel, List::none, 1},
    {Key::fetOutput, "fet_output", "FET Output", Kind::number, 0.0, 1.0, Map::linear, 0.625916f, Law::fetLevel, List::none, 1},
    {Key::fetAttack, "fet_attack", "FET Attack", Kind::number, 0.0, 1.0, Map::linear, 0.5f, Law::fetAttack, List::none, 1},
    {Key::fetRelease, "fet_release", "FET Release", Kind::number, 0.0, 1.0, Map::linear, 0.665955f, Law::fetRelease, List::none, 1},
    {Key::fetRatio, "fet_ratio", "FET Ratio", Kind::choice, 0.0, 0.0, Map::linear, 0.0f, Law::none, List::ratio, 1},
    {Key::fetLink, "fet_link", "FET Link", Kind::toggle, 0.0, 0.0, Map::linear, 1.0f, Law::none, List::none, 1},
    {Key::fetMix, "fet_mix", "FET Dry/Wet", Kind::number, 0.0, 100.0, Map::linear, 100.0f, Law::percent, List::none, 1},
    {Key::fetScf, "fet_scf", "FET Sidechain Filter", Kind::toggle, 0.0, 0.0, Map::linear, 0.0f, Law::none, List::none, 1},
    {Key::fetScfHz, "fet_scf_hz", "FET Sidechain Freq", Kind::number, 20.0, 2000.0, Map::log, 200.0f, Law::frequency, List::none, 1},
    {Key::fetPunch, "fet_punch", "FET Punch", Kind::toggle, 0.0, 0.0, Map::linear, 0.0f, Law::none, List::none, 1},
    {Key::fetHf, "fet_hf", "FET HF Make-Up", Kind::toggle, 0.0, 0.0, Map::linear, 0.0f, Law::none, List::none, 1},
    {Key::fetKeyHpSlope, "fet_key_hp_slope", "FET Key HP Slope", Kind::choice, 0.0, 0.0, Map::linear, 0.0f, Law::none, List::slope, 1},
    {Key::fetKeyLs, "fet_key_ls", "FET Key Low Shelf", Kind::toggle, 0.0, 0.0, Map::linear, 0.0f, Law::none, List::none, 1},
    {Key::fetKeyLsHz, "fet_key_ls_hz", "FET Key Low Shelf Freq", Kind::number, 20.0, 20000.0, Map::log, 100.0f, Law::frequency, List::none, 1},
    {Key::fetKeyLsDb, "fet_key_ls_db", "FET Key Low Shelf Gain", Kind::number, -18.0, 18.0, Map::linear, 0.0f, Law::signedDb, List::none, 1},
    {Key::fetKeyBl, "fet_key_bl", "FET Key Bell", Kind::toggle, 0.0, 0.0, Map::linear, 0.0f, Law::none, List::none, 1},
    {Key::fetKeyBlHz, "fet_key_bl_hz", "FET Key Bell Freq", Kind::number, 20.0, 20000.0, Map::log, 1000.0f, Law::frequency, List::none, 1},
    {Key::fetKeyBlDb, "fet_key_bl_db", "FET Key Bell Gain", Kind::number, -18.0, 18.0, Map::linear, 0.0f, Law::signedDb, List::none, 1},
    {Key::fetKeyBlQ, "fet_key_bl_q", "FET Key Bell Q", Kind::number, 0.3, 10.0, Map::log, 1.0f, Law::q, List::none, 1},
    {Key::fetKeyHs, "fet_key_hs", "FET Key High Shelf", Kind::toggle, 0.0, 0.0, Map::linear, 0.0f, Law::none, List::none, 1},
    {Key::fetKeyHsHz, "fet_key_hs_hz", "FET Key High Shelf Freq", Kind::number, 20.0, 20000.0, Map::log, 5000.0f, Law::frequency, List::none, 1},
    {Key::fetKeyHsDb, "fet_key_hs_db", "FET Key High Shelf Gain", Kind::number, -18.0, 18.0, Map::linear, 0.0f, Law::signedDb, List::none, 1},
    {Key::fetKeyLp, "fet_key_lp", "FET Key Low-Pass", Kind::toggle, 0.0, 0.0, Map::linear, 0.0f, Law::none, List::none, 1},
    {Key::fetKeyLpHz, "fet_key_lp_hz", "FET Key Low-Pass Freq", Kind::number, 20.0, 20000.0, Map::log, 10000.0f, Law::frequency, List::none, 1},
    {Key::fetKeyLpSlope, "fet_key_lp_slope", "FET Key Low-Pass Slope", Kind::choice, 0.0, 0.0, Map::linear, 1.0f, Law::none, List::slope, 1},
    {Key::inHigh, "in_high", "High In", Kind::toggle, 0.0, 0.0, Map::linear, 1.0f, Law::none, List::none, 2},
};

// The global parameters, in host order after both channel blocks.
namespace Global {
// The channel blocks come first, so channel c's key k is host parameter 49·c + k and the globals
// follow: mode is 98 and solo is 105.
enum : int {
    mode,
    fetPre,
    outDb,
    bypass,
    match,
    delta,
    listen,
    solo,
    count
};
}  // namespace Global

// The final column is the sound flag. mode, fetPre and outDb carry true and must stay ahead of
// every false row. bypass, match, delta, listen and solo carry false, so initSlots leaves them out
// of soundParams and A/B slots do not store them.
inline constexpr ParamRow kGlobalRows[Global::count] = {
    {Global::mode, "mode", "Mode", Kind::choice, 0.0, 0.0, Map::linear, 0.0f, Law::none, List::mode, 1, true},
    {Global::fetPre, "fet_pre", "FET First", Kind::toggle, 0.0, 0.0, Map::linear, 0.0f, Law::none, List::none, 1, true},
    {Global::outDb, "out_db", "Output", Kind::number, -24.0, 24.0, Map::linear, 0.0f, Law::signedDb, List::none, 1, true},
    {Global::bypass, "bypass", "Bypass", Kind::toggle, 0.0, 0.0, Map::linear, 0.0f, Law::none, List::none, 1, false},
    {Global::match, "match", "Match", Kind::toggle, 0.0, 0.0, Map::linear, 0.0f, Law::none, List::none, 1, false},
    {Global::delta, "delta", "Delta", Kind::toggle, 0.0, 0.0, Map::linear, 0.0f, Law::none, List::none, 1, false},
    {Global::listen, "listen", "Listen", Kind::choice, 0.0, 0.0, Map::linear, 0.0f, Law::none, List::listen, 1, false},
    {Global::solo, "solo", "Solo", Kind::choice, 0.0, 0.0, Map::linear, 0.0f, Law::none, List::solo, 1, false},
};

// Identifier and name prefixes of the two channels' keys (0 = "l_", 1 = "r_").
inline constexpr const char* kChannelId[2] = {"l_", "r_"};
// Each name prefix ends in a space, so a full name reads like "L/M Low Boost".
inline constexpr const char* kChannelName[2] = {"L/M ", "R/S "};

// One text column of the key table as a plain array, in key order.
template <const char* ParamRow::*column, class Rows = std::make_index_sequence<kKeyCount>>
struct KeyColumn;
// The partial specialisation unpacks the index sequence: k runs from 0 to 48, and each element
// reads the chosen member of kKeyRows[k] through the pointer to member.
template <const char* ParamRow::*column, std::size_t... k>
struct KeyColumn<column, std::index_sequence<k...>> {
    // A static constexpr data member is implicitly inline, so each column exists once and kKeyId
    // and kKeyName can bind references to it.
    static constexpr const char* texts[kKeyCount] = {kKeyRows[k].*column...};
};

// The keys' identifiers and names alone.
inline constexpr const auto& kKeyId = KeyColumn<&ParamRow::id>::texts;
inline constexpr const auto& kKeyName = KeyColumn<&ParamRow::name>::texts;
static_assert(std::size(kKeyId) == kKeyCount && std::size(kKeyName) == kKeyCount);

// How many globals are part of a sound; they come before the others.
inline constexpr int kSoundGlobals = [] {
    // Counts the leading rows whose sound flag is set and stops at the first that is not; with the
    // table above this gives 3.
    int n = 0;
    while (n < Global::count && kGlobalRows[n].sound) ++n;
    return n;
}();

constexpr bool tablesWellFormed() {
    // Every key row must sit at its own index and be part of a sound.
    for (int k = 0; k < kKeyCount; ++k)
        if (kKeyRows[k].index != k || !kKeyRows[k].sound || !wellFormed(kKeyRows[k])) return false;
    // A sound global placed after a non-sound one falls at or past kSoundGlobals, so it fails this
    // check.
    for (int g = 0; g < Global::count; ++g)
        if (kGlobalRows[g].index != g || kGlobalRows[g].sound != (g < kSoundGlobals) || !wellFormed(kGlobalRows[g]))
            return false;
    return true;
}
// Evaluated at compile time, so a misplaced or malformed row stops the build instead of changing
// host parameter order.
static_assert(tablesWellFormed(), "a row out of place, or one the framework cannot build");

}  // namespace dravo::tp
// clang-format on
