#include "tq/PassiveEQ.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/Flush.h"
#include "dsp/Geometric.h"
#include "net/Coef.h"
#include "net/GaussJordan.h"
#include "tq/Tables.h"

namespace dravo::tq {

namespace {

constexpr double kFluxScale = 6283.185307179586;  // 2 pi x 1000

bool isDesignControl(int k) { return k <= 4 || k >= 10; }

using dsp::flushSubnormal;

// Fixed second-order low-pass at w0 with poles by impulse invariance and a
// numerator fitted to the analogue magnitude at DC, fs/4 and fs/2.
dsp::Biquad makeRolloff(double fs) {
    constexpr double w0 = 435904.41633167776;  // rad/s
    constexpr double w02 = 190012660177.46066;
    constexpr double w04 = 3.6104811027715143e22;
    constexpr double q = 0.5943417375983825;
    const auto mag2 = [&](double w) {
        const double d = w02 - w * w;
        return w04 / (d * d + (w * w0 / q) * (w * w0 / q));
    };
    const double T = 1.0 / fs;
    const double g = std::exp(-w0 * T / 1.188683475196765);
    const double theta = w0 * T * 0.5406200986746;
    const double a1 = -2.0 * g * std::cos(theta);
    const double a2 = g * g;
    const double pi = std::numbers::pi;
    const double l = (1 + a1 + a2) * (1 + a1 + a2);
    const double o = mag2(pi * fs) * (1 - a1 + a2) * (1 - a1 + a2);
    const double v = mag2(pi * fs / 2) * ((1 - a2) * (1 - a2) + a1 * a1) - l / 2;
    const double b1 = (std::sqrt(l) - std::sqrt(o)) / 2;
    const double t = (std::sqrt(l) + std::sqrt(o)) / 2;
    const double b0 = (t + std::sqrt(std::max(t * t - o / 2 + v, 0.0))) / 2;
    const double b2 = (o / 2 - v) / (4 * b0);
    return {b0, b1, b2, a1, a2};
}

double invSquare(double knee) { return knee > 0 ? 1.0 / (knee * knee) : 0.0; }

// A switch's nominal frequency at position p, geometric between positions.
template <int N>
double switchHz(const double (&T)[N], double p) {
    return dsp::geometricAt(T, N - 1, std::clamp(p, 0.0, double(N - 1)));
}

// Position of a frequency f on a switch's table, the inverse of switchHz.
template <int N>
double switchPos(const double (&T)[N], double f) {
    return dsp::geometricPosition(T, 0, N - 1, std::clamp(f, T[0], T[N - 1]));
}

}  // namespace

double PassiveEQ::levelGain(double L) {
    if (!(L > 0)) return 0.0;
    const double e = L < 0.05 ? 5.551115123125783e-17 : 20.0 * std::min(L, 1.0) - 1.0;
    const int i = std::min(int(std::floor(e)), 18);
    const double dB = tq_tables::OUT_LAW[i] + (tq_tables::OUT_LAW[i + 1] - tq_tables::OUT_LAW[i]) * (e - i);
    const double gain = std::pow(10.0, dB / 20.0);
    return L < 0.05 ? gain * L / 0.05 : gain;
}

double PassiveEQ::dcState(const NetCoef& c, int i) {
    constexpr int n = NetCoef::kStates;
    double m[n][n + 1];
    for (int r = 0; r < n; ++r) {
        for (int k = 0; k < n; ++k) m[r][k] = (r == k ? 1.0 : 0.0) - c.A[r][k];
        m[r][n] = c.B[r];
    }
    if (!net::gaussJordan<n, n + 1>(m, 0.0)) return 0.0;
    return m[i][n];
}

double PassiveEQ::referenceGain(NetCoef& ref) {
    ref = NetCoef{};
    if (netDesign.design(1, 0, 0, 3, 0, 0, 1, 0, ref, false)) {
        double e = ref.D;
        for (int i = 0; i < NetCoef::kStates; ++i) e += ref.C[i] * dcState(ref, i);
        return e;
    }
    // The analogue network's DC gain D - C A^-1 B: the state x = -A^-1 B
    // solves (I - (A + I)) x = B, the steady state of the map A + I.
    NetCoef model;
    if (!NetDesign::analog(1, 0, 0, 3, 0, 0, 1, 0, model)) return 0.0;
    for (int i = 0; i < NetCoef::kStates; ++i) model.A[i][i] += 1.0;
    double e = model.D;
    for (int i = 0; i < NetCoef::kStates; ++i) e += model.C[i] * dcState(model, i);
    return e;
}

void PassiveEQ::targets() {
    double* inputs[6] = {&lfBoost, &lfAtten, &hfBoost, &hfBw, &hfAtten, &outputLevel};
    for (int i = 0; i < 6; ++i) {
        if (std::isfinite(*inputs[i]))
            heldInput[i] = *inputs[i];
        else
            *inputs[i] = heldInput[i];
    }
    const double s = shelfEq ? 1.0 : 0.0;
    target[0] = lfBoost * s;
    target[1] = lfAtten * s;
    target[2] = hfBoost * s;
    target[3] = hfBw;
    target[4] = hfAtten * s;
    target[5] = shelfEq ? 9.75836105867 : 9.66232860453;
    target[6] = 9.75836105867;
    target[7] = shelfEq ? 0.131784536362 : 0.136805424156;
    target[8] = levelGain(outputLevel);
    target[9] = active ? 1.0 : 0.0;
    target[10] = lfFreq;
    target[11] = hfFreq;
    target[12] = hfAttenFreq;
}

double PassiveEQ::warp(int k, double v) const {
    if (k == 10) return 1.0 / switchHz(FLF, v);
    return k == 11 ? switchHz(FHF, v) : switchHz(FCUT, v);
}

double PassiveEQ::unwarp(int k, double w) const {
    if (k == 10) return switchPos(FLF, 1.0 / w);
    return k == 11 ? switchPos(FHF, w) : switchPos(FCUT, w);
}

dsp::Biquad PassiveEQ::voicing() const {
    const double wz = std::exp(value[5]), wp = std::exp(value[6]);
    const double W = std::exp(-wp / sampleRate);
    const double rz = std::numbers::pi * sampleRate / wz, rp = std::numbers::pi * sampleRate / wp;
    const double V = (1 + W) * std::sqrt((1 + rz * rz) / (1 + rp * rp));
    return {(1 - W + V) / 2, (1 - W - V) / 2, 0, -W, 0};
}

void PassiveEQ::setStage() {
    shelf = voicing();
    makeup = std::exp(value[7]) * norm;
    level = value[8];
    mix = value[9];
}

bool PassiveEQ::designValues(NetCoef& out, bool warm) {
    return netDesign.design(value[10], value[0], value[1], value[11], value[2], value[3], value[12], value[4], out,
                            warm);
}

void PassiveEQ::clearSignal() {
    for (int c = 0; c < kMaxChannels; ++c) {
        std::fill(std::begin(x[c]), std::end(x[c]), 0.0);
        shelfState[c] = rolloffState[c] = {};
        dcLow[c] = flux[c] = gPrev[c] = smooth[c] = 0.0;
    }
}

void PassiveEQ::prepare(double fs, int) {
    sampleRate = fs;
    numChannels = 1;
    blockSize = fs <= 50000 ? 32 : fs <= 100000 ? 64 : 128;
    const auto blocks = [&](double seconds) {
        // A rate that is not a number must not reach lround (undefined there).
        const double b = fs * seconds / blockSize;
        return std::isfinite(b) ? int(std::max(1L, std::lround(std::clamp(b, 0.0, 1e9)))) : 1;
    };
    glideBlocks = blocks(glideTime);
    eqGlideBlocks = blocks(eqGlideTime);

    dcCoef = 1.0 - std::exp(-6.281786480669715 / fs);
    leakCoef = 1.0 - std::exp(-2.0 * std::numbers::pi * leakHz / fs);
    smoothCoef = 1.0 - std::exp(-50265.48245743669 / fs);
    invKneeA2 = invSquare(xfmrKneeA);
    invTubeKnee2 = invSquare(tubeKnee);
    invKneeB2 = invSquare(xfmrKneeB);
    rolloff = makeRolloff(fs);

    netDesign.prepare(fs);
    NetCoef ref;
    const double e = referenceGain(ref);
    norm = (e != 0.0 && std::isfinite(e)) ? 1.0 / e : 1.0;

    targets();
    appliedShelfEq = shelfEq;
    for (int k = 0; k < kControls; ++k) {
        value[k] = goal[k] = target[k];
        step[k] = 0;
        count[k] = 0;
    }
    coldValid = designValues(coef, false);
    if (!coldValid) coef = ref;
    std::fill(std::begin(coefStep), std::end(coefStep), 0.0);
    setStage();
    dirty = gliding = nextPending = stagePending = false;
    reset();
}

void PassiveEQ::reset() {
    if (dirty) {
        targets();
        dirty = false;
        appliedShelfEq = shelfEq;
    }
    bool jumped = false;
    for (int k = 0; k < kControls; ++k) {
        if (count[k] > 0 || value[k] != target[k] || goal[k] != target[k]) {
            value[k] = goal[k] = target[k];
            count[k] = 0;
            jumped = jumped || isDesignControl(k);
        }
    }
    if (nextPending) {
        coef = nextCoef;
        nextPending = false;
    }
    if (jumped || !coldValid) {
        NetCoef fresh;
        coldValid = designValues(fresh, false);
        if (coldValid) coef = fresh;
    }
    std::fill(std::begin(coefStep), std::end(coefStep), 0.0);
    gliding = false;
    setStage();
    stagePending = false;
    blockPos = 0;
    clearSignal();
    firstCall = true;
}

void PassiveEQ::controlBlock() {
    if (nextPending) {
        coef = nextCoef;
        nextPending = false;
    }
    if (stagePending) {
        shelf = nextShelf;
        makeup = nextMakeup;
        level = nextLevel;
        mix = nextMix;
        stagePending = false;
    }
    if (dirty) {
        targets();
        dirty = false;
        const int M = shelfEq == appliedShelfEq ? glideBlocks : eqGlideBlocks;
        appliedShelfEq = shelfEq;
        for (int k = 0; k < kControls; ++k) {
            if (target[k] == goal[k]) continue;
            goal[k] = target[k];
            count[k] = M;
            gliding = true;
            if (k < 10) {
                step[k] = (target[k] - value[k]) / M;
            } else {
                warped[k - 10] = warp(k, value[k]);
                step[k] = (warp(k, target[k]) - warped[k - 10]) / M;
            }
        }
    }
    if (!gliding) return;

    bool designRequest = false, stageRequest = false, warm = false, still = false;
    for (int k = 0; k < kControls; ++k) {
        if (count[k] <= 0) continue;
        const bool design = isDesignControl(k);
        if (count[k] >= 2) {
            still = true;
            warm = warm || design;
        }
        if (--count[k] == 0) {
            value[k] = goal[k];
        } else if (k < 10) {
            value[k] += step[k];
        } else {
            warped[k - 10] += step[k];
            value[k] = unwarp(k, warped[k - 10]);
        }
        (design ? designRequest : stageRequest) = true;
    }
    gliding = still;

    if (designRequest) {
        if (designValues(nextCoef, warm)) {
            net::walkIncrements(coef, nextCoef, blockSize, coefStep);
            nextPending = true;
            coldValid = !warm;
        } else {
            coldValid = false;
        }
    }
    if (stageRequest) {
        nextShelf = voicing();
        nextMakeup = std::exp(value[7]) * norm;
        nextLevel = value[8];
        nextMix = value[9];
        shelfStep[0] = (nextShelf.b0 - shelf.b0) / blockSize;
        shelfStep[1] = (nextShelf.b1 - shelf.b1) / blockSize;
        shelfStep[2] = (nextShelf.a1 - shelf.a1) / blockSize;
        makeupStep = (nextMakeup - makeup) / blockSize;
        levelStep = (nextLevel - level) / blockSize;
        mixStep = (nextMix - mix) / blockSize;
        stagePending = true;
    }
}

void PassiveEQ::process(float* const* channels, int numSamples) {
    if (numSamples < 1) return;
    if (firstCall) {
        if (dirty) reset();
        firstCall = false;
    }
    constexpr int n = NetCoef::kStates;
    // The per-channel state holds kMaxChannels channels; more are never run.
    const int nc = std::clamp(numChannels, 0, kMaxChannels);
    const bool transformer = xfmrKa != 0.0 || xfmrKb != 0.0;
    const double toFlux = kFluxScale / sampleRate, fromFlux = sampleRate / kFluxScale;
    for (int i = 0; i < numSamples; ++i) {
        if (blockPos == 0) controlBlock();
        blockPos = (blockPos + 1) % blockSize;
        if (nextPending) net::walkStep(coef, coefStep);
        if (stagePending) {
            shelf.b0 += shelfStep[0];
            shelf.b1 += shelfStep[1];
            shelf.a1 += shelfStep[2];
            makeup += makeupStep;
            level += levelStep;
            mix += mixStep;
        }
        for (int c = 0; c < nc; ++c) {
            const double u = channels[c][i];
            const double w = dsp::limitInput(u);

            double* xs = x[c];
            double y1 = coef.D * w;
            for (int j = 0; j < n; ++j) y1 += coef.C[j] * xs[j];
            double next[n];
            for (int r = 0; r < n; ++r) {
                double acc = coef.B[r] * w;
                for (int j = 0; j < n; ++j) acc += coef.A[r][j] * xs[j];
                next[r] = dsp::floorState(acc);
            }
            std::copy(next, next + n, xs);

            const double y2 = dsp::runFloored(shelf, shelfState[c], y1);
            const double y3 = dsp::runFloored(rolloff, rolloffState[c], y2);

            dcLow[c] = flushSubnormal(dcLow[c] + dcCoef * (y3 - dcLow[c]));
            const double y4 = (y3 - dcLow[c]) * makeup;

            smooth[c] = flushSubnormal(smooth[c] + smoothCoef * (y4 - smooth[c]));
            const double a = std::clamp(smooth[c], -16.0, 16.0);
            double y5 = y4 + k2 * a * a + k3 * a * a * a / (1.0 + a * a * invTubeKnee2);

            if (transformer) {
                flux[c] = flushSubnormal(std::clamp(flux[c] - leakCoef * flux[c] + y4 * toFlux, -1e6, 1e6));
                const double phi = std::clamp(flux[c], -400.0, 400.0);
                const double p2 = phi * phi;
                const double g =
                    flushSubnormal(xfmrKa * p2 / (1.0 + p2 * invKneeA2) + phi * xfmrKb * p2 / (1.0 + p2 * invKneeB2));
                y5 += (g - gPrev[c]) * fromFlux;
                gPrev[c] = g;
            }

            const double out = mix >= 1.0 ? y5 * level : mix * level * y5 + (1.0 - mix) * u;
            channels[c][i] = dsp::toOutput(out);
        }
    }
}

}  // namespace dravo::tq
