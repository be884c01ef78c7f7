// The built LV2 bundle in a host of the project's own (lilv), wired as real
// hosts wire it: what the plug-in sends on its notify port, and what it
// plays when the host or its "bypass" parameter bypasses it.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "Lv2Host.h"

namespace {

struct Config {
    double rate;
    int block;
};

std::unique_ptr<Lv2Host> makeHost(const Config& config) {
    return std::make_unique<Lv2Host>(DRAVO_LV2_BUNDLE, DRAVO_LV2_URI, config.rate, config.block);
}

// Stereo test material: noise, sines and clicks in turns, a little silence.
struct Stereo {
    std::vector<float> ch[2];
    Stereo(double rate, int n, unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        const int segment = static_cast<int>(0.05 * rate);
        for (int c = 0; c < 2; ++c) {
            ch[c].resize(static_cast<size_t>(n));
            for (int i = 0; i < n; ++i) {
                float& x = ch[c][static_cast<size_t>(i)];
                switch ((i / segment) % 5) {
                    case 0: x = 0.4f * noise(rng); break;
                    case 1:
                        x = static_cast<float>(0.6 * std::sin(6.283185307179586 * (220 + 111 * c) * i / rate));
                        break;
                    case 2: x = i % (97 + c) == 0 ? 0.9f : 0.0f; break;
                    case 3: x = 1.5f * noise(rng); break;
                    default: x = 0.0f; break;
                }
            }
        }
    }
    int size() const { return static_cast<int>(ch[0].size()); }
};

// Runs one block of in (from pos) through the host into out.
Lv2Host::Notes runBlock(Lv2Host& host, const Stereo& in, Stereo& out, int pos, int n) {
    const float* src[2] = {in.ch[0].data() + pos, in.ch[1].data() + pos};
    float* dst[2] = {out.ch[0].data() + pos, out.ch[1].data() + pos};
    return host.run(src, dst, n);
}

Lv2Host::Notes silentCycle(Lv2Host& host, int n) {
    std::vector<float> zeros(static_cast<size_t>(n), 0.0f), sink(static_cast<size_t>(n));
    const float* in[2] = {zeros.data(), zeros.data()};
    float* out[2] = {sink.data(), sink.data()};
    return host.run(in, out, n);
}

void pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// The first cycle of each host, silent: the plug-in reports every value
// it has in it. Returns, per host, the values reported and how often.
std::vector<std::map<std::string, std::vector<float>>> firstCycle(const std::vector<Lv2Host*>& hosts, int block) {
    std::vector<std::map<std::string, std::vector<float>>> seen(hosts.size());
    for (size_t h = 0; h < hosts.size(); ++h)
        for (const auto& s : silentCycle(*hosts[h], block).sets) seen[h][s.id].push_back(s.value);
    return seen;
}

bool near(float a, float b) { return std::abs(a - b) <= 1e-5f * std::max(1.0f, std::abs(b)); }

// Settings that make the processed sound differ clearly from the input.
void audibleSettings(Lv2Host& host) {
    for (const auto& [id, value] :
         {std::pair{"l_lf_boost", 6.0f}, std::pair{"l_hf_boost", 5.0f}, std::pair{"r_dip", 4.0f},
          std::pair{"l_in_fet", 1.0f}, std::pair{"r_in_fet", 1.0f}, std::pair{"out_db", 3.0f}})
        host.patchSet(id, value);
}

class Lv2Bypass : public ::testing::TestWithParam<Config> {};

// Two instances play the same material in step; at the same block one gets
// "bypass" = 1 through a patch:Set, the other lv2:enabled = 0. Both must
// stay bypassed and, once the strip has faded out, play the input delayed
// by the latency they report, bit for bit, and both the same throughout.
TEST_P(Lv2Bypass, PatchSetAndEnabledPortGiveTheDelayedDrySignal) {
    const Config config = GetParam();
    auto byParameter = makeHost(config);
    auto byPort = makeHost(config);
    firstCycle({byParameter.get(), byPort.get()}, config.block);
    audibleSettings(*byParameter);
    audibleSettings(*byPort);

    const Stereo in(config.rate, static_cast<int>(1.3 * config.rate), 5);
    Stereo outParameter = in, outPort = in;
    const int bypassAt = static_cast<int>(0.3 * config.rate);
    int bypassedFrom = -1, cyclesBypassed = 0;
    std::vector<std::string> snapBacks;
    for (int pos = 0; pos < in.size(); pos += config.block) {
        const int n = std::min(config.block, in.size() - pos);
        if (bypassedFrom < 0 && pos >= bypassAt) {
            byParameter->patchSet("bypass", 1.0f);
            byPort->setEnabled(0.0f);
            bypassedFrom = pos;
        }
        const auto notes = runBlock(*byParameter, in, outParameter, pos, n);
        runBlock(*byPort, in, outPort, pos, n);
        if (bypassedFrom < 0) continue;
        ++cyclesBypassed;
        for (const auto& s : notes.sets)
            if (s.id == "bypass" && s.value != 1.0f)
                snapBacks.push_back(std::to_string(pos) + ": " + std::to_string(s.value));
        pause(1);  // lets the plug-in's message thread run in between
    }
    ASSERT_GE(cyclesBypassed, 100);
    EXPECT_TRUE(snapBacks.empty()) << "the plug-in reported bypass back to " << snapBacks.front();

    const int latency = byParameter->latency();
    EXPECT_EQ(byPort->latency(), latency);
    EXPECT_GT(latency, 0);
    int processed = 0;
    const int processedFrom = latency + static_cast<int>(0.1 * config.rate);
    for (int i = processedFrom; i < bypassedFrom; ++i) processed += outParameter.ch[0][i] != in.ch[0][i - latency];
    EXPECT_GT(processed, (bypassedFrom - processedFrom) / 4) << "the settings did not change the sound";

    // The bypass crossfade (50 ms) with margin, then one latency.
    const int dryFrom = bypassedFrom + static_cast<int>(0.1 * config.rate) + config.block + latency;
    int notDry = 0, different = 0, firstNotDry = -1;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < in.size(); ++i) {
            different += outParameter.ch[c][i] != outPort.ch[c][i];
            if (i >= dryFrom && outParameter.ch[c][i] != in.ch[c][i - latency]) {
                if (firstNotDry < 0) firstNotDry = i;
                ++notDry;
            }
        }
    EXPECT_EQ(notDry, 0) << "bypassed samples differ from the input delayed by " << latency << ", first at "
                         << firstNotDry << " (bypassed at " << bypassedFrom << ")";
    EXPECT_EQ(different, 0) << "lv2:enabled = 0 plays otherwise than \"bypass\" = 1";
}

INSTANTIATE_TEST_SUITE_P(Rates, Lv2Bypass, ::testing::Values(Config{48000.0, 256}, Config{96000.0, 512}),
                         [](const auto& info) {
                             return std::to_string(static_cast<int>(info.param.rate)) + "Hz_" +
                                    std::to_string(info.param.block);
                         });

constexpr Config kPlain{48000.0, 256};

// In its first cycle the plug-in reports every parameter once, at the value
// its description gives as the default; a patch:Get goes unanswered
// (the framework's wrapper reads patch:Set only). Hosts name each parameter
// by its identifier.
TEST(Lv2Notify, EveryValueOnceAtTheStartAndPatchGetUnanswered) {
    auto host = makeHost(kPlain);
    const auto ids = host->writableIds();
    EXPECT_EQ(ids.size(), 106u);
    const auto seen = firstCycle({host.get()}, kPlain.block).front();
    for (const auto& id : ids) {
        const auto it = seen.find(id);
        if (it == seen.end()) {
            ADD_FAILURE() << id << " was not reported";
            continue;
        }
        EXPECT_EQ(it->second.size(), 1u) << id << " was reported " << it->second.size() << " times";
        EXPECT_EQ(host->symbol(id), id);
        EXPECT_TRUE(near(it->second.front(), host->describedDefault(id)))
            << id << " is " << it->second.front() << ", its lv2:default " << host->describedDefault(id);
    }
    host->patchGet();
    int answers = 0;
    for (int i = 0; i < 50; ++i, pause(4)) answers += static_cast<int>(silentCycle(*host, kPlain.block).sets.size());
    EXPECT_EQ(answers, 0) << "the plug-in answered patch:Get; say so in the README";
}

// The plug-in sends nothing in cycles where nothing changed (JUCE 7's
// wrapper would report its bypass parameter in every cycle).
TEST(Lv2Notify, NothingSentWhileNothingChanges) {
    auto host = makeHost(kPlain);
    firstCycle({host.get()}, kPlain.block);
    const Stereo in(kPlain.rate, 150 * kPlain.block, 9);
    Stereo out = in;
    int sets = 0, others = 0;
    for (int pos = 0; pos < in.size(); pos += kPlain.block, pause(2)) {
        const auto notes = runBlock(*host, in, out, pos, kPlain.block);
        sets += static_cast<int>(notes.sets.size());
        others += notes.stateChanged + notes.other;
    }
    EXPECT_EQ(sets, 0) << "patch:Set messages in 150 cycles without a change";
    EXPECT_EQ(others, 0);
}

// Values a host sets: of several kinds (a level, a percentage, a choice, a
// logarithmic frequency, a switch, a knob position).
const std::map<std::string, float> kHostValues = {{"l_lf_boost", 3.5f}, {"r_fet_mix", 40.0f},
                                                  {"mode", 2.0f},       {"l_fet_key_bl_hz", 2500.0f},
                                                  {"bypass", 1.0f},     {"r_fet_input", 0.75f}};

// The values reported in 30 later cycles, with pauses for the plug-in's
// message thread.
int laterSets(Lv2Host& host) {
    int sets = 0;
    for (int i = 0; i < 30; ++i, pause(4)) sets += static_cast<int>(silentCycle(host, kPlain.block).sets.size());
    return sets;
}

// Values the host sets come back once each, in the same cycle, and nothing
// else does.
TEST(Lv2Notify, HostSetValuesAreReportedBack) {
    auto host = makeHost(kPlain);
    firstCycle({host.get()}, kPlain.block);
    const auto& sent = kHostValues;
    for (const auto& [id, value] : sent) host->patchSet(id, value);
    const auto notes = silentCycle(*host, kPlain.block);
    std::map<std::string, std::vector<float>> back;
    for (const auto& s : notes.sets) back[s.id].push_back(s.value);
    for (const auto& [id, value] : sent) {
        const auto it = back.find(id);
        ASSERT_NE(it, back.end()) << id << " was not reported back";
        ASSERT_EQ(it->second.size(), 1u) << id << " was reported " << it->second.size() << " times";
        EXPECT_TRUE(near(it->second.front(), value)) << id << " came back as " << it->second.front();
    }
    EXPECT_EQ(back.size(), sent.size()) << "values the host did not set were reported";
    // The host made the change: it needs no notice that the state changed.
    EXPECT_EQ(notes.stateChanged, 0);
    EXPECT_EQ(laterSets(*host), 0) << "values reported again in later cycles";
}

// A saved state and every value of the plug-in that saved it, as it
// reported them.
struct Saved {
    std::string state;
    std::map<std::string, float> values;
};

Saved savedState() {
    auto source = makeHost(kPlain);
    Saved saved;
    const auto first = firstCycle({source.get()}, kPlain.block);
    for (const auto& [id, values] : first.front()) saved.values[id] = values.back();
    for (const auto& [id, value] : kHostValues) source->patchSet(id, value);
    for (const auto& s : silentCycle(*source, kPlain.block).sets) saved.values[s.id] = s.value;
    saved.state = source->saveState();
    return saved;
}

// What one cycle reported, by parameter.
std::map<std::string, std::vector<float>> reported(const Lv2Host::Notes& notes) {
    std::map<std::string, std::vector<float>> seen;
    for (const auto& s : notes.sets) seen[s.id].push_back(s.value);
    return seen;
}

// qtractor restores the plug-in's state when it opens a session after
// instantiating it and before activating it, and asks with a patch:Get in
// the first cycle, which the framework's wrapper leaves unanswered: the
// first cycle must report every restored value, once. A restored state is
// no edit of the user's.
TEST(Lv2State, StateRestoredAtOpeningIsReportedWholeInTheFirstCycle) {
    const Saved saved = savedState();
    Lv2Host host(DRAVO_LV2_BUNDLE, DRAVO_LV2_URI, kPlain.rate, kPlain.block, saved.state);
    host.patchGet();
    const auto notes = silentCycle(host, kPlain.block);
    const auto seen = reported(notes);
    EXPECT_EQ(seen.size(), saved.values.size());
    for (const auto& [id, value] : saved.values) {
        const auto it = seen.find(id);
        if (it == seen.end()) {
            ADD_FAILURE() << id << " was not reported";
            continue;
        }
        EXPECT_EQ(it->second.size(), 1u) << id << " was reported " << it->second.size() << " times";
        EXPECT_TRUE(near(it->second.front(), value)) << id << " is " << it->second.front() << ", restored " << value;
    }
    EXPECT_EQ(notes.stateChanged, 0);
    EXPECT_EQ(laterSets(host), 0) << "values reported again in later cycles";
}

// qtractor loads its presets of the plug-in by restoring a state while it
// runs, then asks with a patch:Get: the next cycle must report each value
// the state changed, once, at its restored value.
TEST(Lv2State, StateRestoredBetweenCyclesReportsWhatItChanged) {
    const Saved saved = savedState();
    auto host = makeHost(kPlain);
    const auto before = firstCycle({host.get()}, kPlain.block).front();
    host->restoreState(saved.state);
    host->patchGet();
    const auto notes = silentCycle(*host, kPlain.block);
    const auto seen = reported(notes);
    int changed = 0;
    for (const auto& [id, value] : saved.values) {
        const auto it = seen.find(id);
        if (near(before.at(id).front(), value)) {
            if (it != seen.end()) {
                EXPECT_TRUE(near(it->second.front(), value)) << id << " was reported as " << it->second.front();
            }
            continue;
        }
        ++changed;
        if (it == seen.end()) {
            ADD_FAILURE() << id << " was restored to " << value << " but not reported";
            continue;
        }
        EXPECT_EQ(it->second.size(), 1u) << id << " was reported " << it->second.size() << " times";
        EXPECT_TRUE(near(it->second.front(), value)) << id << " is " << it->second.front() << ", restored " << value;
    }
    EXPECT_EQ(changed, static_cast<int>(kHostValues.size()));
    EXPECT_EQ(notes.stateChanged, 0);
    EXPECT_EQ(laterSets(*host), 0) << "values reported again in later cycles";
}

// The forms in which hosts give the block lengths, and hosts that offer
// less than the framework's wrapper insists on (no block lengths, no
// options feature, no bounded block length). Each announces its maximum
// where it announces one.
struct Form {
    const char* name;
    Lv2Offer offer;
    int announced;
};

constexpr double kRate = 48000.0;
// Longer than the maximum prepared for where a host announces none (8192).
constexpr int kLongest = 12000;
const Form kUsual{"Int4", {}, kLongest};
const Form kForms[] = {
    {"Int8", {Lv2Length::int64}, kLongest},
    {"Long", {Lv2Length::long64}, kLongest},
    {"Float", {Lv2Length::float32}, kLongest},
    {"Double", {Lv2Length::float64}, kLongest},
    {"NoLengths", {Lv2Length::none}, 0},
    {"NoOptions", {Lv2Length::int32, false}, 0},
    // Announces a maximum it does not keep to, as hosts on a varying period.
    {"Unbounded", {Lv2Length::int32, true, false}, 4096},
};
// Blocks of varying length, a few beyond each maximum above.
const int kBlocks[] = {256, 1, 480, 4096, kLongest, 77, 8192, 8193, 2048, 11999, 3000, 512};

struct Render {
    Stereo out;
    int latency = 0;
    bool reportedBack = false;  // the value set in the longest block's cycle came back in it
};

// The material through a host of that form in kBlocks, the settings
// changed in the second cycle and the output trim in the longest block's.
Render render(const Form& form, const Stereo& in) {
    Lv2Host host(DRAVO_LV2_BUNDLE, DRAVO_LV2_URI, kRate, form.announced, {}, form.offer);
    Render r{in};
    int pos = 0;
    for (const int n : kBlocks) {
        if (pos == kBlocks[0]) audibleSettings(host);
        if (n == kLongest) host.patchSet("out_db", -2.5f);
        const auto notes = runBlock(host, in, r.out, pos, n);
        for (const auto& s : notes.sets)
            if (n == kLongest && s.id == "out_db" && s.value == -2.5f) r.reportedBack = true;
        pos += n;
    }
    r.latency = host.latency();
    return r;
}

// The first sample where the two renders differ, or -1.
int firstDifference(const Stereo& a, const Stereo& b) {
    for (int i = 0; i < a.size(); ++i)
        if (a.ch[0][i] != b.ch[0][i] || a.ch[1][i] != b.ch[1][i]) return i;
    return -1;
}

int total() {
    int n = 0;
    for (const int b : kBlocks) n += b;
    return n;
}

TEST(Lv2Forms, EveryFormPlaysWhatTheUsualFormPlays) {
    const Stereo in(kRate, total(), 11);
    const Render usual = render(kUsual, in);
    EXPECT_TRUE(usual.reportedBack);
    int processed = 0;
    for (int i = usual.latency; i < in.size(); ++i) processed += usual.out.ch[0][i] != in.ch[0][i - usual.latency];
    ASSERT_GT(processed, in.size() / 2) << "the settings did not change the sound";

    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        std::optional<Render> r;
        try {
            r.emplace(render(form, in));
        } catch (const std::runtime_error& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        EXPECT_EQ(r->latency, usual.latency);
        EXPECT_TRUE(r->reportedBack) << "the value set in the longest block's cycle was not reported back in it";
        EXPECT_EQ(firstDifference(r->out, usual.out), -1) << "plays otherwise than a host of the usual form";
    }
}

// Without a URID map nothing can be done; the plug-in refuses the host.
TEST(Lv2Forms, AHostWithoutUridMapIsRefused) {
    Lv2Offer offer;
    offer.map = false;
    try {
        Lv2Host host(DRAVO_LV2_BUNDLE, DRAVO_LV2_URI, kRate, 256, {}, offer);
        ADD_FAILURE() << "the plug-in instantiated without urid:map";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "the plug-in does not instantiate");
    }
}

// The latency port's range holds the latency the plug-in reports at rates
// from 8 kHz to 768 kHz, and is no wider than it must be: the largest of
// them is its top.
TEST(Lv2Description, LatencyRangeHoldsTheReportedLatency) {
    float largest = 0.0f;
    std::pair<float, float> range;
    for (const double rate : {8000.0, 22050.0, 44100.0, 48000.0, 96000.0, 120000.0, 192000.0, 384000.0, 768000.0}) {
        Lv2Host host(DRAVO_LV2_BUNDLE, DRAVO_LV2_URI, rate, 256);
        silentCycle(host, 256);
        range = host.latencyRange();
        EXPECT_EQ(range.first, 0.0f);
        EXPECT_LE(host.latency(), range.second) << "at " << rate << " Hz";
        largest = std::max(largest, static_cast<float>(host.latency()));
    }
    EXPECT_EQ(largest, range.second);
}

// The framework's wrapper writes a preset for each program that sets only
// the program number; the plug-in's presets are its editor's, and such a
// preset would offer hosts a sound that is none.
TEST(Lv2Description, NoPresetSetsTheProgramNumber) {
    const auto host = makeHost(kPlain);
    const auto presets = host->programPresets();
    EXPECT_TRUE(presets.empty()) << presets.front();
}

}  // namespace
