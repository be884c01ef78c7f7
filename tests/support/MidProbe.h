#pragma once

#include "tm/PassiveMid.h"

namespace dravo::tm {

// What the mid section's tests watch of it: its glides, designs, fixed
// stages and oversampling filter.
struct PassiveMidProbe {
    const PassiveMid& m;

    int factor() const { return m.factor; }
    int firLength() const { return m.firLength; }
    const double* fir() const { return m.fir; }
    int blockSize() const { return m.blockSize; }
    int glideBlocks() const { return m.glideBlocks; }
    double sampleRate() const { return m.sampleRate; }
    bool coldValid() const { return m.coldValid; }
    bool gliding() const { return m.gliding; }
    bool firstCall() const { return m.firstCall; }
    const NetCoef& coef() const { return m.walk.coef; }
    const auto& glide() const { return m.glide; }
    const NetDesign& live() const { return m.design; }
    const NetDesign& background() const { return m.bgDesign; }
    bool bgRunning() const { return m.bgRunning; }
    const double* glideTable(int amount) const { return m.glideTables[amount]; }  // low peak, dip, high peak
    const double* shelf() const { return m.shelf; }                               // b0, b1, a1
    const double* lowpass() const { return m.lowpass; }                           // b0, b1, a1
    double dcPole() const { return m.dcPole; }
    // The gain of the linear path's fixed stages for an impulse's first sample.
    double directGain() const { return m.shelf[0] * m.lowpass[0] * m.dcGain * m.makeup; }
};

}  // namespace dravo::tm
