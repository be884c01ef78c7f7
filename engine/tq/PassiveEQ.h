#pragma once

#include "dsp/Biquad.h"
#include "pn/Glide.h"
#include "pn/Walk.h"
#include "simd/Kernels.h"
#include "tq/Controls.h"
#include "tq/NetCoef.h"
#include "tq/NetDesign.h"

// The shelving section of one channel: the passive network run as a
// five-state filter whose coefficients follow the controls smoothly,
// followed by a fixed voicing shelf, a fixed high-frequency roll-off, a DC
// blocker with make-up gain, a tube-like and a transformer-like stage, the
// output level and a dry/wet mix. Every change glides over 50 ms; the
// network is redesigned at most once per control block. No latency.
//
// The owner writes the public inputs, sets dirty and calls process; inputs
// take effect at the next control block start or at reset.
namespace dravo::tq {

class PassiveEQ {
public:
    static constexpr int kMaxChannels = 2;

    // Nominal frequencies (Hz) of the switch positions.
    static constexpr double FLF[4] = {20, 30, 60, 100};
    static constexpr double FHF[7] = {3000, 4000, 5000, 8000, 10000, 12000, 16000};
    static constexpr double FCUT[3] = {5000, 10000, 20000};

    double k2 = -0.000192, k3 = -0.00092;  // tube stage
    double tubeKnee = 5.6;
    double xfmrKa = 4.66e-05, xfmrKb = 2.22e-06;  // transformer stage
    double xfmrKneeA = 85, xfmrKneeB = 330;
    double leakHz = 1.0;                          // leak of the transformer's flux integrator
    double glideTime = 0.05, eqGlideTime = 0.05;  // s; the second while shelfEq changed
    int numChannels = 1;

    // Public inputs.
    int lfFreq = 1;                                                       // 0..3
    int hfFreq = 3;                                                       // 0..6
    int hfAttenFreq = 1;                                                  // 0..2
    double lfBoost = 0, lfAtten = 0, hfBoost = 0, hfBw = 0, hfAtten = 0;  // 0..1
    double outputLevel = 0.5;                                             // 0..1, 0.5 = 0 dB
    bool shelfEq = true;
    bool active = true;
    bool dirty = true;

    // The second argument is accepted for the engine's model contract and ignored.
    void prepare(double sampleRate, int maxBlock = 0);
    void reset();
    void process(float* const* channels, int numSamples);

    // While both channels share their settings the engine runs one model for
    // the two; these hand a channel's state from one model to another.
    // Copies the signal state of from's channel fromCh into channel toCh.
    void takeSignal(const PassiveEQ& from, int fromCh, int toCh);
    // Whether both models hold the same inputs and control state with
    // nothing in motion, so that, fed alike, they go on alike.
    bool restsLike(const PassiveEQ& other) const;

    // Gain of the output level law at level L (0.5 = 0 dB, 1 = +12 dB).
    static double levelGain(double L);

private:
    friend struct PassiveEQProbe;  // the tests' view of the glides

    // The smoothed controls: the network's settings and the output stage's
    // (the voicing shelf's zero and pole as ln rad/s, its gain as ln, the
    // output level's gain and the mix), as targets or as glides.
    template <class T>
    struct Smoothed {
        T lfFreq, lfBoost, lfAtten, hfFreq, hfBoost, hfBw, hfAttenFreq, hfAtten;
        T shelfZero, shelfPole, gain, level, mix;
    };

    // The output stage in use and the walk of its values over one block.
    struct Stage {
        dsp::Biquad shelf;
        double makeup = 1, level = 1, mix = 1;
    };

    // Calls f(glide, target, law, redesigns) for every smoothed control.
    template <class F>
    void eachControl(F&& f);
    void targets();
    Controls network() const;
    Stage stageOf() const;
    double referenceGain(NetCoef& ref);
    void controlBlock();
    void clearSignal();
    // The output stage of the first nc channels over n samples of the
    // network's outputs y1, io holding the inputs (for the dry mix) and
    // receiving the outputs.
    void outputStage(const simd::Kernels& k, float* const* io, const double* const* y1, int nc, int n);

    double sampleRate = 48000;
    int blockSize = 32;
    int glideBlocks = 1, eqGlideBlocks = 1;

    bool appliedShelfEq = true;
    bool gliding = false;
    bool stagePending = false;
    bool coldValid = false;
    bool firstCall = false;
    int blockPos = 0;

    // Last finite amounts (lfBoost, lfAtten, hfBoost, hfBw, hfAtten,
    // outputLevel), restored when a non-finite value is written.
    double heldInput[6] = {0, 0, 0, 0, 0, 0.5};

    Smoothed<double> target{};
    Smoothed<pn::Glide> glide{};

    NetDesign netDesign;
    pn::Walk<NetCoef> walk;
    Stage stage, nextStage;
    double shelfStep[3] = {};  // b0, b1, a1
    double makeupStep = 0, levelStep = 0, mixStep = 0;
    dsp::Biquad rolloff;
    double norm = 1;  // 1 / DC gain of the reference design
    double dcCoef = 0, leakCoef = 0;
    double invKneeA2 = 0, invTubeKnee2 = 0, invKneeB2 = 0;
    double smoothCoef = 0;

    double x[kMaxChannels][NetCoef::kStates] = {};
    dsp::BiquadState shelfState[kMaxChannels], rolloffState[kMaxChannels];
    double dcLow[kMaxChannels] = {}, flux[kMaxChannels] = {}, gPrev[kMaxChannels] = {}, smooth[kMaxChannels] = {};
};

}  // namespace dravo::tq
