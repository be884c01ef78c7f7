#include "tm/PassiveMid.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "dsp/Flush.h"
#include "dsp/Geometric.h"
#include "pn/Step.h"
#include "tm/FixedFilters.h"
#include "tm/Tables.h"

namespace dravo::tm {
namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kDcPoleW = 6.267984513435448;          // about 1 Hz, rad/s
constexpr double kPassThroughD = 0.047624578977583466;  // with the make-up gain about 0.993
constexpr double kNlClamp = 16.0;
constexpr double kFluxLimit = 1e6;
constexpr double kFluxClamp = 400.0;

inline double clampAbs(double v, double limit) { return v < -limit ? -limit : (v > limit ? limit : v); }

// How one control glides: a switch linearly in Hz between its nominal
// positions hz[0..last] (or, without hz, linearly in position), an amount
// linearly on its glide table.
struct Law {
    const double* hz;
    int last;
    const double* table;
};

double warp(const Law& law, double v) {
    if (law.table) {
        const double* G = law.table;
        const double a = v > 0.0 ? std::min(v, 10.0) : 0.0;
        const int i = std::min(int(a), 9);
        return G[i] + (a - i) * (G[i + 1] - G[i]);
    }
    if (!law.hz) return v;
    return dsp::geometricAt(law.hz, law.last, v > 0.0 ? std::min(v, double(law.last)) : 0.0);
}

double unwarp(const Law& law, double v) {
    if (law.table) {
        const double* G = law.table;
        const double b = v > 0.0 ? std::min(v, 1.0) : 0.0;
        int i = 0;
        while (i < 9 && b > G[i + 1]) ++i;
        return G[i + 1] > G[i] ? i + (b - G[i]) / (G[i + 1] - G[i]) : double(i);
    }
    if (!law.hz) return v;
    const double f = std::isnan(v) ? law.hz[0] : std::clamp(v, law.hz[0], law.hz[law.last]);
    return dsp::geometricPosition(law.hz, 0, law.last, f);
}

}  // namespace

void PassiveMid::prepare(double rate, int) {
    // A rate the host can never mean falls back to the construction rate.
    sampleRate = (std::isfinite(rate) && rate >= 1000.0) ? rate : 48000.0;
    const double fs = sampleRate;
    numChannels = 1;
    blockSize = fs <= 50000.0 ? 32 : (fs <= 100000.0 ? 64 : 128);
    glideBlocks = std::max(1, int(std::lround(fs * glideTime / blockSize)));

    design.prepare(fs);
    bgDesign.prepare(fs);
    bgRunning = false;
    bgOwed = 0;

    dcPole = std::exp(-kDcPoleW / fs);
    dcGain = (1.0 + dcPole) / 2.0;
    const FirstOrder sh = designShelf(fs);
    shelf[0] = sh.b0, shelf[1] = sh.b1, shelf[2] = sh.a1;
    const FirstOrder lp = fitLowpass(fs);
    lowpass[0] = lp.b0, lowpass[1] = lp.b1, lowpass[2] = lp.a1;

    factor = oversamplingFactor(fs);
    latency = oversamplerBranchTaps(fs, factor);
    firLength = latency * factor + 1;
    designOversampler(factor, latency, fir);
    const int slots = latency + 1;
    for (int j = 0; j < slots; ++j)
        for (int p = 0; p < kMaxFactor; ++p) {
            const int k = p + (slots - 1 - j) * factor;
            poly[j][p] = (p < factor && k < firLength) ? factor * fir[k] : 0.0;
        }

    const double osRate = fs * factor;
    leakCoef = 1.0 - std::exp(-kTwoPi * leakHz / osRate);
    fluxGain = kTwoPi * 1000.0 / osRate;
    auto invSquare = [](double knee) { return knee > 0.0 ? 1.0 / (knee * knee) : 0.0; };
    invTubeKnee2 = invSquare(tubeKnee);
    invKneeA2 = invSquare(xfmrKneeA);
    invKneeB2 = invSquare(xfmrKneeB);
    const double rest = -biasCentre / biasWidth;
    kernels->gaussSoftPlus(&rest, 1, &biasRest);
    limitFloor = std::pow(1e-17, 1.0 / limitExp);

    for (int i = 0; i <= 10; ++i) {
        glideTables[0][i] = std::expm1(lmTaper * i) / std::expm1(10.0 * lmTaper);
        glideTables[1][i] = dipCurve ? tm_tables::kDipGlide[i] : i / 10.0;
        glideTables[2][i] = std::expm1(hmTaper * i) / std::expm1(10.0 * hmTaper);
    }

    targets();
    dirty = false;
    eachControl([](pn::Glide& g, double t, const Law&) {
        g = pn::Glide{};
        g.snap(t);
    });
    walk.settle();
    coldValid = design.design(values(), false, walk.coef);
    if (!coldValid) {
        walk.coef = NetCoef{};
        walk.coef.D = kPassThroughD;
    }
    walk.next = walk.coef;
    gliding = false;
    reset();
}

template <class F>
void PassiveMid::eachControl(F&& f) {
    const auto hz = [](int domain, const double* table) { return domain == 0 ? nullptr : table; };
    f(glide.lmFreq, target.lmFreq, Law{hz(lmDomain, tm_tables::LM_HZ), 4, nullptr});
    f(glide.lmPeak, target.lmPeak, Law{nullptr, 0, glideTables[0]});
    f(glide.dipFreq, target.dipFreq, Law{hz(dipDomain, tm_tables::MID_HZ), 10, nullptr});
    f(glide.dip, target.dip, Law{nullptr, 0, glideTables[1]});
    f(glide.hmFreq, target.hmFreq, Law{hz(hmDomain, tm_tables::HM_HZ), 4, nullptr});
    f(glide.hmPeak, target.hmPeak, Law{nullptr, 0, glideTables[2]});
}

void PassiveMid::targets() {
    auto amount = [this](double a) { return midEq && a > 0.0 ? 10.0 * std::min(a, 1.0) : 0.0; };
    target = {double(std::clamp(lmFreq, 0, 4)), amount(lmPeak), double(std::clamp(dipFreq, 0, 10)), amount(dip),
              double(std::clamp(hmFreq, 0, 4)), amount(hmPeak)};
}

Controls PassiveMid::values() const {
    const Glides& g = glide;
    return {g.lmFreq.value, g.lmPeak.value, g.dipFreq.value, g.dip.value, g.hmFreq.value, g.hmPeak.value};
}

Controls PassiveMid::goals() const {
    const Glides& g = glide;
    return {g.lmFreq.goal, g.lmPeak.goal, g.dipFreq.goal, g.dip.goal, g.hmFreq.goal, g.hmPeak.goal};
}

void PassiveMid::startInterpolation() { walk.start(1, blockSize); }

void PassiveMid::controlBlock() {
    walk.land();
    if (dirty) {
        targets();
        dirty = false;
        bool started = false;
        eachControl([&](pn::Glide& g, double t, const Law& law) {
            if (g.retarget(t, glideBlocks, [&](double v) { return warp(law, v); })) started = true;
        });
        if (started) {
            gliding = true;
            bgDesign.inputs = goals();
            bgDesign.stage = 0;
            bgDesign.ok = false;
            bgRunning = true;
        }
    }
    if (!gliding) return;
    bool moving = false;
    eachControl([&](pn::Glide& g, double, const Law& law) {
        if (g.left > 0 && g.advance([&](double v) { return unwarp(law, v); })) moving = true;
    });
    gliding = moving;
    coldValid = false;
    if (moving) {
        const bool ok = design.design(values(), true, walk.next);
        if (bgRunning) ++bgOwed;
        if (ok) startInterpolation();
        return;
    }
    // The glide has ended: settle on the background's cold design.
    if (bgRunning) {
        while (!bgDesign.step()) {}
        bgRunning = false;
    }
    bgOwed = 0;
    if (!bgDesign.ok) return;
    walk.next = bgDesign.result;
    std::copy(std::begin(bgDesign.phase), std::end(bgDesign.phase), design.phase);
    design.lastCount = bgDesign.lastCount;
    design.prevValid = bgDesign.prevValid;
    startInterpolation();
    coldValid = true;
}

void PassiveMid::reset() {
    if (dirty) {
        targets();
        dirty = false;
    }
    bool due = !coldValid;
    eachControl([&](pn::Glide& g, double t, const Law&) {
        if (g.at(t)) return;
        g.snap(t);
        due = true;
    });
    walk.settle();
    bgRunning = false;
    bgOwed = 0;
    if (due && design.design(values(), false, walk.next)) {
        walk.coef = walk.next;
        coldValid = true;
    }
    gliding = false;
    for (int ch = 0; ch < kChannels; ++ch) {
        std::fill(std::begin(x[ch]), std::end(x[ch]), 0.0);
        std::fill(std::begin(filterState[ch]), std::end(filterState[ch]), 0.0);
        std::fill(std::begin(outDc[ch]), std::end(outDc[ch]), 0.0);
        std::fill(std::begin(upHistory[ch]), std::end(upHistory[ch]), 0.0);
        std::fill(std::begin(residual[ch]), std::end(residual[ch]), 0.0);
        std::fill(std::begin(linDelay[ch]), std::end(linDelay[ch]), 0.0);
        flux[ch] = gPrev[ch] = 0.0;
        delayPos[ch] = 0;
    }
    blockPos = 0;
    firstCall = true;
}

template <int chans>
void PassiveMid::filters(double* const* lin, int at, int n) {
    // The states and coefficients in locals for the run (the buffers could
    // alias members), each channel's of its own, both channels in one pass,
    // so that each stage's recursion is a chain of its own and the channels'
    // chains overlap.
    const double sh[3] = {shelf[0], shelf[1], shelf[2]}, lp[3] = {lowpass[0], lowpass[1], lowpass[2]};
    const double pole = dcPole, gain = dcGain, level = makeup;
    const int length = latency;
    struct State {
        double shelf, lowpass, dcIn, dcOut;
        int pos;
    };
    auto load = [&](int ch) {
        const double* f = filterState[ch];
        return State{f[0], f[1], f[2], f[3], delayPos[ch]};
    };
    auto step = [&](int ch, int k, State& f) {
        const double y1 = lin[ch][k];
        const double y2 = f.shelf + sh[0] * y1;
        double s = sh[1] * y1 - sh[2] * y2;
        const double y3 = f.lowpass + lp[0] * y2;
        double l = lp[1] * y2 - lp[2] * y3;
        double y4 = pole * f.dcOut + gain * (y3 - f.dcIn);
        // The flushes change a value only in silence or decay: a branch
        // then, so that the recursions do not wait on them.
        if ((std::fabs(s) < DBL_MIN) | (std::fabs(l) < DBL_MIN) | (std::fabs(y4) < DBL_MIN)) [[unlikely]] {
            s = dsp::flushSubnormal(s);
            l = dsp::flushSubnormal(l);
            y4 = dsp::flushSubnormal(y4);
        }
        const int pos = f.pos;
        f = {s, l, y3, y4, pos + 1 == length ? 0 : pos + 1};
        const double out = y4 * level;
        lin[ch][k] = out;
        linDBuf[ch][at + k] = linDelay[ch][pos];
        linDelay[ch][pos] = out;
    };
    auto store = [&](int ch, const State& f) {
        double* to = filterState[ch];
        to[0] = f.shelf, to[1] = f.lowpass, to[2] = f.dcIn, to[3] = f.dcOut;
        delayPos[ch] = f.pos;
    };
    State f0 = load(0), f1 = load(chans - 1);
    for (int k = 0; k < n; ++k) {
        step(0, k, f0);
        if constexpr (chans == 2) step(1, k, f1);
    }
    store(0, f0);
    if constexpr (chans == 2) store(1, f1);
}

void PassiveMid::linear(float* const* channels, int chans, int n) {
    // The coefficients in the step's form, packed again for every segment
    // and, while they walk, walked in that form.
    pn::Packed<NetCoef::kStates> packed;
    double* states[kChannels] = {x[0], x[1]};
    for (int i = 0; i < n;) {
        if (blockPos == 0) controlBlock();
        const int seg = std::min(n - i, blockSize - blockPos);
        // The network runs the segment in linBuf, from the inputs to its outputs.
        double* lin[kChannels] = {linBuf[0] + i, linBuf[1] + i};
        for (int ch = 0; ch < chans; ++ch)
            for (int k = 0; k < seg; ++k) lin[ch][k] = dsp::limitInput(channels[ch][i + k]);  // NaN enters as 0 too
        packed.pack(walk.coef);
        pn::run(*kernels, packed, walk.increments(), states, lin, chans, seg, lin);
        if (walk.walking()) walk.hold(packed);
        if (chans == 2)
            filters<2>(lin, i, seg);
        else if (chans == 1)
            filters<1>(lin, i, seg);
        blockPos = (blockPos + seg) % blockSize;
        i += seg;
    }
}

template <int F>
void PassiveMid::nonlinear(int ch, int n) {
    const int total = n * F;

    // Polyphase interpolation over the last latency samples of the previous
    // block followed by this block, oldest first.
    const int keep = latency;
    double* line = upLine;
    std::copy(upHistory[ch], upHistory[ch] + keep, line);
    std::copy(linBuf[ch], linBuf[ch] + n, line + keep);
    kernels->interpolate(&poly[0][0], keep + 1, F, line, n, upBuf);
    std::copy(line + n, line + n + keep, upHistory[ch]);

    // Transformer: a leaky flux integrator, then the knee curve of its
    // clamped flux, preceded by the previous block's last knee value, whose
    // steps join the stage output.
    const bool transformer = xfmrKa != 0.0 || xfmrKb != 0.0;
    if (transformer) {
        double* knee = kneeBuf + 1;
        kernels->leakyFlux(upBuf, total, &flux[ch], leakCoef, fluxGain, kFluxLimit, kFluxClamp, knee);
        kernels->kneeCurve(knee, total, xfmrKa, invKneeA2, xfmrKb, invKneeB2, knee);
        kneeBuf[0] = gPrev[ch];
        gPrev[ch] = dsp::flushSubnormal(knee[total - 1]);
    }

    // The memoryless stages (tube, the transformer's steps, bias curve, soft
    // limit) in one pass, leaving the residuals in resLine after the
    // previous block's last ones.
    const simd::MidCurve curve{k2,
                               k3,
                               invTubeKnee2,
                               kNlClamp,
                               1.0 / fluxGain,
                               biasCentre,
                               1.0 / biasWidth,
                               biasWidth * (1.0 - biasSlope),
                               biasRest,
                               limitPos,
                               limitNeg,
                               limitExp,
                               limitFloor};
    const int held = firLength - 1;
    std::copy(residual[ch], residual[ch] + held, resLine);
    kernels->midStage(upBuf, transformer ? kneeBuf : nullptr, total, curve, resLine + held);

    // Decimation at phase 0 into linBuf, whose linear path the interpolator
    // has taken. The residuals follow the last firLength - 1 of the previous
    // block in one line, so that every output's window lies within it: one
    // kernel call decimates them all.
    kernels->decimate(fir, firLength, F, resLine, n, linBuf[ch]);
    std::copy(resLine + total, resLine + total + held, residual[ch]);
}

template <int chans>
void PassiveMid::output(float* const* out, int n) {
    // The sum of the delayed linear path and the decimated residual through
    // the output DC blocker, both channels in one pass (their recursions
    // overlap), each channel's states in locals of its own for the run.
    const double pole = dcPole, gain = dcGain;
    auto step = [&](int ch, int i, double& in, double& state) {
        const double linD = linDBuf[ch][i];
        const double c = clampAbs(linD, kNlClamp);
        const double e = (linD - c) + linBuf[ch][i];
        const double d = pole * state + gain * (e - in);
        in = e;
        state = dsp::flushSubnormal(d);
        out[ch][i] = dsp::toOutput(c + d);
    };
    double in0 = outDc[0][0], state0 = outDc[0][1], in1 = outDc[1][0], state1 = outDc[1][1];
    for (int i = 0; i < n; ++i) {
        step(0, i, in0, state0);
        if constexpr (chans == 2) step(1, i, in1, state1);
    }
    outDc[0][0] = in0, outDc[0][1] = state0;
    outDc[1][0] = in1, outDc[1][1] = state1;
}

void PassiveMid::process(float* const* channels, int numSamples) {
    if (firstCall) {
        if (dirty) reset();
        firstCall = false;
    }
    for (; bgRunning && bgOwed > 0; --bgOwed) bgRunning = !bgDesign.step();
    bgOwed = 0;
    const int chans = std::clamp(numChannels, 0, kChannels);
    for (int done = 0; done < numSamples; done += kMaxBlock) {
        const int n = std::min(kMaxBlock, numSamples - done);
        float* chunk[kChannels] = {};
        for (int ch = 0; ch < chans; ++ch) chunk[ch] = channels[ch] + done;
        linear(chunk, chans, n);
        if (!nonlinearOn) {
            for (int ch = 0; ch < chans; ++ch)
                for (int i = 0; i < n; ++i) chunk[ch][i] = dsp::toOutput(linDBuf[ch][i]);
            continue;
        }
        for (int ch = 0; ch < chans; ++ch) {
            if (factor == 4)
                nonlinear<4>(ch, n);
            else
                nonlinear<2>(ch, n);
        }
        if (chans == 2)
            output<2>(chunk, n);
        else if (chans == 1)
            output<1>(chunk, n);
    }
}

}  // namespace dravo::tm
