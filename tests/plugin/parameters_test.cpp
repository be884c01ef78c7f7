#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>

#include "ParameterTable.h"
#include "Parameters.h"
#include "PluginProcessor.h"
#include "TypedText.h"

namespace {

using plugin_test::Kind;

class Parameters : public ::testing::Test {
protected:
    juce::RangedAudioParameter& param(const char* id) {
        auto* p = proc.apvts.getParameter(id);
        if (p == nullptr) throw std::runtime_error(std::string("no parameter ") + id);
        return *p;
    }

    juce::String textAt(const char* id, float plain) {
        auto& p = param(id);
        return p.getText(p.convertTo0to1(plain), 1024);
    }

    float plainFor(const char* id, const char* text) {
        auto& p = param(id);
        return p.convertFrom0to1(p.getValueForText(text));
    }

    // Text typed into parameter id while it shows `at` must read as the
    // value that shows `gives`.
    struct Typed {
        const char* id;
        const char* at;
        std::string typed;
        const char* gives;
    };

    void expectTyped(std::span<const Typed> cases) {
        for (const auto& c : cases) {
            auto& p = param(c.id);
            p.setValueNotifyingHost(p.getValueForText(c.at));
            ASSERT_EQ(p.getCurrentValueAsText().toStdString(), c.at) << c.id;
            EXPECT_EQ(p.getText(p.getValueForText(c.typed), 1024).toStdString(), c.gives)
                << c.id << " at " << c.at << ", typed '" << c.typed.substr(0, 40) << "'";
        }
    }

    // The value of parameter id in a state saved now.
    double savedValue(const char* id) {
        juce::MemoryBlock saved;
        proc.getStateInformation(saved);
        const auto xml = juce::AudioProcessor::getXmlFromBinary(saved.getData(), static_cast<int>(saved.getSize()));
        const auto* child = xml != nullptr ? xml->getChildByAttribute("id", id) : nullptr;
        return child != nullptr ? child->getDoubleAttribute("value", -1.0) : -1.0;
    }

    juce::ScopedJuceInitialiser_GUI gui;
    TarvelProcessor proc;
};

TEST_F(Parameters, LayoutMatchesThePublishedTable) {
    const auto& rows = plugin_test::parameterTable();
    const auto& params = proc.getParameters();
    ASSERT_EQ(rows.size(), 106u);
    ASSERT_EQ(params.size(), 106);
    for (int i = 0; i < params.size(); ++i) {
        const auto& row = rows[static_cast<size_t>(i)];
        SCOPED_TRACE(row.id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterIndex(), i);
        EXPECT_EQ(p->getParameterID().toStdString(), row.id);
        EXPECT_EQ(p->getName(1024).toStdString(), row.name);
        EXPECT_EQ(p->getVersionHint(), row.version);
        EXPECT_EQ(p->getLabel().toStdString(), row.label);
        EXPECT_TRUE(p->isAutomatable());
        const float defaultValue = p->convertFrom0to1(p->getDefaultValue());
        EXPECT_FLOAT_EQ(defaultValue, static_cast<float>(row.value));
        switch (row.kind) {
            case Kind::toggle: EXPECT_NE(dynamic_cast<juce::AudioParameterBool*>(p), nullptr); break;
            case Kind::choice: {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*>(p);
                ASSERT_NE(choice, nullptr);
                juce::StringArray texts;
                for (const char* t : row.choices) texts.add(t);
                EXPECT_EQ(choice->choices, texts);
                break;
            }
            case Kind::continuous: {
                auto* number = dynamic_cast<juce::AudioParameterFloat*>(p);
                ASSERT_NE(number, nullptr);
                const auto& range = number->range;
                EXPECT_FLOAT_EQ(range.start, static_cast<float>(row.lo));
                EXPECT_FLOAT_EQ(range.end, static_cast<float>(row.hi));
                EXPECT_EQ(range.interval, 0.0f);
                // The middle of the control tells a linear from a log mapping.
                const double mid = row.log ? row.lo * std::sqrt(row.hi / row.lo) : (row.lo + row.hi) / 2;
                EXPECT_NEAR(range.convertFrom0to1(0.5f), mid, 1e-5 * std::abs(mid) + 1e-6);
                EXPECT_NEAR(range.convertTo0to1(static_cast<float>(mid)), 0.5, 1e-6);
                break;
            }
        }
    }
}

TEST_F(Parameters, ChoiceTextsAreSharedPerKey) {
    const auto& rows = plugin_test::parameterTable();
    for (int key = 0; key < dravo::tp::kKeyCount; ++key)
        EXPECT_EQ(dravo::tp::choices(key).isEmpty(), rows[static_cast<size_t>(key)].kind != Kind::choice) << key;
    EXPECT_TRUE(dravo::tp::choices(8).isEmpty());
    EXPECT_TRUE(dravo::tp::choices(-1).isEmpty());
    EXPECT_TRUE(dravo::tp::choices(dravo::tp::kKeyCount).isEmpty());
    EXPECT_EQ(&dravo::tp::choices(34), &dravo::tp::choices(47));
}

TEST_F(Parameters, FreshInstanceTexts) {
    const struct {
        const char* id;
        const char* text;
    } cases[] = {
        {"l_in_filter", "On"},
        {"l_in_fet", "Off"},
        {"l_low_cut", "Off"},
        {"r_high_cut", "Off"},
        {"l_lf_freq", "30 Hz"},
        {"l_hf_freq", "8 kHz"},
        {"l_dip_freq", "700 Hz"},
        {"l_lf_boost", "0.0"},
        {"l_fet_input", "-40.57 dB"},
        {"l_fet_output", "-17.96 dB"},
        {"l_fet_attack", "4.00"},
        {"r_fet_release", "5.00"},
        {"l_fet_ratio", "4:1"},
        {"l_fet_mix", "100 %"},
        {"l_fet_scf_hz", "200 Hz"},
        {"l_fet_key_hp_slope", "6 dB/oct"},
        {"l_fet_key_lp_slope", "12 dB/oct"},
        {"l_fet_key_ls_hz", "100 Hz"},
        {"l_fet_key_ls_db", "0.0 dB"},
        {"l_fet_key_bl_hz", "1.00 kHz"},
        {"l_fet_key_bl_q", "1.00"},
        {"l_fet_key_hs_hz", "5.00 kHz"},
        {"r_fet_key_lp_hz", "10.00 kHz"},
        {"mode", "Stereo"},
        {"out_db", "0.0 dB"},
        {"bypass", "Off"},
        {"listen", "Stereo"},
        {"solo", "Off"},
    };
    for (const auto& c : cases) EXPECT_EQ(param(c.id).getCurrentValueAsText().toStdString(), c.text) << c.id;
}

TEST_F(Parameters, ValueTexts) {
    const struct {
        const char* id;
        float value;
        const char* text;
    } cases[] = {
        {"l_lf_boost", 3.5f, "3.5"},
        {"l_hm_peak", 10.0f, "10.0"},
        {"l_fet_scf_hz", 999.6f, "1000 Hz"},
        {"l_fet_scf_hz", 1000.0f, "1.00 kHz"},
        {"l_fet_key_ls_hz", 20.0f, "20 Hz"},
        {"l_fet_key_bl_hz", 1500.0f, "1.50 kHz"},
        {"r_fet_key_lp_hz", 20000.0f, "20.00 kHz"},
        {"out_db", 0.0f, "0.0 dB"},
        {"out_db", 24.0f, "+24.0 dB"},
        {"out_db", -3.5f, "-3.5 dB"},
        {"l_fet_key_hs_db", 6.0f, "+6.0 dB"},
        {"l_fet_mix", 50.0f, "50 %"},
        {"l_fet_key_bl_q", 0.3f, "0.30"},
        {"l_fet_input", 0.0f, "-Inf dB"},
        {"l_fet_input", 1.0f, "0.00 dB"},
        {"r_fet_output", 0.25f, "-36.00 dB"},
        {"l_fet_attack", 1.0f, "7.00"},
        {"l_fet_release", 0.0f, "1.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(textAt(c.id, c.value).toStdString(), c.text) << c.id << " at " << c.value;
}

TEST_F(Parameters, TextsParseInTheirUnits) {
    const struct {
        const char* id;
        const char* text;
        float value;
    } cases[] = {
        {"l_fet_scf_hz", "1.50 kHz", 1500.0f},
        {"l_fet_key_bl_hz", "2 kHz", 2000.0f},
        {"l_fet_key_bl_hz", " 2.5k", 2500.0f},
        {"l_fet_key_bl_hz", "250 Hz", 250.0f},
        {"l_fet_key_bl_hz", "5 Hz", 20.0f},
        {"l_fet_mix", "40 %", 40.0f},
        {"out_db", "+6.0 dB", 6.0f},
        {"out_db", "-3.5 dB", -3.5f},
        {"out_db", "99", 24.0f},
        {"l_lf_atten", "2.5", 2.5f},
        {"l_fet_key_bl_q", "0.70", 0.7f},
        {"l_fet_input", "-Inf dB", 0.0f},
        {"l_fet_input", "0.00 dB", 1.0f},
        {"l_fet_output", "-36 dB", 0.25f},
        {"l_fet_output", "+12 dB", 0.75f},
        {"l_fet_attack", "4", 0.500019f},
        {"l_fet_release", "5.00", 0.666667f},
        {"l_fet_release", "9", 1.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(plainFor(c.id, c.text), c.value, 1e-5 * std::abs(c.value) + 1e-6) << c.id << " " << c.text;
}

// Text without a number must not move a control: a FET level would
// otherwise jump to full scale, a frequency to the bottom of its range.
TEST_F(Parameters, TextWithoutNumberKeepsTheValue) {
    for (const char* id : {"l_fet_input", "r_fet_output", "l_fet_attack", "l_fet_release", "l_fet_scf_hz",
                           "l_fet_key_bl_hz", "out_db", "l_fet_mix", "l_dip", "l_fet_key_bl_q"}) {
        auto& p = param(id);
        p.setValueNotifyingHost(0.3f);
        const float now = p.getValue();
        for (const char* text : {"", "   ", "abc", "dB", "kHz", "-", ".", "nan"})
            EXPECT_FLOAT_EQ(p.getValueForText(text), now) << id << " '" << text << "'";
    }
}

// A choice reads typed text as a position: its own text in any case, or a
// positive number in the unit its positions show (or none; "k" for
// thousands of Hz), which takes the position nearest on a logarithmic scale.
// A frequency without a unit is in Hz, or in kHz where only that puts it
// among the positions.
// Positions without a number ("Off", "ALL") are taken by name only; text
// that names no position leaves the one the parameter has.
TEST_F(Parameters, TypedTextTakesTheNearestPosition) {
    const Typed cases[] = {
        // "Off" first.
        {"l_low_cut", "Off", "150 Hz", "150 Hz"},
        {"l_low_cut", "Off", "150", "150 Hz"},
        {"l_low_cut", "Off", "1.5k", "1.5 kHz"},
        {"l_low_cut", "Off", "1 KHZ", "1 kHz"},
        {"l_low_cut", "Off", "89", "80 Hz"},
        {"l_low_cut", "Off", "90", "100 Hz"},    // above 89.4 Hz, the geometric mean of 80 and 100
        {"l_low_cut", "Off", "10", "50 Hz"},     // below the list: its lowest frequency, never Off
        {"l_low_cut", "Off", "1.5", "1.5 kHz"},  // below the list in Hz, among it in kHz
        {"l_low_cut", "Off", "40", "50 Hz"},     // in kHz beyond the list as well: Hz
        {"l_low_cut", "2 kHz", "off", "Off"},
        {"l_low_cut", "2 kHz", "0", "2 kHz"},
        {"l_low_cut", "2 kHz", "-100", "2 kHz"},
        // "Off" last.
        {"r_high_cut", "Off", "12k", "12 kHz"},
        {"r_high_cut", "Off", "12 kHz", "12 kHz"},
        {"r_high_cut", "Off", "12khz", "12 kHz"},
        {"r_high_cut", "Off", "12000", "12 kHz"},
        {"r_high_cut", "Off", "12", "12 kHz"},
        {"r_high_cut", "Off", "20", "1.5 kHz"},  // 20 kHz lies beyond the list too: 20 Hz
        {"r_high_cut", "Off", "7k", "8 kHz"},    // above 6928 Hz, though as near 6 kHz by Hz
        {"r_high_cut", "Off", "6.9k", "6 kHz"},
        {"r_high_cut", "Off", "100k", "15 kHz"},  // above the list: its highest frequency, never Off
        {"r_high_cut", "Off", "60 Hz", "1.5 kHz"},
        {"r_high_cut", "1.5 kHz", "OFF", "Off"},
        // Frequencies without "Off".
        {"l_lf_freq", "30 Hz", "60", "60 Hz"},
        {"l_lf_freq", "30 Hz", "60hz", "60 Hz"},
        {"l_lf_freq", "30 Hz", " 100 Hz ", "100 Hz"},
        {"l_lf_freq", "30 Hz", "42", "30 Hz"},
        {"l_lf_freq", "30 Hz", "44", "60 Hz"},  // above 42.4 Hz, though nearer 30 Hz by Hz
        {"l_lf_freq", "100 Hz", "1", "20 Hz"},
        {"l_hf_freq", "8 kHz", "12 KHz", "12 kHz"},
        {"l_hf_freq", "8 kHz", "14k", "16 kHz"},
        {"l_hf_atten_freq", "5 kHz", "15k", "20 kHz"},
        {"l_lm_freq", "200 Hz", "1k", "1 kHz"},
        {"r_dip_freq", "700 Hz", "2.5 kHz", "3 kHz"},
        {"r_dip_freq", "700 Hz", "5", "5 kHz"},
        {"r_dip_freq", "700 Hz", "150", "200 Hz"},
        {"l_hm_freq", "1.5 kHz", "4000", "4 kHz"},
        // The ratio.
        {"l_fet_ratio", "4:1", "8", "8:1"},
        {"l_fet_ratio", "4:1", "8:1", "8:1"},
        {"l_fet_ratio", "4:1", "10", "12:1"},   // above 9.8, the geometric mean of 8 and 12
        {"l_fet_ratio", "4:1", "100", "20:1"},  // never ALL
        {"l_fet_ratio", "4:1", "all", "ALL"},
        {"l_fet_ratio", "ALL", "20 : 1", "20:1"},
        {"l_fet_ratio", "8:1", "1:4", "8:1"},
        // The slopes.
        {"l_fet_key_hp_slope", "6 dB/oct", "24", "24 dB/oct"},
        {"l_fet_key_hp_slope", "6 dB/oct", "12 db", "12 dB/oct"},
        {"l_fet_key_lp_slope", "12 dB/oct", "6 DB/OCT", "6 dB/oct"},
        {"l_fet_key_lp_slope", "12 dB/oct", "18 dB/oct", "24 dB/oct"},
        // A number in another measure names nothing.
        {"l_lf_freq", "30 Hz", "60 dB", "30 Hz"},
        {"l_fet_key_hp_slope", "12 dB/oct", "12k", "12 dB/oct"},
        {"l_fet_ratio", "8:1", "12 Hz", "8:1"},
        {"r_high_cut", "Off", "12 apples", "Off"},
        // Lists without numbers take their texts only.
        {"mode", "Stereo", "mid/side", "Mid/Side"},
        {"mode", "Stereo", "DUAL L/R", "Dual L/R"},
        {"mode", "Dual L/R", "2", "Dual L/R"},
        {"listen", "Stereo", "side", "Side"},
        {"solo", "Mids", "off", "Off"},
        {"solo", "Off", "fet", "FET"},
    };
    expectTyped(cases);
}

// Every position's own text, in any case, takes it; text that names no
// position keeps the position the parameter has (the framework's reading
// would take the first one).
TEST_F(Parameters, ChoicesKeepTheirPositionForTextThatNamesNone) {
    for (auto* p : proc.getParameters()) {
        const auto* choice = dynamic_cast<juce::AudioParameterChoice*>(p);
        if (choice == nullptr) continue;
        SCOPED_TRACE(choice->getParameterID().toStdString());
        const int n = choice->choices.size();
        for (int k = 0; k < n; ++k) {
            const juce::String text = choice->choices[k];
            for (const auto& typed : {text, text.toLowerCase(), text.toUpperCase()})
                EXPECT_EQ(juce::roundToInt(choice->convertFrom0to1(p->getValueForText(typed))), k) << typed;
        }
        p->setValueNotifyingHost(choice->convertTo0to1(static_cast<float>(n - 2)));
        const float now = p->getValue();
        for (const char* text : {"", "   ", "abc", "nan", "inf", "-inf", "-1e999", "Hz", "k", ":1", "-", "."})
            EXPECT_FLOAT_EQ(p->getValueForText(text), now) << "'" << text << "'";
    }
}

// A number exactly between two positions, as their geometric mean, goes to
// the lower one (also the nearer one by plain difference). No list of the
// plug-in has such a number that can be typed out, so small lists show it.
TEST(TypedText, ATieGoesToTheLowerNumber) {
    const juce::StringArray hz{"20 Hz", "80 Hz"};
    const juce::StringArray ratio{"4:1", "9:1"};
    EXPECT_EQ(dravo::tp::choiceForText(hz, "40"), 0);
    EXPECT_EQ(dravo::tp::choiceForText(hz, "40.001"), 1);
    EXPECT_EQ(dravo::tp::choiceForText(ratio, "6:1"), 0);
    EXPECT_EQ(dravo::tp::choiceForText(ratio, "6.001"), 1);
}

// A switch takes the framework's words and numbers; other text leaves it
// as it is instead of switching it off.
TEST_F(Parameters, SwitchesKeepTheirStateForTextThatNamesNone) {
    const struct {
        const char* typed;
        int gives;  // -1: the state it had
    } cases[] = {
        {"On", 1},  {"off", 0},  {"YES", 1},    {"no", 0},   {"True", 1}, {" false ", 0},    {"1", 1},
        {"0", 0},   {"2", 1},    {"maybe", -1}, {"", -1},    {"nan", -1}, {"inf", -1},       {"o", -1},
        {"0.9", 0}, {"-1.5", 1}, {"0.9e1", 1},  {"9e-1", 0}, {"1e-5", 0}, {"4294967296", 1}, {"-2147483648", 1},
    };
    for (const char* id : {"l_in_filter", "r_fet_punch", "bypass"}) {
        auto& p = param(id);
        for (const float was : {0.0f, 1.0f}) {
            p.setValueNotifyingHost(was);
            for (const auto& c : cases)
                EXPECT_EQ(p.getValueForText(c.typed), c.gives < 0 ? was : static_cast<float>(c.gives))
                    << id << " at " << was << ", typed '" << c.typed << "'";
        }
    }
}

// Exponents and digits of any length read as the number written out: one
// beyond a range or a list takes its end on that side, one nearer zero than
// any double what 0 gives (on a choice, above zero its lowest numbered
// position, below zero nothing), and a switch turns on for any whole part
// but 0.
TEST_F(Parameters, LongNumbersTakeTheEndOnTheirSide) {
    const std::string many(1000, '0');
    const Typed cases[] = {
        {"out_db", "0.0 dB", "1e4294967297", "+24.0 dB"},
        {"out_db", "0.0 dB", "1e2147483648", "+24.0 dB"},
        {"out_db", "+6.0 dB", "1e-4294967297", "0.0 dB"},
        {"out_db", "0.0 dB", "-1e4294967297", "-24.0 dB"},
        {"out_db", "0.0 dB", "1" + many, "+24.0 dB"},
        {"out_db", "+6.0 dB", "0." + many + "1 dB", "0.0 dB"},
        {"out_db", "0.0 dB", "12." + many + "1", "+12.0 dB"},
        {"l_lf_boost", "5.0", "1e999", "10.0"},
        {"l_fet_key_bl_hz", "1.00 kHz", "1e4294967297", "20.00 kHz"},
        {"l_fet_key_bl_hz", "1.00 kHz", "1e-4294967297k", "20 Hz"},
        {"l_fet_key_bl_hz", "1.00 kHz", "-1e4294967297", "20 Hz"},
        {"l_fet_key_bl_hz", "1.00 kHz", "-5 Hz", "20 Hz"},
        {"l_fet_scf_hz", "200 Hz", "1e2147483648 kHz", "2.00 kHz"},
        {"l_fet_output", "0.00 dB", "1e4294967297", "-Inf dB"},  // the level's law reads -x dB as x dB
        {"l_fet_output", "-Inf dB", "1e-4294967297", "0.00 dB"},
        {"l_fet_attack", "4.00", "1e2147483648", "7.00"},
        {"l_fet_attack", "4.00", "1e-999", "1.00"},
        {"r_fet_release", "5.00", "-1e4294967297", "1.00"},
        {"l_low_cut", "Off", "1e4294967297", "2 kHz"},
        {"l_low_cut", "Off", "1e-4294967297", "50 Hz"},
        {"l_low_cut", "Off", "1e999k", "2 kHz"},
        {"l_low_cut", "Off", "0." + many + "1", "50 Hz"},
        {"l_low_cut", "Off", "-1e4294967297", "Off"},
        {"l_low_cut", "1 kHz", "-1e-4294967297", "1 kHz"},
        {"r_high_cut", "Off", "1" + many + " Hz", "15 kHz"},
        {"r_high_cut", "Off", "1e-999", "1.5 kHz"},
        {"l_fet_ratio", "8:1", "1e2147483648", "20:1"},
        {"l_fet_ratio", "8:1", "1e-2147483648", "4:1"},
        {"l_fet_key_hp_slope", "12 dB/oct", "1e999 dB/oct", "24 dB/oct"},
        {"mode", "Dual L/R", "1e4294967297", "Dual L/R"},
        {"l_in_filter", "Off", "1e4294967297", "On"},
        {"l_in_filter", "Off", "-1e4294967297", "On"},
        {"l_in_filter", "On", "1e-4294967297", "Off"},
        {"bypass", "Off", "1" + many, "On"},
        {"bypass", "On", "0." + many + "1", "Off"},
    };
    expectTyped(cases);
}

// Every parameter reads a number with a long exponent or many digits as the
// same number in a form double precision holds: a finite value in range.
TEST_F(Parameters, LongNumbersReadAsTheirShortForms) {
    const std::string many(1000, '0');
    const struct {
        std::string typed;
        const char* same;
    } cases[] = {
        {"1e4294967297", "1e300"},
        {"1e2147483648", "1e300"},
        {"1e999", "1e300"},
        {"1" + many, "1e300"},
        {"-1e4294967297", "-1e300"},
        {"-1" + many + ".5", "-1e300"},
        {"1e-4294967297", "1e-300"},
        {"1e-999", "1e-300"},
        {"0." + many + "1", "1e-300"},
        {"-1e-4294967297", "-1e-300"},
        {"1e4294967297 kHz", "1e300 kHz"},
        {"1e-4294967297k", "1e-300k"},
        {"1e4294967297:1", "1e300:1"},
        {"1e999 dB/oct", "1e300 dB/oct"},
        {"3.14159265358979323846264338327950288419716939937510", "3.141592653589793"},
        {"0.99999999999999999999999999999", "1"},
        {"12" + many + "e-1000", "12"},
        {"0." + many + "15e1001", "1.5"},
        {"2147483648", "2.147483648e9"},
        {"-2147483648", "-2.147483648e9"},
        {"4294967296", "4.294967296e9"},
    };
    for (auto* p : proc.getParameters()) {
        SCOPED_TRACE(dynamic_cast<juce::RangedAudioParameter*>(p)->getParameterID().toStdString());
        for (const float at : {0.3f, 0.7f}) {
            p->setValueNotifyingHost(at);
            for (const auto& c : cases) {
                const float value = p->getValueForText(c.typed);
                EXPECT_TRUE(value >= 0.0f && value <= 1.0f) << value << " for '" << c.typed.substr(0, 40) << "'";
                EXPECT_EQ(value, p->getValueForText(c.same)) << "'" << c.typed.substr(0, 40) << "' at " << at;
            }
        }
    }
}

// A switch holds exactly 0 or 1 whatever a host writes: on from 0.5. A VST3
// host may write any value from 0 to 1, and in its audio stream unchecked
// ones. What the host reads back, the tree's value, the saved state and the
// text all give the state the switch is in.
TEST_F(Parameters, SwitchesHoldExactlyOffOrOn) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const struct {
        float written;
        float held;
    } cases[] = {
        {0.0f, 0.0f},
        {0.2f, 0.0f},
        {0.4999f, 0.0f},
        {std::nextafter(0.5f, 0.0f), 0.0f},
        {0.5f, 1.0f},
        {0.51f, 1.0f},
        {0.9f, 1.0f},
        {1.0f, 1.0f},
        {-0.0f, 0.0f},
        {std::numeric_limits<float>::denorm_min(), 0.0f},
        {-0.5f, 0.0f},
        {1.5f, 1.0f},
        {-kInf, 0.0f},
        {kInf, 1.0f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0f},
    };
    for (const char* id : {"l_in_filter", "r_fet_punch", "bypass"}) {
        auto& p = param(id);
        const auto& raw = *proc.apvts.getRawParameterValue(id);
        for (const float was : {0.0f, 1.0f})
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << id << " at " << was << ", written " << c.written);
                // As the wrappers write: the listeners are told.
                p.setValueNotifyingHost(was);
                p.setValueNotifyingHost(c.written);
                EXPECT_EQ(p.getValue(), c.held);
                EXPECT_EQ(raw.load(), c.held);
                EXPECT_EQ(p.getCurrentValueAsText(), c.held != 0.0f ? "On" : "Off");
                EXPECT_EQ(savedValue(id), c.held);
                // A bare write.
                p.setValueNotifyingHost(was);
                static_cast<juce::AudioProcessorParameter&>(p).setValue(c.written);
                EXPECT_EQ(p.getValue(), c.held);
            }
    }
}

// What a parameter shows must read back to a value that shows the same.
TEST_F(Parameters, ContinuousTextsRoundTrip) {
    for (auto* p : proc.getParameters()) {
        if (dynamic_cast<juce::AudioParameterFloat*>(p) == nullptr) continue;
        SCOPED_TRACE(p->getName(1024).toStdString());
        for (int step = 0; step <= 64; ++step) {
            const float position = static_cast<float>(step) / 64.0f;
            const juce::String shown = p->getText(position, 1024);
            EXPECT_EQ(p->getText(p->getValueForText(shown), 1024).toStdString(), shown.toStdString())
                << "at " << position;
        }
    }
}

}  // namespace
