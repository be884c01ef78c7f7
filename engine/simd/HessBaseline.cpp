#include "net/Solve.h"
#include "simd/Dispatch.h"
#include "simd/HessKernels.h"

// The portable grid-point solves: the scalar Hessenberg solve, two points
// in lockstep so that their chains of divisions overlap.
namespace dravo::simd {

namespace {

using net::cx;

template <int n>
bool solvePoints(HessModel const& m, double const* s, int count, double* x) {
    const auto* H = reinterpret_cast<const double(*)[n]>(m.H);
    const auto* Q = reinterpret_cast<const double(*)[n]>(m.Q);
    const auto point = [&](int p) { return cx(s[2 * p], s[2 * p + 1]); };
    cx* const out = reinterpret_cast<cx*>(x);
    // Solutions go straight out unless they are transformed or summed first.
    const bool direct = !m.Q && !m.c;
    cx y[2][n], t[n];
    for (int p = 0; p < count; p += 2) {
        const int pair = count - p >= 2 ? 2 : 1;
        cx* const dest[2] = {direct ? out + n * p : y[0], direct ? out + n * (p + 1) : y[1]};
        if (pair == 2) {
            const net::HessSystem<n> both[2] = {{H, point(p), m.b, dest[0]}, {H, point(p + 1), m.b, dest[1]}};
            if (!net::solveHessAll<n, 2>(both)) return false;
        } else if (!net::solveHess<n>(H, point(p), m.b, dest[0])) {
            return false;
        }
        if (direct) continue;
        for (int j = 0; j < pair; ++j) {
            if (!m.c) {
                net::fromHessenberg<n>(Q, y[j], out + n * (p + j));
                continue;
            }
            if (m.Q) net::fromHessenberg<n>(Q, y[j], t);
            out[p + j] = net::output<n>(m.c, m.Q ? t : y[j], m.d);
        }
    }
    return true;
}

bool solve(HessModel const& m, double const* s, int count, double* x) {
    return atSize(m.n, [&](auto size) { return solvePoints<size()>(m, s, count, x); });
}

constexpr HessKernels kBaseline = {solve};

}  // namespace

HessKernels const* hessBaseline() { return &kBaseline; }

HessKernels const& hessKernels() { return pick(hessBaseline(), hessAvx2()); }

}  // namespace dravo::simd
