#pragma once

#include <iterator>

#include "tc/Numbering.h"
#include "tc/Switches.h"

// The vocabulary in which the parameter tables (Keys.h) describe each host
// parameter: everything the layout, the value texts, the engine feeding and
// the editor need to know about it.
namespace dravo::tp {

enum class Kind { toggle, choice, number };

// How a number's control position maps to its range.
enum class Map {
    linear,
    log  // position v shows lo x (hi/lo)^v
};

// How a number's value reads as text, and how typed text reads back.
enum class Law {
    none,        // toggles and choices: the framework's texts ("On", "30 Hz"), read by TypedText.h
    amount,      // "3.5"
    fetLevel,    // the compressor's level law: "-17.96 dB", "-Inf dB"
    fetAttack,   // the compressor's attack law: "4.00"
    fetRelease,  // the compressor's release law: "5.00"
    percent,     // "100 %"
    frequency,   // "200 Hz", "1.50 kHz"
    signedDb,    // "+6.0 dB", "0.0 dB"
    q            // "1.00"
};

// The texts of a choice. The switch and ratio lists follow the engine's
// positions (tc::switches); mode, listen and solo the shared numberings.
enum class List {
    none,
    lowCut,
    highCut,
    lowShelf,
    highShelf,
    highAtten,
    lowPeak,
    dip,
    highPeak,
    ratio,
    slope,
    mode,
    listen,
    solo
};

// One host parameter. Hosts store automation and presets by the
// identifiers and names: never change a row's id, name, range or default.
struct ParamRow {
    int index;         // its row in its table, checked when compiled
    const char* id;    // identifier (a channel key's follows the channel prefix)
    const char* name;  // name (a channel key's follows the channel prefix)
    Kind kind;
    double lo, hi;  // a number's range of plain values
    Map map;
    float value;  // default: a plain value, a choice index, or 0/1
    Law law;
    List list;
    int version;        // version hint of the identifier
    bool sound = true;  // part of a sound: A/B slots, undo steps, presets
};

inline constexpr const char* kModeTexts[] = {"Stereo", "Dual L/R", "Mid/Side"};
inline constexpr const char* kListenTexts[] = {"Stereo", "Mid", "Side"};
inline constexpr const char* kSoloTexts[] = {"Off", "Filters", "Shelves", "Mids", "FET", "Low", "High"};
static_assert(std::size(kModeTexts) == tc::Mode::midSide + 1);
static_assert(std::size(kListenTexts) == tc::Listen::side + 1);
static_assert(std::size(kSoloTexts) == tc::Solo::last + 1);

// How many positions a choice of this list has (0 for none).
constexpr int positions(List list) {
    namespace sw = tc::switches;
    switch (list) {
        case List::lowCut: return static_cast<int>(sw::kLowCutHz.size());
        case List::highCut: return static_cast<int>(sw::kHighCutHz.size());
        case List::lowShelf: return static_cast<int>(sw::kLowShelfHz.size());
        case List::highShelf: return static_cast<int>(sw::kHighShelfHz.size());
        case List::highAtten: return static_cast<int>(sw::kHighAttenHz.size());
        case List::lowPeak: return static_cast<int>(sw::kLowPeakHz.size());
        case List::dip: return static_cast<int>(sw::kDipHz.size());
        case List::highPeak: return static_cast<int>(sw::kHighPeakHz.size());
        case List::ratio: return static_cast<int>(std::size(sw::kRatios));
        case List::slope: return static_cast<int>(std::size(sw::kKeySlopes));
        case List::mode: return static_cast<int>(std::size(kModeTexts));
        case List::listen: return static_cast<int>(std::size(kListenTexts));
        case List::solo: return static_cast<int>(std::size(kSoloTexts));
        case List::none: break;
    }
    return 0;
}

// The highest position of a choice.
constexpr int lastPosition(const ParamRow& row) { return positions(row.list) - 1; }

// A row that describes a parameter the framework can build: a choice has
// texts and a default among them, a number a range holding its default and
// a text law, a toggle starts on or off.
constexpr bool wellFormed(const ParamRow& s) {
    switch (s.kind) {
        case Kind::toggle: return s.list == List::none && s.law == Law::none && (s.value == 0.0f || s.value == 1.0f);
        case Kind::choice:
            return s.law == Law::none && positions(s.list) > 0 && s.value >= 0.0f && s.value <= lastPosition(s) &&
                   s.value == static_cast<float>(static_cast<int>(s.value));
        case Kind::number:
            return s.list == List::none && s.law != Law::none && s.lo < s.hi && (s.map == Map::linear || s.lo > 0.0) &&
                   s.value >= s.lo && s.value <= s.hi;
    }
    return false;
}

}  // namespace dravo::tp
