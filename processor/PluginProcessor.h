#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "Keys.h"
#include "Lv2Notify.h"
#include "MessageThreadHold.h"
#include "tc/ChannelSet.h"
#include "tc/TarvelCore.h"
#include "tl/ListenBand.h"
#include "tl/ResumeFill.h"

// The host-facing processor of the plug-in: parameters, buses, the two
// engines and the per-block driver, and the lock-free values the editor
// reads. The object is large (two engines by value): the host, and every
// other owner, allocates it on the heap.
// The hold on the message thread is the first base: taken before anything
// is built and released at the end of the constructor, taken again at the
// start of the destructor and released after everything else has gone.
class TarvelProcessor final : private dravo::tp::MessageThreadHold,
                              public juce::AudioProcessor,
                              private juce::AudioProcessorListener {
public:
    static constexpr int kFifoCapacity = 32768;

    // Single-producer (audio thread), single-consumer (editor) ring of
    // analyser samples. One slot always stays empty, so read == write means
    // empty.
    struct Fifo {
        int capacity = kFifoCapacity;
        std::atomic<int> read{0};
        std::atomic<int> write{0};

        // Samples the writer may add, given both indices.
        static int freeSpace(int capacity, int read, int write) {
            return (write >= read ? capacity - (write - read) : read - write) - 1;
        }
    };

    TarvelProcessor();
    ~TarvelProcessor() override;

    // The 106 parameters in host order: keys 0..48 with "l_", keys 0..48 with
    // "r_", then mode, fet_pre, out_db, bypass, match, delta, listen, solo.
    static juce::AudioProcessorValueTreeState::ParameterLayout layout();

    const juce::String getName() const override;
    void prepareToPlay(double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    using AudioProcessor::processBlock;
    using AudioProcessor::processBlockBypassed;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void processBlockBypassed(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    void reset() override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram(int index) override;
    const juce::String getProgramName(int index) override;
    void changeProgramName(int index, const juce::String& name) override;

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    // One channel's settings (0 = "l_", 1 = "r_") from the current values;
    // non-finite values take the parameter's default.
    dravo::tc::ChannelSet channelSet(int ch) const;
    // The band that processing channel ch hears now under a band-listening
    // solo (the editor's listening overlay); false when none.
    bool listenRange(int ch, double& lo, double& hi) const;

    // A/B slots and undo steps (message thread).
    // One sound: the normalised values of the sound parameters, in
    // soundParams order, and its preset name.
    struct Sound {
        std::vector<float> values;
        juce::String preset;
    };
    // One undo step: the live sound, the inactive slot and the active slot
    // (0 = A, 1 = B).
    struct Step {
        Sound sound;
        Sound other;
        int slot = 0;
    };

    Sound sound() const;
    Step step() const;
    // Equal slots and preset names, and every value within 1e-5.
    static bool sameStep(const Step& a, const Step& b);
    // Records a step when the state differs from the current one.
    void abMark();
    void abSelect(int slot);
    // Runs a queued closing mark now.
    void flushMark();
    bool canUndo();
    bool canRedo();
    void undo();
    void redo();
    // The COPY button: the live sound becomes the inactive slot.
    void copyToOther();
    // Root properties of the parameter tree ("preset" and the editor's view
    // settings) are written only through this, under abLock, because the
    // host may copy the state on another thread.
    void setRootProperty(const juce::Identifier& name, const juce::var& value);
    juce::var rootProperty(const juce::Identifier& name) const;

    juce::AudioProcessorValueTreeState apvts;

    // Published to the editor.
    std::atomic<float> grDb[2]{};  // compressor gain reduction per meter channel, dB
    std::atomic<float> inPeak[2]{};
    std::atomic<float> outPeak[2]{};
    std::atomic<float> matchDb{0.0f};
    std::atomic<std::uint8_t> matchValid{0};
    std::atomic<double> sampleRate{48000.0};
    Fifo fifo;
    std::vector<float> fifoData;
    std::atomic<bool> analyzerOn{false};  // written by the editor
    std::atomic<int> keyTap{-1};          // written by the editor: -1 off, else the key view's channel
    std::atomic<int> loadCount{0};        // states loaded
    std::atomic<int> applyCount{0};       // A/B and undo steps applied

    // The sound parameters: every parameter but bypass, match, delta,
    // listen and solo, in parameter order.
    std::vector<juce::RangedAudioParameter*> soundParams;
    std::atomic<int> slot{0};   // the active slot; written under abLock
    std::vector<Step> history;  // oldest first, at most kMaxSteps

private:
    // Tests look inside through this.
    friend struct TarvelProcessorProbe;

    // Parameters that are part of a sound: the 98 per-channel ones and
    // mode, fet_pre, out_db.
    static constexpr int kSoundCount = 2 * dravo::tp::kKeyCount + dravo::tp::kSoundGlobals;
    // Every parameter but bypass: the sound, then match, delta, listen, solo.
    static constexpr int kKnobCount = 2 * dravo::tp::kKeyCount + dravo::tp::Global::count - 1;
    static constexpr int kMinTapSize = 8192;
    static constexpr size_t kMaxSteps = 64;

    // Raw values of every parameter but bypass, in kKnobCount order.
    struct Knobs {
        float v[kKnobCount];
    };
    // Runs fn later on the message thread; used for the closing mark of a
    // gesture, after its last value has arrived.
    class Later final : public juce::AsyncUpdater {
    public:
        ~Later() override;
        void handleAsyncUpdate() override;
        std::function<void()> fn;
    };

    void audioProcessorParameterChanged(juce::AudioProcessor* processor, int index, float newValue) override;
    void audioProcessorChanged(juce::AudioProcessor* processor,
                               const juce::AudioProcessorListener::ChangeDetails& details) override;
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor* processor, int index) override;
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor* processor, int index) override;

    // Copies every setting but the bypass into an engine.
    void read(dravo::tc::TarvelCore& core) const;
    // Before audio has run: primes the spare engine with the current values
    // (message thread).
    void prestart();
    Knobs knobs() const;
    void lockEngines();
    void unlockEngines();
    void swapInSpare();
    void restartMatchOnSoundChange(dravo::tc::TarvelCore& core);
    void resumePreroll(dravo::tc::TarvelCore& core, float* const* p, int ch, int n);
    void listenToBand(const dravo::tc::TarvelCore& core, float* const* p, int ch, int n, bool bypassed);
    void publishReduction(const dravo::tc::TarvelCore& core);
    void feedAnalyser(float* const* p, int ch, int n, int tap);
    // The work for one block on the audio thread, of any length.
    void run(juce::AudioBuffer<float>& buffer, bool bypassed);
    // run for a block that fits the tap buffers.
    void runPiece(juce::AudioBuffer<float>& buffer, bool bypassed);

    // Fills soundParams, the inactive slot and the closing-mark callback.
    void initSlots();
    bool isSound(int index) const;
    // Makes s the current state (parameters, preset name, inactive slot).
    void abApply(const Step& s);
    // Drops the history when a state load asked for it; true when it did.
    bool clearHistoryIfAsked();
    // The user changed the saved state (message thread).
    void stateEdited();

    std::vector<float> tapBuf[2];  // compressor inputs of the tapped block

    // The engines: one in use, the other primed before the first block.
    dravo::tc::TarvelCore cores[2];
    int activeCore = 0;
    std::atomic<bool> engineLock{false};
    std::atomic<bool> spareReady{false};
    std::atomic<bool> loading{false};  // a state is being loaded
    std::atomic<bool> prepared{false};
    std::atomic<bool> audioRan{false};  // never cleared
    Knobs knobSnapshot{};

    dravo::tl::ListenBand listenBand;
    int channelCount = 2;
    std::atomic<float>* rawKey[2][dravo::tp::kKeyCount] = {};
    std::atomic<float>* rawGlobal[dravo::tp::Global::count] = {};
    juce::AudioParameterBool* bypassParam = nullptr;
    float soundSnapshot[kSoundCount] = {};
    float keyDefault[2][dravo::tp::kKeyCount] = {};
    std::atomic<bool> resetRequested{false};
    std::atomic<double> lastBypassOnMs{-1e9};
    std::atomic<bool> bypassOn{false};  // last bypass value the listener saw
    std::atomic<bool> resumeArmed{false};
    dravo::tl::ResumeFill resumeFill;

    Sound other;  // the inactive slot; guarded by abLock
    // Guards other, slot, the tree's root properties and copies of the state.
    juce::CriticalSection abLock;
    int historyIndex = -1;                  // the entry of history matching the current state
    bool markPending = false;               // a gesture began; its closing mark is due
    bool applying = false;                  // abApply is setting parameters
    std::atomic<bool> clearHistory{false};  // set by a state load
    Later later;
    // In the LV2 build only: what the host learns of the values.
    std::unique_ptr<dravo::tp::Lv2Notify> lv2Notify;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TarvelProcessor)
};
