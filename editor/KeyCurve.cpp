/*
 * Works out the side-chain filters' magnitude response for the graph. The settings are first
 * reduced to a signature, and unchanged settings with a full-length curve skip all work. Otherwise
 * a Chain collects normalised second- or first-order sections in the order high-pass, low shelf,
 * bell, high shelf, low-pass. Each axis frequency then gets the product of all the sections'
 * magnitudes, in dB.
 */
#include "KeyCurve.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "FreqAxis.h"

namespace dravo::ui {

namespace {

// Twice the Q of a fourth-order Butterworth's two sections.
constexpr double kButterworth4[2] = {1.082392200292394, 2.613125929752753};

// A biquad normalised by a0 (a first-order section has b2 = a2 = 0).
struct Biquad {
    // The defaults form a flat pass-through section with gain 1 at every frequency.
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

// Dividing by a0 lets magnitude() take the denominator's leading term as 1.
Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

// |H| at w radians per sample is |b0 + b1 e^-jw + b2 e^-2jw| over |1 + a1 e^-jw + a2 e^-2jw|. The
// imaginary parts' sign is dropped because only their squares count. The 1e-300 floor keeps a zero
// denominator from dividing by zero.
double magnitude(const Biquad& q, double w) {
    const double c1 = std::cos(w), s1 = std::sin(w), c2 = std::cos(2.0 * w), s2 = std::sin(2.0 * w);
    const double nr = q.b0 + q.b1 * c1 + q.b2 * c2, ni = q.b1 * s1 + q.b2 * s2;
    const double dr = 1.0 + q.a1 * c1 + q.a2 * c2, di = q.a1 * s1 + q.a2 * s2;
    return std::sqrt((nr * nr + ni * ni) / std::max(dr * dr + di * di, 1e-300));
}

// The side chain filters and the rate it is evaluated at.
struct Chain {
    double fs = 8000.0;
    // Seven sections is the most the chain can take: two each for a 24 dB/oct high- and low-pass,
    // and one for each shelf and the bell. add() does not check the count.
    Biquad section[7];
    int count = 0;

    void add(const Biquad& q) { section[count++] = q; }

    // At fs 48000 the corner is held to 5 .. 23520 Hz, and 1000 Hz gives w = 2π·1000/48000 ≈
    // 0.131.
    double w0(double cornerHz) const { return 2.0 * std::numbers::pi * std::clamp(cornerHz, 5.0, 0.49 * fs) / fs; }

    // High- or low-pass of 6, 12 or 24 dB/oct; any other slope counts as 6.
    void pass(bool lowPass, int slope, double cornerHz) {
        const double w = w0(cornerHz);
        const double c = std::cos(w);
        // alpha = sin w / (2Q). A 12 dB slope uses one section with 2Q = √2 (Q ≈ 0.707). A 24 dB
        // slope uses two sections, with Q ≈ 0.541 and 1.307.
        if (slope == 12 || slope == 24) {
            // The sign picks the form: the low-pass gets b0 = (1 - cos w)/2 and b1 = +2·b0, the
            // high-pass (1 + cos w)/2 and -2·b0.
            const double sign = lowPass ? -1.0 : 1.0;
            const double b0 = (1.0 + sign * c) / 2.0;
            for (int k = 0; k < (slope == 24 ? 2 : 1); ++k) {
                const double alpha = std::sin(w) / (slope == 24 ? kButterworth4[k] : std::numbers::sqrt2);
                add(normalised(b0, -2.0 * sign * b0, b0, 1.0 + alpha, -2.0 * c, 1.0 - alpha));
            }
            return;
        }
        // This is the first-order section, with k = cot(w/2). For the low-pass, DC gives (b0 +
        // b1)/(1 + a1) = 1, and the high-pass's b1 = -b0 gives 0 there.
        const double k = 1.0 / std::tan(w / 2.0);
        const double b0 = lowPass ? 1.0 / (1.0 + k) : k / (1.0 + k);
        add({b0, lowPass ? b0 : -b0, 0.0, (1.0 - k) / (1.0 + k), 0.0});
    }

    // Shelf with shelf slope 1; high or low.
    void shelf(bool high, double cornerHz, double db) {
        const double w = w0(cornerHz);
        // A is the square root of the linear gain. For shelf slope 1, 2√A·alpha reduces to
        // √(2A)·sin w. With 0 dB, A = 1 and numerator equals denominator, so the shelf is flat.
        const double A = std::pow(10.0, db / 40.0), c = std::cos(w), r = std::sqrt(2.0 * A) * std::sin(w);
        const double s = high ? 1.0 : -1.0;
        add(normalised(A * ((A + 1.0) + s * (A - 1.0) * c + r), -2.0 * s * A * ((A - 1.0) + s * (A + 1.0) * c),
                       A * ((A + 1.0) + s * (A - 1.0) * c - r), (A + 1.0) - s * (A - 1.0) * c + r,
                       2.0 * s * ((A - 1.0) - s * (A + 1.0) * c), (A + 1.0) - s * (A - 1.0) * c - r));
    }

    // Peaking filter; Q is raised to at least 0.05, as the compressor does.
    void bell(double cornerHz, double db, double q) {
        const double w = w0(cornerHz);
        const double A = std::pow(10.0, db / 40.0), c = std::cos(w);
        // As with the shelves, 0 dB makes A = 1 and the section flat, whatever Q is.
        const double alpha = std::sin(w) / (2.0 * std::max(q, 0.05));
        add(normalised(1.0 + alpha * A, -2.0 * c, 1.0 - alpha * A, 1.0 + alpha / A, -2.0 * c, 1.0 - alpha / A));
    }
};

// The signature holds every input the curve depends on, plus the channel and a fixed 0 in the last
// slot. It is stored as floats, so changes finer than float precision do not count as changes. An
// off band's values still count.
std::vector<float> signature(const tc::ChannelSet& s, double fs, int keyChannel) {
    const fet76::KeyEqParams& k = s.ext.key;
    const double v[18] = {s.ext.scfHz,
                          double(k.hpSlope),
                          double(k.lpSlope),
                          k.blQ,
                          fs,
                          double(keyChannel),
                          double(k.ls),
                          k.lsHz,
                          k.lsDb,
                          double(k.bl),
                          k.blHz,
                          k.blDb,
                          double(k.hs),
                          k.hsHz,
                          k.hsDb,
                          double(k.lp),
                          k.lpHz,
                          0.0};
    return std::vector<float>(std::begin(v), std::end(v));
}

}  // namespace

bool computeKeyCurve(const tc::ChannelSet& set, double sampleRate, int keyChannel, std::vector<float>& keySig,
                     std::vector<float>& keyCurve) {
    Chain chain;
    chain.fs = sampleRate > 8000.0 ? sampleRate : 8000.0;  // NaN reads 8000 too
    std::vector<float> sig = signature(set, chain.fs, keyChannel);
    // A curve of any other length, such as the empty one before the first call, is recomputed even
    // under a matching signature.
    if (sig == keySig && keyCurve.size() == static_cast<size_t>(axis::kPoints)) return false;
    keySig = std::move(sig);
    keyCurve.resize(axis::kPoints);

    const fet76::KeyEqParams& k = set.ext.key;
    // Only a positive scfHz adds the high-pass. Because the sections' magnitudes are multiplied,
    // their order does not change the result.
    if (set.ext.scfHz > 0.0) chain.pass(false, k.hpSlope, set.ext.scfHz);
    if (k.ls) chain.shelf(false, k.lsHz, k.lsDb);
    if (k.bl) chain.bell(k.blHz, k.blDb, k.blQ);
    if (k.hs) chain.shelf(true, k.hsHz, k.hsDb);
    if (k.lp) chain.pass(true, k.lpSlope, k.lpHz);

    for (int i = 0; i < axis::kPoints; ++i) {
        const double w = 2.0 * std::numbers::pi * axis::hz(i) / chain.fs;
        double g = 1.0;
        for (int q = 0; q < chain.count; ++q) g *= magnitude(chain.section[q], w);
        // The 1e-9 floor keeps log10 away from zero and limits the curve to -180 dB. For example,
        // g = 0.5 gives -6.02 dB.
        keyCurve[static_cast<size_t>(i)] = static_cast<float>(20.0 * std::log10(std::max(g, 1e-9)));
    }
    return true;
}

}  // namespace dravo::ui
