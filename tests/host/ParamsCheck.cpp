/*
 * Checks what a host sees of the plug-in's parameters on one fresh, prepared instance. It compares
 * names, host identifiers and defaults with the host-order table, checks default and choice texts,
 * and checks text entry (VST3 only), units, programs and the bypass parameter. requireParameters
 * throws when the count is off, so every check after it may index the array by host order. Each
 * check reports its failures through Report and carries on.
 */
#include <cmath>

#include "Checks.h"
#include "ParameterNames.h"
#include "Vst3Programs.h"

namespace {

// Texts of a fresh instance. Switches and choices travel as labels in both
// formats; the plug-in's own value texts reach VST3 hosts only (LV2 hosts
// format plain numbers themselves).
struct DefaultText {
    const char* id;
    const char* text;
    // False for the plug-in's own value texts, which checkTexts skips under LV2.
    bool lv2Too;
};

// Compared exactly, so decimals, units and spacing are all part of what is checked.
constexpr DefaultText kDefaultTexts[] = {
    {"l_in_filter", "On", true},
    {"l_in_fet", "Off", true},
    {"l_low_cut", "Off", true},
    {"l_high_cut", "Off", true},
    {"r_lf_freq", "30 Hz", true},
    {"r_hf_freq", "8 kHz", true},
    {"l_fet_key_hp_slope", "6 dB/oct", true},
    {"l_fet_key_lp_slope", "12 dB/oct", true},
    {"mode", "Stereo", true},
    {"listen", "Stereo", true},
    {"solo", "Off", true},
    {"l_fet_input", "-40.57 dB", false},
    {"l_fet_output", "-17.96 dB", false},
    {"r_fet_attack", "4.00", false},
    {"r_fet_release", "5.00", false},
    {"l_lf_boost", "0.0", false},
    {"l_fet_mix", "100 %", false},
    {"l_fet_scf_hz", "200 Hz", false},
    {"r_fet_key_lp_hz", "10.00 kHz", false},
    {"l_fet_key_bl_q", "1.00", false},
    {"l_fet_key_ls_db", "0.0 dB", false},
    {"out_db", "0.0 dB", false},
};

struct ChoiceList {
    const char* id;
    // Choice texts in step order. checkTexts asks for choice k at the normalised value k / (n -
    // 1).
    juce::StringArray texts;
};

const ChoiceList kChoiceLists[] = {
    {"l_low_cut",
     {"Off", "50 Hz", "80 Hz", "100 Hz", "150 Hz", "250 Hz", "500 Hz", "750 Hz", "1 kHz", "1.5 kHz", "2 kHz"}},
    {"r_fet_ratio", {"4:1", "8:1", "12:1", "20:1", "ALL"}},
    {"mode", {"Stereo", "Dual L/R", "Mid/Side"}},
    {"solo", {"Off", "Filters", "Shelves", "Mids", "FET", "Low", "High"}},
};

juce::String idOf(const juce::AudioProcessorParameter* p) {
    // A parameter of another kind gives an empty identifier, which hostIdMatches never accepts.
    const auto* hosted = dynamic_cast<const juce::HostedAudioProcessorParameter*>(p);
    return hosted != nullptr ? hosted->getParameterID() : juce::String();
}

// Hosts store automation under these identifiers: VST3 hashes the plug-in's
// identifier (kept positive), LV2 appends it to the plug-in URI.
bool hostIdMatches(const juce::AudioProcessorParameter* p, const juce::String& id, const PluginLoader& loader) {
    // The host's identifier may carry anything before the URI; only its tail must match.
    if (loader.isLv2()) return idOf(p).endsWith(loader.lv2Uri() + ":" + id);
    // The hash is taken as unsigned and masked to 31 bits. For example, a hash of -5 becomes
    // 4294967291, then 2147483643, and its decimal text is compared.
    return idOf(p) == juce::String(static_cast<juce::uint32>(id.hashCode()) & 0x7fffffffu);
}

void listParameters(const juce::Array<juce::AudioProcessorParameter*>& params, Report& report) {
    for (int i = 0; i < params.size(); ++i)
        report.note(juce::String::formatted("%3d  %-28s %-12s %s", i, params[i]->getName(64).toRawUTF8(),
                                            params[i]->getCurrentValueAsText().toRawUTF8(),
                                            idOf(params[i]).toRawUTF8()));
}

void checkNamesAndDefaults(const juce::Array<juce::AudioProcessorParameter*>& params, const PluginLoader& loader,
                           Report& report) {
    const auto& names = parameterNames();
    // Indexing names by i relies on requireParameters having checked that both have the same
    // length.
    for (int i = 0; i < params.size(); ++i) {
        auto* p = params[i];
        const auto& want = names[static_cast<size_t>(i)];
        report.expect(p->getName(256) == want.name,
                      juce::String(i) + ": name \"" + p->getName(256) + "\", expected \"" + want.name + "\"");
        report.expect(hostIdMatches(p, want.id, loader),
                      juce::String(i) + ": host identifier \"" + idOf(p) + "\" does not stand for \"" + want.id + "\"");
        // The default is checked on the normalised 0..1 scale, to within 1e-6.
        report.expect(std::abs(p->getValue() - p->getDefaultValue()) <= 1e-6f,
                      want.id + ": a fresh instance holds " + juce::String(p->getValue()) + ", default " +
                          juce::String(p->getDefaultValue()));
    }
}

void checkTexts(const juce::Array<juce::AudioProcessorParameter*>& params, bool lv2, Report& report) {
    for (const auto& t : kDefaultTexts) {
        if (lv2 && !t.lv2Too) continue;
        const juce::String shown = parameter(params, t.id).getCurrentValueAsText();
        report.expect(shown == t.text, juce::String(t.id) + " shows \"" + shown + "\", expected \"" + t.text + "\"");
    }
    // Taken after the default texts, so the LV2 hint below follows only failures of the choice
    // lists.
    const int before = report.failureCount();
    for (const auto& list : kChoiceLists) {
        auto& p = parameter(params, list.id);
        const int n = list.texts.size();
        // A choice parameter must have exactly one step per listed text.
        report.expect(p.getNumSteps() == n, juce::String(list.id) + ": " + juce::String(p.getNumSteps()) +
                                                " steps, expected " + juce::String(n));
        for (int k = 0; k < n; ++k) {
            // For example, l_low_cut has 11 texts, so choice 4 is asked for at 4 / 10 = 0.4 and
            // must show "150 Hz".
            const juce::String shown = p.getText(static_cast<float>(k) / static_cast<float>(n - 1), 256);
            report.expect(shown == list.texts[k], juce::String(list.id) + " choice " + juce::String(k) + " shows \"" +
                                                      shown + "\", expected \"" + list.texts[k] + "\"");
        }
    }
    if (lv2 && report.failureCount() > before)
        report.note(
            "An LV2 host labels a choice by the scale points in the bundle's dsp.ttl: their rdf:value "
            "must be the plain choice index (0, 1, 2, ...), since the parameter's range is plain.");
}

// What a host shows, typed back into it, shows the same again.
void checkTextRoundTrips(const juce::Array<juce::AudioProcessorParameter*>& params, Report& report) {
    const auto& names = parameterNames();
    for (int i = 0; i < params.size(); ++i) {
        auto* p = params[i];
        // Switches and choices are left to checkTexts and checkTypedTexts.
        if (p->isDiscrete()) continue;
        for (const float v : {0.0f, 0.13f, 0.5f, 0.77f, 1.0f}) {
            const juce::String text = p->getText(v, 256);
            // Texts are compared rather than values, so a value that rounds within its displayed
            // precision still passes.
            const juce::String again = p->getText(p->getValueForText(text), 256);
            report.expect(again == text,
                          names[static_cast<size_t>(i)].id + ": \"" + text + "\" typed in shows \"" + again + "\"");
        }
    }
}

// A VST3 host's own text entry reaches the plug-in's text-to-value: a
// number takes a switch knob to the nearest position, a position's text
// takes it in any case, and text that names nothing keeps what a fresh
// instance has.
void checkTypedTexts(const juce::Array<juce::AudioProcessorParameter*>& params, Report& report) {
    const struct {
        const char* id;
        const char* typed;
        const char* gives;
    } cases[] = {
        {"r_lf_freq", "60", "60 Hz"},     {"l_high_cut", "12k", "12 kHz"}, {"l_fet_ratio", "8", "8:1"},
        {"mode", "mid/side", "Mid/Side"}, {"l_high_cut", "xyz", "Off"},    {"r_lf_freq", "", "30 Hz"},
        {"l_in_filter", "maybe", "On"},
    };
    // Each case parses the typed text and formats the result. For example, "60" on r_lf_freq must
    // land on the 60 Hz position, while "xyz" on l_high_cut must leave the fresh "Off".
    for (const auto& c : cases) {
        auto& p = parameter(params, c.id);
        const juce::String shown = p.getText(p.getValueForText(c.typed), 256);
        report.expect(shown == c.gives, juce::String(c.id) + ": \"" + c.typed + "\" typed in gives \"" + shown +
                                            "\", expected \"" + c.gives + "\"");
    }
}

// A host shows a value as its text followed by the parameter's label (the
// VST3 units string; LV2 hosts append their units:unit the same way): no
// unit may appear twice in what it shows.
void checkUnitsShownOnce(const juce::Array<juce::AudioProcessorParameter*>& params, Report& report) {
    const auto& names = parameterNames();
    for (int i = 0; i < params.size(); ++i) {
        auto* p = params[i];
        for (const float v : {0.0f, 0.3f, 0.5f, 1.0f}) {
            // trim drops the trailing space when the parameter has no label.
            const juce::String shown = (p->getText(v, 256) + " " + p->getLabel()).trim();
            for (const char* unit : {"Hz", "dB", "%"}) {
                int count = 0;
                // Counts occurrences at every position. "10.00 kHz" counts one "Hz", but a text of
                // "12 kHz" followed by a label "Hz" counts two and fails.
                for (int at = shown.indexOf(unit); at >= 0; at = shown.indexOf(at + 1, unit)) ++count;
                report.expect(count <= 1, names[static_cast<size_t>(i)].id + " shows \"" + shown + "\"");
            }
        }
    }
}

// A VST3 host lists the plug-in's programs in its program menu, by name;
// the LV2 describes none (its one program would restore nothing).
void checkPrograms(juce::AudioPluginInstance& plugin, bool lv2, Report& report) {
    if (lv2) {
        // The LV2 must describe no programs at all.
        report.expect(plugin.getNumPrograms() == 0,
                      "the LV2 describes " + juce::String(plugin.getNumPrograms()) + " presets of programs");
        return;
    }
    const juce::StringArray names = vst3ProgramNames(plugin);
    // The VST3 must describe exactly one program.
    report.expect(names.size() == 1, "the VST3 lists " + juce::String(names.size()) + " programs");
    for (int i = 0; i < names.size(); ++i)
        report.expect(names[i].isNotEmpty(), "the VST3's program " + juce::String(i) + " has no name");
}

}  // namespace

void checkParameters(PluginLoader& loader, Report& report) {
    auto plugin = loader.createPrepared(44100.0, 512);
    const auto all = pluginParameters(*plugin, loader.isLv2());
    // Listed before requireParameters, so a wrong count still shows what the host saw before the
    // check throws.
    listParameters(all, report);
    const auto params = requireParameters(*plugin, loader.isLv2());
    checkNamesAndDefaults(params, loader, report);
    checkTexts(params, loader.isLv2(), report);
    // The plug-in's own text conversion reaches VST3 hosts only, so text entry is checked there
    // alone.
    if (!loader.isLv2()) {
        checkTextRoundTrips(params, report);
        checkTypedTexts(params, report);
    }
    checkUnitsShownOnce(params, report);
    checkPrograms(*plugin, loader.isLv2(), report);
    auto* bypass = plugin->getBypassParameter();
    report.expect(bypass != nullptr, "the host finds no bypass parameter");
    // Under LV2, pluginParameters leaves the bypass parameter out of params, so there is nothing
    // to compare it with.
    if (bypass != nullptr && !loader.isLv2())
        report.expect(bypass == params[parameterIndex("bypass")], "the host's bypass parameter is not \"bypass\"");
}

juce::Array<juce::AudioProcessorParameter*> requireParameters(juce::AudioPluginInstance& plugin, bool lv2) {
    auto params = pluginParameters(plugin, lv2);
    const auto expected = static_cast<int>(parameterNames().size());
    // Throws rather than reports, since every caller indexes the array by host order.
    if (params.size() != expected)
        throw HostError("the host sees " + std::to_string(params.size()) + " parameters, expected " +
                        std::to_string(expected));
    return params;
}

juce::AudioProcessorParameter& parameter(const juce::Array<juce::AudioProcessorParameter*>& params,
                                         const juce::String& id) {
    // An unknown identifier throws a logic_error from parameterIndex.
    return *params[parameterIndex(id)];
}
