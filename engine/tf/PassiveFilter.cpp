#include "tf/PassiveFilter.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <vector>

#include "dsp/Flush.h"
#include "dsp/Geometric.h"
#include "dsp/Ramp.h"
#include "tf/Tables.h"

namespace dravo::tf {

namespace {

constexpr int kStates = NetCoef::kStates;
constexpr int kOffLow = 0;    // low-cut switch position "off"
constexpr int kOffHigh = 10;  // high-cut switch position "off"

// Clamp that maps NaN to the lower end.
double clampTo(double v, double lo, double hi) { return v > hi ? hi : (v >= lo ? v : lo); }

bool isSwitchPosition(double p) { return p >= 0.0 && p <= 10.0 && p == std::floor(p); }

// The corner table and position range a cut glides over.
struct CutRange {
    const double* hz;
    int lo, hi;
};
CutRange rangeOf(int cut) { return cut == 0 ? CutRange{tf_tables::LC_HZ, 1, 10} : CutRange{tf_tables::HC_HZ, 0, 9}; }

}  // namespace

double PassiveFilter::Slot::step(int c, double x) {
    double* s = state[c];
    double y = coef.D * x;
    for (int i = 0; i < kStates; ++i) y += coef.C[i] * s[i];
    double next[kStates];
    for (int i = 0; i < kStates; ++i) {
        double v = 0.0;
        for (int k = 0; k < kStates; ++k) v += coef.A[i][k] * s[k];
        v += coef.B[i] * x;
        next[i] = dsp::floorState(v);
    }
    std::copy(next, next + kStates, s);
    return y;
}

double PassiveFilter::warp(int cut, double p) {
    const CutRange r = rangeOf(cut);
    return dsp::geometricAt(r.hz, r.hi, clampTo(p, r.lo, r.hi));
}

double PassiveFilter::unwarp(int cut, double v) const {
    const CutRange r = rangeOf(cut);
    return dsp::geometricPosition(r.hz, r.lo, r.hi, clampTo(v, r.hz[r.lo], r.hz[r.hi]));
}

PassiveFilter::CutState PassiveFilter::cut(int c) {
    if (c == 0) return {lowActive, lowPos, lowGoal, lowStep, lowWarped, lowCount, glideBlocksLow};
    return {highActive, highPos, highGoal, highStep, highWarped, highCount, glideBlocksHigh};
}

double PassiveFilter::goalOf(int c, bool& active) const {
    if (c == 0) {
        const int sw = std::clamp(lowCut, 0, 10);
        active = sw != kOffLow;
        return active ? sw : clampTo(lowPark, 1.0, 10.0);
    }
    const int sw = std::clamp(highCut, 0, 10);
    active = sw != kOffHigh;
    return active ? sw : clampTo(highPark, 0.0, 9.0);
}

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
        e.ok = d.design(i / kPositions, i % kPositions, e.coef, false);
        if (!e.ok) continue;
        e.count = d.lastCount;
        std::copy(d.phase, d.phase + e.count, e.phase);
    }
    cache.push_back(table);
    return table;
}

void PassiveFilter::prepare(double sampleRate, int) {
    fs = (std::isfinite(sampleRate) && sampleRate > 0.0) ? sampleRate : 48000.0;
    blockSize = fs > 100000.0 ? 128 : (fs > 50000.0 ? 64 : 32);
    const auto blocksFor = [&](double seconds) {
        return static_cast<int>(std::lround(clampTo(fs * seconds / blockSize, 1.0, 1e6)));
    };
    fadeStep = 1.0 / std::max(fs * fadeTime, 1.0);
    channelCount = 1;
    glideBlocksLow = blocksFor(glideTimeLow);
    glideBlocksHigh = blocksFor(glideTimeHigh);
    eqFadeStep = 1.0 / std::max(fs * eqFadeTime, 1.0);
    for (Slot& s : slots) {
        s.design.prepare(fs);
        s.live = false;
    }
    passThrough = NetCoef{};
    passThrough.D = 1.0;
    stored = tableFor(fs);
    reset();
}

const PassiveFilter::Stored* PassiveFilter::entry(double lp, double hp) const {
    if (!isSwitchPosition(lp) || !isSwitchPosition(hp)) return nullptr;
    const Stored& e = stored->entry[static_cast<int>(lp) * kPositions + static_cast<int>(hp)];
    return e.ok ? &e : nullptr;
}

bool PassiveFilter::loadStored(Slot& s, double lp, double hp, NetCoef& dst) {
    const Stored* e = entry(lp, hp);
    if (!e) return false;
    dst = e->coef;
    s.design.takePhases(e->phase, e->count);
    return true;
}

void PassiveFilter::loadOrDesign(Slot& s, double lp, double hp) {
    if (!loadStored(s, lp, hp, s.coef) && !s.design.design(lp, hp, s.coef, false)) s.coef = passThrough;
}

void PassiveFilter::startInterpolation(Slot& s, int blocks) {
    s.countdown = blocks;
    const double samples = static_cast<double>(blockSize) * blocks;
    net::walkIncrements(s.coef, s.next, samples, s.inc);
}

void PassiveFilter::reset() {
    if (!prepared()) return;  // nothing to jump to before the table exists
    dirty = false;
    for (int c = 0; c < 2; ++c) {
        CutState k = cut(c);
        k.pos = k.goal = goalOf(c, k.active);
        k.count = 0;
    }
    lowFade = lowActive ? 1.0 : 0.0;
    highFade = highActive ? 1.0 : 0.0;
    const bool live[3] = {lowActive && !highActive, highActive && !lowActive, lowActive && highActive};
    const double pos[3][2] = {{lowPos, 10.0}, {0.0, highPos}, {lowPos, highPos}};
    for (int i = 0; i < 3; ++i) {
        Slot& s = slots[i];
        s.countdown = s.wait = 0;
        s.live = live[i];
        s.lowPos = pos[i][0];
        s.highPos = pos[i][1];
        if (s.live) loadOrDesign(s, s.lowPos, s.highPos);
        std::fill(std::begin(s.inc), std::end(s.inc), 0.0);
        for (auto& ch : s.state) std::fill(std::begin(ch), std::end(ch), 0.0);
    }
    eqFade = eqGoal = filterEq ? 1.0 : 0.0;
    blockPos = 0;
    fresh = true;
}

void PassiveFilter::retarget(int c) {
    CutState k = cut(c);
    const double goal = goalOf(c, k.active);
    if (goal == k.goal) return;
    k.goal = goal;
    k.count = k.glideBlocks;
    k.warped = warp(c, k.pos);
    k.step = (warp(c, goal) - k.warped) / k.glideBlocks;
}

bool PassiveFilter::advance(int c) {
    CutState k = cut(c);
    if (k.count <= 0) return false;
    const bool moving = k.count > 1;
    if (--k.count == 0) {
        k.pos = k.goal;
    } else {
        k.warped += k.step;
        k.pos = unwarp(c, k.warped);
    }
    return moving;
}

double PassiveFilter::designPosition(int c, int moving, int horizon) {
    CutState k = cut(c);
    if (moving < 2 || k.count == 0) return k.pos;
    if (k.count < horizon) return k.goal;
    return unwarp(c, k.warped + (horizon - 1) * k.step);
}

void PassiveFilter::controlBlock() {
    for (Slot& s : slots)
        if (s.countdown > 0 && --s.countdown == 0) s.coef = s.next;
    if (dirty) {
        dirty = false;
        retarget(0);
        retarget(1);
        eqGoal = filterEq ? 1.0 : 0.0;
    }
    const bool lowMoving = advance(0);
    const bool highMoving = advance(1);

    const double a = lowFade, b = highFade;
    const bool lowUsed = a > 0.0 || lowActive, highUsed = b > 0.0 || highActive;
    const bool need[3] = {lowUsed && (b < 1.0 || !highActive), (a < 1.0 || !lowActive) && highUsed,
                          lowUsed && highUsed};
    const bool gliding[3] = {lowMoving, highMoving, lowMoving || highMoving};
    int moving = 0;
    for (int i = 0; i < 3; ++i) moving += (need[i] && gliding[i]) ? 1 : 0;
    const int horizon = std::max(moving, 1);

    const double current[3][2] = {{lowPos, 10.0}, {0.0, highPos}, {lowPos, highPos}};
    const double goals[3][2] = {{lowGoal, 10.0}, {0.0, highGoal}, {lowGoal, highGoal}};
    const int left[3] = {lowCount, highCount, std::max(lowCount, highCount)};
    int winner = -1, longest = -1;
    for (int i = 0; i < 3; ++i) {
        Slot& s = slots[i];
        if (!need[i]) {
            s.live = false;
            s.countdown = 0;
            continue;
        }
        if (!s.live) {
            s.live = true;
            s.countdown = s.wait = 0;
            for (auto& ch : s.state) std::fill(std::begin(ch), std::end(ch), 0.0);
            const double tl = i == 1 ? 0.0 : std::trunc(lowPos);
            const double th = i == 0 ? 10.0 : std::trunc(highPos);
            if (loadStored(s, tl, th, s.coef)) {
                s.lowPos = tl;
                s.highPos = th;
            } else {
                s.lowPos = current[i][0];
                s.highPos = current[i][1];
                loadOrDesign(s, s.lowPos, s.highPos);
            }
        }
        if (s.countdown >= 1 || (s.lowPos == current[i][0] && s.highPos == current[i][1])) continue;
        const int g = left[i];
        if (g < horizon) {
            // The glide ends within the horizon: head straight for the goals.
            s.wait = 0;
            const double gl = goals[i][0], gh = goals[i][1];
            if (loadStored(s, gl, gh, s.next) || s.design.design(gl, gh, s.next, false)) {
                startInterpolation(s, g + 1);
                s.lowPos = gl;
                s.highPos = gh;
            }
        } else {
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
    const double lp = winner == 1 ? 0.0 : designPosition(0, moving, horizon);
    const double hp = winner == 0 ? 10.0 : designPosition(1, moving, horizon);
    ++warmDesigns;
    if (s.design.design(lp, hp, s.next, true)) {
        startInterpolation(s, horizon);
        s.lowPos = lp;
        s.highPos = hp;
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
    for (int i = 0; i < numSamples; ++i) {
        if (blockPos == 0) controlBlock();
        blockPos = (blockPos + 1) % blockSize;
        for (Slot& s : slots)
            if (s.live && s.countdown > 0) net::walkStep(s.coef, s.inc);
        lowFade = dsp::toward(lowFade, lowActive ? 1.0 : 0.0, fadeStep);
        highFade = dsp::toward(highFade, highActive ? 1.0 : 0.0, fadeStep);
        eqFade = dsp::toward(eqFade, eqGoal, eqFadeStep);

        const double a = lowFade, b = highFade, e = eqFade;
        for (int c = 0; c < nc; ++c) {
            const double x = channels[c][i];
            const double xs = dsp::limitInput(x);
            double y = (1.0 - a) * (1.0 - b) * xs;
            if (slots[0].live) y += a * (1.0 - b) * slots[0].step(c, xs);
            if (slots[1].live) y += (1.0 - a) * b * slots[1].step(c, xs);
            if (slots[2].live) y += a * b * slots[2].step(c, xs);
            const double out = e >= 1.0 ? y : (e > 0.0 ? xs * (1.0 - e) + e * y : x);
            channels[c][i] = dsp::toOutput(out);
        }
    }
}

}  // namespace dravo::tf
