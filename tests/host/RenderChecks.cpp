/*
 * Three host checks run a loaded plug-in across sample rates and block patterns. The first tests
 * whether its reported latency equals the engine's own. The second tests whether a bypass after
 * audible processing yields exactly the delayed input. The third tests whether random parameter
 * jumps during playback keep the output free of NaN, infinite and subnormal samples. Each
 * configuration gets a freshly prepared instance, and changes during playback come through
 * render's per-block callback, so they land only at block starts; results go to the Report as
 * notes and failures.
 */
#include <cmath>
#include <memory>
#include <random>

#include "Checks.h"
#include "ParameterNames.h"
#include "Render.h"
#include "tc/TarvelCore.h"

namespace {

// The latency the engine has at this rate (the sum of its sections').
int engineLatency(double sampleRate) {
    // A separate engine instance is prepared for stereo at this rate; the latency is the sum of
    // every entry of sectionLatency as it stands after prepare.
    auto core = std::make_unique<dravo::tc::TarvelCore>();
    core->prepare(sampleRate, 2);
    int total = 0;
    for (const int l : core->sectionLatency) total += l;
    return total;
}

juce::String configName(double sampleRate, const BlockPattern& blocks) {
    // At 44100 Hz with the 512 pattern this gives "44.1 kHz, blocks 512".
    return juce::String(sampleRate / 1000.0, 1) + " kHz, blocks " + blocks.name;
}

// The delay d (up to maxDelay) for which the output matches the input
// delayed by d over 64 samples from position at, or -1.
int delayFound(const Signal& in, const Signal& out, int at, int maxDelay) {
    const int end = std::min(at + 64, out.getNumSamples());
    // Tries delays from 0 upward and returns the smallest match; d never exceeds at, so i - d
    // stays at or above 0, and near the end of the output fewer than 64 samples are compared.
    for (int d = 0; d <= std::min(maxDelay, at); ++d) {
        bool same = true;
        for (int i = at; i < end && same; ++i)
            for (int c = 0; c < out.getNumChannels() && same; ++c) same = out.getSample(c, i) == in.getSample(c, i - d);
        if (same) return d;
    }
    return -1;
}

// Settings that make the processed sound differ clearly from the input.
void setAudibleSettings(const juce::Array<juce::AudioProcessorParameter*>& params) {
    for (const auto& [id, value] :
         {std::pair{"l_lf_boost", 0.6f}, std::pair{"l_hf_boost", 0.5f}, std::pair{"r_dip", 0.4f},
          std::pair{"l_in_fet", 1.0f}, std::pair{"r_in_fet", 1.0f}, std::pair{"out_db", 0.6f}})
        parameter(params, id).setValueNotifyingHost(value);
}

}  // namespace

void checkLatency(PluginLoader& loader, Report& report) {
    for (const double rate : kSampleRates) {
        // Prepared for 512-sample blocks, the size of kBlockPatterns[2] used just below.
        auto plugin = loader.createPrepared(rate, 512);
        // An LV2 host learns the latency from an output port, after a block.
        render(*plugin, testSignal(rate, 2048, 1), kBlockPatterns[2], 1);
        const int expected = engineLatency(rate);
        const int reported = awaitLatency(*plugin, expected);
        report.note(juce::String(rate / 1000.0, 1) + " kHz: latency " + juce::String(reported) + " samples");
        report.expect(reported == expected, juce::String(rate / 1000.0, 1) + " kHz: the plug-in reports " +
                                                juce::String(reported) + " samples of latency, the engine has " +
                                                juce::String(expected));
    }
}

// The strip plays with audible settings, then the host bypasses it: once
// the sections have faded out, the output is the input delayed by the
// reported latency, bit for bit.
void checkBypass(PluginLoader& loader, Report& report) {
    for (const double rate : kSampleRates) {
        for (const auto& blocks : kBlockPatterns) {
            const juce::String config = configName(rate, blocks);
            auto plugin = loader.createPrepared(rate, blocks.maxSize());
            const auto params = requireParameters(*plugin, loader.isLv2());
            auto* bypass = plugin->getBypassParameter();
            if (bypass == nullptr) throw HostError("the host finds no bypass parameter");
            setAudibleSettings(params);

            const Signal in = testSignal(rate, static_cast<int>(1.2 * rate), 7);
            const int bypassAt = static_cast<int>(0.25 * rate);
            int bypassedFrom = -1;
            // The bypass is switched once, at the first block starting at or after 0.25 s;
            // bypassedFrom keeps that block's start, which can lie later than bypassAt: with
            // 512-sample blocks at 44100 Hz it is 11264, not 11025.
            const Signal out = render(*plugin, in, blocks, 11, [&](int pos, int) {
                if (bypassedFrom < 0 && pos >= bypassAt) {
                    bypass->setValueNotifyingHost(1.0f);
                    bypassedFrom = pos;
                }
            });
            const int latency = awaitLatency(*plugin, engineLatency(rate));
            // The section fades (50 ms) with margin, then one latency.
            const int checkFrom = bypassedFrom + static_cast<int>(0.1 * rate) + blocks.maxSize() + latency;
            // At 44100 Hz with 512 blocks, checkFrom = 11264 + 4410 + 512 + latency = 16186 +
            // latency, and 0.5 s (22050 samples) must remain of 52920, so the latency may be at
            // most 14684.
            report.expect(checkFrom + static_cast<int>(0.5 * rate) <= in.getNumSamples(),
                          config + ": latency " + juce::String(latency) + " leaves too little to compare");

            // Before the bypass the strip must have changed the sound, or
            // the comparison below would prove nothing.
            const int processedFrom = latency + static_cast<int>(0.1 * rate);
            // Counts channel 0 only, from 0.1 s after the latency up to the bypass block, against
            // the input delayed by the latency.
            int processed = 0;
            for (int i = processedFrom; i < bypassedFrom; ++i)
                processed += out.getSample(0, i) != in.getSample(0, i - latency);
            // More than a quarter of that span must differ; integer division rounds the threshold
            // down.
            report.expect(processed > (bypassedFrom - processedFrom) / 4,
                          config + ": before the bypass the output is mostly the delayed input (" +
                              juce::String(processed) + " samples differ); the settings had no effect");

            int mismatches = 0;
            int first = -1;
            // Every channel sample from checkFrom on is compared exactly, so one frame that
            // differs on both channels counts twice.
            for (int i = checkFrom; i < in.getNumSamples(); ++i)
                for (int c = 0; c < 2; ++c) {
                    const float want = i >= latency ? in.getSample(c, i - latency) : 0.0f;
                    if (out.getSample(c, i) != want) {
                        if (first < 0) first = i;
                        ++mismatches;
                    }
                }
            report.note(config + ": latency " + juce::String(latency) + ", compared from sample " +
                        juce::String(checkFrom));
            if (mismatches > 0) {
                // Searches up to 8 s of delay, though delayFound also stops at first, to tell
                // whether the output there is the input at some other delay.
                const int found = delayFound(in, out, first, 8 * static_cast<int>(rate));
                report.fail(config + ": " + juce::String(mismatches) + " bypassed samples differ from the input " +
                            "delayed by " + juce::String(latency) + ", first at " + juce::String(first) + " (" +
                            juce::String(out.getSample(0, first), 9) + " / " +
                            juce::String(out.getSample(1, first), 9) + ")" +
                            (found >= 0 ? "; the output there is the input delayed by " + juce::String(found)
                                        : juce::String("; the output there is no delayed copy of the input")));
            }
        }
    }
}

// Every 32 samples of stream time a few parameters (any of them, bypass
// and the routing switches included) jump to random values, extremes often.
void checkAutomation(PluginLoader& loader, Report& report) {
    // Adds 32-sample blocks, the automation spacing, so each such block starts one automation
    // step.
    static constexpr BlockPattern kPatterns[] = {{"1", 1}, {"32", 32}, {"64", 64}, {"512", 512}, {"varying", 0}};
    unsigned seed = 100;
    for (const double rate : kSampleRates) {
        for (const auto& blocks : kPatterns) {
            const juce::String config = configName(rate, blocks);
            auto plugin = loader.createPrepared(rate, blocks.maxSize());
            requireParameters(*plugin, loader.isLv2());
            const auto& all = plugin->getParameters();
            // The seed rises before each rate and pattern, starting at 101, and the same seed
            // drives the input, the block sizes and the automation.
            std::mt19937 rng(++seed);
            // Indices cover every parameter the plug-in exposes; each step changes 1 to 6 of them,
            // possibly the same one twice.
            std::uniform_int_distribution<int> pick(0, all.size() - 1), count(1, 6);
            std::uniform_real_distribution<float> value(0.0f, 1.0f);
            int lastStep = -1;
            int changes = 0;

            const Signal in = testSignal(rate, static_cast<int>(0.6 * rate), seed);
            const Signal out = render(*plugin, in, blocks, seed, [&](int pos, int n) {
                // Automation points fall every 32 samples; a host can deliver
                // them only at block starts.
                const int step = (pos + n - 1) / 32;
                if (step == lastStep) return;
                lastStep = step;
                for (int k = count(rng); k > 0; --k) {
                    const float u = value(rng);
                    // About 15 % of values are 0 and 15 % are 1; the rest take a second uniform
                    // draw.
                    all[pick(rng)]->setValueNotifyingHost(u < 0.15f ? 0.0f : u > 0.85f ? 1.0f : value(rng));
                    ++changes;
                }
            });

            int nans = 0, infs = 0, subnormals = 0;
            float peak = 0.0f;
            // Only the first NaN, infinite and subnormal sample of each run is reported as a
            // failure; the counts carry the rest into the note.
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < out.getNumSamples(); ++i) {
                    const float y = out.getSample(c, i);
                    if (std::isnan(y)) {
                        if (nans++ == 0) report.fail(config + ": NaN at sample " + juce::String(i));
                    } else if (std::isinf(y)) {
                        if (infs++ == 0) report.fail(config + ": infinity at sample " + juce::String(i));
                    } else if (isSubnormal(y)) {
                        if (subnormals++ == 0)
                            report.fail(config + ": subnormal " + juce::String(y) + " at sample " + juce::String(i));
                    } else {
                        // The peak covers only finite samples that are normal or zero.
                        peak = std::max(peak, std::abs(y));
                    }
                }
            report.note(config + ": " + juce::String(changes) + " parameter changes, peak " + juce::String(peak, 3) +
                        ", " + juce::String(nans) + " NaN, " + juce::String(infs) + " infinite, " +
                        juce::String(subnormals) + " subnormal samples");
        }
    }
}
