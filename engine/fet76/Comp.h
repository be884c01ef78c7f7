#pragma once

#include <limits>
#include <memory>
#include <vector>

#include "fet76/Consts.h"
#include "fet76/Filters.h"
#include "fet76/KeyEqParams.h"
#include "fet76/Params.h"
#include "fet76/SlopeFilter.h"
#include "simd/Dispatch.h"

// The fitted model of a feedback FET compressor. One model runs one channel
// or a linked pair of channels (two channels, one common gain), oversampled
// by 4, 2 or 1 so that the internal rate is about 176.4 to 192 kHz.
namespace dravo::fet76 {

class Comp {
public:
    // Side-chain settings given to every model of a compressor section.
    struct KeyParams {
        double scfHz = 0.0;  // side-chain high-pass corner, 0 = off
        bool punch = false;  // detector emphasis
        bool extKey = false;
        double extKeyDb = 0.0;
        KeyEqParams key;
    };

    static constexpr int kTableSize = 4096;

    // Gain-law tables and rails. They depend on the constants only, so every
    // model with the same constants shares one read-only copy.
    struct Law {
        float gain[2][kTableSize];  // [0] normal group, [1] ALL group
        float weight[2][kTableSize];
        float pre[2][kTableSize];
        double kneeDivider[2] = {1.0, 1.0};  // 1 + resistance ratio at the knee
        double kneeAllV = 0.0;
        double rail[5] = {};  // highest control voltage per ratio index
    };

    Comp();  // fitted constants, prepared for 48 kHz

    // Sizes and designs everything for the rate, applies params, resets.
    // Message thread, audio stopped; the only call that allocates.
    void prepare(double sampleRate);
    // Clears the dynamic state; every ramp and glide jumps to its target.
    void reset();
    // Knob laws: gains, ratio group, times and the per-ratio coefficients.
    // Before the first process after prepare or reset changes apply at once,
    // afterwards the gains ramp over 50 ms.
    void setParams(Params const& p);
    void setKey(KeyParams const& kp);
    void keyCoefs();  // applies key to the side-chain filters
    // In place, n host samples; ch1 null runs one channel. The output is
    // delayed by exactly latency samples. A state gone non-finite resets the
    // model after the call.
    void process(float* ch0, float* ch1, int n);

    // Takes over the control and detector state of other (ratio crossfades
    // and link hand-over); audio rings and filter states stay.
    void takeControl(Comp const& other);
    // Copies one channel's audio state (rings, coupling, key and make-up
    // filter states) and the make-up ring from a model prepared at the same rate.
    void copyAudio(Comp const& from, int fromCh, int toCh);
    // High-frequency make-up switch; ramps over 50 ms while running.
    void setHf(bool on);

    // Input and output gain (linear) of a knob position; NaN reads as the default position.
    static double inputGain(double pos);
    static double outputGain(double pos);

    double restGain() const;     // gain-law value at the rest point of the group
    double reductionDb() const;  // 20 log10(lastGain / restGain), floored at -120 dB

    double fill(double const* lnRho, double knee, float* gain, float* weight) const;
    void preFill(float const* gain, double rest, float* out) const;
    void upAll(std::vector<double> const* rings, int channels, double (*out)[2]) const;
    static double hfDepth(double grDb);
    // The key filters of one channel (side-chain high-pass, key equaliser,
    // punch) on one host sample, before coupling and input gain.
    double keyFilter(int ch, double x);

    Consts consts;
    Params params;
    KeyParams key;

    // Optional external key inputs (heard when key.extKey is set) and a
    // per-sample gain-reduction tap (dB: 0 at rest, negative under
    // compression), set by the owner before each call; null when unused.
    float const* keyIn[2] = {nullptr, nullptr};
    float* grTap = nullptr;

    // The resampling filters' and the pre-distortion limiter's kernels:
    // the level chosen at start-up (a test may point a model at another).
    simd::Kernels const* kernels = &simd::kernels();

    // Rate data.
    double sampleRate = 48000.0;
    double internalRate = 192000.0;
    int factor = 4;
    int half = 43;  // FIR half length per phase
    int latency = 86;
    // The up rings hold a window and a stretch of host samples, so that a
    // whole stretch up-samples in one call.
    int ringLen = 87 + 32;
    std::vector<double> kernel;

    // Audio state per channel (both always allocated).
    std::vector<double> upRing[2];    // doubled: written at upPos and upPos + ringLen
    std::vector<double> keyRing[2];   // side-chain up-sampling rings, doubled
    std::vector<double> downRing[2];  // doubled, downLen per copy
    std::vector<float> dryRing[2];    // 2 x half + 1
    Biquad inHp[2], outHp[2], keyHp[2];
    BiquadState inHpState[2], outHpState[2], keyHpState[2];
    OnePole hfHp[2];
    OnePoleState hfHpState[2];
    std::vector<double> hfRing;  // gain reduction in dB per host sample
    int upPos = 0, downPos = 0, dryPos = 0;
    // The down ring holds the filter's window and the sub-samples of a
    // stretch of host samples on top: factor x (ringLen + kChunk).
    int downLen = 4 * (87 + 32 + 32);

    int ratioIdx = -1;
    bool running = false;

    // Gain law.
    double tableStart = -0.12, tableStep = 0.48 / 4095.0;
    std::shared_ptr<const Law> law;
    int group = 0;  // 1 in ALL mode: selects the tables, knee divider and shaping

    // Gains and ramps (host samples).
    double inGain = 1.0, outGain = 1.0, inGainNow = 1.0, outGainNow = 1.0;
    double inStep = 0.0, outStep = 0.0;
    int inCount = 0, outCount = 0;
    double engagedNow = 1.0;

    // Ratio group.
    bool allMode = false;
    double restV = 0.0, kneeV = 0.0, railV = 0.0, zAdds = 1.0, zFactor = 0.0, vWeight = 1.0;
    double kneeDividerNow = 1.0;

    // Saturation and shaping.
    double satK = 1.0, detGain = 1.0;
    double const* shape = nullptr;
    double preK = 0.0, fetK = 0.0, evenRest = 1.0;

    // Charging.
    double tauA = 1e-3, attackRate = 0.0, chargeX = 0.0, dVtUse = 1.0, asymUse = 0.0, seriesInv = 0.0;
    double releaseCoef = 0.0, aD = 0.0, bInv = 1.0, bLaw = 1.0, gapRate = 0.0;  // bLaw = 1 / bInv

    // Normal-group dynamics.
    double xRate = 0.0, yRate = 0.0, zRate = 0.0, zTarget = 0.0, zSatInv = 0.0;

    // ALL-group dynamics.
    double zUpRate = 0.0, zDnRate = 0.0, z1Attack = 0.0, z1Release = 0.0, zrUp = 0.0, zrDn = 0.0;
    double pkAttack = 1.0, pkRelease = 0.0;

    // Pre-distortion limiter and soft clip. preSatWhole and clipWhole hold
    // the knee powers when they are whole numbers (then taken by products,
    // which differ from std::pow in rounding only), else 0.
    bool preSatOn = false;
    double preSatInvU = 0.0, preSatPow = 1.0, preSatInvPow = 1.0;
    int preSatWhole = 0;
    bool clipOn = false;
    double clipGate = 0.0, clipSpan = 0.0, clipInv = 0.0, clipPow = 1.0, clipInvPow = 1.0;
    int clipWhole = 0;

    // Control-voltage state.
    double charge = 0.0, zState = 0.0, zDrive = 0.0, zRel = 0.0, slowV = 0.0, peak = 0.0;
    double lastGain = 1.0;

    // High-frequency make-up ramp.
    double hfNow = 0.0, hfTarget = 0.0;

    // Key path.
    double keyGain = 1.0;
    double keyMixNow = 0.0, keyMixTarget = 0.0;
    double bandMixNow[4] = {}, bandMixTarget[4] = {};  // low shelf, bell, high shelf, low-pass
    double lsLogHz = 0.0, blLogHz = 0.0, hsLogHz = 0.0, lpLogHz = 0.0;
    double lsDbNow = 0.0, blDbNow = 0.0, hsDbNow = 0.0, blLnQ = 0.0;
    double lsLogHzTarget = 0.0, blLogHzTarget = 0.0, hsLogHzTarget = 0.0, lpLogHzTarget = 0.0;
    double lsDbTarget = 0.0, blDbTarget = 0.0, hsDbTarget = 0.0, blLnQTarget = 0.0;
    double glideCoef = 0.0, bandStep = 0.0;
    int glideCount = 0;
    Biquad band[3];               // low shelf, bell, high shelf; shared by both channels
    BiquadState bandState[2][3];  // [channel][band]
    SlopeFilter hpFilter, lpFilter;
    OnePole punch[3];
    OnePoleState punchState[2][3];

private:
    // Highest table position: entry j + 1 is always there to interpolate to.
    static constexpr double kMaxPos = 4094.999;
    // Clamped table position; NaN reads entry 0. Inline with tableAt: the
    // sub-sample step reads the tables several times.
    double tablePos(double v) const {
        const double p = (v - tableStart) / tableStep;
        if (!(p > 0.0)) return 0.0;
        return p < kMaxPos ? p : kMaxPos;
    }
    static double gainDb(double gain, double rest, double floor);  // 20 log10(max(gain / rest, floor))
    static double tableAt(float const* t, double p) {
        const int j = static_cast<int>(p);
        return t[j] + (p - j) * (static_cast<double>(t[j + 1]) - t[j]);
    }
    std::shared_ptr<const Law> sharedLaw() const;
    void buildLaw(Law& l) const;
    double railOf(float const* table, double rest, double db) const;
    void designKernel();
    void designBand(int b);
    void bandToTargets(int b, bool clearStates);  // glided values jump, fresh coefficients
    void lowPassToTarget();
    void glide();
    void keyControl();
    // Host samples per stretch of the pipeline below.
    static constexpr int kChunk = 32;
    static constexpr int kSubs = kChunk * 4, kLanes = kSubs * 2;
    // One stretch of at most kChunk host samples on its way: per sub-sample
    // s the up-sampled (then pre-distorted) audio and key, the gain and its
    // table position, the detector level; per lane s chans + c the output
    // stage's quantities; per host sample the ramps' values and the
    // latency-aligned dry input.
    struct Chunk {
        double x[kSubs][2], key[kSubs][2], gp[kSubs][2], clip[kSubs], level[kSubs];
        double q[kLanes], knee[kLanes], in[kLanes], zr[kLanes], y[kLanes];
        double cn[kLanes], ce[kLanes], hi[kLanes], lo[kLanes];
        double keyMix[kChunk], hf[kChunk], outGain[kChunk], engaged[kChunk];
        float dry[kChunk][2];
    };
    // Control updates, input stage and up-sampling of m host samples (at:
    // their offset in the call, for the key inputs).
    void inputStage(float* const* io, int chans, int m, int at, bool hfActive);
    // The detector levels of subs sub-samples of the stretch, into level.
    void detectAll(int chans, int subs);
    // The control-voltage step of one sub-sample of x (audio, pre-distorted
    // in place) at the detector level U; knee holds the pre-distortion
    // limiter's factor of each channel when it is on. Leaves the gain and its
    // table position in gp. start is the table position of the present
    // control voltage when the last step left it known, else negative; the
    // step leaves it so for the next.
    void subSample(double* x, double U, double const* knee, int chans, double* gp, double& start);
    // The output stage (FET element, soft clip, shaping) of subs sub-samples,
    // written into the down rings.
    void shapeAll(int chans, int subs);
    // Make-up, down-sampling, output filters, gains and the dry crossfade of
    // m host samples whose first was written at upStart and downStart.
    void outputStage(float* const* io, int chans, int m, int at, bool hfActive, int upStart, int downStart);
    // tablePos by the reciprocal of the step that process keeps in invStep.
    double fastPos(double v) const {
        const double p = (v - tableStart) * invStep;
        if (!(p > 0.0)) return 0.0;
        return p < kMaxPos ? p : kMaxPos;
    }

    std::vector<double> upTaps;  // polyphase taps, a row per phase
    double rampStep = 0.0;       // 50 ms ramps of the key mix and the make-up
    double engagedStep = 0.0;    // 5 ms engaged ramp
    // Reciprocals of tableStep, dVtUse, satK, kneeDividerNow - 1 and
    // chargeX, and the charging law's small-drive start (the charge Z / (Z +
    // 1) of the drive and the exponent 1 / (Z + 1) of it, both over dVtUse),
    // set at the start of every process call.
    double invStep = 1.0, invVt = 1.0, invSatK = 1.0, invKneeSpan = 1.0, invX = 1.0;
    double startSlopeVt = 0.0, startExpVt = 0.0;
    double gRest = 1.0;  // gain at the rest point, for the make-up
    // The normal group's release factor releaseCoef / (1 + kRz zState),
    // carried from sub-sample to sub-sample, and the state and law it was
    // left at by the last call.
    struct Release {
        double factor = 0.0;
        double z = std::numeric_limits<double>::quiet_NaN(), coef = 0.0, kRz = 0.0;
    } relNow;
    // The table position of the control voltage as the last sub-sample left
    // it (negative when unknown), carried across stretches and calls, and the
    // state and law it belongs to: the voltage it was taken from adds up the
    // z share by a quotient of its own, which a sum of the state's parts
    // need not match to the last bit.
    struct Position {
        double pos = -1.0;
        double charge = std::numeric_limits<double>::quiet_NaN(), z = 0.0, restV = 0.0, zAdds = 0.0;
        double tableStart = 0.0, tableStep = 0.0;
        bool operator==(Position const&) const = default;
    } posNow;
    Chunk chunk = {};
};

}  // namespace dravo::fet76
