#pragma once

#include <type_traits>

#include "pn/Coef.h"
#include "simd/Kernels.h"

namespace dravo::pn {

// The form of a network's coefficients that the state step runs on: the
// columns of [A; C] and then the column [B; D], each padded with zeros to
// whole vectors of four rows (row n is the output's). Made from the
// coefficients in use whenever they change.
template <int n>
struct Packed {
    static constexpr int kRows = (n + 4) / 4 * 4;

    alignas(32) double col[n + 1][kRows] = {};

    void pack(const Coef<n>& c) {
        for (int j = 0; j < n; ++j) {
            for (int r = 0; r < n; ++r) col[j][r] = c.A[r][j];
            col[j][n] = c.C[j];
        }
        for (int r = 0; r < n; ++r) col[n][r] = c.B[r];
        col[n][n] = c.D;
    }

    // The coefficients this form holds.
    void unpack(Coef<n>& c) const {
        for (int j = 0; j < n; ++j) {
            for (int r = 0; r < n; ++r) c.A[r][j] = col[j][r];
            c.C[j] = col[j][n];
        }
        for (int r = 0; r < n; ++r) c.B[r] = col[n][r];
        c.D = col[n][n];
    }
};

// count samples u[ch][i] through the network p for each of chans (1 or 2)
// channels with the states s[ch], to the outputs y[ch][i] (y may be u): per
// sample y = C s + D u from the states before the update, then s = A s + B u
// with every new state below the state floor stored as 0; with rate given,
// every entry of p first moves by the same entry of rate. All three passive
// networks run here, on the chosen kernels.
template <int n>
inline void run(const simd::Kernels& k, Packed<n>& p, const std::type_identity_t<Packed<n>>* rate, double* const* s,
                const double* const* u, int chans, int count, double* const* y) {
    static_assert(n == 5 || n == 6 || n == 8, "the kernels cover the three networks' sizes");
    auto* network = n == 5 ? k.networkRun5 : n == 6 ? k.networkRun6 : k.networkRun8;
    network(&p.col[0][0], rate ? &rate->col[0][0] : nullptr, s, u, chans, count, y);
}

}  // namespace dravo::pn
