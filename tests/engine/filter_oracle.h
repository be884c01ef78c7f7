#pragma once

// Independent references for the filter-section tests: a nodal (admittance)
// analysis of the circuit, written from its description, and a plain complex
// solver for evaluating discrete state-space filters.

#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

#include "support/DenseSolve.h"
#include "tf/NetCoef.h"
#include "tf/Tables.h"

namespace filter_oracle {

using cx = std::complex<double>;
using dravo::test::solve;

// Element values: low cut {C1, L, C2, R, Cp}, high cut {L1, C, L2, R, Cb}.
struct Elements {
    double lc[5];
    double hc[5];
};

inline Elements tableElements(int lc, int hc) {
    Elements e;
    for (int j = 0; j < 5; ++j) {
        e.lc[j] = dravo::tf_tables::LC[lc][j];
        e.hc[j] = dravo::tf_tables::HC[hc][j];
    }
    return e;
}

// The network at frequency f: source u = 1 behind 1 ohm into node a; C1 from
// a to b; L in series with R, and Cp, from b to ground; C2 from b to c; L1
// with R from c to d; C from d to ground; L2 with R from d to e; Cb from c
// to e; a 1-ohm load at e. Returns twice the load voltage.
inline cx nodal(const Elements& e, double f) {
    const cx s(0.0, 2.0 * std::numbers::pi * f);
    enum { a, b, c, d, out, nodes };
    cx Y[nodes][nodes] = {};
    const auto link = [&](int i, int j, cx y) {
        Y[i][i] += y;
        Y[j][j] += y;
        Y[i][j] -= y;
        Y[j][i] -= y;
    };
    const auto shunt = [&](int i, cx y) { Y[i][i] += y; };
    const double C1 = e.lc[0], L = e.lc[1], C2 = e.lc[2], Rl = e.lc[3], Cp = e.lc[4];
    const double L1 = e.hc[0], C = e.hc[1], L2 = e.hc[2], Rh = e.hc[3], Cb = e.hc[4];
    shunt(a, 1.0);
    link(a, b, s * C1);
    shunt(b, 1.0 / (Rl + s * L));
    shunt(b, s * Cp);
    link(b, c, s * C2);
    link(c, d, 1.0 / (Rh + s * L1));
    shunt(d, s * C);
    link(d, out, 1.0 / (Rh + s * L2));
    link(c, out, s * Cb);
    shunt(out, 1.0);
    cx I[nodes] = {1.0, 0.0, 0.0, 0.0, 0.0};
    solve(Y, I);
    return 2.0 * I[out];
}

// Response of a continuous model (A, B, C) at j 2 pi f.
template <class Model>
cx analog(const Model& m, double f) {
    constexpr int n = dravo::tf::NetCoef::kStates;
    const cx s(0.0, 2.0 * std::numbers::pi * f);
    cx M[n][n], x[n];
    for (int i = 0; i < n; ++i) {
        x[i] = m.B[i];
        for (int k = 0; k < n; ++k) M[i][k] = (i == k ? s : 0.0) - m.A[i][k];
    }
    solve(M, x);
    cx y = 0.0;
    for (int i = 0; i < n; ++i) y += m.C[i] * x[i];
    return y;
}

// Response of a discrete filter at frequency f and rate fs.
inline cx discrete(const dravo::tf::NetCoef& c, double f, double fs) {
    constexpr int n = dravo::tf::NetCoef::kStates;
    const cx z = std::polar(1.0, 2.0 * std::numbers::pi * f / fs);
    cx M[n][n], x[n];
    for (int i = 0; i < n; ++i) {
        x[i] = c.B[i];
        for (int k = 0; k < n; ++k) M[i][k] = (i == k ? z : 0.0) - c.A[i][k];
    }
    solve(M, x);
    cx y = c.D;
    for (int i = 0; i < n; ++i) y += c.C[i] * x[i];
    return y;
}

inline double db(double magnitude) { return 20.0 * std::log10(magnitude); }

}  // namespace filter_oracle
