/*
 * Builds the side-chain filter coefficients: a second-order pass with every term divided by a0, so
 * the leading denominator term is 1, and two first-order bilinear designs from a prewarped K.
 */
#include "fet76/Filters.h"

#include <cmath>

namespace dravo::fet76 {

Biquad secondOrderPass(bool highPass, double w, double alphaDivisor) {
    const double cw = std::cos(w);
    const double alpha = std::sin(w) / alphaDivisor;
    const double a0 = 1.0 + alpha;
    Biquad c;
    if (highPass) {
        c.b0 = c.b2 = (1.0 + cw) / 2.0 / a0;
        c.b1 = -(1.0 + cw) / a0;
    } else {
        c.b0 = c.b2 = (1.0 - cw) / 2.0 / a0;
        c.b1 = (1.0 - cw) / a0;
    }
    c.a1 = -2.0 * cw / a0;
    c.a2 = (1.0 - alpha) / a0;
    return c;
}

OnePole firstOrderHighPass(double K) { return {K / (K + 1.0), -K / (K + 1.0), (1.0 - K) / (K + 1.0)}; }

Biquad firstOrderLowPass(double K) {
    // With K = 1, d is 2, so the first two entries are 0.5 and the rest are 0.
    const double d = 1.0 / K + 1.0;
    return {1.0 / d, 1.0 / d, 0.0, (1.0 - 1.0 / K) / d, 0.0};
}

}  // namespace dravo::fet76
