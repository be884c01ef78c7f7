#pragma once

// Pink noise from white: Kellet's filter, a sum of first-order sections
// whose poles are spread so the sum falls at 3 dB per octave.
namespace dravo::test {

class PinkNoise {
public:
    double next(double white) {
        b[0] = 0.99886 * b[0] + white * 0.0555179;
        b[1] = 0.99332 * b[1] + white * 0.0750759;
        b[2] = 0.96900 * b[2] + white * 0.1538520;
        b[3] = 0.86650 * b[3] + white * 0.3104856;
        b[4] = 0.55000 * b[4] + white * 0.5329522;
        b[5] = -0.7616 * b[5] - white * 0.0168980;
        const double pink = b[0] + b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + white * 0.5362;
        b[6] = white * 0.115926;
        return pink;
    }

private:
    double b[7] = {};
};

}  // namespace dravo::test
