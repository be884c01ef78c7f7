#pragma once

#include <complex>

#include "net/Grid.h"
#include "net/Refit.h"
#include "tm/Controls.h"
#include "tm/NetCoef.h"

// Design engine of the mid network: turns a control vector (low-peak
// position and amount, dip position and amount, high-peak position and
// amount) into a discrete six-state filter whose magnitude response follows
// the analogue network's. A design is either run to completion (`design`) or
// advanced one bounded stage at a time (`step`), so that its cost can be
// spread over audio blocks.
namespace dravo::tm {

class NetDesign {
public:
    static constexpr int kStates = NetCoef::kStates;
    static constexpr int kAug = kStates + 1;  // augmented matrix / unknowns
    static constexpr int kMaxBase = net::kBaseGridMax;
    static constexpr int kResonancePoints = 15;
    static constexpr int kMaxPoints = kMaxBase + kResonancePoints;
    static constexpr int kMaxRows = 2 * kMaxPoints + kAug;

    double fs = 48000.0;
    double fmax = 20500.0;
    double baseFreqs[kMaxBase] = {};
    int baseCount = 0;
    int lastCount = -1;
    bool prevValid = false;

    NetCoef analog;
    double ad[kStates][kStates] = {};
    double bd[kStates] = {};
    double freqs[kMaxPoints] = {};
    int count = 0;
    net::DiscretePoints<kMaxPoints> discrete;
    std::complex<double> regress[kMaxPoints][kAug] = {};
    std::complex<double> offset[kMaxPoints] = {};
    std::complex<double> phase[kMaxPoints] = {};
    double weight[kMaxPoints] = {};
    std::complex<double> fitted[2 * kMaxPoints] = {};  // responses the fit keeps
    double colScale[kStates] = {};
    double theta[kAug] = {};
    double rowScale = 0.0;
    net::LmState<kAug> lm;
    double lsMatrix[kMaxRows][kAug] = {};
    double tau[kAug] = {};
    double rDiag[kAug] = {};
    bool warm = false;
    int roundsTarget = 0;
    int lmTarget = 0;
    int pointsDone = 0;
    int roundsDone = 0;
    int lmDone = 0;
    double hessA[kStates][kStates] = {};
    double qA[kStates][kStates] = {};
    double chat[kStates] = {};
    double hessD[kStates][kStates] = {};
    double qD[kStates][kStates] = {};
    double hessAb[kStates] = {};  // analogue B in the coordinates of hessA
    double hessDb[kStates] = {};  // bd in the coordinates of hessD

    Controls inputs{};
    NetCoef result;
    int stage = 6;
    bool ok = false;

    void prepare(double sampleRate);

    bool start(const Controls& controls, bool warmAllowed);
    bool points(int upto);
    void solveQR();
    bool rounds(int upto);
    bool lmSteps(int upto);
    bool finish(NetCoef& out);

    // Complete design: every stage at once, stopping at the first failure.
    bool design(const Controls& controls, bool warmAllowed, NetCoef& out);

    // One stage of a cold design of `inputs`; true when finished or idle.
    bool step();

private:
    net::FitView<kAug> view();
};

}  // namespace dravo::tm
