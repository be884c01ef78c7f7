#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>
#include <vector>

class TarvelProcessor;

// User preset files: XML documents whose root (any tag) holds one "PARAM"
// child per sound parameter, with the parameter's identifier and its plain
// value. Users swap and download them, so reading treats them as untrusted.
namespace dravo::tp_presets {

// One setting of a preset being loaded: a parameter identifier and a plain
// value. NaN marks a value that is not a usable number; it is ignored.
struct Pair {
    juce::String id;
    float value;
};
using Pairs = std::vector<Pair>;

// Deepest element nesting of a preset file: root, "PARAM".
inline constexpr int kFileDepth = 2;

// "VELTO AUDIO/TarvelEQ/Presets" below the user's application-data folder.
juce::File folder();

// The "*.xml" files directly in dir (no folders, no recursion, no names
// that are not well-formed UTF-8), sorted by full path ignoring letter case.
juce::Array<juce::File> userFiles(const juce::File& dir);

// The settings of a user file, with files written before the high shelf had
// its own switch migrated. Nothing when the file is not a regular file (a
// link is followed), is larger than the stored-state limit, fails the
// stored-state checks, or does not parse.
std::optional<Pairs> readFile(const juce::File& file);

// The current sound as a preset document: root "TARVELEQ_PRESET" and one
// "PARAM" per sound parameter in parameter order.
std::unique_ptr<juce::XmlElement> toXml(const TarvelProcessor& proc);

// What a save dialog's answer leads to. The file written always ends in
// ".xml": the chosen name's extension is replaced ("Vocal.txt" and "Vocal"
// give "Vocal.xml", "Take.1" "Take.xml"). The dialog itself warns before
// the chosen file is replaced; a different file of the forced name that
// exists is replaced only once the user has agreed.
struct SavePlan {
    enum Step { cancelled, write, askFirst };
    Step step;
    juce::File target;
};
SavePlan planSave(const juce::File& chosen);

// The questions and reports of a save, put to the user without waiting.
struct SaveDialogs {
    // Asks whether the existing target may be replaced; runs replace, later,
    // only when the user agrees.
    std::function<void(const juce::File& target, std::function<void()> replace)> askReplace;
    // Tells the user that target could not be written.
    std::function<void(const juce::File& target)> reportFailure;
};

// Carries out the save dialog's answer (an empty file: cancelled, nothing
// happens): asks first where planned, writes with saveTo, reports a failure,
// and calls saved after a successful write.
void finishSave(TarvelProcessor& proc, const juce::File& chosen, const SaveDialogs& dialogs,
                std::function<void()> saved);

// Writes the current sound to target through a temporary file beside it
// (an existing target is replaced only by a complete text) and, on success
// only, names the sound after the file. False when nothing was written.
bool saveTo(TarvelProcessor& proc, const juce::File& target);

}  // namespace dravo::tp_presets
