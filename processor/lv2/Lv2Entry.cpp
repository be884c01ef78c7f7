// The bundle's LV2 entry points. They stand in front of the framework's,
// which its wrapper source defines under other names (processor/
// CMakeLists.txt renames them): every instance is an Lv2Instance, which
// creates the framework's with features it accepts and keeps its runs
// within the length it was prepared for. Whatever reaches the framework
// with an instance, the state interface and the editor's instance access,
// gets the framework's instance behind the host's handle.
#include <lv2/core/lv2.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/state/state.h>
#include <lv2/ui/ui.h>

#include <cstring>
#include <vector>

#include "Lv2Instance.h"

extern "C" const LV2_Descriptor* juceLv2Descriptor(uint32_t index);
extern "C" const LV2UI_Descriptor* juceLv2uiDescriptor(uint32_t index);

namespace {

using dravo::lv2::Lv2Instance;

const LV2_Descriptor& framework() { return *juceLv2Descriptor(0); }

const LV2_State_Interface* frameworkState() {
    static const auto* state =
        static_cast<const LV2_State_Interface*>(framework().extension_data(LV2_STATE__interface));
    return state;
}

// The framework's own writer of the bundle's description, which its build
// step asks for; it takes no instance.
constexpr const char* kTurtleRecall = "https://lv2-extensions.juce.com/turtle_recall";

const void* extensionData(const char* uri) {
    static const LV2_State_Interface state{
        [](LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle to, uint32_t flags,
           const LV2_Feature* const* features) {
            return frameworkState()->save(Lv2Instance::of(handle).inner(), store, to, flags, features);
        },
        [](LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle from, uint32_t flags,
           const LV2_Feature* const* features) {
            return frameworkState()->restore(Lv2Instance::of(handle).inner(), retrieve, from, flags, features);
        }};
    if (std::strcmp(uri, LV2_STATE__interface) == 0) return frameworkState() != nullptr ? &state : nullptr;
    if (std::strcmp(uri, kTurtleRecall) == 0) return framework().extension_data(uri);
    // Anything else would take the host's handle for the framework's.
    return nullptr;
}

LV2UI_Handle instantiateUi(const LV2UI_Descriptor*, const char* pluginUri, const char* bundle,
                           LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                           const LV2_Feature* const* features) {
    std::vector<LV2_Feature> copies;
    for (auto f = features; f != nullptr && *f != nullptr; ++f) {
        copies.push_back(**f);
        if (std::strcmp((*f)->URI, LV2_INSTANCE_ACCESS_URI) == 0 && (*f)->data != nullptr)
            copies.back().data = Lv2Instance::of((*f)->data).inner();
    }
    std::vector<const LV2_Feature*> list;
    for (const auto& f : copies) list.push_back(&f);
    list.push_back(nullptr);
    const LV2UI_Descriptor* ui = juceLv2uiDescriptor(0);
    return ui->instantiate(ui, pluginUri, bundle, write, controller, widget, list.data());
}

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) {
    const LV2_Descriptor* inner = juceLv2Descriptor(index);
    if (inner == nullptr) return nullptr;
    static const LV2_Descriptor descriptor{
        inner->URI,
        [](const LV2_Descriptor*, double rate, const char* bundle, const LV2_Feature* const* features) -> LV2_Handle {
            return Lv2Instance::create(framework(), rate, bundle, features);
        },
        [](LV2_Handle handle, uint32_t port, void* data) { Lv2Instance::of(handle).connect(port, data); },
        [](LV2_Handle handle) { framework().activate(Lv2Instance::of(handle).inner()); },
        [](LV2_Handle handle, uint32_t samples) { Lv2Instance::of(handle).run(samples); },
        [](LV2_Handle handle) { framework().deactivate(Lv2Instance::of(handle).inner()); },
        [](LV2_Handle handle) { delete &Lv2Instance::of(handle); },
        extensionData};
    return &descriptor;
}

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
    const LV2UI_Descriptor* inner = juceLv2uiDescriptor(index);
    if (inner == nullptr) return nullptr;
    static const LV2UI_Descriptor descriptor = [inner] {
        LV2UI_Descriptor d = *inner;
        d.instantiate = instantiateUi;
        return d;
    }();
    return &descriptor;
}
