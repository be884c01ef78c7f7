#pragma once

// Dot product of two contiguous runs in four interleaved partial sums, so
// that the long resampling filters do not wait on one chain of additions
// and the compiler can keep the sums in one vector register. The order of
// the additions is part of the result: every caller gets the same rounding.
namespace dravo::dsp {

inline double dot(double const* a, double const* b, int n) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        s0 += a[i] * b[i];
        s1 += a[i + 1] * b[i + 1];
        s2 += a[i + 2] * b[i + 2];
        s3 += a[i + 3] * b[i + 3];
    }
    for (; i < n; ++i) s0 += a[i] * b[i];
    return (s0 + s1) + (s2 + s3);
}

}  // namespace dravo::dsp
