/*
 * Moves one channel's running signal state between PassiveMid instances, and tests whether two
 * instances rest in the same state. takeSignal copies the source channel's sample rows and scalars
 * into the target channel. restsLike needs both instances still, then matching controls, glides,
 * coefficients and the phases the next warm design starts from.
 */
#include <algorithm>
#include <iterator>

#include "tm/PassiveMid.h"

namespace dravo::tm {

namespace {

// Both arrays share element type and length N, so a row is copied whole and a size mismatch does
// not compile.
template <class T, size_t N>
void copyRow(const T (&from)[N], T (&to)[N]) {
    std::copy(std::begin(from), std::end(from), to);
}

}  // namespace

// Only signal state moves: the target keeps its own controls, coefficients and designs, and the
// copied history runs on under them.
void PassiveMid::takeSignal(const PassiveMid& from, int fromCh, int toCh) {
    copyRow(from.x[fromCh], x[toCh]);
    copyRow(from.filterState[fromCh], filterState[toCh]);
    copyRow(from.outDc[fromCh], outDc[toCh]);
    copyRow(from.upHistory[fromCh], upHistory[toCh]);
    copyRow(from.residual[fromCh], residual[toCh]);
    copyRow(from.linDelay[fromCh], linDelay[toCh]);
    flux[toCh] = from.flux[fromCh];
    gPrev[toCh] = from.gPrev[fromCh];
    delayPos[toCh] = from.delayPos[fromCh];
}

bool PassiveMid::restsLike(const PassiveMid& other) const {
    const auto still = [](const PassiveMid& m) { return !m.gliding && !m.bgRunning && !m.walk.walking(); };
    // An instance that is gliding, running a background design or walking its coefficients is
    // still changing, so it never counts as resting alike.
    if (!still(*this) || !still(other)) return false;
    if (lmFreq != other.lmFreq || dipFreq != other.dipFreq || hmFreq != other.hmFreq || lmPeak != other.lmPeak ||
        dip != other.dip || hmPeak != other.hmPeak || midEq != other.midEq || dirty != other.dirty)
        return false;
    if (coldValid != other.coldValid || firstCall != other.firstCall || blockPos != other.blockPos ||
        latency != other.latency || target != other.target)
        return false;
    const Glides &a = glide, &b = other.glide;
    if (!a.lmFreq.restsLike(b.lmFreq) || !a.lmPeak.restsLike(b.lmPeak) || !a.dipFreq.restsLike(b.dipFreq) ||
        !a.dip.restsLike(b.dip) || !a.hmFreq.restsLike(b.hmFreq) || !a.hmPeak.restsLike(b.hmPeak))
        return false;
    if (!(walk.coef == other.walk.coef)) return false;
    // The next warm design refines the phases left by the last one.
    const NetDesign &da = design, &db = other.design;
    // Only the first lastCount phases are compared, clamped to 0..kMaxPoints, so a lastCount of -1
    // compares none.
    return da.prevValid == db.prevValid && da.lastCount == db.lastCount &&
           std::equal(da.phase, da.phase + std::clamp(da.lastCount, 0, NetDesign::kMaxPoints), db.phase);
}

}  // namespace dravo::tm
