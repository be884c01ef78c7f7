/*
 * Builds the host-order list of parameter identifiers and names once. It takes the per-key tables
 * with a prefix for each of the two channels, then appends the global parameters. Identifiers are
 * looked up in this list by linear search.
 */
#include "ParameterNames.h"

#include <stdexcept>

#include "Keys.h"

const std::vector<ParameterName>& parameterNames() {
    // The lambda runs on the first call only; later calls return the same list.
    static const std::vector<ParameterName> names = [] {
        std::vector<ParameterName> list;
        for (const auto& [idPrefix, namePrefix] : {std::pair{"l_", "L/M "}, std::pair{"r_", "R/S "}})
            for (int k = 0; k < dravo::tp::kKeyCount; ++k)
                list.push_back(
                    {juce::String(idPrefix) + dravo::tp::kKeyId[k], juce::String(namePrefix) + dravo::tp::kKeyName[k]});
        for (const auto& [id, name] :
             {std::pair{"mode", "Mode"}, std::pair{"fet_pre", "FET First"}, std::pair{"out_db", "Output"},
              std::pair{"bypass", "Bypass"}, std::pair{"match", "Match"}, std::pair{"delta", "Delta"},
              std::pair{"listen", "Listen"}, std::pair{"solo", "Solo"}})
            list.push_back({id, name});
        return list;
    }();
    return names;
}

int parameterIndex(const juce::String& id) {
    const auto& names = parameterNames();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i].id == id) return static_cast<int>(i);
    throw std::logic_error("no parameter " + id.toStdString());
}
