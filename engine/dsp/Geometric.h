#pragma once

#include <algorithm>
#include <cmath>

// Geometric interpolation between the positions of a switch: a fractional
// position between two rows of a table of frequencies or element values
// moves by equal ratios, as a knob on a logarithmic scale would, and lands
// on the rows' own values at whole positions.
namespace dravo::dsp {

// The value a fraction t (0..1) of the way from a to b.
inline double geometric(double a, double b, double t) {
    if (t <= 0.0) return a;
    if (t >= 1.0) return b;
    return a * std::pow(b / a, t);
}

// The same through exp and log, as the circuits' element values are read.
// The two round differently, and the fitted designs amplify the difference
// (up to a few parts in 1e9 of a coefficient), so each keeps its own form.
inline double geometricByLog(double a, double b, double t) {
    if (t <= 0.0) return a;
    if (t >= 1.0) return b;
    return a * std::exp(t * std::log(b / a));
}

// The row index and fraction of position p (within 0..last) on a table
// whose last row is last.
struct TableCell {
    int i;
    double t;
};
inline TableCell cellOf(double p, int last) {
    const int i = std::min(static_cast<int>(std::floor(p)), last - 1);
    return {i, p - i};
}

// The value of table T at position p, already within 0..last.
inline double geometricAt(const double* T, int last, double p) {
    const TableCell c = cellOf(p, last);
    return geometric(T[c.i], T[c.i + 1], c.t);
}

// The position of f, already within T[first]..T[last], on the ascending
// table T between rows first and last: the inverse of geometricAt.
inline double geometricPosition(const double* T, int first, int last, double f) {
    int i = first;
    while (i < last - 1 && f > T[i + 1]) ++i;
    return i + std::log(f / T[i]) / std::log(T[i + 1] / T[i]);
}

}  // namespace dravo::dsp
