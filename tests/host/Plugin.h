#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <stdexcept>

// A failure that ends a check at once (a bundle that is missing or does not
// load); the message says what to do about it.
struct HostError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Loads instances of the plug-in from one built bundle, the way a host
// does: VST3 from the bundle folder, LV2 by URI after scanning the folder
// that holds the bundle.
class PluginLoader {
public:
    // format is "vst3" or "lv2"; lv2Uri is needed for LV2 only.
    PluginLoader(const juce::String& format, const juce::File& bundle, const juce::String& lv2Uri);
    ~PluginLoader();

    bool isLv2() const { return lv2; }
    const juce::String& lv2Uri() const { return uri; }

    // A new instance with stereo input and output buses, not yet prepared.
    std::unique_ptr<juce::AudioPluginInstance> create(double sampleRate, int blockSize);

    // The same, prepared for playback (preparePlugin).
    std::unique_ptr<juce::AudioPluginInstance> createPrepared(double sampleRate, int blockSize);

private:
    void refuseOtherLv2Copies(const juce::File& bundle, const juce::String& uri);

    bool lv2 = false;
    juce::String uri;
    std::unique_ptr<juce::AudioPluginFormat> format;
    juce::PluginDescription description;
};

// Prepares an instance for playback and lets the message thread deliver
// whatever the plug-in posted back (latency changes among them).
void preparePlugin(juce::AudioPluginInstance& plugin, double sampleRate, int blockSize);

// Runs the message loop for a moment.
void pumpMessages(int milliseconds = 20);

// The latency the host has for the instance, once it equals `expected` or
// after 5 s of running the message loop. A plug-in announces a new latency
// asynchronously (the VST3 wrapper from the plug-in's own message thread,
// the LV2 host after a block), so a busy machine can deliver it after any
// fixed pause.
int awaitLatency(juce::AudioPluginInstance& plugin, int expected);

// The parameters of the plug-in itself in the plug-in's order (an LV2 host
// lists them by URI; they are sorted back by identifier). An LV2 host adds
// a parameter for the "enabled" port, which is left out here.
juce::Array<juce::AudioProcessorParameter*> pluginParameters(juce::AudioPluginInstance& plugin, bool lv2);
