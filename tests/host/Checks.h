#pragma once

#include "Plugin.h"
#include "Report.h"

// The checks the host program runs, one per test entry.
void checkParameters(PluginLoader& loader, Report& report);  // 106 parameters, names, ids, texts; programs
void checkLatency(PluginLoader& loader, Report& report);     // reported latency = the engine's at each rate
void checkBypass(PluginLoader& loader, Report& report);      // bypassed output = input delayed by the latency
void checkAutomation(PluginLoader& loader, Report& report);  // random automation: only normal finite output
void checkState(PluginLoader& loader, Report& report);       // saved state restores values and sound
void checkTeardown(PluginLoader& loader, Report& report);    // instances destroyed while others play: no crash
void checkEditor(PluginLoader& loader, Report& report);      // the editor in a real window system
void checkPopups(PluginLoader& loader, Report& report);      // its menus leave no trace when closed
void checkScreenFit(PluginLoader& loader, Report& report);   // 200 % on a screen too small for it
void checkNoise(PluginLoader& loader, Report& report);       // noise through every section, kept or compared

// The plug-in's 106 parameters in host order; a HostError when the host
// sees another number.
juce::Array<juce::AudioProcessorParameter*> requireParameters(juce::AudioPluginInstance& plugin, bool lv2);

// The plug-in's parameter with this identifier.
juce::AudioProcessorParameter& parameter(const juce::Array<juce::AudioProcessorParameter*>& params,
                                         const juce::String& id);
