#include "tm/FixedFilters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/Kaiser.h"
#include "net/CurveFit.h"

namespace dravo::tm {
namespace {

constexpr double kPi = std::numbers::pi;

// Shelf prototype (1 + s/wz) / (1 + s/wp): wz^2 and wp in rad/s.
constexpr double kShelfWz2 = 1656492.2716819153;
constexpr double kShelfWp = 1296.091641529932;
constexpr double kShelfWp2 = 1679853.543243754;

// Output low-pass prototype: corner in Hz, its angular frequency and square.
constexpr double kLowpassHz = 42998.38082522259;
constexpr double kLowpassW = 270166.79463355104;
constexpr double kLowpassW2 = 72990096922.56734;

constexpr int kGridSize = 200;
constexpr double kDbPerNeper = 8.686;

// Kaiser design: stop-band attenuation term (90 dB - 7.95), 2 pi 2.285, beta.
constexpr double kKaiserAtten = 82.05;
constexpr double kKaiserWidth = 14.357078426905355;
constexpr double kKaiserBeta = 8.95926;
constexpr int kMaxBranchTaps = 64;

// A first-order filter matched at DC (gain 1) and at fs/2 (gain nyquistGain)
// with its pole at exp(-w/fs).
FirstOrder matched(double fs, double w, double nyquistGain) {
    const double pole = std::exp(-w / fs);
    const double v = (1.0 + pole) * nyquistGain;
    return {(1.0 - pole + v) / 2.0, (1.0 - pole - v) / 2.0, -pole};
}

struct LowpassGrid {
    double cosW[kGridSize];
    double lnTarget[kGridSize];
};

double cost(const LowpassGrid& grid, const double p[3], double r[kGridSize]) {
    double sum = 0.0;
    for (int j = 0; j < kGridSize; ++j) {
        const double c = grid.cosW[j];
        const double num = p[0] * p[0] + p[1] * p[1] + 2.0 * p[0] * p[1] * c;
        const double den = 1.0 + p[2] * p[2] + 2.0 * p[2] * c;
        r[j] = kDbPerNeper * (0.5 * std::log(num / den) - grid.lnTarget[j]);
        sum += r[j] * r[j];
    }
    return sum;
}

}  // namespace

FirstOrder designShelf(double fs) {
    const double pf2 = (kPi * fs) * (kPi * fs);
    return matched(fs, kShelfWp, std::sqrt((1.0 + pf2 / kShelfWz2) / (1.0 + pf2 / kShelfWp2)));
}

FirstOrder fitLowpass(double fs) {
    LowpassGrid grid;
    const double fh = std::min(0.47 * fs, 20500.0);
    for (int j = 0; j < kGridSize; ++j) {
        const double f = 20.0 * std::pow(fh / 20.0, j / double(kGridSize - 1));
        grid.cosW[j] = std::cos(2.0 * kPi * f / fs);
        const double x = f / kLowpassHz;
        grid.lnTarget[j] = -0.5 * std::log(1.0 + x * x);
    }
    const double pf2 = (kPi * fs) * (kPi * fs);
    const FirstOrder start = matched(fs, kLowpassW, 1.0 / std::sqrt(1.0 + pf2 / kLowpassW2));
    double p[3] = {start.b0, start.b1, start.a1};
    // Only a pole well inside the unit circle is a usable filter.
    net::levenbergMarquardt<3, kGridSize>([&](const double* q, double* r) { return cost(grid, q, r); },
                                          [](const double* q) { return std::fabs(q[2]) < 0.99; }, p);
    return {p[0], p[1], p[2]};
}

int oversamplingFactor(double fs) { return fs <= 50000.0 ? 4 : 2; }

int oversamplerBranchTaps(double fs, int factor) {
    const double edge = std::min(0.4535 * fs, 20000.0);
    const double width = kKaiserWidth * (fs - 2.0 * edge) / (fs * factor);
    const double n = std::ceil(kKaiserAtten / width);
    // Clamp before converting: a degenerate rate must not overflow the int.
    const int length = int(std::clamp(n, 1.0, double(kMaxBranchTaps * factor)));
    return std::clamp((length + factor - 1) / factor, 1, kMaxBranchTaps);
}

void designOversampler(int factor, int branchTaps, double* fir) {
    // The series stops once its terms no longer change the sum.
    dsp::kaiserLowpass(fir, branchTaps * factor + 1, 0.5 / factor, kKaiserBeta, {80, 1e-17});
}

}  // namespace dravo::tm
