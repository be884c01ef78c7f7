#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/Ramp.h"
#include "fet76/Comp.h"

namespace dravo::fet76 {

namespace {

using dsp::advance;
using dsp::toward;

double sane(float x) { return std::isfinite(x) ? static_cast<double>(x) : 0.0; }

// The charging law's exponential at the clamp of its exponent.
const double kExpTop = std::exp(40.0);

}  // namespace

void Comp::upAll(std::vector<double> const* rings, int channels, double (*out)[2]) const {
    const int slots = 2 * half + 1;
    double const* x0 = rings[0].data() + upPos + ringLen - (slots - 1);
    double const* x1 = rings[channels > 1 ? 1 : 0].data() + upPos + ringLen - (slots - 1);
    kernels->upsample(upTaps.data(), slots, factor, x0, x1, channels, &out[0][0]);
}

void Comp::detectAll(int chans, int subs) {
    // The detector hears the up-sampled input only, so its levels are taken
    // ahead of the serial steps. The rectifier picks its factor rather than
    // its branch: the sign of noise is no pattern to predict.
    Chunk& k = chunk;
    const double up = 1.0 + asymUse, down = -(1.0 - asymUse);
    auto rect = [&](double x) { return x * (x >= 0.0 ? up : down); };
    for (int s = 0; s < subs; ++s) {
        double U = detGain * std::max(rect(k.x[s][0]), rect(k.x[s][1]));
        const double keyMix = k.keyMix[s / factor];
        if (keyMix > 0.0) {
            const double K = detGain * std::max(rect(k.key[s][0]), rect(chans > 1 ? k.key[s][1] : 0.0));
            U = keyMix >= 1.0 ? K : U + keyMix * (K - U);
        }
        k.level[s] = U;
    }
}

void Comp::subSample(double* x, double U, double const* knee, int chans, double* gp, double& start) {
    Law const& L = *law;
    float const* gTab = L.gain[group];

    // Pre-distortion at the present control voltage.
    double p = start >= 0.0 ? start : fastPos(restV + charge + zAdds * zState);
    const double k2 = preK * tableAt(L.pre[group], p);
    for (int c = 0; c < chans; ++c) x[c] += k2 * (preSatOn ? knee[c] : 1.0) * x[c] * x[c];

    auto readGain = [&](double pos, double& slope) {
        const int j = static_cast<int>(pos);
        slope = (static_cast<double>(gTab[j + 1]) - gTab[j]) * invStep;
        return tableAt(gTab, pos);
    };
    double slope = 0.0;
    double g = readGain(p, slope);

    // Peak follower of the detected level times gain.
    const double Ug = U * g;
    if (pkAttack >= 1.0)
        peak = std::max(Ug, peak * (1.0 - pkRelease));
    else
        peak += (Ug > peak ? pkAttack : pkRelease) * (Ug - peak);

    const double W = zFactor * zState;
    const double bU = 1.0 / (1.0 + W);
    double q = Ug - bU * (aD + bLaw * (kneeV + vWeight * (restV + charge - kneeV)));

    bool charging = true;
    if (gapRate > 0.0 && restV + charge < kneeV) {
        // ALL group: pull the control voltage in towards the knee.
        const double t = std::clamp((kneeDividerNow - g) * invKneeSpan, 0.0, 1.0);
        const double thr = bU * (consts.gapT + (consts.gapT2 - consts.gapT) * t) / (1.0 + consts.zGapAll * W);
        const double c2 = charge + gapRate * std::max(peak - thr, 0.0);
        if (restV + c2 <= kneeV) {
            charge = c2;
            charging = false;
        } else {
            charge = kneeV - restV;
            p = fastPos(kneeV + zAdds * zState);
            g = readGain(p, slope);
            q = U * g - bU * (aD + bLaw * kneeV);
        }
    }

    const double w = bInv * q;
    if (charging && w > 0.0) {
        // Exponential charging law, solved by Newton steps and applied as a
        // linearly implicit step (the drive falls as the charge rises).
        // With the series limit lim = 1 / L and the slope Z E / P of the
        // law (P = Z E + 1), the step K a lim / (1 + a lim^2 (Z E / P) sens)
        // is K a L P / (L^2 P + a Z E sens): one division at the end of the
        // chain instead of three.
        //
        // The steps run in units of Vt: k = K / Vt solves k = Z (E - 1) with
        // E = exp(min(u, 40)) at the exponent u = w / Vt - k, and each step
        // moves k down and u up by the same amount, so the next exponent is
        // one addition away from the step's division. A start from the
        // logarithm of a = w / X + 1 has that very a as its E.
        const double Z = chargeX * invVt, omega = w * invVt;
        double k, u, E;
        if (w > 4.0 * dVtUse) {
            const double a = w * invX + 1.0, lg = std::log(a);
            k = omega - lg;
            u = lg;
            E = a < kExpTop ? a : kExpTop;
            if (!(k > 0.0)) {
                k = 0.0;
                u = omega;
                E = u <= 40.0 ? std::exp(u) : kExpTop;
            }
        } else {
            k = w * startSlopeVt;
            u = w * startExpVt;
            E = std::exp(u);
        }
        for (int it = 0; it < 2; ++it) {
            const double ZE = Z * E, d = (k + Z - ZE) / (ZE + 1.0);
            k -= d;
            u += d;
            if (!(k > 0.0)) {
                k = 0.0;
                u = omega;
            }
            E = u <= 40.0 ? std::exp(u) : kExpTop;
        }
        // The third step gives k = n / P with n = k P - (k + Z - Z E), and
        // with s = Vt seriesInv and M = P + n s (so L = M / P) the step of
        // the charge is a Vt n M / (M^2 + a Z E sens P): one division for
        // both.
        const double ZE = Z * E, P = ZE + 1.0, n = k * P - (k + Z - ZE);
        if (n > 0.0) {
            const double sens = vWeight * bU + U * bInv * std::max(-slope, 0.0), M = P + n * (dVtUse * seriesInv);
            charge += attackRate * dVtUse * n * M / (M * M + attackRate * ZE * sens * P);
        }
    }

    // Rail, then release.
    const double c1 = (restV + charge + zAdds * zState > railV) ? railV - restV - zAdds * zState : charge;
    const double release = allMode ? releaseCoef / (1.0 + consts.kRsAll * W + consts.kRzAll * zRel) : relNow.factor;
    // The release factor, known last when the charge is at rest, comes in
    // at the last step.
    charge = (c1 - (c1 - slowV) * xRate) - release * c1;
    if (xRate > 0.0) slowV += (c1 - slowV) * yRate;

    // Program-dependent z dynamics.
    const double over = std::max(charge - (kneeV - restV), 0.0);
    double v;
    if (allMode) {
        double e = std::max(std::max(std::fabs(x[0]), std::fabs(x[1])) - consts.zThrAll, 0.0) / consts.zSatAll;
        if (e > 0.0) e = std::pow(e, consts.zPowAll);
        zDrive += (e > zDrive ? z1Attack : z1Release) * (e - zDrive);
        const double s = zDrive / (zDrive + 1.0);
        zState += (s > zState ? zUpRate : zDnRate) * (s - zState);
        const double o = over / (over + consts.zrSatAll);
        zRel += (o > zRel ? zrUp : zrDn) * (o - zRel);
        v = restV + charge + zAdds * zState;
    } else {
        // The next release factor comes from the same quotient as the new z
        // state rather than from that state: with target = N / d and z' =
        // (1 - zRate) z + zRate target, releaseCoef / (1 + kRz z') =
        // releaseCoef d / (d (1 + kRz (1 - zRate) z) + kRz zRate N). The two
        // divisions then run side by side instead of one after the other on
        // the chain from one sub-sample to the next. So does the control
        // voltage, restV + charge + zAdds z', whose share of the target is
        // a quotient of its own.
        const double N = zTarget * over, d = zSatInv > 0.0 ? 1.0 + over * zSatInv : 1.0;
        const double kRz = consts.kRz, kept = (1.0 - zRate) * zState;
        relNow.factor = releaseCoef * d / (d * (1.0 + kRz * kept) + kRz * zRate * N);
        const double share = zRate * zTarget * over, lift = zAdds * zRate * zTarget * over;
        v = (restV + charge + zAdds * kept) + (zSatInv > 0.0 ? lift / d : lift);
        zState = kept + (zSatInv > 0.0 ? share / d : share);
    }

    // Off the rail the next step starts from this very position; on it, the
    // charge set back to the rail need not add up to railV exactly.
    bool railed = false;
    if (v > railV) {
        charge = railV - restV - zAdds * zState;
        v = railV;
        railed = true;
    }
    p = fastPos(v);
    g = tableAt(gTab, p);
    lastGain = g;
    gp[0] = g;
    gp[1] = p;
    start = railed ? -1.0 : p;
}

void Comp::shapeAll(int chans, int subs) {
    // The FET element, soft clip and shaping of every sub-sample of this
    // stretch: no state feeds back from them, so each runs over all
    // sub-samples and channels (lane s chans + c) in one kernel call.
    Chunk& k = chunk;
    const double D = kneeDividerNow;
    const int lanes = subs * chans;
    const simd::FetLaw f = {D,      invKneeSpan, evenRest, satK, consts.capGrow, shape[8] * satK, -shape[9] * satK,
                            clipOn, clipGate,    clipSpan};
    const bool clipping =
        kernels->fetPrepare(k.gp, subs, chans, law->weight[group], f, {k.clip, k.zr, k.cn, k.ce, k.hi, k.lo});
    // Two channels' sub-samples already lie in lane order.
    double const* in = &k.x[0][0];
    if (chans == 1) {
        for (int s = 0; s < subs; ++s) k.in[s] = k.x[s][0];
        in = k.in;
    }
    kernels->fetElement(in, k.zr, lanes, D, fetK, k.y);
    if (clipping) kernels->fetClip(k.y, k.clip, lanes, chans, clipInv, clipPow, clipWhole, -clipInvPow);
    kernels->fetShape(k.y, k.cn, k.ce, k.hi, k.lo, lanes, shape, invSatK);

    for (int s = 0; s < subs; ++s) {
        for (int c = 0; c < chans; ++c) downRing[c][downPos] = downRing[c][downPos + downLen] = k.y[s * chans + c];
        if (++downPos == downLen) downPos = 0;
    }
}

void Comp::inputStage(float* const* io, int chans, int m, int at, bool hfActive) {
    Chunk& k = chunk;
    const int dryLen = 2 * half + 1;
    const int dryBack = latency % dryLen;
    const int upStart = upPos;
    for (int i = 0; i < m; ++i) {
        const bool keyRuns = keyMixNow > 0.0 || keyMixTarget > 0.0;
        if (keyRuns) keyControl();
        if (hfActive) hfNow = toward(hfNow, hfTarget, rampStep);
        advance(inGainNow, inGain, inStep, inCount);
        advance(outGainNow, outGain, outStep, outCount);
        engagedNow = toward(engagedNow, params.engaged ? 1.0 : 0.0, engagedStep);
        k.keyMix[i] = keyMixNow;
        k.hf[i] = hfNow;
        k.outGain[i] = outGainNow;
        k.engaged[i] = engagedNow;

        double raw[2];
        const int dryAt = dryPos >= dryBack ? dryPos - dryBack : dryPos - dryBack + dryLen;
        for (int c = 0; c < chans; ++c) {
            raw[c] = sane(io[c][i]);
            dryRing[c][dryPos] = static_cast<float>(raw[c]);
            k.dry[i][c] = dryRing[c][dryAt];
            const double u = run(inHp[c], inHpState[c], raw[c]) * inGainNow;
            upRing[c][upPos] = upRing[c][upPos + ringLen] = u;
        }
        double(*ks)[2] = k.key + i * factor;
        if (keyRuns) {
            for (int c = 0; c < chans; ++c) {
                const double src = (key.extKey && keyIn[c]) ? sane(keyIn[c][at + i]) : raw[c];
                const double kv = run(keyHp[c], keyHpState[c], keyFilter(c, src)) * inGainNow * keyGain;
                keyRing[c][upPos] = keyRing[c][upPos + ringLen] = kv;
            }
            upAll(keyRing, chans, ks);
        }
        if (++upPos == ringLen) upPos = 0;
        if (++dryPos == dryLen) dryPos = 0;
    }
    // Every window of the stretch lies in one run of the doubled ring, which
    // holds a stretch on top of a window.
    const int slots = 2 * half + 1;
    const int base = upStart >= slots - 1 ? upStart - (slots - 1) : upStart + ringLen - (slots - 1);
    if (chans == 1)
        for (int s = 0; s < m * factor; ++s) k.x[s][1] = 0.0;  // a single channel leaves it
    kernels->upsampleRun(upTaps.data(), slots, factor, upRing[0].data() + base, upRing[chans - 1].data() + base, chans,
                         m, &k.x[0][0]);
}

void Comp::outputStage(float* const* io, int chans, int m, int at, bool hfActive, int upStart, int downStart) {
    Chunk const& k = chunk;
    const int N = static_cast<int>(kernel.size());
    const int hfBack = (latency / 2) % ringLen;
    // The windows of all m outputs, one contiguous stretch of the doubled
    // ring that ends at sub-sample 0 of the last host sample: output i's
    // window starts factor i entries after it. The kernel is symmetric, so
    // each window runs forward from its oldest entry.
    const int span = (m - 1) * factor;
    const int from = (downStart + span) % downLen + downLen - (N - 1) - span;
    double down[2][kChunk];
    for (int c = 0; c < chans; ++c) kernels->decimate(kernel.data(), N, factor, downRing[c].data() + from, m, down[c]);
    for (int i = 0; i < m; ++i) {
        const double lastG = k.gp[(i + 1) * factor - 1][0];
        const double gr = (hfActive || grTap) ? std::max(-gainDb(lastG, gRest, 1e-12), 0.0) : 0.0;
        double hm = 0.0;
        if (hfActive) {
            const int pos = (upStart + i) % ringLen;
            hfRing[pos] = gr;
            const int back = pos - hfBack;
            const double R = hfRing[back < 0 ? back + ringLen : back];
            hm = k.hf[i] * (std::pow(10.0, hfDepth(R) / 20.0) - 1.0);
        }
        if (grTap) grTap[at + i] = static_cast<float>(-gr);

        const double engaged = k.engaged[i];
        for (int c = 0; c < chans; ++c) {
            double y = run(outHp[c], outHpState[c], down[c][i]) * k.outGain[i];
            if (hfActive) y += hm * run(hfHp[c], hfHpState[c], y);
            const double dry = k.dry[i][c];
            const double out = engaged >= 1.0 ? y : engaged <= 0.0 ? dry : engaged * y + (1.0 - engaged) * dry;
            io[c][i] = static_cast<float>(out);
        }
    }
}

void Comp::process(float* ch0, float* ch1, int n) {
    if (ch0 == nullptr || n <= 0) return;
    running = true;
    const int chans = ch1 ? 2 : 1;
    const bool hfActive = hfNow > 0.0 || hfTarget > 0.0;
    gRest = restGain();
    // Reciprocals of this call's constants: the sub-sample step multiplies.
    invStep = 1.0 / tableStep;
    invVt = 1.0 / dVtUse;
    invSatK = 1.0 / satK;
    invKneeSpan = 1.0 / (kneeDividerNow - 1.0);
    invX = 1.0 / chargeX;
    startSlopeVt = chargeX * invVt / (chargeX * invVt + 1.0) * invVt;
    startExpVt = invVt / (chargeX * invVt + 1.0);
    // The release factor runs on from the last call unless the state or the
    // release law has changed since (reset, hand-over, new parameters).
    if (!(relNow.z == zState && relNow.coef == releaseCoef && relNow.kRz == consts.kRz))
        relNow.factor = releaseCoef / (1.0 + consts.kRz * zState);
    // So does the position of the control voltage.
    auto position = [&](double pos) { return Position{pos, charge, zState, restV, zAdds, tableStart, tableStep}; };
    double start = posNow == position(posNow.pos) ? posNow.pos : -1.0;

    Chunk& k = chunk;
    for (int at = 0; at < n; at += kChunk) {
        const int m = std::min(kChunk, n - at);
        float* io[2] = {ch0 + at, ch1 ? ch1 + at : nullptr};
        const int upStart = upPos, downStart = downPos, subs = m * factor;
        inputStage(io, chans, m, at, hfActive);
        // The pre-distortion limiter's knee of every sub-sample and channel
        // depends on the up-sampled input only: one vector call for all.
        if (preSatOn) {
            for (int s = 0; s < subs; ++s)
                for (int c = 0; c < chans; ++c) k.q[s * chans + c] = std::fabs(k.x[s][c]) * preSatInvU;
            kernels->softKnee(k.q, subs * chans, 1e-4, preSatPow, preSatWhole, -preSatInvPow, k.knee);
        }
        detectAll(chans, subs);
        for (int s = 0; s < subs; ++s) subSample(k.x[s], k.level[s], k.knee + s * chans, chans, k.gp[s], start);
        shapeAll(chans, subs);
        outputStage(io, chans, m, at, hfActive, upStart, downStart);
    }

    // The ALL group's release runs without the carried factor.
    relNow.z = allMode ? std::numeric_limits<double>::quiet_NaN() : zState;
    relNow.coef = releaseCoef;
    relNow.kRz = consts.kRz;
    posNow = position(start);

    double sum = charge + zState + zDrive + zRel + slowV + peak;
    for (int c = 0; c < 2; ++c) sum += inHpState[c].s1 + inHpState[c].s2 + outHpState[c].s1 + outHpState[c].s2;
    if (!std::isfinite(sum)) reset();
}

}  // namespace dravo::fet76
