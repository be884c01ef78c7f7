#pragma once

// Shared by the sections' coefficient records: a discrete state-space filter
// stored as A (row-major), B, C, D.
namespace dravo::net {

// Calls f(value, index) for every coefficient in storage order (A row by
// row, B, C, D); Coef may be const.
template <class Coef, class F>
void forEachCoef(Coef& c, F&& f) {
    int i = 0;
    for (auto& row : c.A)
        for (auto& v : row) f(v, i++);
    for (auto& v : c.B) f(v, i++);
    for (auto& v : c.C) f(v, i++);
    f(c.D, i);
}

// The per-sample increments inc (in storage order) of a linear walk from
// the coefficients from to those of to over the given number of samples.
template <class Coef>
void walkIncrements(const Coef& from, const Coef& to, double samples, double* inc) {
    forEachCoef(to, [&](double v, int j) { inc[j] = v; });
    forEachCoef(from, [&](double v, int j) { inc[j] = (inc[j] - v) / samples; });
}

}  // namespace dravo::net
