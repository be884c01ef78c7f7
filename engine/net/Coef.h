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

}  // namespace dravo::net
