/*
 * Loads the built plug-in the way a host does and provides helpers the checks share. The
 * constructor checks the format and bundle and finds the plug-in's description once; create and
 * createPrepared turn that description into stereo instances on demand. pumpMessages runs the
 * message loop in slices with queued X events delivered between them, and preparePlugin and
 * awaitLatency build on it. pluginParameters gives the plug-in's parameters in host order.
 */
#include "Plugin.h"

#include <algorithm>

#include "ParameterNames.h"
#include "QueuedEvents.h"

PluginLoader::PluginLoader(const juce::String& formatName, const juce::File& bundle, const juce::String& lv2Uri)
    : lv2(formatName == "lv2"), uri(lv2Uri) {
    if (formatName != "vst3" && !lv2) throw HostError("unknown plug-in format \"" + formatName.toStdString() + "\"");
    if (!bundle.isDirectory())
        throw HostError("plug-in bundle not found: " + bundle.getFullPathName().toStdString() +
                        " (build the plug-in first: cmake --build <build dir>)");

    juce::OwnedArray<juce::PluginDescription> found;
    if (lv2) {
        if (lv2Uri.isEmpty()) throw HostError("an LV2 bundle needs the plug-in URI as well");
        format = std::make_unique<juce::LV2PluginFormat>();
        // Runs before the scan, so a second installed copy stops the run instead of possibly being
        // the one found.
        refuseOtherLv2Copies(bundle, lv2Uri);
        // LV2 scans the folder holding the bundle and then finds the plug-in by URI; VST3 is given
        // the bundle path directly.
        format->searchPathsForPlugins(juce::FileSearchPath(bundle.getParentDirectory().getFullPathName()), false,
                                      false);
        format->findAllTypesForFile(found, lv2Uri);
    } else {
        format = std::make_unique<juce::VST3PluginFormat>();
        format->findAllTypesForFile(found, bundle.getFullPathName());
    }
    if (found.isEmpty())
        throw HostError("no plug-in found in " + bundle.getFullPathName().toStdString() +
                        (lv2 ? " with URI " + lv2Uri.toStdString() : std::string()));
    // Only the first type found is used.
    description = *found[0];
    std::printf("Loaded %s \"%s\" from %s\n", description.pluginFormatName.toRawUTF8(), description.name.toRawUTF8(),
                bundle.getFullPathName().toRawUTF8());
}

PluginLoader::~PluginLoader() = default;

// The LV2 world also holds the bundles of the standard folders; a copy
// installed there under the same URI would be tested in place of the build.
void PluginLoader::refuseOtherLv2Copies(const juce::File& bundle, const juce::String& uri) {
    const juce::FileSearchPath paths = format->getDefaultLocationsToSearch();
    for (int i = 0; i < paths.getNumPaths(); ++i) {
        for (const auto& entry : juce::RangedDirectoryIterator(paths[i], false, "*.lv2", juce::File::findDirectories)) {
            const juce::File other = entry.getFile();
            // The bundle under test is skipped; any other bundle declaring the URI stops the run.
            if (other == bundle) continue;
            // The angle brackets make the whole URI match, so a URI that merely begins with this
            // one does not count.
            if (other.getChildFile("manifest.ttl").loadFileAsString().contains("<" + uri + ">"))
                throw HostError("another copy of the LV2 plug-in is installed at " +
                                other.getFullPathName().toStdString() +
                                "; remove it so that the built bundle is the one tested");
        }
    }
}

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::create(double sampleRate, int blockSize) {
    juce::String error;
    auto plugin = format->createInstanceFromDescription(description, sampleRate, blockSize, error);
    if (plugin == nullptr) throw HostError("the plug-in does not load: " + error.toStdString());

    juce::AudioProcessor::BusesLayout stereo;
    stereo.inputBuses.add(juce::AudioChannelSet::stereo());
    stereo.outputBuses.add(juce::AudioChannelSet::stereo());
    // Both buses must be stereo, or the instance is refused with a HostError.
    if (!plugin->setBusesLayout(stereo)) throw HostError("the plug-in refuses stereo input and output buses");
    return plugin;
}

std::unique_ptr<juce::AudioPluginInstance> PluginLoader::createPrepared(double sampleRate, int blockSize) {
    auto plugin = create(sampleRate, blockSize);
    // Prepared only after create has set the buses, so prepareToPlay sees the stereo layout.
    preparePlugin(*plugin, sampleRate, blockSize);
    return plugin;
}

void preparePlugin(juce::AudioPluginInstance& plugin, double sampleRate, int blockSize) {
    plugin.setRateAndBufferSizeDetails(sampleRate, blockSize);
    plugin.prepareToPlay(sampleRate, blockSize);
    pumpMessages();
}

void pumpMessages(int milliseconds) {
    // In short slices, handing the framework between them the X events it
    // left in its queue: this host's windows embed the plug-in's, and an
    // embedding that missed its last ConfigureNotify clips the plug-in's
    // window to its former size.
    const double end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    // Each slice runs the loop for at most 10 ms. For example, 25 ms gives slices of about 10, 10
    // and 5 ms. When less than 1 ms is left, the truncated 0 is raised to 1.
    for (double now = juce::Time::getMillisecondCounterHiRes(); now < end;
         now = juce::Time::getMillisecondCounterHiRes()) {
        deliverQueuedEvents();
        juce::MessageManager::getInstance()->runDispatchLoopUntil(
            std::max(1, std::min(10, static_cast<int>(end - now))));
    }
}

int awaitLatency(juce::AudioPluginInstance& plugin, int expected) {
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000.0;
    // On timeout it returns whatever latency the host has, and the caller compares it with what it
    // expected.
    while (plugin.getLatencySamples() != expected && juce::Time::getMillisecondCounterHiRes() < deadline)
        pumpMessages(10);
    return plugin.getLatencySamples();
}

juce::Array<juce::AudioProcessorParameter*> pluginParameters(juce::AudioPluginInstance& plugin, bool lv2) {
    juce::Array<juce::AudioProcessorParameter*> list;
    for (auto* p : plugin.getParameters())
        if (!(lv2 && p == plugin.getBypassParameter())) list.add(p);
    if (!lv2) return list;

    // An LV2 host knows no parameter order: it lists them by URI. Put the
    // known identifiers in host order, anything else after them.
    juce::Array<juce::AudioProcessorParameter*> ordered;
    // A parameter is placed at the first name it matches, and addIfNotAlreadyThere keeps it from
    // appearing twice. The colon makes the whole identifier match, so an identifier that is only
    // the tail of another does not claim it.
    for (const auto& name : parameterNames())
        for (auto* p : list)
            if (auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*>(p);
                hosted != nullptr && hosted->getParameterID().endsWith(":" + name.id))
                ordered.addIfNotAlreadyThere(p);
    // Unmatched parameters are appended rather than dropped, so the count check in
    // requireParameters still sees them.
    for (auto* p : list) ordered.addIfNotAlreadyThere(p);
    return ordered;
}
