/*
 * Runs the filter section for up to two channels. Three slots (low cut alone, high cut alone,
 * both) each hold a discrete network, and per-sample weights built from the two cuts' on/off fades
 * mix the dry signal with the slots' outputs. Once per control block, controlBlock lands finished
 * coefficient walks, applies pending inputs and advances the glides. It also brings slots live or
 * idle and grants at most one warm design, to the slot that has waited longest. Whole-position
 * designs come from a per-rate table shared between models and built under a lock in prepare;
 * reset snaps everything to the inputs.
 */
#include "tf/PassiveFilter.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "dsp/Flush.h"
#include "dsp/Geometric.h"
#include "dsp/Ramp.h"
#include "pn/Step.h"
#include "simd/Dispatch.h"
#include "tf/Tables.h"

namespace dravo::tf {

namespace {

constexpr int kOffLow = 0;    // low-cut switch position "off"
constexpr int kOffHigh = 10;  // high-cut switch position "off"

// Clamp that maps NaN to the lower end.
double clampTo(double v, double lo, double hi) { return v > hi ? hi : (v >= lo ? v : lo); }

// Only whole positions 0..10 have table entries; NaN fails every comparison and so is never a
// switch position.
bool isSwitchPosition(double p) { return p >= 0.0 && p <= 10.0 && p == std::floor(p); }

// The corner table and position range a cut glides over.
struct CutRange {
    const double* hz;
    int lo, hi;
};
// The low cut glides over positions 1..10, since 0 is off; the high cut glides over 0..9, since 10
// is off.
CutRange rangeOf(int cut) {
    return cut == PassiveFilter::kLow ? CutRange{tf_tables::LC_HZ, 1, 10} : CutRange{tf_tables::HC_HZ, 0, 9};
}

}  // namespace

// The position is clamped into the cut's glide range before the table lookup, so an off position
// maps to the nearest end of the range.
double PassiveFilter::warp(int cut, double p) {
    const CutRange r = rangeOf(cut);
    return dsp::geometricAt(r.hz, r.hi, clampTo(p, r.lo, r.hi));
}

// The inverse of warp: Hz is clamped to the corners at both ends of the range, then mapped back to
// a position.
double PassiveFilter::unwarp(int cut, double v) {
    const CutRange r = rangeOf(cut);
    return dsp::geometricPosition(r.hz, r.lo, r.hi, clampTo(v, r.hz[r.lo], r.hz[r.hi]));
}

// Sets active from the switch and returns the position the glide heads for. This is the switch
// itself when on; when off it is the park position clamped into the glide range. For example,
// highCut 10 gives active false and goal highPark, 0.0.
double PassiveFilter::goalOf(int c, bool& active) const {
    if (c == kLow) {
        const int sw = std::clamp(lowCut, 0, 10);
        active = sw != kOffLow;
        return active ? sw : clampTo(lowPark, 1.0, 10.0);
    }
    const int sw = std::clamp(highCut, 0, 10);
    active = sw != kOffHigh;
    return active ? sw : clampTo(highPark, 0.0, 9.0);
}

// Returns the cached table of an exactly equal rate. Otherwise it designs every pair cold with one
// reused NetDesign, and each entry keeps the phases that design left. A failed design leaves ok
// false, and later loads of that entry fall back to a live design.
std::shared_ptr<const PassiveFilter::Table> PassiveFilter::tableFor(double fs) {
    static std::mutex lock;
    static std::vector<std::shared_ptr<const Table>> cache;
    const std::lock_guard<std::mutex> hold(lock);
    for (const auto& t : cache)
        if (t->fs == fs) return t;
    // Tables no model holds any more make room for the new rate.
    std::erase_if(cache, [](const std::shared_ptr<const Table>& t) { return t.use_count() == 1; });
    auto table = std::make_shared<Table>();
    table->fs = fs;
    NetDesign d;
    d.prepare(fs);
    for (int i = 0; i < kPositions * kPositions; ++i) {
        Stored& e = table->entry[i];
        // Entry i holds lowCut i / 11 and highCut i % 11; for example, i = 25 is low 2, high 3.
        e.ok = d.design({double(i / kPositions), double(i % kPositions)}, e.coef, false);
        if (!e.ok) continue;
        e.count = d.lastCount;
        std::copy(d.phase, d.phase + e.count, e.phase);
    }
    cache.push_back(table);
    return table;
}

// Non-finite or non-positive rates fall back to 48 kHz. The control block is 32 samples up to 50
// kHz, 64 up to 100 kHz and 128 above. Glides last a whole number of blocks, at least one: at 48
// kHz a 0.05 s low glide is 2400 / 32 = 75 blocks.
void PassiveFilter::prepare(double sampleRate, int) {
    fs = (std::isfinite(sampleRate) && sampleRate > 0.0) ? sampleRate : 48000.0;
    blockSize = fs > 100000.0 ? 128 : (fs > 50000.0 ? 64 : 32);
    const auto blocksFor = [&](double seconds) {
        return static_cast<int>(std::lround(clampTo(fs * seconds / blockSize, 1.0, 1e6)));
    };
    fadeStep = 1.0 / std::max(fs * fadeTime, 1.0);
    channelCount = 1;
    cuts[kLow].glideBlocks = blocksFor(glideTimeLow);
    cuts[kHigh].glideBlocks = blocksFor(glideTimeHigh);
    eqFadeStep = 1.0 / std::max(fs * eqFadeTime, 1.0);
    for (Slot& s : slots) {
        s.design.prepare(fs);
        s.live = false;
    }
    // The fallback when neither the table nor a cold design yields coefficients: a network with
    // feed-through D set to 1.
    passThrough = NetCoef{};
    passThrough.D = 1.0;
    stored = tableFor(fs);
    // This must come after stored is set, because reset does nothing while prepared() is false.
    reset();
}

// Returns null for fractional positions or a failed entry; for example, lowCut 3 with highCut 7
// reads entry 3 * 11 + 7 = 40.
const PassiveFilter::Stored* PassiveFilter::entry(const Controls& at) const {
    if (!isSwitchPosition(at.lowCut) || !isSwitchPosition(at.highCut)) return nullptr;
    const Stored& e = stored->entry[static_cast<int>(at.lowCut) * kPositions + static_cast<int>(at.highCut)];
    return e.ok ? &e : nullptr;
}

// Also seeds the slot's designer with the entry's phases, so its next warm design refines from
// there.
bool PassiveFilter::loadStored(Slot& s, const Controls& at, NetCoef& dst) const {
    const Stored* e = entry(at);
    if (!e) return false;
    dst = e->coef;
    s.design.takePhases(e->phase, e->count);
    return true;
}

void PassiveFilter::loadOrDesign(Slot& s, const Controls& at) {
    if (!loadStored(s, at, s.walk.coef) && !s.design.design(at, s.walk.coef, false)) s.walk.coef = passThrough;
}

// Snaps each glide to its goal and each fade to its end, so nothing is in motion afterwards. Each
// needed slot then gets fresh coefficients and zero state.
void PassiveFilter::reset() {
    if (!prepared()) return;  // nothing to jump to before the table exists
    dirty = false;
    for (int c : {kLow, kHigh}) {
        Cut& k = cuts[c];
        k.glide.snap(goalOf(c, k.active));
        k.fade = k.active ? 1.0 : 0.0;
    }
    const Cut &low = cuts[kLow], &high = cuts[kHigh];
    // One cut on makes its own slot live; both on make only slot 2 live; both off leave no slot
    // live.
    const bool live[3] = {low.active && !high.active, high.active && !low.active, low.active && high.active};
    const double lowPos = low.glide.value, highPos = high.glide.value;
    // In each slot's positions the absent cut sits at its off position (high 10, low 0).
    const Controls at[3] = {{lowPos, 10.0}, {0.0, highPos}, {lowPos, highPos}};
    for (int i = 0; i < 3; ++i) {
        Slot& s = slots[i];
        s.walk.settle();
        s.wait = 0;
        s.live = live[i];
        s.at = at[i];
        if (s.live) loadOrDesign(s, s.at);
        for (auto& ch : s.state) std::fill(std::begin(ch), std::end(ch), 0.0);
    }
    eqFade = eqGoal = filterEq ? 1.0 : 0.0;
    blockPos = 0;
    fresh = true;
}

void PassiveFilter::retarget(int c) {
    Cut& k = cuts[c];
    k.glide.retarget(goalOf(c, k.active), k.glideBlocks, [c](double p) { return warp(c, p); });
}

// Returns the current position when fewer than two slots are moving or the glide has finished, and
// the goal when the glide ends within the horizon. Otherwise it returns the position the glide
// reaches horizon - 1 blocks ahead, mapped back from Hz.
double PassiveFilter::designPosition(int c, int moving, int horizon) const {
    const pn::Glide& g = cuts[c].glide;
    if (moving < 2 || g.left == 0) return g.value;
    if (g.left < horizon) return g.goal;
    return g.ahead(horizon - 1, [&](double v) { return unwarp(c, v); });
}

// The order matters: walks land before pending inputs retarget the glides, and glides advance
// before the slots' needs are judged.
void PassiveFilter::controlBlock() {
    for (Slot& s : slots) s.walk.land();
    if (dirty) {
        dirty = false;
        retarget(kLow);
        retarget(kHigh);
        eqGoal = filterEq ? 1.0 : 0.0;
    }
    bool gliding[2] = {};
    for (int c : {kLow, kHigh}) {
        pn::Glide& g = cuts[c].glide;
        gliding[c] = g.left > 0 && g.advance([&](double v) { return unwarp(c, v); });
    }
    const Cut &low = cuts[kLow], &high = cuts[kHigh];

    const double a = low.fade, b = high.fade;
    const bool lowUsed = a > 0.0 || low.active, highUsed = b > 0.0 || high.active;
    // A slot is needed while its weight a(1-b), (1-a)b or ab is nonzero or may become so. An
    // active cut counts as fading up and an inactive one as fading down.
    const bool need[3] = {lowUsed && (b < 1.0 || !high.active), (a < 1.0 || !low.active) && highUsed,
                          lowUsed && highUsed};
    const bool slotGliding[3] = {gliding[kLow], gliding[kHigh], gliding[kLow] || gliding[kHigh]};
    int moving = 0;
    for (int i = 0; i < 3; ++i) moving += (need[i] && slotGliding[i]) ? 1 : 0;
    // horizon is the number of needed, gliding slots, at least 1; each new design starts a walk of
    // horizon blocks.
    const int horizon = std::max(moving, 1);

    const double lowPos = low.glide.value, highPos = high.glide.value;
    const Controls current[3] = {{lowPos, 10.0}, {0.0, highPos}, {lowPos, highPos}};
    const Controls goals[3] = {{low.glide.goal, 10.0}, {0.0, high.glide.goal}, {low.glide.goal, high.glide.goal}};
    const int left[3] = {low.glide.left, high.glide.left, std::max(low.glide.left, high.glide.left)};
    int winner = -1, longest = -1;
    for (int i = 0; i < 3; ++i) {
        Slot& s = slots[i];
        if (!need[i]) {
            s.live = false;
            s.walk.left = 0;
            continue;
        }
        // A slot coming live starts from zero state and, where one exists, the stored design of
        // its truncated positions.
        if (!s.live) {
            s.live = true;
            s.walk.left = 0;
            s.wait = 0;
            for (auto& ch : s.state) std::fill(std::begin(ch), std::end(ch), 0.0);
            const Controls whole{i == 1 ? 0.0 : std::trunc(lowPos), i == 0 ? 10.0 : std::trunc(highPos)};
            if (loadStored(s, whole, s.walk.coef)) {
                s.at = whole;
            } else {
                s.at = current[i];
                loadOrDesign(s, s.at);
            }
        }
        // Slots still walking, or already designed for the current positions, need nothing this
        // block.
        if (s.walk.walking() || s.at == current[i]) continue;
        const int g = left[i];
        if (g < horizon) {
            // The glide ends within the horizon: head straight for the goals.
            s.wait = 0;
            if (loadStored(s, goals[i], s.walk.next) || s.design.design(goals[i], s.walk.next, false)) {
                s.walk.start(g + 1, blockSize);
                s.at = goals[i];
            }
        } else {
            // Among the waiting slots, only a strictly longer wait replaces the winner, so ties go
            // to the lowest index.
            if (s.wait > longest) {
                longest = s.wait;
                winner = i;
            }
            ++s.wait;
        }
    }
    if (winner < 0) return;
    Slot& s = slots[winner];
    s.wait = 0;
    const Controls at{winner == 1 ? 0.0 : designPosition(kLow, moving, horizon),
                      winner == 0 ? 10.0 : designPosition(kHigh, moving, horizon)};
    ++warmDesigns;
    // On failure the slot keeps its coefficients and waits for a later turn.
    if (s.design.design(at, s.walk.next, true)) {
        s.walk.start(horizon, blockSize);
        s.at = at;
    }
}

void PassiveFilter::process(float* const* channels, int numSamples) {
    if (!prepared() || channels == nullptr || numSamples <= 0) return;
    const int nc = std::clamp(channelCount, 0, kMaxChannels);
    for (int c = 0; c < nc; ++c)
        if (channels[c] == nullptr) return;
    // Inputs written between a reset and the first block apply at once.
    if (fresh) {
        if (dirty) reset();
        fresh = false;
    }
    Cut &low = cuts[kLow], &high = cuts[kHigh];
    const simd::Kernels& k = simd::kernels();
    // The live slots' coefficients in the step's form, packed again after
    // every control block and walked in that form.
    pn::Packed<NetCoef::kStates> packed[3];
    auto pack = [&] {
        for (int s = 0; s < 3; ++s)
            if (slots[s].live) packed[s].pack(slots[s].walk.coef);
    };
    auto hold = [&] {
        for (int s = 0; s < 3; ++s)
            if (slots[s].live && slots[s].walk.walking()) slots[s].walk.hold(packed[s]);
    };
    pack();
    // A control block's stretch at a time: the fades and the inputs, each
    // live slot's network over the stretch, then the mix.
    constexpr int kMaxBlock = 128;  // the control block at rates above 100 kHz
    for (int i = 0; i < numSamples;) {
        if (blockPos == 0) {
            // hold runs before the control block and pack after it, so the block works on the
            // walks and the stretch runs the updated coefficients.
            hold();
            controlBlock();
            pack();
        }
        // A stretch never crosses a control-block boundary. For example, with blockSize 32,
        // blockPos 20 and 100 samples left, this stretch is 12 samples, followed by stretches of
        // 32.
        const int seg = std::min(numSamples - i, blockSize - blockPos);
        blockPos = (blockPos + seg) % blockSize;
        // The mix's weights per sample: the dry signal's, then the slots'.
        // At rest every fade sits on its goal, a step leaves it there, and
        // the weights hold over the stretch.
        double w[4][kMaxBlock], e[kMaxBlock];
        const double lowGoal = low.active ? 1.0 : 0.0, highGoal = high.active ? 1.0 : 0.0;
        const bool resting = low.fade == lowGoal && high.fade == highGoal && eqFade == eqGoal;
        if (resting) {
            const double a = lowGoal, b = highGoal;
            std::fill_n(w[0], seg, (1.0 - a) * (1.0 - b));
            std::fill_n(w[1], seg, a * (1.0 - b));
            std::fill_n(w[2], seg, (1.0 - a) * b);
            std::fill_n(w[3], seg, a * b);
            std::fill_n(e, seg, eqGoal);
        }
        // Fades step linearly per sample; at 48 kHz with 0.05 s, fadeStep is 1/2400, so a full
        // fade takes 2400 samples.
        for (int j = 0; j < (resting ? 0 : seg); ++j) {
            const double a = low.fade = dsp::toward(low.fade, lowGoal, fadeStep);
            const double b = high.fade = dsp::toward(high.fade, highGoal, fadeStep);
            e[j] = eqFade = dsp::toward(eqFade, eqGoal, eqFadeStep);
            // The four weights (dry, low only, high only, both) sum to 1 for any a and b.
            w[0][j] = (1.0 - a) * (1.0 - b);
            w[1][j] = a * (1.0 - b);
            w[2][j] = (1.0 - a) * b;
            w[3][j] = a * b;
        }
        double xs[kMaxChannels][kMaxBlock], ys[3][kMaxChannels][kMaxBlock];
        for (int c = 0; c < nc; ++c)
            for (int j = 0; j < seg; ++j) xs[c][j] = dsp::limitInput(channels[c][i + j]);
        const double* ins[kMaxChannels] = {xs[0], xs[1]};
        for (int s = 0; s < 3; ++s)
            if (slots[s].live) {
                double* states[kMaxChannels] = {slots[s].state[0], slots[s].state[1]};
                double* outs[kMaxChannels] = {ys[s][0], ys[s][1]};
                pn::run(k, packed[s], slots[s].walk.increments(), states, ins, nc, seg, outs);
            }
        double const* const weights[4] = {w[0], w[1], w[2], w[3]};
        for (int c = 0; c < nc; ++c) {
            double const* outs[3] = {};
            for (int s = 0; s < 3; ++s) outs[s] = slots[s].live ? ys[s][c] : nullptr;
            // A slot left idle by controlBlock has zero weight over the stretch, so its null
            // output contributes nothing.
            k.filterOutput(xs[c], outs, weights, e, seg, channels[c] + i);
        }
        i += seg;
    }
    // Stores the walks' progress at the end of the call, so the next call continues from it.
    hold();
}

}  // namespace dravo::tf
