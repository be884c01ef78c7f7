#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// Identifier and name of each of the 106 parameters, in the order a host
// lists them: the 49 keys with "l_", the 49 with "r_", then the globals.
struct ParameterName {
    juce::String id;
    juce::String name;
};

const std::vector<ParameterName>& parameterNames();

// Host-order index of the parameter with this identifier.
int parameterIndex(const juce::String& id);
