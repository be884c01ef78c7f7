#pragma once

#include <vector>

// The factory presets offered in the editor's preset box.
namespace dravo::tp_presets {

// One setting: a parameter key and its plain value (a choice index, 0/1 for a
// switch, or the continuous value in its own unit). A key starting with "x_"
// sets the key after it on both channels; any other key is a complete
// parameter identifier.
struct Val {
    const char* key;
    float value;
};

// A category heading of the menu (empty for "Default"), the shown name, and
// its settings in order. Every parameter it does not set takes its default.
struct Preset {
    const char* category;
    const char* name;
    std::vector<Val> vals;
};

// The factory table, in menu order: entry 0 is "Default" (no settings), the
// others are grouped by category. Built on first use, never changed.
const std::vector<Preset>& list();

}  // namespace dravo::tp_presets
