#pragma once

// Kaiser-windowed sinc low-pass filters, as the resampling filters of the
// oversampled paths are designed.
namespace dravo::dsp {

// Where the power series of the Bessel function stops: after maxTerms terms,
// or earlier once a term falls below relTol times the sum (relTol 0: never).
struct SeriesStop {
    int maxTerms;
    double relTol;
};

// The modified Bessel function of the first kind and order 0, by its series.
double besselI0(double x, SeriesStop stop);

// Writes the length taps of a low-pass filter with its cutoff at cutoff
// cycles per sample, a Kaiser window of shape beta over a sinc centred on
// (length - 1) / 2, normalised to a sum of 1.
void kaiserLowpass(double* taps, int length, double cutoff, double beta, SeriesStop stop);

}  // namespace dravo::dsp
