#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <limits>
#include <numbers>
#include <vector>

#include "Analyzer.h"
#include "FreqAxis.h"

namespace {

using dravo::ui::Analyzer;
using Fifo = TarvelProcessor::Fifo;
namespace axis = dravo::ui::axis;

constexpr double kFs = 48000.0;  // N = 8192
constexpr int kN = 8192;
constexpr double kBin = kFs / kN;

// The audio thread's side of the FIFO, written as the producer does: as much
// as fits, then a release store of the write index.
struct Feed {
    Fifo fifo;
    std::vector<float> data = std::vector<float>(TarvelProcessor::kFifoCapacity);
    std::vector<float> sent;  // everything pushed, in order

    void push(const std::vector<float>& x) {
        const int r = fifo.read.load();
        int w = fifo.write.load();
        const int count = std::min(Fifo::freeSpace(fifo.capacity, r, w), static_cast<int>(x.size()));
        for (int i = 0; i < count; ++i) {
            data[static_cast<size_t>(w)] = x[static_cast<size_t>(i)];
            sent.push_back(x[static_cast<size_t>(i)]);
            if (++w == fifo.capacity) w = 0;
        }
        fifo.write.store(w);
    }
};

// A continuous sine, sample index counted across calls.
struct Sine {
    double hz;
    double amp = 1.0;
    long pos = 0;

    std::vector<float> next(int n) {
        std::vector<float> x(static_cast<size_t>(n));
        for (auto& v : x)
            v = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(pos++) / kFs));
        return x;
    }
};

class AnalyzerFeed : public ::testing::Test {
protected:
    // Frames of 1/60 s, each preceded by the samples the audio thread delivers meanwhile.
    void frames(int count, const std::function<std::vector<float>(int)>& source, double dt = 1.0 / 60.0) {
        for (int f = 0; f < count; ++f) {
            feed.push(source(static_cast<int>(std::lround(dt * kFs))));
            an.step(feed.fifo, feed.data.data(), kFs, dt);
        }
    }

    // The windowed DFT of the ring's contents at bin k, in double and scaled as the display.
    double binDb(int k) const {
        std::complex<double> sum = 0.0;
        const std::vector<float> last(feed.sent.end() - kN, feed.sent.end());
        for (int i = 0; i < kN; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / kN);
            sum += w * last[static_cast<size_t>(i)] * std::polar(1.0, -2.0 * std::numbers::pi * k * i / kN);
        }
        return std::abs(sum);
    }
    static double db(double magnitude) { return 20.0 * std::log10(magnitude * 4.0 / kN); }

    // The display point whose centre lies nearest to f.
    static int pointAt(double f) {
        return static_cast<int>(std::lround(321.0 * std::log(f / 20.0) / std::log(1000.0)));
    }

    Feed feed;
    Analyzer an;
};

TEST_F(AnalyzerFeed, FullScaleSineOnABinReadsZeroDb) {
    const int j = pointAt(4000.0);
    Sine s{std::round(axis::hz(j) / kBin) * kBin};
    frames(60, [&](int n) { return s.next(n); });
    EXPECT_NEAR(an.shown[static_cast<size_t>(j)], 0.0, 0.05);
    EXPECT_NEAR(an.target[static_cast<size_t>(j)], 0.0, 0.05);
}

TEST_F(AnalyzerFeed, HighSineBetweenBinsShowsItsBandMaximum) {
    const int j = pointAt(10000.0);
    const int k = static_cast<int>(axis::hz(j) / kBin);
    Sine s{(k + 0.5) * kBin};
    frames(60, [&](int n) { return s.next(n); });
    const double expected = db(std::max(binDb(k), binDb(k + 1)));
    EXPECT_LT(expected, -1.0);  // the window's scalloping loss between bins
    EXPECT_NEAR(an.target[static_cast<size_t>(j)], expected, 0.01);
    EXPECT_NEAR(an.shown[static_cast<size_t>(j)], expected, 0.05);
}

TEST_F(AnalyzerFeed, LowSineIsInterpolatedBetweenTheNearestBins) {
    const int j = pointAt(30.0);
    const double c = axis::hz(j) / kBin;
    const int i = static_cast<int>(c);
    Sine s{30.0};
    frames(60, [&](int n) { return s.next(n); });
    const double t = c - i;
    const double expected = db((1.0 - t) * binDb(i) + t * binDb(i + 1));
    EXPECT_NEAR(an.target[static_cast<size_t>(j)], expected, 0.01);
}

TEST_F(AnalyzerFeed, SilenceReadsTheFloor) {
    frames(30, [](int n) { return std::vector<float>(static_cast<size_t>(n), 0.0f); });
    for (float v : an.shown) EXPECT_EQ(v, -96.0f);
}

TEST_F(AnalyzerFeed, WithoutDataTheDisplayFallsAfterTheHoldTime) {
    const int j = pointAt(4000.0);
    Sine s{std::round(axis::hz(j) / kBin) * kBin};
    frames(60, [&](int n) { return s.next(n); });
    const auto none = [](int) { return std::vector<float>(); };
    const float settled = an.shown[static_cast<size_t>(j)];
    frames(7, none, 0.02);  // 0.14 s: the target holds
    EXPECT_NEAR(an.shown[static_cast<size_t>(j)], settled, 1e-3);
    frames(1, none, 0.02);  // 0.16 s: it drops and the display falls with the fall time
    EXPECT_EQ(an.target[static_cast<size_t>(j)], -96.0f);
    EXPECT_NEAR(an.shown[static_cast<size_t>(j)], -96.0 + (settled + 96.0) * std::exp(-0.08), 1e-3);
    frames(120, none);
    for (float v : an.shown) EXPECT_EQ(v, -96.0f);
}

TEST_F(AnalyzerFeed, ManySamplesBetweenFramesKeepTheNewestAcrossTheFifoWrap) {
    // The FIFO starts near its end, so both the FIFO read and the ring wrap.
    feed.fifo.read = feed.fifo.write = TarvelProcessor::kFifoCapacity - 1000;
    frames(1, [](int n) { return std::vector<float>(static_cast<size_t>(n), 0.25f); });
    std::vector<float> burst(20000);
    for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<float>(i) * 1e-4f;
    feed.push(burst);
    an.step(feed.fifo, feed.data.data(), kFs, 1.0 / 60.0);
    EXPECT_EQ(feed.fifo.read.load(), feed.fifo.write.load());
    for (int i = 0; i < kN; ++i)
        ASSERT_EQ(an.ring[static_cast<size_t>((an.writePos + i) % kN)],
                  burst[burst.size() - kN + static_cast<size_t>(i)])
            << i;
}

TEST_F(AnalyzerFeed, NonFiniteSamplesGiveFiniteValuesAndPassThrough) {
    const int j = pointAt(4000.0);
    Sine s{std::round(axis::hz(j) / kBin) * kBin};
    frames(30, [&](int n) { return s.next(n); });
    frames(3, [&](int n) {
        std::vector<float> x = s.next(n);
        x[10] = std::numeric_limits<float>::quiet_NaN();
        x[20] = std::numeric_limits<float>::infinity();
        x[30] = -std::numeric_limits<float>::infinity();
        return x;
    });
    EXPECT_EQ(an.target[static_cast<size_t>(j)], -96.0f);  // the spectrum itself is not a number
    for (size_t p = 0; p < an.shown.size(); ++p) {
        ASSERT_TRUE(std::isfinite(an.shown[p]) && std::isfinite(an.target[p])) << p;
        ASSERT_GE(an.shown[p], -96.0f);
    }
    frames(60, [&](int n) { return s.next(n); });  // once they have left the ring the sine is back
    EXPECT_NEAR(an.shown[static_cast<size_t>(j)], 0.0, 0.05);
}

TEST(Analyzer, SizeFollowsTheRateAndAChangeClearsTheDisplay) {
    Feed feed;
    Analyzer an;
    const std::pair<double, int> cases[] = {{44100.0, 8192}, {48000.0, 8192}, {96000.0, 16384}, {192000.0, 32768}};
    for (const auto& [fs, n] : cases) {
        feed.push(std::vector<float>(4096, 0.5f));
        EXPECT_TRUE(an.step(feed.fifo, feed.data.data(), fs, 0.02));
        EXPECT_EQ(an.fftSize, n);
        EXPECT_EQ(an.power.size(), static_cast<size_t>(n / 2));
        EXPECT_EQ(an.shown.size(), static_cast<size_t>(axis::kPoints));
        // The ring holds only what arrived since the change.
        EXPECT_EQ(std::count(an.ring.begin(), an.ring.end(), 0.5f), 4096);
    }
    // Same rate, no data: nothing to repaint once settled at the floor.
    an.step(feed.fifo, feed.data.data(), 192000.0, 0.2);
    for (int f = 0; f < 30; ++f) an.step(feed.fifo, feed.data.data(), 192000.0, 0.2);
    EXPECT_FALSE(an.step(feed.fifo, feed.data.data(), 192000.0, 0.2));
}

}  // namespace
