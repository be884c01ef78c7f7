/*
 * Lets the engine move between one model shared by both channels and one model per channel.
 * takeSignal moves only a channel's running signal memory. restsLike checks that two models hold
 * identical inputs, control state and designs, with no glide, pending stage or coefficient walk
 * under way. Only then does the copied signal memory alone decide what comes out.
 */
#include <algorithm>
#include <iterator>

#include "tq/PassiveEQ.h"

namespace dravo::tq {

namespace {

// Whether same(a.field, b.field) holds for every smoothed control.
template <class S, class F>
bool allControls(const S& a, const S& b, F&& same) {
    // Stops at the first control that differs; called with exact equality for the targets and with
    // Glide::restsLike for the glides.
    return same(a.lfFreq, b.lfFreq) && same(a.lfBoost, b.lfBoost) && same(a.lfAtten, b.lfAtten) &&
           same(a.hfFreq, b.hfFreq) && same(a.hfBoost, b.hfBoost) && same(a.hfBw, b.hfBw) &&
           same(a.hfAttenFreq, b.hfAttenFreq) && same(a.hfAtten, b.hfAtten) && same(a.shelfZero, b.shelfZero) &&
           same(a.shelfPole, b.shelfPole) && same(a.gain, b.gain) && same(a.level, b.level) && same(a.mix, b.mix);
}

// Compares only the five coefficients, exactly; the filters' running states are per channel and
// are moved by takeSignal.
bool sameBiquad(const dsp::Biquad& a, const dsp::Biquad& b) {
    return a.b0 == b.b0 && a.b1 == b.b1 && a.b2 == b.b2 && a.a1 == b.a1 && a.a2 == b.a2;
}

}  // namespace

// Copies per-channel memory only: the network states, both biquad states and the dcLow, flux,
// gPrev and smooth values. Controls, glides and designs stay put, so the result carries on from's
// sound only when restsLike also holds. Neither index is range checked; both must be below
// kMaxChannels.
void PassiveEQ::takeSignal(const PassiveEQ& from, int fromCh, int toCh) {
    std::copy(std::begin(from.x[fromCh]), std::end(from.x[fromCh]), x[toCh]);
    shelfState[toCh] = from.shelfState[fromCh];
    rolloffState[toCh] = from.rolloffState[fromCh];
    dcLow[toCh] = from.dcLow[fromCh];
    flux[toCh] = from.flux[fromCh];
    gPrev[toCh] = from.gPrev[fromCh];
    smooth[toCh] = from.smooth[fromCh];
}

bool PassiveEQ::restsLike(const PassiveEQ& other) const {
    // A model in motion will change its coefficients over the coming blocks, so any glide, pending
    // stage or walk gives false.
    const auto still = [](const PassiveEQ& m) { return !m.gliding && !m.stagePending && !m.walk.walking(); };
    if (!still(*this) || !still(other)) return false;
    // Compared with !=, so a NaN input in either model gives false; dirty must match too, since
    // one model may still have inputs to take up.
    if (lfFreq != other.lfFreq || hfFreq != other.hfFreq || hfAttenFreq != other.hfAttenFreq ||
        lfBoost != other.lfBoost || lfAtten != other.lfAtten || hfBoost != other.hfBoost || hfBw != other.hfBw ||
        hfAtten != other.hfAtten || outputLevel != other.outputLevel || shelfEq != other.shelfEq ||
        active != other.active || dirty != other.dirty)
        return false;
    // blockPos must match so both models reach their next control block on the same sample.
    if (appliedShelfEq != other.appliedShelfEq || coldValid != other.coldValid || firstCall != other.firstCall ||
        blockPos != other.blockPos || !std::equal(std::begin(heldInput), std::end(heldInput), other.heldInput))
        return false;
    if (!allControls(target, other.target, [](double a, double b) { return a == b; }) ||
        !allControls(glide, other.glide, [](const pn::Glide& a, const pn::Glide& b) { return a.restsLike(b); }))
        return false;
    // walk.coef is the network design in use and stage the output stage; both are compared
    // exactly.
    if (!(walk.coef == other.walk.coef) || !sameBiquad(stage.shelf, other.stage.shelf) ||
        stage.makeup != other.stage.makeup || stage.level != other.stage.level || stage.mix != other.stage.mix)
        return false;
    // The next warm design refines the phases left by the last one.
    return netDesign.phaseValid == other.netDesign.phaseValid &&
           std::equal(std::begin(netDesign.phase), std::end(netDesign.phase), other.netDesign.phase);
}

}  // namespace dravo::tq
