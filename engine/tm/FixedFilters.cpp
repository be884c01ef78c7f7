#include "tm/FixedFilters.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/Kaiser.h"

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

// Gaussian elimination with partial pivoting on a 3 x 3 system; false on a
// zero or non-numeric pivot.
bool solve3(double m[3][3], double b[3]) {
    for (int k = 0; k < 3; ++k) {
        int piv = k;
        for (int r = k + 1; r < 3; ++r)
            if (std::fabs(m[r][k]) > std::fabs(m[piv][k])) piv = r;
        if (!(std::fabs(m[piv][k]) > 0.0)) return false;
        std::swap(m[k], m[piv]);
        std::swap(b[k], b[piv]);
        for (int r = k + 1; r < 3; ++r) {
            const double f = m[r][k] / m[k][k];
            for (int c = k; c < 3; ++c) m[r][c] -= f * m[k][c];
            b[r] -= f * b[k];
        }
    }
    for (int i = 2; i >= 0; --i) {
        for (int c = i + 1; c < 3; ++c) b[i] -= m[i][c] * b[c];
        b[i] /= m[i][i];
    }
    return true;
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
    double r[kGridSize];
    double rd[kGridSize];
    double jac[3][kGridSize];
    double f = cost(grid, p, r);
    double lambda = 0.001;
    constexpr double h = 1e-7;
    for (int iter = 0; iter < 100 && lambda < 1e10; ++iter) {
        for (int k = 0; k < 3; ++k) {
            double q[3] = {p[0], p[1], p[2]};
            q[k] += h;
            cost(grid, q, rd);
            for (int j = 0; j < kGridSize; ++j) jac[k][j] = (rd[j] - r[j]) / h;
        }
        double jtj[3][3];
        double g[3];
        for (int a = 0; a < 3; ++a) {
            g[a] = 0.0;
            for (int j = 0; j < kGridSize; ++j) g[a] -= jac[a][j] * r[j];
            for (int b = 0; b < 3; ++b) {
                double s = 0.0;
                for (int j = 0; j < kGridSize; ++j) s += jac[a][j] * jac[b][j];
                jtj[a][b] = s;
            }
        }
        bool accepted = false;
        while (!accepted && lambda < 1e10) {
            double m[3][3];
            double d[3] = {g[0], g[1], g[2]};
            for (int a = 0; a < 3; ++a) {
                for (int b = 0; b < 3; ++b) m[a][b] = jtj[a][b];
                m[a][a] += lambda * (jtj[a][a] + 1e-15);
            }
            if (solve3(m, d) && std::isfinite(d[0]) && std::isfinite(d[1]) && std::isfinite(d[2]) &&
                std::fabs(p[2] + d[2]) < 0.99) {
                const double q[3] = {p[0] + d[0], p[1] + d[1], p[2] + d[2]};
                const double fq = cost(grid, q, rd);
                if (fq < f) {
                    std::copy(q, q + 3, p);
                    std::copy(rd, rd + kGridSize, r);
                    f = fq;
                    lambda = std::max(lambda / 3.0, 1e-12);
                    accepted = true;
                    continue;
                }
            }
            lambda *= 4.0;
        }
    }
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
