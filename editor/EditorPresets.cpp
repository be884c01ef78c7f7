// The preset box and SAVE: factory and user presets loaded as one undo step,
// the current sound saved as a user preset file.
#include "PluginEditor.h"
#include "PresetBox.h"
#include "PresetFile.h"
#include "PresetLoad.h"

namespace {

namespace presets = dravo::tp_presets;

// The questions and reports of a save as alert windows over the editor.
// Each acts only while the editor still exists.
presets::SaveDialogs alertsOver(juce::Component::SafePointer<juce::Component> editor) {
    presets::SaveDialogs dialogs;
    dialogs.askReplace = [editor](const juce::File& target, std::function<void()> replace) {
        if (editor == nullptr) return;
        juce::AlertWindow::showOkCancelBox(
            juce::MessageBoxIconType::QuestionIcon, "Replace preset?",
            "\"" + target.getFileName() + "\" already exists. Do you want to replace it?", "Replace", "Cancel",
            editor.getComponent(), juce::ModalCallbackFunction::create([editor, replace](int result) {
                if (result != 0 && editor != nullptr) replace();
            }));
    };
    dialogs.reportFailure = [editor](const juce::File& target) {
        juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, "Preset not saved",
                                               "The preset could not be written to\n" + target.getFullPathName(), "OK",
                                               editor.getComponent());
    };
    return dialogs;
}

}  // namespace

void TarvelEditor::installPresets() {
    presetBox.onChange = [this] { loadPreset(); };
    saveBtn.onClick = [this] { savePreset(); };
    refreshPresets();
}

void TarvelEditor::refreshPresets() {
    userPresets = presets::userFiles(presets::folder());
    presets::fillBox(presetBox, userPresets, presets::shownName(proc));
}

void TarvelEditor::loadPreset() {
    const int id = presetBox.getSelectedId();
    if (id <= 0) return;
    presets::loadItem(proc, id, userPresets);
    // Loaded or not, the box names the sound in effect.
    presetBox.setText(presets::shownName(proc), juce::dontSendNotification);
}

void TarvelEditor::savePreset() {
    const juce::File dir = presets::folder();
    dir.createDirectory();  // a failure shows when the file cannot be written
    chooser = std::make_unique<juce::FileChooser>("Save preset", dir.getChildFile("My Preset.xml"), "*.xml");
    chooser->launchAsync(juce::FileBrowserComponent::saveMode | juce::FileBrowserComponent::canSelectFiles |
                             juce::FileBrowserComponent::warnAboutOverwriting,
                         [this](const juce::FileChooser& c) { presetChosen(c.getResult()); });
}

void TarvelEditor::presetChosen(const juce::File& chosen) {
    const SafePointer<TarvelEditor> self(this);
    presets::finishSave(proc, chosen, alertsOver(SafePointer<juce::Component>(this)), [self] {
        if (self != nullptr) self->refreshPresets();
    });
}
