#pragma once

#include "pn/Glide.h"
#include "pn/Walk.h"
#include "simd/Dispatch.h"
#include "tm/Controls.h"
#include "tm/NetCoef.h"
#include "tm/NetDesign.h"

// The mid section of one channel: low-mid peak, dip and high-mid peak as
// one passive network, run as a six-state filter whose coefficients follow
// the controls smoothly, then a voicing shelf, an output low-pass, a DC
// blocker and a make-up gain (the linear path). An oversampled nonlinear
// path (tube, transformer, bias curve, soft limiter) adds its band-limited
// difference to the linear path, which is delayed by `latency` to meet it.
//
// The owner writes the public inputs, sets `dirty` and calls `process`.
// Every change glides over `glideTime`: while a control moves, a warm design
// runs once per control block; a cold design of the final setting advances
// in the background and is adopted when the glide ends.
namespace dravo::tm {

class PassiveMid {
public:
    static constexpr int kMaxBlock = 512;
    static constexpr int kMaxLatency = 64;
    static constexpr int kMaxFactor = 4;
    static constexpr int kMaxFir = kMaxLatency * kMaxFactor + 1;
    static constexpr int kChannels = 2;

    // Voicing constants.
    double glideTime = 0.05;
    int lmDomain = 1;  // glide domain of the frequencies: 1 Hz, 0 switch position
    int dipDomain = 0;
    int hmDomain = 1;
    double lmTaper = 0.44;  // amount glide tables expm1(taper i) / expm1(10 taper)
    double hmTaper = 0.25;
    bool dipCurve = true;  // dip amount glides on the fixed S-curve (else linearly)
    bool nonlinearOn = true;
    double k2 = 0.0024315242111179066;
    double k3 = 0.00010815945016584146;
    double tubeKnee = 1000.0;
    double xfmrKa = -1.9075535343833536e-05;
    double xfmrKneeA = 10000.0;
    double xfmrKb = -4.588361942784867e-06;
    double xfmrKneeB = 0.0;  // no knee
    double leakHz = 1.0;
    double biasCentre = 1.5857991617135943;
    double biasSlope = 0.8278677970907236;
    double biasWidth = 0.3689934827207284;
    double limitPos = 4.622977400055933;
    double limitNeg = 3.443654440341451;
    double limitExp = 16.068619167266675;

    int numChannels = 1;  // channels processed; prepare sets 1

    // Public inputs: switch positions and 0..1 amounts, then the mark.
    int lmFreq = 0;   // 0..4
    int dipFreq = 3;  // 0..10
    int hmFreq = 0;   // 0..4
    double lmPeak = 0.0;
    double dip = 0.0;
    double hmPeak = 0.0;
    bool midEq = true;  // false: the three amounts act as 0
    bool dirty = true;

    // The section's delay in samples, read after prepare.
    int latency = 1;

    void prepare(double sampleRate, int = 0);
    void reset();
    void process(float* const* channels, int numSamples);

    // While both channels share their settings the engine runs one model for
    // the two; these hand a channel's state from one model to another.
    // Copies the signal state of from's channel fromCh into channel toCh.
    void takeSignal(const PassiveMid& from, int fromCh, int toCh);
    // Whether both models hold the same inputs and control state with
    // nothing in motion, so that, fed alike, they go on alike.
    bool restsLike(const PassiveMid& other) const;

private:
    friend struct PassiveMidProbe;  // the tests' view of the glides and fixed stages

    // The glides of the six controls, named as in Controls.
    struct Glides {
        pn::Glide lmFreq, lmPeak, dipFreq, dip, hmFreq, hmPeak;
    };

    // Calls f(glide, target, law) for every control.
    template <class F>
    void eachControl(F&& f);
    Controls values() const;
    Controls goals() const;

    double sampleRate = 48000.0;
    int blockSize = 32;
    int glideBlocks = 1;

    bool gliding = false;
    bool coldValid = false;
    bool firstCall = true;
    int blockPos = 0;

    Controls target{};
    Glides glide{};

    NetDesign design;
    NetDesign bgDesign;
    bool bgRunning = false;
    int bgOwed = 0;

    pn::Walk<NetCoef> walk;

    double dcPole = 0.0;
    double dcGain = 0.0;
    double shelf[3] = {1.0, 0.0, 0.0};
    double lowpass[3] = {1.0, 0.0, 0.0};
    double makeup = 20.851046067747006;

    // Oversampling; an unprepared model is silent but safe to run.
    int factor = kMaxFactor;
    int firLength = kMaxFactor + 1;
    double fir[kMaxFir] = {};

    double leakCoef = 0.0;
    double fluxGain = 1.0;
    double invTubeKnee2 = 0.0;
    double invKneeA2 = 0.0;
    double invKneeB2 = 0.0;
    double biasRest = 0.0;
    double limitFloor = 0.0;
    double glideTables[3][11] = {};  // low peak, dip, high peak

    simd::Kernels const* kernels = &simd::kernels();

    // Per-channel signal state.
    double x[kChannels][NetCoef::kStates] = {};
    double filterState[kChannels][4] = {};  // shelf, low-pass, DC blocker input and output
    double outDc[kChannels][2] = {};        // output DC blocker input and output
    double flux[kChannels] = {};
    double gPrev[kChannels] = {};
    double upHistory[kChannels][kMaxLatency] = {};  // the last latency inputs, oldest first
    double residual[kChannels][kMaxFir] = {};       // the last firLength - 1 residuals, oldest first
    double linDelay[kChannels][kMaxLatency] = {};
    int delayPos[kChannels] = {};

    // Interpolation taps by history slot (oldest first) and phase, times
    // the factor; the last slot is the newest sample.
    double poly[kMaxLatency + 1][kMaxFactor] = {};
    // Block scratch: linear path (later the decimated residual), its delayed
    // copy, the interpolator's input (history and block), the oversampled
    // signal, the decimator's input (history and the block's residuals), and
    // the transformer's knee curve after its previous value.
    double linBuf[kChannels][kMaxBlock] = {};
    double linDBuf[kChannels][kMaxBlock] = {};
    double upLine[kMaxLatency + kMaxBlock] = {};
    double upBuf[kMaxBlock * kMaxFactor] = {};
    double resLine[kMaxFir + kMaxBlock * kMaxFactor] = {};
    double kneeBuf[kMaxBlock * kMaxFactor + 1] = {};

    void targets();
    void controlBlock();
    void startInterpolation();
    void linear(float* const* channels, int chans, int n);
    // The linear path's output filters over the network outputs lin[ch][0..n)
    // (in place), and its delay line into linDBuf from sample at.
    template <int chans>
    void filters(double* const* lin, int at, int n);
    // The oversampled path of channel ch, leaving its decimated residual in
    // linBuf[ch], then the sum of the paths into out for every channel.
    template <int F>
    void nonlinear(int ch, int n);
    template <int chans>
    void output(float* const* out, int n);
};

}  // namespace dravo::tm
