#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

// A host's window around the plug-in's editor; deleting it deletes the
// editor.
class HostWindow final : public juce::DocumentWindow {
public:
    // Shown with its top left corner at the point.
    HostWindow(juce::AudioProcessorEditor* editor, juce::Point<int> at);

    // The X window the editor is shown in.
    unsigned long nativeWindow();
};

// Hides the window and deletes it once no message that its window
// embedding posted can still run.
void closeHostWindow(std::unique_ptr<HostWindow>& window);
