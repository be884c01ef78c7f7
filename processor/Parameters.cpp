#include "Parameters.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "PluginProcessor.h"
#include "TypedText.h"
#include "tc/KnobScale.h"

namespace dravo::tp {

namespace {

constexpr int kListCount = static_cast<int>(List::solo) + 1;

// The number with at most three decimals and no trailing zeros: "1.5", "10".
juce::String shortNumber(double value) {
    juce::String text(value, 3);
    while (text.endsWithChar('0')) text = text.dropLastCharacters(1);
    return text.endsWithChar('.') ? text.dropLastCharacters(1) : text;
}

// Switch positions by their nominal frequency; 0 marks the off position.
juce::StringArray frequencyTexts(std::span<const double> hz) {
    juce::StringArray texts;
    for (const double f : hz)
        texts.add(f <= 0.0     ? juce::String("Off")
                  : f < 1000.0 ? shortNumber(f) + " Hz"
                               : shortNumber(f / 1000.0) + " kHz");
    return texts;
}

juce::StringArray ratioTexts() {
    juce::StringArray texts;
    for (const int r : tc::switches::kRatios) texts.add(r > 0 ? juce::String(r) + ":1" : juce::String("ALL"));
    return texts;
}

juce::StringArray slopeTexts() {
    juce::StringArray texts;
    for (const int s : tc::switches::kKeySlopes) texts.add(juce::String(s) + " dB/oct");
    return texts;
}

juce::StringArray listTexts(List list) {
    namespace sw = tc::switches;
    switch (list) {
        case List::lowCut: return frequencyTexts(sw::kLowCutHz);
        case List::highCut: return frequencyTexts(sw::kHighCutHz);
        case List::lowShelf: return frequencyTexts(sw::kLowShelfHz);
        case List::highShelf: return frequencyTexts(sw::kHighShelfHz);
        case List::highAtten: return frequencyTexts(sw::kHighAttenHz);
        case List::lowPeak: return frequencyTexts(sw::kLowPeakHz);
        case List::dip: return frequencyTexts(sw::kDipHz);
        case List::highPeak: return frequencyTexts(sw::kHighPeakHz);
        case List::ratio: return ratioTexts();
        case List::slope: return slopeTexts();
        case List::mode: return juce::StringArray(kModeTexts, static_cast<int>(std::size(kModeTexts)));
        case List::listen: return juce::StringArray(kListenTexts, static_cast<int>(std::size(kListenTexts)));
        case List::solo: return juce::StringArray(kSoloTexts, static_cast<int>(std::size(kSoloTexts)));
        case List::none: break;
    }
    return {};
}

// Every list's texts, built once.
const juce::StringArray& textsOf(List list) {
    static const auto lists = [] {
        std::array<juce::StringArray, kListCount> all;
        for (int i = 0; i < kListCount; ++i) all[static_cast<size_t>(i)] = listTexts(static_cast<List>(i));
        return all;
    }();
    return lists[static_cast<size_t>(list)];
}

}  // namespace

const juce::StringArray& choices(int keyIndex) {
    return textsOf(keyIndex >= 0 && keyIndex < kKeyCount ? kKeyRows[keyIndex].list : List::none);
}

juce::NormalisableRange<float> logRange(float start, float end) {
    return {start, end, [](float lo, float hi, float v) { return lo * std::pow(hi / lo, v); },
            [](float lo, float hi, float x) { return std::log(x / lo) / std::log(hi / lo); }};
}

juce::String channelId(int channel, int key) { return juce::String(kChannelId[channel != 0 ? 1 : 0]) + kKeyId[key]; }

}  // namespace dravo::tp

namespace {

using dravo::tp::Kind;
using dravo::tp::Law;
using dravo::tp::ParamRow;
using Parse = std::function<std::optional<double>(const juce::String&)>;
using Show = std::function<juce::String(float value, int maximumLength)>;

using dravo::tp::leadingNumber;

std::optional<double> plainNumber(const juce::String& text) { return leadingNumber(text); }

// Frequencies read back in the units they are shown in: "1.50 kHz" is 1500.
std::optional<double> frequencyNumber(const juce::String& text) {
    juce::String unit;
    auto hz = leadingNumber(text, &unit);
    if (hz && unit.startsWithIgnoreCase("k")) *hz *= 1000.0;
    return hz;
}

// A continuous parameter whose text is read by its own parser. Text without
// a number leaves the value where it is instead of moving the control to an
// end of its range; a number beyond the range takes the range's end (a
// logarithmic range has no position for 0 or a negative number). Its value
// texts carry their unit, so it declares no label: hosts append the label
// to the text and would show the unit twice.
class TextFloat final : public juce::AudioParameterFloat {
public:
    TextFloat(const juce::String& id, int version, const juce::String& name, juce::NormalisableRange<float> range,
              float defaultValue, Show show, Parse parse)
        : AudioParameterFloat(juce::ParameterID{id, version}, name, range, defaultValue,
                              juce::AudioParameterFloatAttributes().withStringFromValueFunction(std::move(show))),
          parse_(std::move(parse)) {}

private:
    float getValueForText(const juce::String& text) const override {
        const auto plain = parse_(text);
        if (!plain) return convertTo0to1(get());
        // Limited while still in double precision: narrowed to float, a
        // larger number would become infinite.
        return convertTo0to1(static_cast<float>(std::clamp(*plain, double{range.start}, double{range.end})));
    }

    Parse parse_;
};

// A choice whose typed text may also be a number, as its positions show
// them ("60", "12k"), and whose case does not matter. The framework's own
// reading takes any other text than an exact position text as the first
// position; this one keeps the position for text that names none.
class TextChoice final : public juce::AudioParameterChoice {
public:
    TextChoice(const juce::ParameterID& id, const juce::String& name, const juce::StringArray& texts, int defaultIndex)
        : AudioParameterChoice(id, name, texts, defaultIndex) {}

private:
    float getValueForText(const juce::String& text) const override {
        return convertTo0to1(static_cast<float>(dravo::tp::choiceForText(choices, text).value_or(getIndex())));
    }
};

// A switch that stays as it is for typed text that names neither state:
// the framework's own reading turns it off.
// It reads exactly 0 or 1. The framework's switch keeps whatever a host
// writes (0.41 turns it off) and reports that back, so a host would record
// and compare a value the switch does not have, and a restored state that
// holds the switch's real value would change nothing the host can read.
// A VST3 host that wrote 0.41 still reads 0.41 from the wrapper's
// controller, which keeps what the host wrote, as the VST3 SDK's own
// parameters do. Telling the host the switch's value afterwards would
// reach it as an edit made in the plug-in, and could overtake a newer
// value the host has yet to pass on.
class TextSwitch final : public juce::AudioParameterBool {
public:
    TextSwitch(const juce::ParameterID& id, const juce::String& name, bool defaultOn)
        : AudioParameterBool(id, name, defaultOn) {}

private:
    float getValue() const override { return get() ? 1.0f : 0.0f; }

    float getValueForText(const juce::String& text) const override {
        return dravo::tp::switchForText(text).value_or(get()) ? 1.0f : 0.0f;
    }
};

juce::String fixed(double value, int decimals) { return juce::String(value, decimals); }

juce::String amountText(float value, int) { return fixed(value, 1); }

juce::String percentText(float value, int) { return juce::String(juce::roundToInt(value)) + " %"; }

// Shown in kHz from 1000 Hz on. A 1000 Hz setting comes back from the
// single-precision log range a few ulps low, and must still read "1.00 kHz".
constexpr float kKiloFrom = 999.999f;

juce::String frequencyText(float value, int) {
    if (value >= kKiloFrom) return fixed(value / 1000.0f, 2) + " kHz";
    return juce::String(juce::roundToInt(value)) + " Hz";
}

juce::String signedDbText(float value, int) { return (value > 0.0f ? "+" : "") + fixed(value, 1) + " dB"; }

juce::String qText(float value, int) { return fixed(value, 2); }

// The compressor knobs are positions 0..1 shown through the knob laws.
struct KnobLaw {
    double (*forward)(double);  // position to shown number
    double (*inverse)(double);  // shown number to position
    bool dB;
};

KnobLaw knobLaw(Law law) {
    namespace scale = dravo::tc::knob_scale;
    switch (law) {
        case Law::fetLevel: return {scale::levelMark, scale::levelPos, true};
        case Law::fetAttack: return {scale::attackNum, scale::attackPos, false};
        default: return {scale::releaseNum, scale::releasePos, false};
    }
}

std::pair<Show, Parse> knobTexts(Law law) {
    const KnobLaw knob = knobLaw(law);
    Show show = [knob](float pos, int) -> juce::String {
        const double shown = knob.forward(pos);
        if (!knob.dB) return fixed(shown, 2);
        if (std::isinf(shown)) return "-Inf dB";
        return fixed(shown, 2) + " dB";
    };
    Parse parse = [knob](const juce::String& text) -> std::optional<double> {
        const auto shown = leadingNumber(text);
        if (!shown) return std::nullopt;
        return knob.inverse(*shown);
    };
    return {show, parse};
}

std::pair<Show, Parse> textsOf(Law law) {
    switch (law) {
        case Law::amount: return {amountText, plainNumber};
        case Law::percent: return {percentText, plainNumber};
        case Law::frequency: return {frequencyText, frequencyNumber};
        case Law::signedDb: return {signedDbText, plainNumber};
        case Law::q: return {qText, plainNumber};
        default: return knobTexts(law);
    }
}

std::unique_ptr<juce::RangedAudioParameter> parameter(const ParamRow& s, const juce::String& id,
                                                      const juce::String& name) {
    const juce::ParameterID pid{id, s.version};
    switch (s.kind) {
        case Kind::toggle: return std::make_unique<TextSwitch>(pid, name, s.value != 0.0f);
        case Kind::choice:
            return std::make_unique<TextChoice>(pid, name, dravo::tp::textsOf(s.list), static_cast<int>(s.value));
        case Kind::number: break;
    }
    const auto lo = static_cast<float>(s.lo);
    const auto hi = static_cast<float>(s.hi);
    const auto range =
        s.map == dravo::tp::Map::log ? dravo::tp::logRange(lo, hi) : juce::NormalisableRange<float>(lo, hi);
    auto [show, parse] = textsOf(s.law);
    return std::make_unique<TextFloat>(id, s.version, name, range, s.value, std::move(show), std::move(parse));
}

}  // namespace

juce::AudioProcessorValueTreeState::ParameterLayout TarvelProcessor::layout() {
    namespace tp = dravo::tp;
    juce::AudioProcessorValueTreeState::ParameterLayout params;
    for (int c = 0; c < 2; ++c)
        for (int key = 0; key < tp::kKeyCount; ++key)
            params.add(parameter(tp::kKeyRows[key], tp::channelId(c, key),
                                 juce::String(tp::kChannelName[c]) + tp::kKeyRows[key].name));
    for (const ParamRow& s : tp::kGlobalRows) params.add(parameter(s, s.id, s.name));
    return params;
}
