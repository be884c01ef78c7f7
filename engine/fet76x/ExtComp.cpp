/*
 * Runs the compressor section block by block. Each input is written into a dry ring as long as the
 * linked path's latency. link compresses in place through the linked path, the unlinked paths or a
 * crossfade of both, and the result is mixed with the delayed dry copy. Mix, output gain and
 * engage ramp per sample. settle snaps them to their targets, and it runs from prepare, reset and
 * the first process after either.
 */
#include "fet76x/ExtComp.h"

#include <algorithm>
#include <cmath>

#include "dsp/Ramp.h"

namespace dravo::fet76x {

namespace {

using dsp::advance;
using dsp::approach;

// Non-finite samples become 0, and finite ones are held within plus or minus 1e30.
float clean(float x) { return std::isfinite(x) ? std::clamp(x, -1e30f, 1e30f) : 0.0f; }

}  // namespace

void ExtComp::setExt(ExtParams const& e) {
    ext = e;
    ext.mix = std::isnan(e.mix) ? 1.0 : std::clamp(e.mix, 0.0, 1.0);
    const fet76::Comp::KeyParams kp{e.scfHz, e.punch, e.extKey, e.extKeyDb, e.key};
    // Key settings reach both models of every path, heard or not, so a later hand-over finds them
    // already set.
    for (auto& path : paths) {
        path.current.setKey(kp);
        path.previous.setKey(kp);
        path.setHf(e.hf);
    }
}

void ExtComp::setParams(fet76::Params const& p) {
    // With one channel the linked path is the only one that runs: always audible.
    paths[0].setParams(p, oneChannel || linkNow > 0.0 || linkTarget > 0.0);
    const bool unlinkedAudible = linkNow < 1.0 || linkTarget < 1.0;
    paths[1].setParams(p, unlinkedAudible);
    paths[2].setParams(p, unlinkedAudible);
    params = p;
    const double target = fet76::Comp::outputGain(p.output);
    engTarget = p.engaged ? 1.0 : 0.0;
    // Before the first block the output gain jumps. Afterwards retarget is handed the old
    // outTarget, which is only overwritten after the call.
    if (!running) {
        outNow = target;
        outCount = 0;
        engNow = engTarget;
    } else {
        dsp::retarget(target, outTarget, outNow, outStep, outCount, outLen);
    }
    outTarget = target;
}

void ExtComp::prepare(double sampleRate, int) {
    for (auto& path : paths) path.prepare(sampleRate);
    // 0.05 s is 2400 samples at 48 kHz and is shared by the mix ramp and the link crossfade;
    // engage ramps over 0.005 s.
    rampLen = samplesIn(0.05, sampleRate);
    outLen = rampLen;
    engStep = 1.0 / (0.005 * sampleRate);
    for (int c = 0; c < 2; ++c) {
        // Reading a slot before overwriting it yields the input delayed by the ring length, so the
        // dry copy lines up with the wet path.
        dry[c].assign(std::max(paths[0].current.latency, 1), 0.0f);
        delayed[c].assign(kChunk, 0.0f);
        unlinked[c].assign(kChunk, 0.0f);
    }
    outTarget = fet76::Comp::outputGain(params.output);
    engTarget = params.engaged ? 1.0 : 0.0;
    settle();
}

void ExtComp::reset() {
    for (auto& path : paths) path.reset();
    settle();
}

void ExtComp::settle() {
    linkNow = linkTarget = ext.link ? 1.0 : 0.0;
    linkHold = 0;
    mixNow = mixTarget = ext.mix;
    mixCount = 0;
    for (auto& ring : dry) std::fill(ring.begin(), ring.end(), 0.0f);
    dryPos = 0;
    running = false;
    outNow = outTarget;
    outCount = 0;
    engNow = engTarget;
}

void ExtComp::pushDry(float const* ch0, float const* ch1, int n, bool keep) {
    float const* in[2] = {ch0, ch1};
    const int len = static_cast<int>(dry[0].size());
    int pos = dryPos;
    // Both channels start from the same position, and the shared position advances once per block.
    for (int c = 0; c < 2 && in[c]; ++c) {
        pos = dryPos;
        float* ring = dry[c].data();
        for (int i = 0; i < n; ++i) {
            if (keep) delayed[c][i] = ring[pos];
            ring[pos] = clean(in[c][i]);
            if (++pos == len) pos = 0;
        }
    }
    dryPos = pos;
}

void ExtComp::process(float* ch0, float* ch1, int n, float const*, float const*, float*) {
    oneChannel = ch1 == nullptr;
    if (!running) settle();  // before the first block every change applies at once
    running = true;
    if (ext.mix != mixTarget) {
        mixTarget = ext.mix;
        mixCount = rampLen;
        mixStep = (mixTarget - mixNow) / rampLen;
    }
    // When fully wet, the dry ring is still fed so a later mix change finds it current, and the
    // output and engage ramps jump ahead n samples at once.
    if (mixNow >= 1.0 && mixCount == 0) {
        pushDry(ch0, ch1, n, false);
        advance(outNow, outTarget, outStep, outCount, n);
        engNow = approach(engNow, engTarget, n * engStep);
        link(ch0, ch1, n);
        return;
    }
    for (int done = 0; done < n; done += kChunk) {
        const int m = std::min(kChunk, n - done);
        float* a = ch0 + done;
        float* b = ch1 ? ch1 + done : nullptr;
        pushDry(a, b, m, true);
        link(a, b, m);
        for (int j = 0; j < m; ++j) {
            advance(mixNow, mixTarget, mixStep, mixCount, 1);
            advance(outNow, outTarget, outStep, outCount, 1);
            engNow = approach(engNow, engTarget, engStep);
            // When engaged, the dry part follows outNow / outRef; when disengaged it stays at
            // unity. At mix 0.5, engaged, with outNow at twice outRef, dryGain is 0.5 × 2 = 1.
            const double dryGain = (1.0 - mixNow) * (1.0 + engNow * (outNow / outRef - 1.0));
            a[j] = static_cast<float>(mixNow * a[j] + dryGain * delayed[0][j]);
            if (b) b[j] = static_cast<float>(mixNow * b[j] + dryGain * delayed[1][j]);
        }
    }
}

void ExtComp::link(float* ch0, float* ch1, int n) {
    if (!ch1) {
        paths[0].process(ch0, nullptr, n);
        return;
    }
    const double t = ext.link ? 1.0 : 0.0;
    // A hand-over only happens from a settled state. A switch that is reversed mid-crossfade just
    // turns the crossfade around.
    if (t != linkTarget) {
        if (t <= 0.0 && linkNow >= 1.0)
            handToUnlinked();
        else if (t >= 1.0 && linkNow <= 0.0)
            handToLinked();
        linkTarget = t;
    }
    if (linkNow >= 1.0 && linkTarget >= 1.0) {
        paths[0].process(ch0, ch1, n);
        return;
    }
    if (linkNow <= 0.0 && linkTarget <= 0.0) {
        paths[1].process(ch0, nullptr, n);
        paths[2].process(ch1, nullptr, n);
        return;
    }
    // During a crossfade all three paths process the same input, with the unlinked paths working
    // on copies. linkNow blends the results, but only after linkHold samples have passed.
    const double step = 1.0 / rampLen;
    for (int done = 0; done < n; done += kChunk) {
        const int m = std::min(kChunk, n - done);
        float* io[2] = {ch0 + done, ch1 + done};
        for (int c = 0; c < 2; ++c) std::copy(io[c], io[c] + m, unlinked[c].begin());
        paths[0].process(io[0], io[1], m);
        paths[1].process(unlinked[0].data(), nullptr, m);
        paths[2].process(unlinked[1].data(), nullptr, m);
        for (int j = 0; j < m; ++j) {
            if (linkHold > 0)
                --linkHold;
            else
                linkNow = approach(linkNow, linkTarget, step);
            for (int c = 0; c < 2; ++c)
                io[c][j] = static_cast<float>(linkNow * io[c][j] + (1.0 - linkNow) * unlinked[c][j]);
        }
    }
}

void ExtComp::handToUnlinked() {
    for (int c = 0; c < 2; ++c) {
        XfComp& alone = paths[1 + c];
        alone.takeOver(paths[0]);
        alone.copyAudio(paths[0], c, 0);
    }
    // Link off takes effect at once: with linkNow and the target both 0, only the unlinked paths
    // run, continuing the linked path's state.
    linkNow = 0.0;
}

void ExtComp::handToLinked() {
    // Reduction is negative, so the lower reading marks the deeper channel; a tie picks channel 0.
    const int deeper = paths[1].current.reductionDb() <= paths[2].current.reductionDb() ? 0 : 1;
    paths[0].takeOver(paths[1 + deeper]);
    // The deeper channel goes last: its make-up ring, which travels with the
    // audio state, belongs with the control state just taken over.
    paths[0].copyAudio(paths[2 - deeper], 0, 1 - deeper);
    paths[0].copyAudio(paths[1 + deeper], 0, deeper);
    // The crossfade to the linked path waits the linked path's holdLen before linkNow starts
    // rising.
    linkHold = paths[0].holdLen;
}

double ExtComp::reductionDb() const {
    if (oneChannel || linkNow >= 1.0) return paths[0].current.reductionDb();
    // Reports the deeper unlinked channel, including throughout a link crossfade.
    return std::min(paths[1].current.reductionDb(), paths[2].current.reductionDb());
}

}  // namespace dravo::fet76x
