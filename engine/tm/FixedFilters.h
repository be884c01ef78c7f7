#pragma once

// The fixed, rate-dependent filters around the mid network: the voicing
// shelf, the output low-pass, and the band-limiting filter of the
// oversampled nonlinear path.
namespace dravo::tm {

// First-order filter b0, b1, a1: y = b0 x + b1 x[-1] - a1 y[-1].
struct FirstOrder {
    double b0 = 1.0;
    double b1 = 0.0;
    double a1 = 0.0;
};

// Voicing shelf, matched to its analogue prototype at DC and at fs/2.
FirstOrder designShelf(double fs);

// Output low-pass: a first-order filter fitted on a log-spaced grid to the
// log magnitude of an analogue one-pole low-pass at about 43 kHz.
FirstOrder fitLowpass(double fs);

// Oversampling factor for a host rate: 4 up to 50 kHz, else 2.
int oversamplingFactor(double fs);

// Taps per polyphase branch of the oversampling filter (a Kaiser-windowed
// sinc with its cutoff at fs/2), 1..64; the section's latency equals it.
int oversamplerBranchTaps(double fs, int factor);

// Writes the branchTaps * factor + 1 taps of the oversampling filter
// (normalised to a sum of 1) into fir.
void designOversampler(int factor, int branchTaps, double* fir);

}  // namespace dravo::tm
