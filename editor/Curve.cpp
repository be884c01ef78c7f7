#include "Curve.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>

#include "Fft.h"
#include "FreqAxis.h"
#include "tc/LoadModels.h"
#include "tf/PassiveFilter.h"
#include "tm/PassiveMid.h"
#include "tq/PassiveEQ.h"

namespace dravo::ui {

namespace {

constexpr float kImpulse = 0.001f;
constexpr int kStep = 512;  // the most samples a model takes in one call

// The worker's own section models and the rate they were prepared for.
struct Models {
    tf::PassiveFilter filter;
    tq::PassiveEQ shelf;
    tm::PassiveMid mid;
    double rate = 0.0;

    void prepareFor(double fs) {
        if (fs == rate) return;
        filter.prepare(fs, kStep);
        shelf.prepare(fs, kStep);
        mid.prepare(fs, kStep);
        rate = fs;
    }
};

// What one measurement works from, copied under the worker's mutex.
struct Inputs {
    tc::ChannelSet set[2];
    bool mask[tc::Section::count] = {};
    bool soloOn = false;
    bool bypassed = false;
    bool stereo = false;
    double rate = 48000.0;
};

// Loads the models with one channel's settings and runs the impulse through
// the switched-on ones in steps of 512 samples (their cascade, in signal
// order). A stop request ends the run early; the response so far remains.
void impulseResponse(Models& m, const tc::ChannelSet& set, const bool on[3], std::vector<float>& buf,
                     const juce::Thread& thread) {
    tc::loadModels(set, m.filter, m.shelf, m.mid);
    m.filter.reset();
    m.shelf.reset();
    m.mid.reset();
    std::fill(buf.begin(), buf.end(), 0.0f);
    buf[0] = kImpulse;
    const int n = static_cast<int>(buf.size());
    for (int pos = 0; pos < n && !thread.threadShouldExit(); pos += kStep) {
        float* ch[1] = {buf.data() + pos};
        const int len = std::min(kStep, n - pos);
        if (on[tc::Section::filters]) m.filter.process(ch, len);
        if (on[tc::Section::shelves]) m.shelf.process(ch, len);
        if (on[tc::Section::mids]) m.mid.process(ch, len);
    }
}

// The 322 axis points of the response in dB relative to the impulse,
// interpolating the magnitude linearly between the two nearest bins.
std::vector<float> responseDb(const std::vector<float>& buf, double rate,
                              const std::vector<std::complex<float>>& twiddle, std::vector<std::complex<float>>& x) {
    const int n = static_cast<int>(buf.size());
    for (size_t m = 0; m < x.size(); ++m) x[m] = {buf[2 * m], buf[2 * m + 1]};
    Fft::realForward(x.data(), n, twiddle.data());
    std::vector<float> db(axis::kPoints);
    for (int j = 0; j < axis::kPoints; ++j) {
        const double p = axis::hz(j) / (rate / n);
        const int i = axis::clampedIndex(p, 1, n / 2 - 2);
        const double t = std::clamp(p - i, 0.0, 1.0);
        const double mag =
            (1.0 - t) * std::abs(x[static_cast<size_t>(i)]) + t * std::abs(x[static_cast<size_t>(i) + 1]);
        // Below 1e-9 of the impulse, and for a response that is not a number, -180 dB.
        const double ratio = mag / kImpulse;
        db[static_cast<size_t>(j)] =
            static_cast<float>(20.0 * std::log10(std::isfinite(ratio) && ratio > 1e-9 ? ratio : 1e-9));
    }
    return db;
}

}  // namespace

Curve::Curve() : juce::Thread("TarvelEQ curve") {}

Curve::~Curve() {
    signalThreadShouldExit();
    notify();
    stopThread(1000);
}

int Curve::transformLength(double rate) {
    if (rate > 100000.0) return 65536;
    if (rate > 50000.0) return 32768;
    return 16384;
}

bool Curve::waitForInputs() {
    for (;;) {
        if (threadShouldExit()) return false;
        if (dirty.exchange(false)) return true;
        wait(100);
    }
}

void Curve::run() {
    auto models = std::make_unique<Models>();
    while (waitForInputs()) {
        Inputs in;
        {
            const std::lock_guard<std::mutex> lock(mutex);
            in.set[0] = input[0];
            in.set[1] = input[1];
            std::copy(std::begin(sectionMask), std::end(sectionMask), in.mask);
            in.soloOn = soloOn;
            in.bypassed = bypassed;
            in.stereo = stereo;
            // A rate the models cannot run at is measured as the default rate.
            in.rate = std::isfinite(sampleRate) && sampleRate > 0.0 ? sampleRate : 48000.0;
        }
        models->prepareFor(in.rate);

        const int n = transformLength(in.rate);
        const std::vector<std::complex<float>> twiddle = Fft::twiddles(n);
        std::vector<float> buf(static_cast<size_t>(n));
        std::vector<std::complex<float>> x(static_cast<size_t>(n / 2));

        // Channels not measured before a stop request keep their published curve.
        std::vector<float> curves[2];
        for (int c = 0; c < (in.stereo ? 1 : 2) && !threadShouldExit(); ++c) {
            bool on[3];
            for (int s = 0; s < 3; ++s)
                on[s] = in.soloOn || in.bypassed ? in.mask[s] && !in.bypassed : in.set[c].sectionIn[s];
            impulseResponse(*models, in.set[c], on, buf, *this);
            curves[c] = responseDb(buf, in.rate, twiddle, x);
        }
        if (in.stereo) curves[1] = curves[0];

        {
            const std::lock_guard<std::mutex> lock(mutex);
            for (int c = 0; c < 2; ++c)
                if (!curves[c].empty()) output[c] = std::move(curves[c]);
        }
        generation.fetch_add(1);
    }
}

}  // namespace dravo::ui
