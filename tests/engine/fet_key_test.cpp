/*
 * Checks the compressor's side-chain key filters and how setKey changes them. Each case sets key
 * parameters, takes an 8192-sample impulse response from keyFilter and measures it with a
 * single-frequency DFT. The result must match a product of analogue prototypes evaluated at
 * pre-warped bilinear frequencies, to a relative error of 1e-6. The remaining tests cover the
 * high-pass slope crossfade, the logarithmic band-frequency glide, band and key-mix fades,
 * low-frequency sparing by the high-pass, equality of KeyEqParams records, and non-finite
 * settings.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "fet76/Comp.h"

using namespace dravo::fet76;
using cd = std::complex<double>;

namespace {

constexpr double kPi = std::numbers::pi;

// Analogue prototypes of the side-chain filters, in s normalised to the corner.
cd hp1(cd s) { return s / (s + 1.0); }
// First- and second-order low/high-pass prototypes with corner at s = 1.
cd lp1(cd s) { return 1.0 / (s + 1.0); }
cd hp2(cd s, double q) { return s * s / (s * s + s / q + 1.0); }
cd lp2(cd s, double q) { return 1.0 / (s * s + s / q + 1.0); }
// Butterworth section Q values.
const double kQ2 = 1.0 / std::sqrt(2.0);
// Fourth-order Butterworth as two sections with Q of about 0.5412 and 1.3066.
const double kQ4a = 1.0 / (2.0 * std::cos(kPi / 8.0));
const double kQ4b = 1.0 / (2.0 * std::cos(3.0 * kPi / 8.0));

// 12 gives one second-order section and 24 two cascaded ones; any other slope falls back to first
// order.
cd slopeHp(cd s, int slope) { return slope == 12 ? hp2(s, kQ2) : slope == 24 ? hp2(s, kQ4a) * hp2(s, kQ4b) : hp1(s); }
cd slopeLp(cd s, int slope) { return slope == 12 ? lp2(s, kQ2) : slope == 24 ? lp2(s, kQ4a) * lp2(s, kQ4b) : lp1(s); }
// Shelves of slope 1 (1/Q = sqrt 2) and the peaking bell.
cd lowShelf(cd s, double A) {
    // k = sqrt(A) / Q with Q = 1/sqrt 2. The shelf reaches A squared at its far end; at s = 0 the
    // low shelf is A times A over 1.
    const double k = std::sqrt(A) * std::sqrt(2.0);
    return A * (s * s + k * s + A) / (A * s * s + k * s + 1.0);
}
cd highShelf(cd s, double A) {
    const double k = std::sqrt(A) * std::sqrt(2.0);
    return A * (A * s * s + k * s + 1.0) / (s * s + k * s + A);
}
// At s = j the bell's gain is (A/Q) / (1/(A Q)) = A squared, the full boost or cut.
cd bellOf(cd s, double A, double Q) { return (s * s + s * (A / Q) + 1.0) / (s * s + s / (A * Q) + 1.0); }

// A bilinear design with its corner pre-warped: the digital response at f
// is the prototype's at s = j tan(pi f / fs) / tan(pi f0 / fs).
cd warped(double f, double f0, double fs) {
    // The corner is held between 5 Hz and 0.49 fs, so a 30 kHz low-pass at 48 kHz acts at 23520
    // Hz.
    const double lim = std::min(std::max(f0, 5.0), 0.49 * fs);
    return cd(0.0, std::tan(kPi * f / fs) / std::tan(kPi * lim / fs));
}

// Three first-order zero/pole pairs with gain 0.2692465. Near DC every factor is 1, giving about
// -11.4 dB; far above, each factor tends toward fp / fz, about 13.7 in all, giving about +11.3 dB.
cd punchOf(double f, double fs) {
    const double fz[3] = {35.2, 268.8, 1207.7}, fp[3] = {98.9, 464.0, 3413.3};
    cd h = 0.2692465;
    for (int i = 0; i < 3; ++i) h *= (1.0 + warped(f, fz[i], fs)) / (1.0 + warped(f, fp[i], fs));
    return h;
}

// dB over 40 gives the square root of the linear gain, which the shelves and bell square at their
// extremes; 6 dB gives about 1.413.
double dbA(double dB) { return std::pow(10.0, dB / 40.0); }

// Stages multiply together; the high-pass is on whenever scfHz is positive, and the others follow
// their own switches.
cd expectedOf(Comp::KeyParams const& kp, double f, double fs) {
    KeyEqParams const& k = kp.key;
    cd h = 1.0;
    if (kp.scfHz > 0) h *= slopeHp(warped(f, kp.scfHz, fs), k.hpSlope);
    if (k.ls) h *= lowShelf(warped(f, k.lsHz, fs), dbA(k.lsDb));
    if (k.bl) h *= bellOf(warped(f, k.blHz, fs), dbA(k.blDb), k.blQ);
    if (k.hs) h *= highShelf(warped(f, k.hsHz, fs), dbA(k.hsDb));
    if (k.lp) h *= slopeLp(warped(f, k.lpHz, fs), k.lpSlope);
    if (kp.punch) h *= punchOf(f, fs);
    return h;
}

cd measured(std::vector<double> const& h, double f, double fs) {
    cd acc = 0.0;
    // A direct DFT at f of the truncated response; 8192 taps leave the tails of these filters out.
    for (size_t n = 0; n < h.size(); ++n) acc += h[n] * std::polar(1.0, -2.0 * kPi * f * n / fs);
    return acc;
}

Comp::KeyParams keyWith(std::function<void(Comp::KeyParams&)> const& f) {
    Comp::KeyParams kp;
    f(kp);
    return kp;
}

std::vector<float> sine(double hz, double amp, int n) {
    std::vector<float> x(n);
    // The tone is always built at 48 kHz, whatever rate the compressor is prepared at.
    for (int i = 0; i < n; ++i) x[i] = static_cast<float>(amp * std::sin(2.0 * kPi * hz * i / 48000.0));
    return x;
}

}  // namespace

TEST(FetKey, MeasuredKeyResponsesMatchTheFilterDesigns) {
    using KP = Comp::KeyParams;
    const std::vector<KP> cases = {
        keyWith([](KP& k) { k.scfHz = 120; }),
        keyWith([](KP& k) { k.scfHz = 120, k.key.hpSlope = 12; }),
        keyWith([](KP& k) { k.scfHz = 700, k.key.hpSlope = 24; }),
        keyWith([](KP& k) { k.key.ls = true, k.key.lsHz = 200, k.key.lsDb = 6; }),
        keyWith([](KP& k) { k.key.bl = true, k.key.blHz = 1000, k.key.blDb = -9, k.key.blQ = 2; }),
        keyWith([](KP& k) { k.key.hs = true, k.key.hsHz = 4000, k.key.hsDb = 12; }),
        keyWith([](KP& k) { k.key.lp = true, k.key.lpHz = 3000, k.key.lpSlope = 6; }),
        keyWith([](KP& k) { k.key.lp = true, k.key.lpHz = 3000, k.key.lpSlope = 12; }),
        keyWith([](KP& k) { k.key.lp = true, k.key.lpHz = 30000, k.key.lpSlope = 24; }),  // limited to 0.49 fs
        keyWith([](KP& k) { k.punch = true; }),
        keyWith([](KP& k) {
            k.scfHz = 300, k.key.hpSlope = 24, k.punch = true;
            k.key.ls = k.key.bl = k.key.hs = k.key.lp = true;
            k.key.lsHz = 150, k.key.lsDb = -4, k.key.blHz = 2500, k.key.blDb = 5, k.key.blQ = 0.7;
            k.key.hsHz = 8000, k.key.hsDb = -6, k.key.lpHz = 12000, k.key.lpSlope = 12;
        }),
    };
    for (double fs : {48000.0, 96000.0}) {
        for (size_t i = 0; i < cases.size(); ++i) {
            Comp c;
            c.prepare(fs);
            c.setKey(cases[i]);
            std::vector<double> h(8192);
            // One sample at a time on channel 0: a unit impulse then zeros.
            for (size_t n = 0; n < h.size(); ++n) h[n] = c.keyFilter(0, n == 0 ? 1.0 : 0.0);
            for (double f : {20.0, 60.0, 150.0, 400.0, 1000.0, 2500.0, 6000.0, 12000.0, 20000.0}) {
                const cd want = expectedOf(cases[i], f, fs);
                // The 1e-9 floor keeps deep stop-band values near zero from failing on rounding.
                EXPECT_LT(std::abs(measured(h, f, fs) - want), 1e-6 * std::abs(want) + 1e-9)
                    << "case " << i << " at " << f << " Hz, fs " << fs;
            }
        }
    }
    // The punch emphasis lowers lows and lifts highs by about 11.4 dB.
    EXPECT_NEAR(20 * std::log10(std::abs(punchOf(1e-3, 48000.0))), -11.4, 0.05);
    EXPECT_NEAR(20 * std::log10(std::abs(punchOf(23000.0, 192000.0))), 11.3, 0.3);
}

// With the high-pass off, a slope change goes straight into the current bank with no crossfade.
// With it on at 200 Hz, the other bank takes the new slope and xfade climbs over 960 samples: 900
// samples give 0.9375, and after 961 it is exactly 1.
TEST(FetKey, SlopeChangesCrossfadeOnlyWhileTheHighPassIsHeard) {
    for (double scf : {0.0, 200.0}) {
        Comp c;
        Comp::KeyParams kp;
        kp.scfHz = scf;
        kp.key.ls = true;  // keeps the key path running when the high-pass is off
        c.setKey(kp);
        std::vector<float> x = sine(300.0, 0.2, 2000);
        c.process(x.data(), nullptr, 100);
        const int bank = c.hpFilter.bank;
        kp.key.hpSlope = 24;
        c.setKey(kp);
        if (scf == 0.0) {
            EXPECT_EQ(c.hpFilter.xfade, 1.0);
            EXPECT_EQ(c.hpFilter.bank, bank);
            EXPECT_EQ(c.hpFilter.slope[bank], 24);
            // The cutoff stays at 1000 because the high-pass is off.
            EXPECT_EQ(c.hpFilter.cutoff, 1000.0);
            continue;
        }
        EXPECT_EQ(c.hpFilter.bank, 1 - bank);
        EXPECT_EQ(c.hpFilter.xfade, 0.0);
        EXPECT_EQ(c.hpFilter.slope[bank], 6);
        c.process(x.data(), nullptr, 900);
        EXPECT_NEAR(c.hpFilter.xfade, 900.0 / 960.0, 1e-9);
        c.process(x.data(), nullptr, 61);
        EXPECT_EQ(c.hpFilter.xfade, 1.0);
    }
}

// Each glide step moves log2 of the frequency by glideCoef of the remaining distance. After 10 ms
// the moved fraction lies between 1 - keep^29 and 1 - keep^30, close to 1 - 1/e, about 0.632, and
// a further 24000 samples land it exactly on log2(1000).
TEST(FetKey, BandFrequencyGlidesInLogSteps) {
    Comp c;
    Comp::KeyParams kp;
    kp.key.ls = true;
    kp.key.lsHz = 100;
    kp.key.lsDb = 6;
    c.setKey(kp);
    std::vector<float> x = sine(300.0, 0.2, 48000);
    c.process(x.data(), nullptr, 37);
    kp.key.lsHz = 1000;
    c.setKey(kp);
    // setKey alone does not move the frequency; the glide only advances in process.
    EXPECT_EQ(c.lsLogHz, std::log2(100.0));
    c.process(x.data(), nullptr, 480);  // 10 ms: 29 or 30 glide steps
    const double moved = (c.lsLogHz - std::log2(100.0)) / (std::log2(1000.0) - std::log2(100.0));
    const double keep = 1.0 - c.glideCoef;
    EXPECT_GE(moved, 1.0 - std::pow(keep, 29) - 1e-12);
    EXPECT_LE(moved, 1.0 - std::pow(keep, 30) + 1e-12);
    EXPECT_NEAR(moved, 1.0 - std::exp(-1.0), 0.03);
    c.process(x.data(), nullptr, 24000);
    EXPECT_EQ(c.lsLogHz, std::log2(1000.0));
}

// Band fades take 20 ms and the key mix 50 ms: 480 samples reach 0.5 and 0.2 of the way. After
// 2401 samples both have arrived, and with no band left the key-mix target drops back to 0.
TEST(FetKey, BandsAndTheKeyMixFadeInAndOut) {
    Comp c;
    std::vector<float> x = sine(300.0, 0.2, 4800);
    c.process(x.data(), nullptr, 100);
    Comp::KeyParams kp;
    kp.key.bl = true;
    kp.key.blDb = 9;
    c.setKey(kp);
    EXPECT_EQ(c.keyMixNow, 0.0);
    EXPECT_EQ(c.keyMixTarget, 1.0);
    EXPECT_EQ(c.bandMixNow[1], 0.0);
    c.process(x.data(), nullptr, 480);
    EXPECT_NEAR(c.bandMixNow[1], 0.5, 1e-9);  // 20 ms band fade
    EXPECT_NEAR(c.keyMixNow, 0.2, 1e-9);      // 50 ms key mix
    c.process(x.data(), nullptr, 1921);
    EXPECT_EQ(c.bandMixNow[1], 1.0);
    EXPECT_EQ(c.keyMixNow, 1.0);
    kp.key.bl = false;
    c.setKey(kp);
    c.process(x.data(), nullptr, 2401);
    EXPECT_EQ(c.bandMixNow[1], 0.0);
    EXPECT_EQ(c.keyMixNow, 0.0);
    EXPECT_EQ(c.keyMixTarget, 0.0);
}

// A 60 Hz tone at 0.3 with input 0.6 compresses by more than 10 dB without the side-chain
// high-pass; a 24 dB per octave high-pass at 1 kHz keeps the reduction under 1 dB.
TEST(FetKey, SideChainHighPassSparesLowFrequencies) {
    auto reduction = [](double scf) {
        Comp c;
        Params p;
        p.input = 0.6;
        // Params are assigned before prepare, so the derived gains are computed from them.
        c.params = p;
        c.prepare(48000.0);
        Comp::KeyParams kp;
        kp.scfHz = scf;
        kp.key.hpSlope = 24;
        c.setKey(kp);
        std::vector<float> x = sine(60.0, 0.3, 24000);
        c.process(x.data(), nullptr, 24000);
        return c.reductionDb();
    };
    EXPECT_LT(reduction(0.0), -10.0);
    EXPECT_GT(reduction(1000.0), -1.0);
}

// Fields compare with ==, so a NaN field makes a record unequal even to itself.
TEST(FetKey, KeyEqualiserRecordsCompareEveryFieldExactly) {
    KeyEqParams a, b;
    EXPECT_TRUE(a == b);
    b.lpSlope = 6;
    EXPECT_FALSE(a == b);
    KeyEqParams n;
    n.blQ = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(n == n);
}

// Non-finite or negative settings must still give finite output and finite band coefficients
// without a reset. The NaN shelf frequency lands at the 5 Hz floor, and the NaN high-pass corner
// leaves the cutoff at 1000.
TEST(FetKey, NonFiniteKeySettingsStayFinite) {
    Comp c;
    Comp::KeyParams kp;
    kp.key.ls = kp.key.bl = kp.key.lp = true;
    kp.key.lsHz = std::numeric_limits<double>::quiet_NaN();
    kp.key.blDb = std::numeric_limits<double>::infinity();
    kp.key.blQ = std::numeric_limits<double>::quiet_NaN();
    kp.key.lpHz = -5.0;
    kp.scfHz = std::numeric_limits<double>::quiet_NaN();
    c.setKey(kp);
    std::vector<float> x = sine(300.0, 0.5, 4800);
    c.process(x.data(), nullptr, 4800);
    for (float v : x) ASSERT_TRUE(std::isfinite(v));
    EXPECT_TRUE(c.running);  // no reset was needed
    for (Biquad const& b : c.band) EXPECT_TRUE(std::isfinite(b.b0 + b.b1 + b.b2 + b.a1 + b.a2));
    EXPECT_EQ(c.lsLogHz, std::log2(5.0));
    EXPECT_EQ(c.hpFilter.cutoff, 1000.0);
}
