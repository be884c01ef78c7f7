/*
 * Builds the preset box's menu from the factory table and the listed user files, with item ids
 * that loadItem maps back to presets, and reads the sound's name for the box text from the
 * processor's tree.
 */
#include "PresetBox.h"

#include "PluginProcessor.h"
#include "PresetLoad.h"

namespace dravo::tp_presets {

void fillBox(juce::ComboBox& box, const juce::Array<juce::File>& files, const juce::String& shown) {
    box.clear(juce::dontSendNotification);
    const auto& factory = list();
    // Entry 0's empty category differs from "-", so it counts as a change, yet it adds no heading
    // because empty headings are skipped.
    juce::String category = "-";
    for (size_t i = 0; i < factory.size(); ++i) {
        const Preset& preset = factory[i];
        if (category != preset.category) {
            category = preset.category;
            if (category.isNotEmpty()) box.addSectionHeading(category);
        }
        box.addItem(preset.name, static_cast<int>(i) + 1);
    }
    if (!files.isEmpty()) {
        box.addSectionHeading("User");
        for (int j = 0; j < files.size(); ++j)
            box.addItem(files.getReference(j).getFileNameWithoutExtension(), kUserIdBase + j);
    }
    box.setText(shown, juce::dontSendNotification);
}

juce::String shownName(const TarvelProcessor& proc) {
    const juce::var name = proc.rootProperty("preset");
    return name.isVoid() ? juce::String("Default") : name.toString();
}

}  // namespace dravo::tp_presets
