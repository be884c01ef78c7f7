#pragma once

#include "tq/PassiveEQ.h"

namespace dravo::tq {

// What the shelving section's tests watch of it: the glides of its smoothed
// controls, its pending designs and its fixed and output stages.
struct PassiveEQProbe {
    PassiveEQ& eq;

    int blockSize() const { return eq.blockSize; }
    int glideBlocks() const { return eq.glideBlocks; }
    void setEqGlideBlocks(int blocks) { eq.eqGlideBlocks = blocks; }
    bool gliding() const { return eq.gliding; }
    bool designPending() const { return eq.walk.walking(); }
    bool stagePending() const { return eq.stagePending; }
    bool coldValid() const { return eq.coldValid; }
    const NetCoef& coef() const { return eq.walk.coef; }
    NetDesign& design() { return eq.netDesign; }
    const auto& glide() const { return eq.glide; }
    const auto& target() const { return eq.target; }
    const dsp::Biquad& rolloff() const { return eq.rolloff; }
    const dsp::Biquad& shelf() const { return eq.stage.shelf; }
    double norm() const { return eq.norm; }
    double makeup() const { return eq.stage.makeup; }
    double level() const { return eq.stage.level; }
    double mix() const { return eq.stage.mix; }
};

}  // namespace dravo::tq
