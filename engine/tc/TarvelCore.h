#pragma once

#include <vector>

#include "dsp/Biquad.h"
#include "dsp/Ramp.h"
#include "fet76/Params.h"
#include "fet76x/ExtComp.h"
#include "fet76x/ExtParams.h"
#include "tc/ChannelSet.h"
#include "tc/Numbering.h"
#include "tf/PassiveFilter.h"
#include "tm/PassiveMid.h"
#include "tq/PassiveEQ.h"

// One plug-in instance's whole signal path: the section models of two
// channels, their click-free switching against latency-aligned dry copies,
// routing modes, trim, bypass with loudness match, delta and listen. In
// stereo mode, where both channels hold the same settings, each passive
// section runs one model for both channels, so that its designs run once.
//
// The object is large (the models keep their state and most tables by value):
// always allocate it on the heap. Copy assignment is a deep copy, used to
// clone a prepared engine; it allocates and must not run on the audio thread.
namespace dravo::tc {

class TarvelCore {
public:
    // Most samples handed to a section or a model in one call.
    static constexpr int kChunk = 512;

    TarvelCore();
    ~TarvelCore();
    TarvelCore(const TarvelCore&) = delete;  // copies go through operator= into a heap object
    TarvelCore& operator=(const TarvelCore&);

    void prepare(double newSampleRate, int channelCount);
    void reset();
    void push(int ch);
    void section(int s, float* const* channels, int numSamples);
    void process(float* const* channels, int numSamples);

    // Whether the two-channel compressor fet[2] runs (stereo mode or a one-channel bus).
    bool fetShared() const;
    // The latency of the whole strip: the sum of the section latencies.
    int totalLatency() const;

    // Requests and settings, written by the processor before each block.
    bool bypass = false;
    bool match = false;
    int soloRequest = kNoSolo;
    double outDbRequest = 0.0;
    float* fetTap[2] = {nullptr, nullptr};

    // Section models.
    tf::PassiveFilter filter[2];
    tq::PassiveEQ shelf[2];
    tm::PassiveMid mid[2];
    fet76x::ExtComp fet[3];  // [0], [1] per channel; [2] two-channel (stereo mode, one-channel bus)

    ChannelSet sets[2];
    int modeRequest = Mode::stereo;
    int listenRequest = Listen::stereo;
    bool fetFirstRequest = false;
    bool deltaRequest = false;

    // State the processor reads, and the loudness match it restarts.
    double sampleRate = 48000.0;
    double sectionFade[Section::count][2] = {};
    int solo = kNoSolo;
    int numChannels = 2;
    int sectionLatency[Section::count] = {};
    double matchSumIn = 0.0;
    double matchSumOut = 0.0;
    double matchDb = 0.0;
    int matchCount = 0;
    int matchWindows = 0;
    int matchHoldOff = 5;
    bool matchValid = false;

private:
    friend struct TarvelCoreProbe;  // the tests' view of the routing and ramps

    void resetState();
    void separateModels();
    void splitShared();
    bool sharedSection(int s, float* const* channels, const float (*dry)[kChunk], int n);
    void pushFet(int i, const ChannelSet& set);
    bool routingPending() const;
    bool sectionActive(int s, int c) const;
    int samplesOf(double seconds, int minimum) const;
    int coldPreRoll() const;
    void takeRouting();
    double routingSettleSamples() const;
    void processChunk(float* const* p, int n);
    void outputStage(float* const* p, const float (*dryOut)[kChunk], int n, bool measured, bool idleValid,
                     int idleStart);
    void closeMatchWindow();

    bool shareStereo = true;              // fixed: in stereo mode one passive model per section runs both channels
    bool modelShared[Section::fet] = {};  // per passive section: model [0] runs both channels
    bool keepRunning[Section::count] = {true, true, true, false};  // fixed: passive sections stay warm
    double preRollSec = 0.03;  // fixed: pre-roll of a compressor switched in from cold
    fet76::Params lastParams[3];
    fet76x::ExtParams lastExt[3];

    // Routing in effect.
    int mode = Mode::stereo;
    int listen = Listen::stereo;
    bool fetFirst = false;
    bool delta = false;
    double fadeStep = 1.0;
    double modeFadeStep = 1.0;
    double bypassFade = 0.0;
    double modeFade = 1.0;
    bool primed[Section::count][2] = {};
    bool stereoPrimed = false;
    bool everActive[Section::count][2] = {};
    bool stereoEverActive = false;
    int stereoPreRoll = 0;
    int preRoll[2] = {};
    double outDb = 0.0;
    int outRampLen = 2400;
    int matchRampLen = 480;
    int modeHoldLen = 1440;
    int modeHold = 0;
    int delayPos[Section::count][2] = {};
    int totalDelayPos[2] = {};
    std::vector<float> delayBuf[Section::count][2];
    std::vector<float> totalDelay[2];
    dsp::Ramp trimGain;
    dsp::Ramp matchGain;
    dsp::Biquad kWeighting[2];            // shelf, high-pass; the loudness match measures through them
    dsp::BiquadState matchStateIn[2][2];  // [channel][stage]
    dsp::BiquadState matchStateOut[2][2];
    double matchAvgIn = 0.0;
    double matchAvgOut = 0.0;
    int matchWindow = 4800;
    int chunkOffset = 0;
    bool resetPending = true;
    int idleSamples = 0;
    bool wasIdle = false;
};

}  // namespace dravo::tc
