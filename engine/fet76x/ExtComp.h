#pragma once

#include <vector>

#include "fet76/Params.h"
#include "fet76x/ExtParams.h"
#include "fet76x/XfComp.h"

// The compressor section as the engine runs it: a linked path that
// compresses both channels with one gain (the only one used for one
// channel), one unlinked path per channel, the stereo-link switch with state
// hand-over, the dry/wet mix against a latency-aligned dry copy, and the
// gain-reduction reading for the meters.
namespace dravo::fet76x {

class ExtComp {
public:
    void setExt(ExtParams const& e);
    void setParams(fet76::Params const& p);
    void prepare(double sampleRate, int maxBlock = 0);
    void reset();
    // In place; ch1 null means one channel. The section takes no external
    // key and gives no per-sample gain reduction, so the last three
    // arguments are ignored.
    void process(float* ch0, float* ch1, int n, float const* keyL = nullptr, float const* keyR = nullptr,
                 float* grTap = nullptr);
    // 0 dB at rest, negative under compression, never below -120 dB.
    double reductionDb() const;

    // paths[0] linked, paths[1] and paths[2] channel 0 and channel 1 alone.
    // paths[0].current.latency is the section's latency.
    XfComp paths[3];
    ExtParams ext;
    fet76::Params params;

    double linkNow = 1.0, linkTarget = 1.0;  // 1 = linked
    int linkHold = 0;
    double mixNow = 1.0, mixTarget = 1.0, mixStep = 0.0;
    int mixCount = 0;
    int rampLen = 2400;  // mix ramp and link crossfade

    // The dry part follows the output gain relative to its default position.
    static constexpr double outRef = 2.8065210162398406;
    double outNow = 1.0, outTarget = 1.0, outStep = 0.0;
    int outCount = 0, outLen = 2400;
    double engNow = 1.0, engTarget = 1.0, engStep = 1.0 / 240.0;

    bool running = false;
    bool oneChannel = false;  // the last process call had no second channel

private:
    static constexpr int kChunk = 512;

    void settle();
    void link(float* ch0, float* ch1, int n);
    void handToUnlinked();  // link off: both channels continue the linked path
    void handToLinked();    // link on: the linked path continues the deeper channel
    void pushDry(float const* ch0, float const* ch1, int n, bool keep);

    std::vector<float> dry[2];  // input delayed by the latency
    int dryPos = 0;
    std::vector<float> delayed[2];   // this chunk's dry samples
    std::vector<float> unlinked[2];  // unlinked paths during a link crossfade
};

}  // namespace dravo::fet76x
