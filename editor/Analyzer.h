#pragma once

#include <complex>
#include <vector>

#include "PluginProcessor.h"

namespace dravo::ui {

// The spectrum behind the response graph. Each frame takes whatever the audio
// thread has written into the processor's analyser FIFO, keeps the newest N
// samples in a ring and, once 256 new ones have arrived, runs a Hann-windowed
// FFT, condenses it to the graph's 322 points and smooths them with a fast
// rise and a slower fall. The frame tick is the FIFO's only reader.
struct Analyzer {
    std::vector<float> ring;                   // the last N samples, circular
    std::vector<float> window;                 // N-point periodic Hann window
    std::vector<float> power;                  // N/2 squared magnitudes of the last FFT
    std::vector<std::complex<float>> fft;      // work buffer: the N real samples in N/2 pairs
    std::vector<std::complex<float>> twiddle;  // N/2 factors e^(-2 pi i k / N)
    int writePos = 0;                          // next ring index to write (the oldest sample)
    int newSamples = 0;                        // samples received since the last FFT
    int fftSize = 0;                           // N, 0 until the first configuration
    double rate = 0.0;                         // sample rate configured for
    double sinceData = 0.0;                    // seconds without an FFT
    std::vector<float> shown;                  // 322 displayed values in dB (smoothed)
    std::vector<float> target;                 // 322 values in dB from the last FFT

    static constexpr float kFloorDb = -96.0f;

    // N for a rate: 32768 above 100 kHz, 16384 above 50 kHz, else 8192.
    static int sizeFor(double rate);

    // One frame of dt seconds, reading `fifo` over its buffer `data`; returns
    // whether the display changed.
    bool step(TarvelProcessor::Fifo& fifo, const float* data, double sampleRate, double dt);

private:
    void configure(int n, double fs);
    void take(TarvelProcessor::Fifo& fifo, const float* data);
    void transform();
    void condense();
    bool smooth(double dt);
};

}  // namespace dravo::ui
