/*
 * Collects the names in every program list a VST3 plug-in's component offers, through the
 * framework's extensions visitor. vst3ProgramNames hands a ProgramLists to the instance; only a
 * VST3 client calls visitVST3Client, which asks the component for its unit information and walks
 * each list and each program in it, appending names in list order.
 */
#include "Vst3Programs.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

namespace {

juce::String text(const Steinberg::Vst::String128 chars) {
    return juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(chars)));
}

struct ProgramLists final : juce::ExtensionsVisitor {
    juce::StringArray names;

    void visitVST3Client(const VST3Client& client) override {
        Steinberg::Vst::IUnitInfo* units = nullptr;
        auto* component = client.getIComponentPtr();
        // No component or no unit information leaves the names empty.
        if (component == nullptr ||
            component->queryInterface(Steinberg::Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units)) !=
                Steinberg::kResultOk ||
            units == nullptr)
            return;
        for (Steinberg::int32 list = 0; list < units->getProgramListCount(); ++list) {
            Steinberg::Vst::ProgramListInfo info{};
            if (units->getProgramListInfo(list, info) != Steinberg::kResultOk) continue;
            for (Steinberg::int32 i = 0; i < info.programCount; ++i) {
                Steinberg::Vst::String128 name{};
                // A name that cannot be read still takes an empty entry, so there is one entry per
                // program offered.
                names.add(units->getProgramName(info.id, i, name) == Steinberg::kResultOk ? text(name)
                                                                                          : juce::String());
            }
        }
        // Releases the reference that queryInterface added.
        units->release();
    }
};

}  // namespace

juce::StringArray vst3ProgramNames(juce::AudioPluginInstance& plugin) {
    ProgramLists lists;
    plugin.getExtensions(lists);
    return lists.names;
}
