// Feeds arbitrary bytes to the editor's preset box as a user preset file,
// the way users download and share them: the file is listed from its
// folder and loaded as the box loads the entry the user picks. Nothing may
// crash, hang or trip a sanitizer. A file the load refuses changes
// nothing. One it accepts leaves every parameter at a value it can hold,
// never touches bypass, match, delta, listen or solo, names the sound
// after the file, and saves (as the editor's SAVE does) into a file that
// loads back to the same sound.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "Fuzz.h"
#include "PresetFile.h"
#include "PresetLoad.h"
#include "StateNames.h"

namespace {

namespace presets = dravo::tp_presets;
using dravo::tp::xml::kPreset;
using fuzz::require;

// A load leaves a parameter within 1e-7 of its target, and the value's way
// through its plain number and back in single precision adds a rounding
// step near 1.
constexpr float kSameSound = 2e-7f;

// The user's preset folder. libFuzzer's parallel jobs are processes side
// by side: each takes a folder of its own, removed when the run ends (a
// run stopped by a finding leaves it for a look).
const juce::File& folder() {
    static const juce::File dir = [] {
        const juce::File d = juce::File::getSpecialLocation(juce::File::tempDirectory)
                                 .getChildFile("preset_fuzz_" + juce::String(getpid()));
        d.deleteRecursively();
        require(d.createDirectory().wasOk(), "the preset folder cannot be made");
        static const std::string path = d.getFullPathName().toStdString();
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        });
        return d;
    }();
    return dir;
}

bool isSound(const TarvelProcessor& proc, const juce::AudioProcessorParameter* p) {
    return std::find(proc.soundParams.begin(), proc.soundParams.end(), p) != proc.soundParams.end();
}

// The state every input meets: each parameter away from its default (the
// five that are no part of a sound included, so that a change to them
// shows), and a sound name of its own.
void setUp(TarvelProcessor& proc) {
    for (auto* p : proc.getParameters()) {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
        const float away = ranged->getDefaultValue() < 0.5f ? 0.63f : 0.37f;
        const float start = isSound(proc, p) ? ranged->convertTo0to1(ranged->convertFrom0to1(away))
                                             : (ranged->getDefaultValue() < 0.5f ? 1.0f : 0.0f);
        if (p->getValue() != start) p->setValueNotifyingHost(start);
    }
    proc.setRootProperty(kPreset, "Before");
}

// The preset box's entry of the listed file called name.
int entryOf(const juce::Array<juce::File>& files, const juce::String& name) {
    for (int j = 0; j < files.size(); ++j)
        if (files.getReference(j).getFileName() == name) return presets::kUserIdBase + j;
    require(false, "a preset file is not listed");
    return 0;
}

// The values of the five parameters outside the sound, as before.
void requireOutsideKept(TarvelProcessor& proc, const fuzz::Snapshot& before) {
    const auto& params = proc.getParameters();
    for (int i = 0; i < params.size(); ++i)
        if (!isSound(proc, params[i]))
            require(params[i]->getValue() == before.values[static_cast<size_t>(i)],
                    "a preset changes a parameter outside the sound");
}

// Saves the sound as the editor does once the user has chosen a file name:
// a new name is written at once, without questions.
void save(TarvelProcessor& proc, const juce::File& chosen) {
    presets::SaveDialogs dialogs;
    dialogs.askReplace = [](const juce::File&, std::function<void()>) {
        require(false, "saving asks about a file the user did not choose");
    };
    dialogs.reportFailure = [](const juce::File&) { require(false, "a preset cannot be saved"); };
    bool saved = false;
    presets::finishSave(proc, chosen, dialogs, [&saved] { saved = true; });
    require(saved, "a save does not finish");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TarvelProcessor& proc = fuzz::processor();
    setUp(proc);
    const fuzz::Snapshot before = fuzz::snapshot(proc);

    const juce::File input = folder().getChildFile("Fuzzed.xml");
    folder().getChildFile("Saved.xml").deleteFile();
    // replaceWithData deletes the file when given no bytes.
    require(size == 0 ? input.deleteFile() && input.create().wasOk() : input.replaceWithData(data, size),
            "the input file cannot be written");
    auto files = presets::userFiles(folder());
    if (!presets::loadItem(proc, entryOf(files, input.getFileName()), files)) {
        const fuzz::Snapshot after = fuzz::snapshot(proc);
        require(after.values == before.values, "a refused preset changes parameter values");
        require(TarvelProcessor::sameStep(after.step, before.step), "a refused preset changes the A/B slots");
        require(after.properties == before.properties, "a refused preset changes root properties");
        return 0;
    }

    const auto& params = proc.getParameters();
    for (const auto* p : params) require(fuzz::holdable(*p, p->getValue()), "a preset sets a value out of range");
    requireOutsideKept(proc, before);
    const fuzz::Snapshot loaded = fuzz::snapshot(proc);
    juce::NamedValueSet named = before.properties;
    named.set(kPreset, "Fuzzed");
    require(loaded.properties == named, "a preset sets root properties other than its name");

    // Saved, then Default picked and the saved file after it, as a user
    // would try the saved preset.
    save(proc, folder().getChildFile("Saved.xml"));
    require(proc.rootProperty(kPreset).toString() == "Saved", "a saved sound is not named after its file");
    require(presets::loadItem(proc, 1, {}), "Default does not load");
    files = presets::userFiles(folder());
    require(presets::loadItem(proc, entryOf(files, "Saved.xml"), files), "a saved preset is refused");
    for (int i = 0; i < params.size(); ++i) {
        const auto k = static_cast<size_t>(i);
        require(std::abs(params[i]->getValue() - loaded.values[k]) <= kSameSound, "a saved preset loads another sound");
    }
    requireOutsideKept(proc, before);
    return 0;
}
