// The processor as the LV2 wrapper builds it: what it tells the wrapper's
// listeners (which turn parameter changes into patch:Set messages to the
// host, and a state change notice into state:StateChanged).
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <thread>

#include "PluginProcessor.h"

namespace {

struct Heard final : juce::AudioProcessorListener {
    std::map<int, std::vector<float>> changes;  // by parameter index
    int stateNotices = 0;

    void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float value) override {
        changes[index].push_back(value);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails& details) override {
        stateNotices += details.nonParameterStateChanged ? 1 : 0;
    }
};

std::unique_ptr<TarvelProcessor> makeProcessor(juce::AudioProcessor::WrapperType type) {
    juce::AudioProcessor::setTypeOfNextNewPlugin(type);
    auto proc = std::make_unique<TarvelProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    return proc;
}

class Lv2NotifyTest : public ::testing::Test {
protected:
    Lv2NotifyTest() { proc->addListener(&heard); }
    ~Lv2NotifyTest() override { proc->removeListener(&heard); }

    void block() {
        juce::AudioBuffer<float> buffer(2, 256);
        buffer.clear();
        juce::MidiBuffer midi;
        proc->processBlock(buffer, midi);
    }

    void firstBlock() {
        proc->prepareToPlay(48000.0, 256);
        block();
    }

    juce::RangedAudioParameter& param(const char* id) { return *proc->apvts.getParameter(id); }

    juce::ScopedJuceInitialiser_GUI gui;
    std::unique_ptr<TarvelProcessor> proc = makeProcessor(juce::AudioProcessor::wrapperType_LV2);
    Heard heard;
};

// The wrapper would drive a bypass parameter from its lv2:enabled port
// before every block; the other formats keep theirs.
TEST(Lv2Wrapper, OnlyTheLv2WrapperGetsNoBypassParameter) {
    const juce::ScopedJuceInitialiser_GUI gui;
    EXPECT_EQ(makeProcessor(juce::AudioProcessor::wrapperType_LV2)->getBypassParameter(), nullptr);
    auto vst3 = makeProcessor(juce::AudioProcessor::wrapperType_VST3);
    EXPECT_EQ(vst3->getBypassParameter(), vst3->apvts.getParameter("bypass"));
}

// The LV2 entry points find the processor the framework creates inside
// their instantiate: the one created last on that thread, once, and never
// one that is gone or was created on another thread.
TEST(Lv2Wrapper, TheProcessorCreatedOnThisThreadIsTakenOnce) {
    const juce::ScopedJuceInitialiser_GUI gui;
    dravo::tp::Lv2Notify::takeCreated();
    makeProcessor(juce::AudioProcessor::wrapperType_LV2).reset();
    EXPECT_EQ(dravo::tp::Lv2Notify::takeCreated(), nullptr) << "a processor that is gone";
    auto vst3 = makeProcessor(juce::AudioProcessor::wrapperType_VST3);
    EXPECT_EQ(dravo::tp::Lv2Notify::takeCreated(), nullptr) << "a processor of another format";

    auto proc = makeProcessor(juce::AudioProcessor::wrapperType_LV2);
    std::unique_ptr<TarvelProcessor> elsewhere;
    std::thread([&] { elsewhere = makeProcessor(juce::AudioProcessor::wrapperType_LV2); }).join();
    const auto* taken = dravo::tp::Lv2Notify::takeCreated();
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(&taken->audioProcessor(), proc.get());
    EXPECT_EQ(dravo::tp::Lv2Notify::takeCreated(), nullptr) << "taken twice";
}

// In the first block every value is told once, as it stands, and the state
// counts as unchanged; later blocks tell nothing more.
TEST_F(Lv2NotifyTest, EveryValueOnceInTheFirstBlock) {
    proc->prepareToPlay(48000.0, 256);
    EXPECT_TRUE(heard.changes.empty()) << "values told before audio started";
    param("l_lf_boost").setValueNotifyingHost(0.25f);
    heard = {};
    block();
    block();
    const auto& params = proc->getParameters();
    ASSERT_EQ(heard.changes.size(), static_cast<size_t>(params.size()));
    for (const auto& [index, values] : heard.changes) {
        ASSERT_EQ(values.size(), 1u) << params[index]->getName(64);
        EXPECT_EQ(values.front(), params[index]->getValue()) << params[index]->getName(64);
    }
    EXPECT_EQ(heard.stateNotices, 0);
}

// An edit on the message thread (the editor's) tells the host the state
// changed and is not told twice; so does the COPY button, which changes no
// parameter.
TEST_F(Lv2NotifyTest, EditsMarkTheStateChanged) {
    firstBlock();
    heard = {};
    param("r_dip").setValueNotifyingHost(0.5f);
    EXPECT_EQ(heard.stateNotices, 1);
    block();
    EXPECT_EQ(heard.changes[param("r_dip").getParameterIndex()].size(), 1u);
    EXPECT_EQ(heard.changes.size(), 1u);
    proc->copyToOther();
    EXPECT_EQ(heard.stateNotices, 2);
}

// A value the host sets (on its audio thread, before a block) is told back
// once, in the block, and it is no edit of the user's.
TEST_F(Lv2NotifyTest, HostSetValueToldBackOnce) {
    firstBlock();
    heard = {};
    auto& mix = param("l_fet_mix");
    std::thread audio([&] {
        mix.setValueNotifyingHost(0.4f);
        block();
        block();
    });
    audio.join();
    EXPECT_EQ(heard.changes[mix.getParameterIndex()], (std::vector<float>{0.4f, 0.4f}));
    EXPECT_EQ(heard.changes.size(), 1u);
    EXPECT_EQ(heard.stateNotices, 0);
}

// A state the host loads is its own: no state change notice, and each
// changed value is told once (by the load itself).
TEST_F(Lv2NotifyTest, LoadedStateIsNoEdit) {
    firstBlock();
    auto source = makeProcessor(juce::AudioProcessor::wrapperType_LV2);
    source->apvts.getParameter("l_hf_boost")->setValueNotifyingHost(0.7f);
    juce::MemoryBlock state;
    source->getStateInformation(state);
    heard = {};
    proc->setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    block();
    EXPECT_EQ(heard.stateNotices, 0);
    EXPECT_EQ(heard.changes[param("l_hf_boost").getParameterIndex()].size(), 1u);
    EXPECT_FLOAT_EQ(param("l_hf_boost").getValue(), 0.7f);
}

}  // namespace
