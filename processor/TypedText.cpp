#include "TypedText.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "StateGuard.h"

namespace dravo::tp {

namespace {

// What the numbers of a choice's texts measure.
enum class Measure { bare, frequency, ratio, slope };

struct Unit {
    const char* word;  // lower case, without spaces
    Measure measure;
    double factor;
};

constexpr Unit kUnits[] = {
    {"", Measure::bare, 1.0},          {"hz", Measure::frequency, 1.0},
    {"k", Measure::frequency, 1000.0}, {"khz", Measure::frequency, 1000.0},
    {":1", Measure::ratio, 1.0},       {"db", Measure::slope, 1.0},
    {"db/oct", Measure::slope, 1.0},   {"db/octave", Measure::slope, 1.0},
};

struct Reading {
    double value;
    Measure measure;
};

// A finite number followed by nothing but a known unit: "60", "60hz",
// "12 kHz", "8:1", "24 dB/oct".
std::optional<Reading> reading(const juce::String& text) {
    juce::String rest;
    const auto number = leadingNumber(text, &rest);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    const juce::String word = rest.removeCharacters(" \t").toLowerCase();
    for (const Unit& unit : kUnits)
        if (word == unit.word) return Reading{*number * unit.factor, unit.measure};
    return std::nullopt;
}

// How far apart two positive numbers are on a logarithmic scale. Both
// quotients are formed the same way, so that a number exactly between two
// others (as their geometric mean) is equally far from both.
double logDistance(double a, double b) { return std::log(a > b ? a / b : b / a); }

}  // namespace

std::optional<double> leadingNumber(const juce::String& text, juce::String* rest) {
    const std::string typed = text.trim().toStdString();
    const auto number = state::readNumber(typed);
    if (!number || std::isnan(number->value)) return std::nullopt;
    if (rest != nullptr)
        *rest = juce::String::fromUTF8(typed.data() + number->length, static_cast<int>(typed.size() - number->length))
                    .trim();
    return number->value;
}

std::optional<int> choiceForText(const juce::StringArray& texts, const juce::String& text) {
    const juce::String typed = text.trim();
    const int named = texts.indexOf(typed, true);
    if (named >= 0) return named;

    const auto want = reading(typed);
    if (!want || want->value <= 0.0) return std::nullopt;
    // The positions with a number in the measure typed: a number in another
    // unit ("12 dB" on a frequency) names nothing.
    struct Numbered {
        int index;
        Reading reading;
    };
    std::vector<Numbered> numbered;
    for (int i = 0; i < texts.size(); ++i) {
        const auto has = reading(texts[i]);
        if (has && has->value > 0.0 && (want->measure == Measure::bare || want->measure == has->measure))
            numbered.push_back({i, *has});
    }
    if (numbered.empty()) return std::nullopt;

    const auto [lo, hi] = std::minmax_element(numbered.begin(), numbered.end(), [](const auto& a, const auto& b) {
        return a.reading.value < b.reading.value;
    });
    double value = want->value;
    // A bare number is in Hz, unless it lies below every frequency of the
    // list while in kHz it lies among them: "12" on positions from 1.5 to
    // 15 kHz means 12 kHz, not the lowest position.
    if (want->measure == Measure::bare && numbered.front().reading.measure == Measure::frequency) {
        const double kHz = value * 1000.0;
        if (value < lo->reading.value && kHz >= lo->reading.value && kHz <= hi->reading.value) value = kHz;
    }
    // A number beyond the list is nearest to the list's end on its side;
    // taken there, the quotients below stay finite for numbers as far out
    // as the largest double or the smallest one above zero.
    value = std::clamp(value, lo->reading.value, hi->reading.value);

    const Numbered* best = nullptr;
    double bestDistance = 0.0;
    for (const Numbered& n : numbered) {
        const double distance = logDistance(value, n.reading.value);
        if (best == nullptr || distance < bestDistance ||
            (distance == bestDistance && n.reading.value < best->reading.value)) {
            best = &n;
            bestDistance = distance;
        }
    }
    return best->index;
}

std::optional<bool> switchForText(const juce::String& text) {
    const juce::String typed = text.trim();
    for (const char* on : {"on", "yes", "true"})
        if (typed.equalsIgnoreCase(on)) return true;
    for (const char* off : {"off", "no", "false"})
        if (typed.equalsIgnoreCase(off)) return false;
    const auto number = leadingNumber(typed);
    if (!number || !std::isfinite(*number)) return std::nullopt;
    return std::trunc(*number) != 0.0;
}

}  // namespace dravo::tp
