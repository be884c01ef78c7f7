#include "Analyzer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "Fft.h"
#include "FreqAxis.h"

namespace dravo::ui {

namespace {

constexpr int kHop = 256;            // new samples that call for a fresh spectrum
constexpr double kHoldSec = 0.15;    // without data for this long the target drops
constexpr double kRiseSec = 0.03;    // rise time constant
constexpr double kFallPerSec = 4.0;  // fall rate constant
constexpr double kMovedDb = 0.05;    // smallest movement that repaints

// Half-step frequency k of the display: point j spans f(2j - 1) .. f(2j + 1).
double halfStepHz(int k) { return 20.0 * std::pow(1000.0, k / 642.0); }

float finiteOrFloor(double db) { return std::isfinite(db) ? static_cast<float>(db) : Analyzer::kFloorDb; }

}  // namespace

int Analyzer::sizeFor(double fs) {
    if (fs > 100000.0) return 32768;
    if (fs > 50000.0) return 16384;
    return 8192;
}

bool Analyzer::step(TarvelProcessor::Fifo& fifo, const float* data, double sampleRate, double dt) {
    const double fs = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
    const int n = sizeFor(fs);
    bool changed = false;
    if (n != fftSize || fs != rate || shown.size() != static_cast<size_t>(axis::kPoints)) {
        configure(n, fs);
        changed = true;
    }
    take(fifo, data);
    if (newSamples >= kHop) {
        newSamples = 0;
        sinceData = 0.0;
        transform();
        condense();
    } else {
        sinceData += dt;
        if (sinceData > kHoldSec) std::fill(target.begin(), target.end(), kFloorDb);
    }
    return smooth(dt) || changed;
}

void Analyzer::configure(int n, double fs) {
    fftSize = n;
    rate = fs;
    writePos = newSamples = 0;
    ring.assign(static_cast<size_t>(n), 0.0f);
    power.assign(static_cast<size_t>(n / 2), 0.0f);
    fft.assign(static_cast<size_t>(n / 2), {});
    twiddle = Fft::twiddles(n);
    window.resize(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        window[static_cast<size_t>(k)] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * k / n));
    shown.assign(axis::kPoints, kFloorDb);
    target.assign(axis::kPoints, kFloorDb);
}

// Single-producer, single-consumer read: everything from the read index up
// to the write index, in at most two runs; only the newest N samples can
// stay in the ring, so older ones are passed over. The read index is
// published after the copy.
void Analyzer::take(TarvelProcessor::Fifo& fifo, const float* data) {
    const int cap = fifo.capacity;
    const int r = fifo.read.load(std::memory_order_acquire);
    const int w = fifo.write.load(std::memory_order_acquire);
    if (cap <= 0 || r < 0 || r >= cap || w < 0 || w >= cap) return;
    int count = w - r;
    if (count < 0) count += cap;
    if (count == 0) return;
    const int skip = std::max(count - fftSize, 0);
    int from = r + skip;
    if (from >= cap) from -= cap;
    for (int left = count - skip; left > 0;) {
        const int run = std::min({left, cap - from, fftSize - writePos});
        std::copy(data + from, data + from + run, ring.begin() + writePos);
        left -= run;
        from += run;
        if (from == cap) from = 0;
        writePos += run;
        if (writePos == fftSize) writePos = 0;
    }
    newSamples += count;
    fifo.read.store(w, std::memory_order_release);
}

void Analyzer::transform() {
    const int n = fftSize;
    for (int m = 0; m < n / 2; ++m) {
        const int i = 2 * m;
        const auto at = [&](int k) { return ring[static_cast<size_t>((writePos + k) & (n - 1))]; };  // oldest first
        fft[static_cast<size_t>(m)] = {at(i) * window[static_cast<size_t>(i)],
                                       at(i + 1) * window[static_cast<size_t>(i) + 1]};
    }
    Fft::realForward(fft.data(), n, twiddle.data());
    for (int i = 0; i < n / 2; ++i) {
        const std::complex<float> x = fft[static_cast<size_t>(i)];
        power[static_cast<size_t>(i)] = x.real() * x.real() + x.imag() * x.imag();
    }
}

// The 322 display points: the loudest bin of each point's band, or, where
// the band holds no bin, the magnitude interpolated between the two nearest.
// Offset 20 log10(4 / N): the Hann window's coherent gain of one half and
// the one-sided spectrum, so a full-scale sine reads 0 dB.
void Analyzer::condense() {
    const int half = fftSize / 2;
    const double bin = rate / fftSize;
    const double offset = 20.0 * std::log10(4.0 / fftSize);
    for (int j = 0; j < axis::kPoints; ++j) {
        const int lo = axis::clampedIndex(std::ceil(halfStepHz(2 * j - 1) / bin), 1, half);
        const int hi = axis::clampedIndex(std::floor(halfStepHz(2 * j + 1) / bin), 0, half - 1);
        double m;
        if (hi < lo) {
            const double c = halfStepHz(2 * j) / bin;
            const int i = axis::clampedIndex(c, 1, half - 2);
            const double t = std::clamp(c - i, 0.0, 1.0);
            m = (1.0 - t) * std::sqrt(power[static_cast<size_t>(i)]) + t * std::sqrt(power[static_cast<size_t>(i) + 1]);
        } else {
            m = std::sqrt(*std::max_element(power.begin() + lo, power.begin() + hi + 1));
        }
        // A non-finite sample makes the powers infinite or NaN: shown as the floor.
        target[static_cast<size_t>(j)] =
            finiteOrFloor(std::max(20.0 * std::log10(std::max(m, 1e-12)) + offset, static_cast<double>(kFloorDb)));
    }
}

bool Analyzer::smooth(double dt) {
    const double rise = std::exp(-dt / kRiseSec);
    const double fall = std::exp(-kFallPerSec * dt);
    bool moved = false;
    for (size_t j = 0; j < shown.size(); ++j) {
        const double from = shown[j];
        const double to = target[j];
        double v = from + (to - from) * (1.0 - (to > from ? rise : fall));
        if (v < -95.5) v = kFloorDb;
        shown[j] = finiteOrFloor(v);
        if (!(std::abs(shown[j] - from) <= kMovedDb)) moved = true;
    }
    return moved;
}

}  // namespace dravo::ui
