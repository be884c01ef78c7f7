#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <lv2/core/lv2.h>
#include <lv2/ui/ui.h>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

#include "Lv2Edits.h"

namespace dravo::lv2 {

class Lv2Instance;

// The plug-in's window as the host holds it, in front of the framework's.
// JUCE 7's LV2 editor writes nothing to the host (juce_LV2_Client.cpp: the
// UI instance keeps the host's write function but never calls it); it
// changes the processor of the instance it has access to, and the host
// hears of that from the instance when it runs. Audacity's effect dialog
// gives the window an instance that never runs and processes with others,
// which take what the window writes on the plug-in's atom input: there
// the edits would never reach the sound. So while the window's instance
// has never run and is not active, each of the host's idle calls sends the
// edits (Lv2Edits) through the host's write function. An instance that
// runs or is active (jalv's, Ardour's, qtractor's, the latter also before
// a track is monitored) gets nothing: the edits reach it directly, and a
// message would come back to it as a value the host set, behind a drag in
// progress.
class Lv2Ui final : private juce::AudioProcessorListener {
public:
    // Null when the framework makes no window, and for a host without
    // instance access or a URID map, which the window requires.
    static Lv2Ui* create(const LV2UI_Descriptor& framework, const char* pluginUri, const char* bundle,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features);
    ~Lv2Ui() override;
    Lv2Ui(const Lv2Ui&) = delete;
    Lv2Ui& operator=(const Lv2Ui&) = delete;

    static Lv2Ui& of(LV2UI_Handle handle) { return *static_cast<Lv2Ui*>(handle); }
    // The framework's window, for what passes through unchanged.
    LV2UI_Handle inner() const { return instance; }

    // The interfaces the host asks the window for: the framework's, each
    // given the framework's window, and the idle call sending the edits.
    static const void* extensionData(const LV2UI_Descriptor& framework, const char* uri);

private:
    Lv2Ui(const LV2UI_Descriptor& framework, Lv2Instance& plugin, LV2UI_Write_Function write,
          LV2UI_Controller controller, const LV2_URID_Map& map);
    int idle();
    void sendEdits();

    // Which parameters a gesture holds, from the processor's listeners.
    void audioProcessorParameterChanged(juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int index) override { hold(index, true); }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int index) override { hold(index, false); }
    void hold(int index, bool on);

    const LV2UI_Descriptor& framework;
    LV2UI_Handle instance = nullptr;
    Lv2Instance& plugin;
    const LV2UI_Write_Function write;
    const LV2UI_Controller controller;
    const LV2_URID eventTransfer;
    std::optional<Lv2Edits> edits;                 // none where the host takes no writes
    std::unique_ptr<std::atomic<bool>[]> gesture;  // per parameter: a gesture holds it
    std::vector<float> values;                     // a tick's, by parameter index
    std::vector<bool> held;
};

}  // namespace dravo::lv2
