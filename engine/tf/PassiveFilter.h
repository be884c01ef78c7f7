#pragma once

#include <complex>
#include <memory>

#include "net/Coef.h"
#include "tf/NetCoef.h"
#include "tf/NetDesign.h"

namespace dravo::tf {

// The filter section of one channel: low cut and high cut as time-varying
// discrete networks. Three slots (low cut alone, high cut alone, both) are
// crossfaded with the dry signal so that switching never clicks; a moving
// switch glides its corner linearly in Hz while the gliding slots are
// redesigned at control rate within a budget of one warm design per control
// block, every coefficient interpolated per sample between designs. The 121
// designs of the whole switch positions are precomputed by prepare.
//
// Writers set lowCut, highCut, filterEq and then dirty on the thread that
// calls process; the model picks them up at the next control block.
class PassiveFilter {
public:
    static constexpr int latency = 0;
    static constexpr int kMaxChannels = 2;
    static constexpr int kPositions = 11;

    struct Slot {
        NetDesign design;
        NetCoef coef{};
        NetCoef next{};
        double inc[NetCoef::kCount] = {};
        double state[kMaxChannels][NetCoef::kStates] = {};
        bool live = false;
        int countdown = 0;
        int wait = 0;
        double lowPos = 0.0;
        double highPos = 10.0;

        // One sample of channel c through the slot's filter.
        double step(int c, double x);
    };

    struct Stored {
        NetCoef coef{};
        std::complex<double> phase[NetDesign::kMaxPoints] = {};
        int count = 0;
        bool ok = false;
    };

    // The designs of every switch pair, entry lc * kPositions + hc.
    struct Table {
        double fs = 0.0;
        Stored entry[kPositions * kPositions];
    };

    void prepare(double sampleRate, int);
    void reset();
    void process(float* const* channels, int numSamples);

    // Glide variable (corner frequency in Hz) back to a switch position;
    // cut 0 is the low cut, 1 the high cut.
    double unwarp(int cut, double v) const;

    double glideTimeLow = 0.05;
    double glideTimeHigh = 0.0425;
    double fadeTime = 0.05;
    double eqFadeTime = 0.05;
    double lowPark = 1.0;   // 50 Hz
    double highPark = 0.0;  // 1500 Hz: a switched-off high cut parks at its lowest corner
    double fs = 48000.0;
    int channelCount = 1;
    int blockSize = 32;
    int glideBlocksLow = 75;
    int glideBlocksHigh = 64;
    int lowCut = 0;
    int highCut = 10;
    bool filterEq = true;
    bool dirty = true;
    bool fresh = true;
    int blockPos = 0;
    bool lowActive = false, highActive = false;
    double lowFade = 0.0, highFade = 0.0;
    double fadeStep = 1.0 / 2400.0;
    double lowPos = 1.0, highPos = 0.0;
    double lowGoal = 1.0, highGoal = 0.0;
    double lowStep = 0.0, highStep = 0.0;
    double lowWarped = 50.0, highWarped = 1500.0;
    int lowCount = 0, highCount = 0;
    double eqFade = 1.0, eqGoal = 1.0;
    double eqFadeStep = 1.0 / 2400.0;
    Slot slots[3];
    NetCoef passThrough{};
    std::shared_ptr<const Table> stored;

    // Warm designs run since construction (the glide budget allows one per
    // control block); for diagnostics and tests.
    long warmDesigns = 0;

private:
    // References to the members of one cut (0 low, 1 high).
    struct CutState {
        bool& active;
        double& pos;
        double& goal;
        double& step;
        double& warped;
        int& count;
        int glideBlocks;
    };

    // The table of a rate, designed on first use and kept while any model
    // at that rate holds it. Locks: prepare only.
    static std::shared_ptr<const Table> tableFor(double fs);
    static double warp(int cut, double p);
    CutState cut(int c);
    double goalOf(int c, bool& active) const;
    bool advance(int c);
    double designPosition(int c, int moving, int horizon);
    bool prepared() const { return stored != nullptr; }
    const Stored* entry(double lp, double hp) const;
    bool loadStored(Slot& s, double lp, double hp, NetCoef& dst);
    void loadOrDesign(Slot& s, double lp, double hp);
    void startInterpolation(Slot& s, int blocks);
    void retarget(int cut);
    void controlBlock();
};

}  // namespace dravo::tf
