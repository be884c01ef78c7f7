/*
 * Wraps the framework's window. create hands the framework a copy of the host's features whose
 * instance access points to the framework's instance rather than the Lv2Instance behind the host's
 * handle. When the host gives a write function and the instance provides notify, the constructor
 * listens to the processor for gestures and builds the edits from the current values; idle then
 * runs the framework's idle and, for a dormant instance, writes the edits as atom messages to the
 * event input. extensionData wraps the framework's interfaces so they receive the framework's
 * window, not this object.
 */
#include "Lv2Ui.h"

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>

#include <cstring>

#include "Lv2Instance.h"
#include "Lv2Notify.h"

namespace dravo::lv2 {

namespace {

template <typename Interface>
const Interface* frameworkInterface(const LV2UI_Descriptor& framework, const char* uri) {
    return static_cast<const Interface*>(framework.extension_data(uri));
}

}  // namespace

Lv2Ui* Lv2Ui::create(const LV2UI_Descriptor& framework, const char* pluginUri, const char* bundle,
                     LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                     const LV2_Feature* const* features) {
    const LV2_Feature* map = findFeature(features, LV2_URID__map);
    if (map == nullptr || map->data == nullptr) return nullptr;  // which the window's description requires
    // The framework's window takes the framework's instance behind the
    // host's handle.
    Lv2Instance* plugin = nullptr;
    // The list built below points into these copies, which are not changed after it is built.
    std::vector<LV2_Feature> copies;
    for (auto f = features; f != nullptr && *f != nullptr; ++f) {
        copies.push_back(**f);
        // The host's handle to the plug-in is this program's Lv2Instance; the copy swaps in the
        // framework's own instance.
        if (std::strcmp((*f)->URI, LV2_INSTANCE_ACCESS_URI) == 0 && (*f)->data != nullptr) {
            plugin = &Lv2Instance::of((*f)->data);
            copies.back().data = plugin->inner();
        }
    }
    // Without instance access there is no instance to take the window's edits, so no window is
    // made.
    if (plugin == nullptr) return nullptr;
    std::vector<const LV2_Feature*> list;
    for (const auto& f : copies) list.push_back(&f);
    list.push_back(nullptr);
    std::unique_ptr<Lv2Ui> created(
        new Lv2Ui(framework, *plugin, write, controller, *static_cast<const LV2_URID_Map*>(map->data)));
    created->instance = framework.instantiate(&framework, pluginUri, bundle, write, controller, widget, list.data());
    return created->instance != nullptr ? created.release() : nullptr;
}

// The messages name the properties as the instance reads them (a host has
// one URID map for a plug-in and its window).
Lv2Ui::Lv2Ui(const LV2UI_Descriptor& frameworkIn, Lv2Instance& pluginIn, LV2UI_Write_Function writeIn,
             LV2UI_Controller controllerIn, const LV2_URID_Map& map)
    : framework(frameworkIn),
      plugin(pluginIn),
      write(writeIn),
      controller(controllerIn),
      eventTransfer(map.map(map.handle, LV2_ATOM__eventTransfer)) {
    tp::Lv2Notify* notify = plugin.notify();
    // Here edits stays empty and no listener is added; the destructor tests edits before removing
    // the listener, and idle sends nothing.
    if (notify == nullptr || write == nullptr) return;
    const auto count = static_cast<size_t>(plugin.parameters()->size());
    values.resize(count);
    held.resize(count);
    // Values are filled before edits is built, which takes them.
    for (size_t i = 0; i < count; ++i) values[i] = notify->plainValue(static_cast<int>(i));
    edits.emplace(*plugin.parameters(), values);
    // Sized to match values, which the bound check in hold uses; where no edits are built, values
    // is empty and hold ignores every index.
    gesture = std::make_unique<std::atomic<bool>[]>(count);
    notify->audioProcessor().addListener(this);
}

Lv2Ui::~Lv2Ui() {
    if (edits) plugin.notify()->audioProcessor().removeListener(this);
    if (instance != nullptr) framework.cleanup(instance);
}

void Lv2Ui::hold(int index, bool on) {
    // Each flag stands alone and is read only in sendEdits, so relaxed order is enough.
    if (index >= 0 && static_cast<size_t>(index) < values.size()) gesture[index].store(on, std::memory_order_relaxed);
}

int Lv2Ui::idle() {
    // The framework's idle call runs the editor's events, and with them the
    // edits this one sends.
    const auto* own = frameworkInterface<LV2UI_Idle_Interface>(framework, LV2_UI__idleInterface);
    // A framework window with no idle interface counts as still open (0); a non-zero result tells
    // the host the window has closed.
    const int closed = own != nullptr ? own->idle(instance) : 0;
    // Sent after the framework's idle, so the values include the edits its editor made in this
    // call.
    if (edits && plugin.dormant()) sendEdits();
    return closed;
}

void Lv2Ui::sendEdits() {
    const tp::Lv2Notify& notify = *plugin.notify();
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = notify.plainValue(static_cast<int>(i));
        // Copied into the plain vector tick takes.
        held[i] = gesture[i].load(std::memory_order_relaxed);
    }
    for (const LV2_Atom* message : edits->tick(values, held)) {
        const auto bytes = static_cast<uint32_t>(sizeof(LV2_Atom) + message->size);
        // Each message goes whole, header and body, as atom:eventTransfer to the plug-in's atom
        // input.
        write(controller, Lv2Instance::kEventIn, bytes, eventTransfer, message);
    }
}

const void* Lv2Ui::extensionData(const LV2UI_Descriptor& framework, const char* uri) {
    // Capture-free lambdas convert to the C function pointers the interfaces hold; the handle they
    // get is this Lv2Ui.
    static const LV2UI_Idle_Interface idle{[](LV2UI_Handle handle) { return of(handle).idle(); }};
    static const LV2UI_Resize resize{nullptr, [](LV2UI_Feature_Handle handle, int width, int height) {
                                         const Lv2Ui& ui = of(handle);
                                         // Offered only once the framework's own resize was found,
                                         // so this lookup finds it.
                                         return frameworkInterface<LV2UI_Resize>(ui.framework, LV2_UI__resize)
                                             ->ui_resize(ui.instance, width, height);
                                     }};
    static const LV2_Options_Interface options{
        [](LV2_Handle handle, LV2_Options_Option* given) {
            const Lv2Ui& ui = of(handle);
            return frameworkInterface<LV2_Options_Interface>(ui.framework, LV2_OPTIONS__interface)
                ->get(ui.instance, given);
        },
        [](LV2_Handle handle, const LV2_Options_Option* given) {
            const Lv2Ui& ui = of(handle);
            return frameworkInterface<LV2_Options_Interface>(ui.framework, LV2_OPTIONS__interface)
                ->set(ui.instance, given);
        }};
    // The idle call, which sends the edits, is offered always; the others
    // where the framework offers them.
    if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idle;
    // A URI the framework does not know gets null before any of its interfaces are offered.
    if (framework.extension_data(uri) == nullptr) return nullptr;
    if (std::strcmp(uri, LV2_UI__resize) == 0) return &resize;
    if (std::strcmp(uri, LV2_OPTIONS__interface) == 0) return &options;
    // Anything else would take the host's handle for the framework's.
    return nullptr;
}

}  // namespace dravo::lv2
