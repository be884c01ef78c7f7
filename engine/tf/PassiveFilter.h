#pragma once

#include <complex>
#include <memory>

#include "pn/Glide.h"
#include "pn/Walk.h"
#include "tf/Controls.h"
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
    static constexpr int kLow = 0, kHigh = 1;  // the two cuts

    void prepare(double sampleRate, int);
    void reset();
    void process(float* const* channels, int numSamples);

    // While both channels share their settings the engine runs one model for
    // the two; these hand a channel's state from one model to another.
    // Copies the signal state of from's channel fromCh into channel toCh.
    void takeSignal(const PassiveFilter& from, int fromCh, int toCh);
    // Whether both models hold the same inputs and control state with
    // nothing in motion, so that, fed alike, they go on alike.
    bool restsLike(const PassiveFilter& other) const;

    double glideTimeLow = 0.05;
    double glideTimeHigh = 0.0425;
    double fadeTime = 0.05;
    double eqFadeTime = 0.05;
    double lowPark = 1.0;   // 50 Hz
    double highPark = 0.0;  // 1500 Hz: a switched-off high cut parks at its lowest corner
    int channelCount = 1;   // channels processed; prepare sets 1

    // Inputs.
    int lowCut = 0;
    int highCut = 10;
    bool filterEq = true;
    bool dirty = true;

private:
    friend struct PassiveFilterProbe;  // the tests' view of the schedule

    struct Slot {
        NetDesign design;
        pn::Walk<NetCoef> walk;
        double state[kMaxChannels][NetCoef::kStates] = {};
        bool live = false;
        int wait = 0;   // control blocks waited for a warm design
        Controls at{};  // the positions of the newest design
    };

    // One design of the table, copied by value.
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

    // One cut: its switch state, its on/off fade and the glide of its position.
    struct Cut {
        bool active = false;
        double fade = 0.0;
        int glideBlocks = 1;
        pn::Glide glide;
    };

    // The table of a rate, designed on first use and kept while any model
    // at that rate holds it. Locks: prepare only.
    static std::shared_ptr<const Table> tableFor(double fs);
    // A cut's glide variable, its corner frequency in Hz, from a switch
    // position and back.
    static double warp(int cut, double p);
    static double unwarp(int cut, double v);
    double goalOf(int c, bool& active) const;
    double designPosition(int c, int moving, int horizon) const;
    bool prepared() const { return stored != nullptr; }
    const Stored* entry(const Controls& at) const;
    bool loadStored(Slot& s, const Controls& at, NetCoef& dst) const;
    void loadOrDesign(Slot& s, const Controls& at);
    void retarget(int c);
    void controlBlock();

    double fs = 48000.0;
    int blockSize = 32;
    bool fresh = true;
    int blockPos = 0;
    double fadeStep = 1.0 / 2400.0;
    Cut cuts[2];  // kLow, kHigh
    double eqFade = 1.0, eqGoal = 1.0;
    double eqFadeStep = 1.0 / 2400.0;
    Slot slots[3];
    NetCoef passThrough{};
    std::shared_ptr<const Table> stored;
    long warmDesigns = 0;  // since construction
};

}  // namespace dravo::tf
