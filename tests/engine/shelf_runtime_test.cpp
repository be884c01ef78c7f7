/*
 * Drives tq::PassiveEQ through prepare, process and reset, and reads its internal state through
 * PassiveEQProbe to check the fixed filters, the level normalisation, the output level law, glide
 * lengths per rate, what triggers a redesign, block-split invariance, latency and the handling of
 * non-finite values. Each test sets inputs and raises dirty, then either calls reset to apply them
 * at once or lets process glide them over control blocks. runBlocks feeds one control block at a
 * time and tallies the design and stage flags the probe reports after each block.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "support/Flat.h"
#include "support/ShelfProbe.h"
#include "tq/PassiveEQ.h"

using namespace dravo;
using cx = std::complex<double>;
using dravo::test::flat;
constexpr double kPi = std::numbers::pi;
using Probe = tq::PassiveEQProbe;

namespace {

// Runs the model over a buffer in chunks of the given size.
void run(tq::PassiveEQ& eq, std::vector<float>& buf, int chunk) {
    // The last chunk is shorter when the size does not divide the buffer: 4000 samples in chunks
    // of 512 give seven full chunks and one of 416.
    for (size_t at = 0; at < buf.size(); at += size_t(chunk)) {
        float* ch[1] = {buf.data() + at};
        eq.process(ch, int(std::min(size_t(chunk), buf.size() - at)));
    }
}

// A 32-bit linear congruential step from a fixed seed, wrapping modulo 2^32, so every call with
// the same length gives the same samples and runs can be compared sample by sample.
std::vector<float> noise(size_t n, float amp = 0.25f) {
    std::vector<float> v(n);
    uint32_t s = 12345;
    for (float& x : v) {
        s = s * 1664525u + 1013904223u;
        // s >> 8 keeps the top 24 bits; dividing by 2^24 gives [0, 1), and * 2 - 1 maps that to
        // [-1, 1) before scaling by amp.
        x = amp * (float(s >> 8) / float(1 << 24) * 2 - 1);
    }
    return v;
}

// Evaluates the biquad at e^{jw} with w in radians per sample (0 is DC, pi is Nyquist); the
// denominator takes a0 as 1.
cx biquadAt(const dravo::dsp::Biquad& c, double w) {
    const cx z1 = std::polar(1.0, -w), z2 = z1 * z1;
    return (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
}

// Processes one control block and reports whether it redesigned the network
// (warm or cold) and whether it moved the output stage.
struct BlockLog {
    int warm = 0, cold = 0, stage = 0, blocks = 0;
};
// One probe is built for the whole run; each pending design counts as cold when the probe reports
// coldValid, otherwise as warm.
BlockLog runBlocks(tq::PassiveEQ& eq, int blocks) {
    BlockLog log;
    const Probe probe{eq};
    std::vector<float> buf(size_t(probe.blockSize()), 0.1f);
    for (int b = 0; b < blocks; ++b) {
        float* ch[1] = {buf.data()};
        eq.process(ch, probe.blockSize());
        if (probe.designPending()) ++(probe.coldValid() ? log.cold : log.warm);
        if (probe.stagePending()) ++log.stage;
        ++log.blocks;
    }
    return log;
}

class Shelf : public ::testing::Test {
protected:
    tq::PassiveEQ eq;
    void SetUp() override {
        eq.prepare(48000);
        runBlocks(eq, 1);  // past the first call, so that changes glide
    }
    // Applies the inputs at once, then leaves the model running.
    void jump() {
        // dirty plus reset applies the inputs with no glide; the following block leaves the model
        // past that point, so later changes glide.
        eq.dirty = true;
        eq.reset();
        runBlocks(eq, 1);
    }
};

}  // namespace

TEST(ShelfRuntime, FixedFiltersMatchTheirAnalogueTargets) {
    for (double fs : {44100.0, 48000.0, 96000.0}) {
        tq::PassiveEQ eq;
        eq.prepare(fs);
        const Probe probe{eq};
        // The lambda is the magnitude of the second-order low-pass w0^2 / (w0^2 - w^2 + j w w0 /
        // q); a digital w maps to pi * fs * (w / pi) rad/s, so pi and pi/2 are checked against the
        // analogue curve at fs/2 and fs/4.
        const double w0 = 435904.41633167776, q = 0.5943417375983825;
        const auto analogue = [&](double w) {
            return w0 * w0 / std::sqrt(std::pow(w0 * w0 - w * w, 2) + std::pow(w * w0 / q, 2));
        };
        EXPECT_NEAR(std::abs(biquadAt(probe.rolloff(), 0)), 1, 1e-12);
        EXPECT_NEAR(std::abs(biquadAt(probe.rolloff(), kPi)), analogue(kPi * fs), 1e-9);
        EXPECT_NEAR(std::abs(biquadAt(probe.rolloff(), kPi / 2)), analogue(kPi * fs / 2), 1e-9);

        // Voicing shelf: unity at DC, the analogue shelf's gain at Nyquist.
        eq.shelfEq = false;
        eq.dirty = true;
        eq.reset();
        const double wz = 15714.3, wp = 17298.3;  // rad/s
        // The glide holds the shelf corners as natural logs of rad/s, so exp recovers the analogue
        // corners.
        EXPECT_NEAR(std::exp(probe.glide().shelfZero.value), wz, 0.05);
        EXPECT_NEAR(std::exp(probe.glide().shelfPole.value), wp, 0.05);
        EXPECT_NEAR(std::abs(biquadAt(probe.shelf(), 0)), 1, 1e-12);
        const double ny = kPi * fs;
        EXPECT_NEAR(std::abs(biquadAt(probe.shelf(), kPi)),
                    std::abs((1.0 + cx(0, ny / std::exp(probe.glide().shelfZero.value))) /
                             (1.0 + cx(0, ny / std::exp(probe.glide().shelfPole.value)))),
                    1e-12);
        EXPECT_NEAR(probe.makeup() / probe.norm(), 1.14661, 1e-5);
        eq.shelfEq = true;
        eq.dirty = true;
        eq.reset();
        EXPECT_NEAR(std::abs(biquadAt(probe.shelf(), kPi)), 1, 1e-12);  // flat
        EXPECT_NEAR(probe.makeup() / probe.norm(), 1.14086, 1e-5);
    }
}

TEST(ShelfRuntime, NormalisationIsTheReferenceDcGain) {
    tq::PassiveEQ eq;
    eq.prepare(48000);
    tq::NetCoef analogue;
    ASSERT_TRUE(tq::NetDesign::analog(tq::Controls{}, analogue));
    // Analogue DC gain D - C A^-1 B.
    std::vector<std::vector<double>> a(5, std::vector<double>(6));
    for (int i = 0; i < 5; ++i) {
        for (int j = 0; j < 5; ++j) a[i][j] = analogue.A[i][j];
        a[i][5] = analogue.B[i];
    }
    for (int k = 0; k < 5; ++k) {
        int p = k;
        for (int r = k + 1; r < 5; ++r)
            if (std::fabs(a[r][k]) > std::fabs(a[p][k])) p = r;
        std::swap(a[p], a[k]);
        for (int r = 0; r < 5; ++r)
            if (r != k) {
                const double f = a[r][k] / a[k][k];
                for (int c = 0; c < 6; ++c) a[r][c] -= f * a[k][c];
            }
    }
    double dc = analogue.D;
    for (int i = 0; i < 5; ++i) dc -= analogue.C[i] * a[i][5] / a[i][i];
    const double norm = Probe{eq}.norm();
    EXPECT_NEAR(20 * std::log10(norm * dc), 0, 0.01);  // the section is unity gain at DC
    EXPECT_GT(norm, 1000);                             // the network itself loses about 60 dB

    // A rate at which no design can succeed still normalises the level.
    tq::PassiveEQ broken;
    // With a NaN rate, norm still equals 1 / dc to 1e-12 even though coldValid is false.
    broken.prepare(std::numeric_limits<double>::quiet_NaN());
    EXPECT_NEAR(Probe{broken}.norm() * dc, 1, 1e-12);
    EXPECT_FALSE(Probe{broken}.coldValid());
}

// The output level scales the wet path and nothing else: the output at a
// level over the output at 0 dB (0.5) is the level law's gain.
TEST(ShelfRuntime, LevelLawEndPoints) {
    // Every render starts from a fresh model, applies the level by reset and processes the same
    // low-level noise, so outputs differ only by the level.
    const auto render = [](double level) {
        tq::PassiveEQ eq;
        eq.prepare(48000);
        eq.lfBoost = 0.4;
        eq.outputLevel = level;
        eq.dirty = true;
        eq.reset();
        std::vector<float> buf = noise(4000, 0.01f);
        run(eq, buf, 512);
        return buf;
    };
    const std::vector<float> unity = render(0.5);
    // The least-squares gain sum(y u) / sum(u u): when y is exactly g times the unity output this
    // returns g, and 20 log10 gives it in dB.
    const auto gainDb = [&](double level) {
        const std::vector<float> y = render(level);
        double num = 0.0, den = 0.0;
        for (size_t i = 0; i < y.size(); ++i) {
            num += double(y[i]) * unity[i];
            den += double(unity[i]) * unity[i];
        }
        return 20 * std::log10(num / den);
    };
    // Both zero and a negative level must give exactly silent output, not merely quiet output.
    for (double silent : {0.0, -1.0})
        for (float v : render(silent)) ASSERT_EQ(v, 0.0f) << silent;
    EXPECT_NEAR(gainDb(1), 12, 1e-5);
    EXPECT_NEAR(gainDb(2), 12, 1e-5);  // beyond the end the law stays at its end
    EXPECT_NEAR(gainDb(0.05), -12, 1e-5);
    // 0.025 is half of 0.05, so the gain is -12 dB plus 20 log10(0.5), about -18.02 dB.
    EXPECT_NEAR(gainDb(0.025), -12 - 20 * std::log10(2.0), 1e-5);  // below 0.05 the gain falls linearly
    // The law interpolates in dB: the midpoint of 0 and 1.31148376064 dB is about 0.656 dB.
    EXPECT_NEAR(gainDb(0.525), (0 + 1.31148376064) / 2, 1e-5);     // halfway between two rows of the law
}

TEST(ShelfRuntime, GlideLengthsPerRate) {
    struct Case {
        double fs;
        int block, glide;
    };
    // Each case gives a glide of about 50 ms: 75 blocks of 32 at 48 kHz, 69 of 32 at 44.1 kHz, 75
    // of 64 at 96 kHz and 75 of 128 at 192 kHz.
    for (const Case c : {Case{44100, 32, 69}, Case{48000, 32, 75}, Case{96000, 64, 75}, Case{192000, 128, 75}}) {
        tq::PassiveEQ eq;
        eq.prepare(c.fs);
        runBlocks(eq, 1);
        EXPECT_EQ(Probe{eq}.blockSize(), c.block);
        eq.hfBoost = 0.5;
        eq.dirty = true;
        // Over glide + 2 blocks a glide of N blocks must show N - 1 warm designs and one cold one;
        // at 48 kHz that is 74 warm and 1 cold over 77 blocks.
        const BlockLog log = runBlocks(eq, c.glide + 2);
        EXPECT_EQ(log.warm, c.glide - 1) << c.fs;
        EXPECT_EQ(log.cold, 1) << c.fs;
        EXPECT_EQ(Probe{eq}.glide().hfBoost.value, 0.5);  // lands exactly
    }
}

// Once the model has settled, raising dirty with unchanged inputs must cause no design and no
// stage move, and must not start a glide.
TEST_F(Shelf, UnchangedDirtyCostsNothing) {
    runBlocks(eq, 3);
    for (int i = 0; i < 10; ++i) {
        eq.dirty = true;
        const BlockLog log = runBlocks(eq, 1);
        EXPECT_EQ(log.warm + log.cold + log.stage, 0);
    }
    EXPECT_FALSE(Probe{eq}.gliding());
}

TEST_F(Shelf, OutputStageChangesNeverRedesign) {
    eq.outputLevel = 0.8;
    eq.active = false;
    eq.dirty = true;
    // The output level and active belong to the output stage: the stage moves once per glide
    // block, no design is run, and mix ends at 0 once inactive.
    const BlockLog log = runBlocks(eq, Probe{eq}.glideBlocks() + 2);
    EXPECT_EQ(log.warm + log.cold, 0);
    EXPECT_EQ(log.stage, Probe{eq}.glideBlocks());
    EXPECT_EQ(Probe{eq}.mix(), 0);
}

TEST_F(Shelf, InactiveGivesTheInputItself) {
    eq.lfBoost = 1;
    eq.hfBoost = 1;
    eq.active = false;
    eq.dirty = true;
    // The wait lets the glide to inactive finish; after it, the output must equal the input bit
    // for bit despite full boosts.
    runBlocks(eq, Probe{eq}.glideBlocks() + 1);
    std::vector<float> in = noise(1000), out = in;
    run(eq, out, 1000);
    EXPECT_EQ(in, out);
}

TEST_F(Shelf, ZeroLevelSilencesTheWetPath) {
    eq.outputLevel = 0;
    eq.dirty = true;
    eq.reset();
    std::vector<float> buf = noise(2000);
    run(eq, buf, 512);
    for (float v : buf) EXPECT_EQ(v, 0.0f);
}

// With shelfEq false, every amount's goal becomes 0 while hfBw keeps its goal of 0.7; after one of
// the five blocks, left is 4.
TEST_F(Shelf, ShelvesSwitchGatesTheAmounts) {
    eq.lfBoost = 0.4;
    eq.lfAtten = 0.3;
    eq.hfBoost = 0.6;
    eq.hfBw = 0.7;
    eq.hfAtten = 0.2;
    jump();
    Probe probe{eq};
    probe.setEqGlideBlocks(5);  // tell the two glide lengths apart
    eq.shelfEq = false;
    eq.dirty = true;
    runBlocks(eq, 1);
    const auto& g = probe.glide();
    for (const auto* amount : {&g.lfBoost, &g.lfAtten, &g.hfBoost, &g.hfAtten}) EXPECT_EQ(amount->goal, 0);
    EXPECT_EQ(g.hfBw.goal, 0.7);
    EXPECT_EQ(g.lfBoost.left, 4);
    runBlocks(eq, 5);
    EXPECT_NEAR(std::exp(g.gain.value), 1.14661, 1e-5);
    // The zero lands exactly on the log of the 15714.3 rad/s corner checked in the fixed-filter
    // test.
    EXPECT_EQ(g.shelfZero.value, 9.66232860453);
}

TEST_F(Shelf, HighFrequencyGlidesLinearlyInHertz) {
    eq.hfFreq = 0;
    jump();
    eq.hfFreq = 6;
    eq.dirty = true;
    const int M = Probe{eq}.glideBlocks();
    for (int b = 1; b < M; ++b) {
        runBlocks(eq, 1);
        const double p = Probe{eq}.glide().hfFreq.value;
        // The position maps geometrically through FHF; clamping i to 5 keeps i + 1 inside the
        // table when p reaches 6. The Hz value, not the position, must rise in equal steps: 3000 +
        // 13000 b / M at block b.
        const int i = std::min(int(p), 5);
        const double f = tq::PassiveEQ::FHF[i] * std::pow(tq::PassiveEQ::FHF[i + 1] / tq::PassiveEQ::FHF[i], p - i);
        EXPECT_NEAR(f, 3000 + 13000.0 * b / M, 1e-6) << b;
    }
    runBlocks(eq, 1);
    EXPECT_EQ(Probe{eq}.glide().hfFreq.value, 6);
}

TEST_F(Shelf, BlockSplitInvariance) {
    std::vector<float> in = noise(48000 / 5);
    // Both models start from the same copied state; one runs in chunks of 512, the other in
    // irregular chunks of 1, 8, 57, 400, 256 and so on, up to 509, that straddle control blocks.
    // The outputs must be bit-identical.
    tq::PassiveEQ other = eq;
    for (tq::PassiveEQ* m : {&eq, &other}) {
        m->lfBoost = 0.8;
        m->hfFreq = 6;
        m->hfBoost = 0.7;
        m->outputLevel = 0.7;
        m->dirty = true;
    }
    std::vector<float> a = in, b = in;
    run(eq, a, 512);
    for (size_t at = 0, step = 1; at < b.size(); at += step, step = step * 7 % 509 + 1) {
        float* ch[1] = {b.data() + at};
        other.process(ch, int(std::min(step, b.size() - at)));
    }
    EXPECT_EQ(a, b);
}

TEST_F(Shelf, NoLatency) {
    for (double lfBoost : {0.0, 0.6}) {
        eq.lfBoost = lfBoost;
        eq.dirty = true;
        eq.reset();
        std::vector<float> buf(256, 0.0f);
        buf[0] = 1;
        run(eq, buf, 256);
        // An impulse must peak at sample 0 both flat and with a low boost.
        size_t peak = 0;
        for (size_t i = 0; i < buf.size(); ++i)
            if (std::fabs(buf[i]) > std::fabs(buf[peak])) peak = i;
        EXPECT_EQ(peak, 0u) << lfBoost;
    }
}

TEST_F(Shelf, NonFiniteInputsKeepThePreviousValues) {
    eq.lfBoost = 0.3;
    jump();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Non-finite control values are rejected: each field goes back to its previous value (0.3, 0,
    // and the default level 0.5) and no design or stage move follows.
    eq.lfBoost = nan;
    eq.hfBw = std::numeric_limits<double>::infinity();
    eq.outputLevel = nan;
    eq.dirty = true;
    const BlockLog log = runBlocks(eq, 2);
    EXPECT_EQ(log.warm + log.cold + log.stage, 0);
    EXPECT_EQ(eq.lfBoost, 0.3);
    EXPECT_EQ(eq.hfBw, 0);
    EXPECT_EQ(eq.outputLevel, 0.5);

    // Wild samples are kept out of the network; the output stays finite.
    std::vector<float> buf = noise(600);
    buf[10] = nan;
    buf[20] = 1e6f;
    buf[30] = std::numeric_limits<float>::infinity();
    run(eq, buf, 600);
    // Only the three corrupted samples may be non-finite; every sample after them must stay
    // finite.
    for (size_t i = 0; i < buf.size(); ++i) EXPECT_TRUE(std::isfinite(buf[i]) || i == 10 || i == 20 || i == 30) << i;
}

TEST_F(Shelf, FailedColdDesignIsRetriedAtReset) {
    Probe probe{eq};
    const double fs = probe.design().fs;
    // A NaN rate in the design makes the cold design at reset fail, leaving the coefficients as
    // they were; once the rate is restored, the next reset runs the owed cold design although no
    // input changed.
    probe.design().fs = std::numeric_limits<double>::quiet_NaN();  // every design fails
    eq.lfBoost = 0.5;
    eq.dirty = true;
    const tq::NetCoef before = probe.coef();
    eq.reset();
    EXPECT_FALSE(probe.coldValid());
    EXPECT_EQ(flat(probe.coef()), flat(before));
    probe.design().fs = fs;
    eq.reset();  // nothing jumps, but the cold design is still owed
    EXPECT_TRUE(probe.coldValid());
    EXPECT_NE(flat(probe.coef()), flat(before));
}

TEST(ShelfRuntime, InputsBeforeTheFirstBlockApplyWithoutGlide) {
    tq::PassiveEQ eq;
    eq.prepare(48000);
    // Inputs set before the first processed block land at once, with no glide and a valid cold
    // design.
    eq.lfBoost = 1;
    eq.dirty = true;
    runBlocks(eq, 1);
    EXPECT_FALSE(Probe{eq}.gliding());
    EXPECT_EQ(Probe{eq}.glide().lfBoost.value, 1);
    EXPECT_TRUE(Probe{eq}.coldValid());
}
