// Renders a fixed battery of settings through the whole engine and writes
// every output sample, so that two builds can be compared sample by sample:
//   render_battery out.bin [reference.bin [relative-rms-limit]]
// With a reference file, each scenario's output is compared with it and the
// differing samples are counted; the exit status is 1 if any differ. With a
// limit, outputs may differ: the status is 1 if any channel's difference
// has an RMS above limit times the RMS of its reference output.
// Each scenario runs at one rate and routing with settings that change on
// the way (switch glides, section fades, solo, bypass, match, delta, listen,
// trim, and in some scenarios the routing mode), in blocks of uneven sizes. The settings come from a fixed seed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "tc/TarvelCore.h"

namespace {

using dravo::tc::ChannelSet;
using dravo::tc::TarvelCore;

struct Rng {
    std::mt19937_64 g;
    double uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(g); }
    // Reduces the raw 64-bit draw modulo n, giving a value from 0 to n-1; n must be positive. For
    // example, pick(11) yields a switch position from 0 to 10.
    int pick(int n) { return static_cast<int>(g() % static_cast<std::uint64_t>(n)); }
    bool coin() { return (g() & 1u) != 0; }
};

// Switch positions come from pick with their number of positions, and amounts from uniform in [0,
// 1). Most flags are pick(k) != 0, so they are on with probability (k-1)/k; for example, pick(5)
// != 0 is on 4 times in 5. Because every draw advances the one generator, adding or reordering a
// draw changes every later value in the scenario, and an older reference file no longer matches.
ChannelSet randomSet(Rng& r) {
    ChannelSet s;
    // Each section is switched in with probability 3/4.
    for (bool& in : s.sectionIn) in = r.pick(4) != 0;
    s.lowCut = r.pick(11);
    s.highCut = r.pick(11);
    s.filterEq = r.pick(5) != 0;
    s.lfFreq = r.pick(4);
    s.hfFreq = r.pick(7);
    s.hfAttenFreq = r.pick(3);
    s.lfBoost = r.uniform();
    s.lfAtten = r.uniform();
    s.hfBoost = r.uniform();
    s.hfBw = r.uniform();
    s.hfAtten = r.uniform();
    s.shelfLevel = r.uniform();
    s.shelfEq = r.pick(5) != 0;
    s.shelfActive = r.pick(5) != 0;
    s.lmFreq = r.pick(5);
    s.dipFreq = r.pick(11);
    s.hmFreq = r.pick(5);
    s.lmPeak = r.uniform();
    s.dip = r.uniform();
    s.hmPeak = r.uniform();
    s.midEq = r.pick(5) != 0;
    s.params.input = r.uniform();
    s.params.output = r.uniform();
    s.params.attack = r.uniform();
    s.params.release = r.uniform();
    s.params.ratio = r.pick(5);
    s.params.engaged = r.pick(4) != 0;
    s.ext.link = r.coin();
    // The mix is full (1.0) half the time, otherwise uniform in [0, 1).
    s.ext.mix = r.coin() ? 1.0 : r.uniform();
    // scfHz is 0 half the time, otherwise uniform from 20 to 2000.
    s.ext.scfHz = r.coin() ? 0.0 : 20.0 + 1980.0 * r.uniform();
    s.ext.punch = r.coin();
    s.ext.hf = r.coin();
    auto& k = s.ext.key;
    const int slopes[3] = {6, 12, 24};
    // Each slope is one of 6, 12 or 24, chosen with equal odds.
    k.hpSlope = slopes[r.pick(3)];
    k.lpSlope = slopes[r.pick(3)];
    k.ls = r.coin();
    k.bl = r.coin();
    k.hs = r.coin();
    k.lp = r.coin();
    // The ranges are 30 to 330 for lsHz, 200 to 5200 for blHz, 2000 to 12000 for hsHz and 3000 to
    // 18000 for lpHz. The gains run from -12 to +12 and blQ from 0.3 to 4.3.
    k.lsHz = 30.0 + 300.0 * r.uniform();
    k.blHz = 200.0 + 5000.0 * r.uniform();
    k.hsHz = 2000.0 + 10000.0 * r.uniform();
    k.lpHz = 3000.0 + 15000.0 * r.uniform();
    k.lsDb = -12.0 + 24.0 * r.uniform();
    k.blDb = -12.0 + 24.0 * r.uniform();
    k.hsDb = -12.0 + 24.0 * r.uniform();
    k.blQ = 0.3 + 4.0 * r.uniform();
    return s;
}

// A changed switch position or amount in a few fields only, so that glides run.
void nudge(ChannelSet& s, Rng& r) {
    // Only switch positions and a few amounts are redrawn; every other field keeps its value. A
    // redraw may land on the position already set, in which case that field does not move.
    s.lowCut = r.pick(11);
    s.highCut = r.pick(11);
    s.lfFreq = r.pick(4);
    s.hfFreq = r.pick(7);
    s.hfAttenFreq = r.pick(3);
    s.lmFreq = r.pick(5);
    s.dipFreq = r.pick(11);
    s.hmFreq = r.pick(5);
    s.hfBoost = r.uniform();
    s.dip = r.uniform();
    s.params.input = r.uniform();
    s.params.ratio = r.pick(5);
    s.ext.link = r.coin();
}

}  // namespace

// Exits with 2 on bad usage, a file that cannot be opened or a short reference, with 1 when the
// comparison fails, and with 0 otherwise.
int main(int argc, char** argv) {
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: render_battery out.bin [reference.bin [relative-rms-limit]]\n");
        return 2;
    }
    // A negative value means no limit was given, and the exit status then rests on the count of
    // differing samples.
    const double rmsLimit = argc == 4 ? std::atof(argv[3]) : -1.0;
    double worstRms = 0.0;
    std::FILE* out = std::fopen(argv[1], "wb");
    std::FILE* ref = argc >= 3 ? std::fopen(argv[2], "rb") : nullptr;
    if (!out || (argc >= 3 && !ref)) return 2;
    long differing = 0;
    // 6 rates × 3 modes × 4 variants give 72 scenarios, each writing 0.5 s per channel.
    const double rates[] = {22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0};
    // The odd sizes (17, 1000, 1) put block edges at uneven positions, so glides and events fall
    // inside blocks rather than on round boundaries.
    const int blocks[] = {512, 64, 1000, 17, 256, 2048, 1};
    int scenario = 0;
    for (double fs : rates) {
        for (int mode = 0; mode < 3; ++mode) {
            for (int variant = 0; variant < 4; ++variant, ++scenario) {
                // Seeding with 1000 + scenario makes each scenario reproducible on its own,
                // independent of the draws made in the others.
                Rng r{std::mt19937_64(static_cast<std::uint64_t>(1000 + scenario))};
                auto core = std::make_unique<TarvelCore>();
                // Only variant 3 in mode 0 runs mono, which gives 6 mono scenarios in all.
                const int channels = variant == 3 && mode == 0 ? 1 : 2;
                core->sets[0] = randomSet(r);
                core->sets[1] = randomSet(r);
                core->modeRequest = mode;
                core->fetFirstRequest = variant == 1;
                core->prepare(fs, channels);
                // For example, 0.5 s at 44100 Hz is 22050 samples.
                const int total = static_cast<int>(0.5 * fs);
                std::vector<float> buf[2];
                for (auto& b : buf) b.assign(static_cast<size_t>(total), 0.0f);
                for (int i = 0; i < total; ++i) {
                    const double t = i / fs;
                    // The noise is drawn from the same generator as the settings, so the input's
                    // noise also shifts every event draw that follows.
                    const double noise0 = r.uniform() - 0.5, noise1 = r.uniform() - 0.5;
                    buf[0][static_cast<size_t>(i)] = static_cast<float>(
                        0.4 * std::sin(2 * M_PI * 110 * t) + 0.3 * noise0 + 0.2 * std::sin(2 * M_PI * 3100 * t));
                    buf[1][static_cast<size_t>(i)] =
                        static_cast<float>(0.5 * std::sin(2 * M_PI * 230 * t + 1) + 0.2 * noise1);
                }
                // Variant 2 places a single NaN in the left input a third of the way in, which
                // exercises the engine on a non-finite sample.
                if (variant == 2) buf[0][static_cast<size_t>(total / 3)] = NAN;
                int pos = 0, b = 0, event = 0;
                while (pos < total) {
                    // The block sizes cycle starting at index scenario % 7, and the last block is
                    // cut to what remains. For example, scenario 3 starts with 17, then 256.
                    const int n = std::min(blocks[(b++ + scenario) % 7], total - pos);
                    // Event k fires at the first block starting at or after k·total/8, so there
                    // are at most seven events. At most one event fires per block: if a long block
                    // passes two thresholds, the second event waits for the next block.
                    if (pos >= (event + 1) * total / 8) {
                        ++event;
                        // The target alternates between sets[1] and sets[0], but only case 0 uses
                        // it.
                        ChannelSet& s = core->sets[event % 2];
                        // Adding the variant shifts where each variant starts in the seven-step
                        // cycle.
                        switch ((event + variant) % 7) {
                            case 0: nudge(s, r); break;
                            case 1: core->sets[0] = randomSet(r); break;
                            // The solo request ranges from -1 to 3.
                            case 2: core->soloRequest = r.pick(5) - 1; break;
                            case 3: core->bypass = !core->bypass; break;
                            case 4:
                                core->match = !core->match;
                                core->outDbRequest = -6.0 + 12.0 * r.uniform();
                                break;
                            case 5:
                                core->deltaRequest = !core->deltaRequest;
                                core->listenRequest = r.pick(3);
                                break;
                            default:
                                nudge(core->sets[0], r);
                                nudge(core->sets[1], r);
                                core->fetFirstRequest = r.coin();
                                break;
                        }
                        // The first variant also moves through the routing modes while settings glide.
                        if (variant == 0 && event % 2 == 0) core->modeRequest = (mode + event / 2) % 3;
                    }
                    // Both channel pointers are passed even for a mono run; only the first
                    // `channels` buffers are written and compared.
                    float* p[2] = {buf[0].data() + pos, buf[1].data() + pos};
                    core->process(p, n);
                    pos += n;
                }
                for (int c = 0; c < channels; ++c) {
                    // The file is raw native floats with no header: scenario by scenario, channel
                    // 0 then channel 1. A reference is therefore only readable against this same
                    // battery.
                    std::fwrite(buf[c].data(), sizeof(float), buf[c].size(), out);
                    if (!ref) continue;
                    std::vector<float> old(buf[c].size());
                    // A reference shorter than this output ends the run with status 2.
                    if (std::fread(old.data(), sizeof(float), old.size(), ref) != old.size()) return 2;
                    long count = 0;
                    double worst = 0.0, diff2 = 0.0, ref2 = 0.0;
                    for (size_t i = 0; i < old.size(); ++i) {
                        const float a = buf[c][i], e = old[i];
                        // The reference energy sums over every sample, not only the differing
                        // ones, so the RMS is relative to the whole channel.
                        ref2 += double(e) * e;
                        // Comparing bits makes a NaN match an identical NaN, while +0.0 against
                        // -0.0 counts as a difference.
                        if (std::memcmp(&a, &e, sizeof a) == 0) continue;
                        diff2 += (double(a) - e) * (double(a) - e);
                        ++count;
                        // The 1e-30 floor keeps a zero reference sample from dividing by zero.
                        worst = std::max(worst, std::abs(double(a) - double(e)) / std::max(std::abs(double(e)), 1e-30));
                    }
                    // NaN differences (a sample gone NaN on one side only) count as infinite.
                    const double rms = count == 0       ? 0.0
                                       : diff2 == diff2 ? std::sqrt(diff2 / std::max(ref2, 1e-300))
                                                        : INFINITY;
                    // This is the largest relative RMS over every channel of every scenario.
                    worstRms = std::max(worstRms, rms);
                    if (count > 0)
                        std::printf(
                            "scenario %d (rate %g, mode %d, variant %d) channel %d: %ld samples differ, "
                            "largest relative difference %.3g, relative RMS %.3g\n",
                            scenario, fs, mode, variant, c, count, worst, rms);
                    differing += count;
                }
            }
        }
    }
    std::fclose(out);
    if (ref) std::fclose(ref);
    std::printf("%d scenarios, %ld samples differ", scenario, differing);
    if (rmsLimit >= 0.0) {
        std::printf(", largest relative RMS %.3g (limit %g)\n", worstRms, rmsLimit);
        // With a limit given, bitwise differences alone do not fail the run; only an RMS above the
        // limit does.
        return worstRms > rmsLimit ? 1 : 0;
    }
    std::printf("\n");
    return differing > 0 ? 1 : 0;
}
