#pragma once

// Small filter sections shared by the compressor's audio and key paths.
// Biquads run in transposed direct form II; coefficients are kept apart
// from the state words so that two channels can share one design.
namespace dravo::fet76 {

struct Biquad {
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

struct BiquadState {
    double s1 = 0.0, s2 = 0.0;
};

struct OnePole {
    double b0 = 1.0, b1 = 0.0, a1 = 0.0;
};

struct OnePoleState {
    double x1 = 0.0, y1 = 0.0;
};

inline double run(Biquad const& c, BiquadState& s, double x) {
    const double y = c.b0 * x + s.s1;
    s.s1 = c.b1 * x - c.a1 * y + s.s2;
    s.s2 = c.b2 * x - c.a2 * y;
    return y;
}

inline double run(OnePole const& c, OnePoleState& s, double x) {
    const double y = c.b0 * x + c.b1 * s.x1 - c.a1 * s.y1;
    s.x1 = x;
    s.y1 = y;
    return y;
}

// Second-order high- or low-pass at w radians per sample with
// alpha = sin(w) / alphaDivisor (the divisor is 2 Q).
Biquad secondOrderPass(bool highPass, double w, double alphaDivisor);

// First-order high-pass, bilinear with K = 1 / tan(pi f / rate).
OnePole firstOrderHighPass(double K);

// First-order low-pass in a biquad slot, bilinear with K = tan(pi f / rate).
Biquad firstOrderLowPass(double K);

}  // namespace dravo::fet76
