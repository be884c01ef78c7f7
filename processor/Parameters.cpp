#include "Parameters.h"

#include <cmath>
#include <functional>
#include <memory>
#include <optional>

#include "PluginProcessor.h"
#include "fet76/Scale.h"

namespace dravo::tp {

const juce::StringArray& choices(int keyIndex) {
    switch (keyIndex) {
        case Key::lowCut: {
            static const juce::StringArray texts{"Off",    "50 Hz",  "80 Hz", "100 Hz",  "150 Hz", "250 Hz",
                                                 "500 Hz", "750 Hz", "1 kHz", "1.5 kHz", "2 kHz"};
            return texts;
        }
        case Key::highCut: {
            static const juce::StringArray texts{"1.5 kHz", "2 kHz",  "3 kHz",  "4 kHz",  "5 kHz", "6 kHz",
                                                 "8 kHz",   "10 kHz", "12 kHz", "15 kHz", "Off"};
            return texts;
        }
        case Key::lfFreq: {
            static const juce::StringArray texts{"20 Hz", "30 Hz", "60 Hz", "100 Hz"};
            return texts;
        }
        case Key::hfFreq: {
            static const juce::StringArray texts{"3 kHz", "4 kHz", "5 kHz", "8 kHz", "10 kHz", "12 kHz", "16 kHz"};
            return texts;
        }
        case Key::hfAttenFreq: {
            static const juce::StringArray texts{"5 kHz", "10 kHz", "20 kHz"};
            return texts;
        }
        case Key::lmFreq: {
            static const juce::StringArray texts{"200 Hz", "300 Hz", "500 Hz", "700 Hz", "1 kHz"};
            return texts;
        }
        case Key::dipFreq: {
            static const juce::StringArray texts{"200 Hz", "300 Hz", "500 Hz", "700 Hz", "1 kHz", "1.5 kHz",
                                                 "2 kHz",  "3 kHz",  "4 kHz",  "5 kHz",  "7 kHz"};
            return texts;
        }
        case Key::hmFreq: {
            static const juce::StringArray texts{"1.5 kHz", "2 kHz", "3 kHz", "4 kHz", "5 kHz"};
            return texts;
        }
        case Key::fetRatio: {
            static const juce::StringArray texts{"4:1", "8:1", "12:1", "20:1", "ALL"};
            return texts;
        }
        case Key::fetKeyHpSlope:
        case Key::fetKeyLpSlope: {
            static const juce::StringArray texts{"6 dB/oct", "12 dB/oct", "24 dB/oct"};
            return texts;
        }
        default: {
            static const juce::StringArray none;
            return none;
        }
    }
}

juce::NormalisableRange<float> logRange(float start, float end) {
    return {start, end, [](float lo, float hi, float v) { return lo * std::pow(hi / lo, v); },
            [](float lo, float hi, float x) { return std::log(x / lo) / std::log(hi / lo); }};
}

}  // namespace dravo::tp

namespace {

using dravo::tp::kKeyCount;
namespace Key = dravo::tp::Key;
using Parse = std::function<std::optional<double>(const juce::String&)>;
using Show = std::function<juce::String(float value, int maximumLength)>;

// The number a typed text starts with (after trimming), or nothing when it
// does not start with one or reads as NaN. rest receives what follows.
std::optional<double> leadingNumber(const juce::String& text, juce::String* rest = nullptr) {
    const juce::String trimmed = text.trim();
    auto p = trimmed.getCharPointer();
    const auto start = p;
    const double value = juce::CharacterFunctions::readDoubleValue(p);
    if (p == start || std::isnan(value)) return std::nullopt;
    if (rest != nullptr) *rest = juce::String(p).trim();
    return value;
}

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
// end of its range. Its value texts carry their unit, so it declares no
// label: hosts append the label to the text and would show the unit twice.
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
        return convertTo0to1(plain ? static_cast<float>(*plain) : get());
    }

    Parse parse_;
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
    float defaultValue;
};

const KnobLaw& knobLaw(int key) {
    namespace scale = dravo::fet76::scale;
    static const KnobLaw laws[] = {
        {scale::levelMark, scale::levelPos, true, 0.199982f},      // fet_input
        {scale::levelMark, scale::levelPos, true, 0.625916f},      // fet_output
        {scale::attackNum, scale::attackPos, false, 0.5f},         // fet_attack
        {scale::releaseNum, scale::releasePos, false, 0.665955f},  // fet_release
    };
    return laws[key - Key::fetInput];
}

std::unique_ptr<juce::RangedAudioParameter> knob(const juce::String& id, const juce::String& name, int key) {
    const KnobLaw& law = knobLaw(key);
    Show show = [law](float pos, int) -> juce::String {
        const double shown = law.forward(pos);
        if (!law.dB) return fixed(shown, 2);
        if (std::isinf(shown)) return "-Inf dB";
        return fixed(shown, 2) + " dB";
    };
    Parse parse = [law](const juce::String& text) -> std::optional<double> {
        const auto shown = leadingNumber(text);
        if (!shown) return std::nullopt;
        return law.inverse(*shown);
    };
    return std::make_unique<TextFloat>(id, 1, name, juce::NormalisableRange<float>(0.0f, 1.0f), law.defaultValue, show,
                                       parse);
}

// For a switch key, whether it starts on; nothing for the other keys.
std::optional<bool> switchDefault(int key) {
    switch (key) {
        case Key::inFilter:
        case Key::inShelf:
        case Key::inMid:
        case Key::filterEq:
        case Key::shelfEq:
        case Key::midEq:
        case Key::fetLink:
        case Key::inHigh: return true;
        case Key::inFet:
        case Key::fetScf:
        case Key::fetPunch:
        case Key::fetHf:
        case Key::fetKeyLs:
        case Key::fetKeyBl:
        case Key::fetKeyHs:
        case Key::fetKeyLp: return false;
        default: return std::nullopt;
    }
}

int choiceDefault(int key) {
    switch (key) {
        case Key::lfFreq:
        case Key::hfAttenFreq:
        case Key::fetKeyLpSlope: return 1;
        case Key::hfFreq:
        case Key::dipFreq: return 3;
        case Key::highCut: return 10;
        default: return 0;
    }
}

// The continuous keys other than the compressor knobs.
std::unique_ptr<juce::RangedAudioParameter> continuous(const juce::String& id, const juce::String& name, int key) {
    auto make = [&](juce::NormalisableRange<float> range, float defaultValue, Show show, Parse parse) {
        return std::make_unique<TextFloat>(id, 1, name, range, defaultValue, show, parse);
    };
    // Defaults of the key-equaliser keys fetKeyLsHz..fetKeyLpHz; the gaps are
    // switches.
    static constexpr float keyEqDefault[] = {100, 0, 0, 1000, 0, 1, 0, 5000, 0, 0, 10000};
    switch (key) {
        case Key::fetMix: return make({0.0f, 100.0f}, 100.0f, percentText, plainNumber);
        case Key::fetScfHz: return make(dravo::tp::logRange(20.0f, 2000.0f), 200.0f, frequencyText, frequencyNumber);
        case Key::fetKeyLsHz:
        case Key::fetKeyBlHz:
        case Key::fetKeyHsHz:
        case Key::fetKeyLpHz:
            return make(dravo::tp::logRange(20.0f, 20000.0f), keyEqDefault[key - Key::fetKeyLsHz], frequencyText,
                        frequencyNumber);
        case Key::fetKeyLsDb:
        case Key::fetKeyBlDb:
        case Key::fetKeyHsDb: return make({-18.0f, 18.0f}, 0.0f, signedDbText, plainNumber);
        case Key::fetKeyBlQ: return make(dravo::tp::logRange(0.3f, 10.0f), 1.0f, qText, plainNumber);
        default:  // the 0..10 amounts
            return make({0.0f, 10.0f}, 0.0f, amountText, plainNumber);
    }
}

std::unique_ptr<juce::RangedAudioParameter> channelParameter(int key, const char* idPrefix, const char* namePrefix) {
    const juce::String id = juce::String(idPrefix) + dravo::tp::kKeyId[key];
    const juce::String name = juce::String(namePrefix) + dravo::tp::kKeyName[key];
    // High In was added in the second version of the layout.
    const int version = key == Key::inHigh ? 2 : 1;
    if (const auto on = switchDefault(key))
        return std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, version}, name, *on);
    const juce::StringArray& texts = dravo::tp::choices(key);
    if (!texts.isEmpty())
        return std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{id, version}, name, texts,
                                                            choiceDefault(key));
    if (key >= Key::fetInput && key <= Key::fetRelease) return knob(id, name, key);
    return continuous(id, name, key);
}

}  // namespace

juce::AudioProcessorValueTreeState::ParameterLayout TarvelProcessor::layout() {
    juce::AudioProcessorValueTreeState::ParameterLayout params;
    for (int key = 0; key < kKeyCount; ++key) params.add(channelParameter(key, "l_", "L/M "));
    for (int key = 0; key < kKeyCount; ++key) params.add(channelParameter(key, "r_", "R/S "));

    auto toggle = [](const char* id, const char* name) {
        return std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, 1}, name, false);
    };
    auto choice = [](const char* id, const char* name, const juce::StringArray& texts) {
        return std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{id, 1}, name, texts, 0);
    };
    params.add(choice("mode", "Mode", {"Stereo", "Dual L/R", "Mid/Side"}), toggle("fet_pre", "FET First"),
               std::make_unique<TextFloat>("out_db", 1, "Output", juce::NormalisableRange<float>(-24.0f, 24.0f), 0.0f,
                                           signedDbText, plainNumber),
               toggle("bypass", "Bypass"), toggle("match", "Match"), toggle("delta", "Delta"),
               choice("listen", "Listen", {"Stereo", "Mid", "Side"}),
               choice("solo", "Solo", {"Off", "Filters", "Shelves", "Mids", "FET", "Low", "High"}));
    return params;
}
