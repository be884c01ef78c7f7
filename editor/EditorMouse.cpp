// Mouse editing on the response graph.

#include "PluginEditor.h"

void TarvelEditor::mouseMove(const juce::MouseEvent&) {}
void TarvelEditor::mouseExit(const juce::MouseEvent&) {}
void TarvelEditor::mouseDown(const juce::MouseEvent&) {}
void TarvelEditor::mouseDrag(const juce::MouseEvent&) {}
void TarvelEditor::mouseUp(const juce::MouseEvent&) {}
void TarvelEditor::mouseDoubleClick(const juce::MouseEvent&) {}
void TarvelEditor::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
    juce::Component::mouseWheelMove(e, wheel);
}
