#pragma once

#include "net/Coef.h"
#include "pn/Step.h"

namespace dravo::pn {

// The coefficients a network runs with and the walk that carries them to a
// new design: every coefficient moves linearly per sample over a whole
// number of control blocks, and lands exactly on the design at the start of
// the block after the last. While it walks, the samples move the step's
// packed form of the coefficients (every entry by the same sums as coef
// would move), and coef is brought up to date from it with hold.
template <class Coef>
struct Walk {
    static constexpr int n = Coef::kStates;

    Coef coef{};       // in use (while walking, as of the last hold)
    Coef next{};       // the design being approached
    Packed<n> rate{};  // the per-sample increments in the step's form
    int left = 0;      // control blocks of the walk left

    // Starts the walk from coef to next over blocks control blocks.
    void start(int blocks, int blockSize) {
        left = blocks;
        double inc[Coef::kCount];
        net::walkIncrements(coef, next, static_cast<double>(blockSize) * blocks, inc);
        Coef per{};
        net::forEachCoef(per, [&](double& v, int j) { v = inc[j]; });
        rate.pack(per);
    }

    bool walking() const { return left > 0; }

    // At a control block's start: a walk whose last block has run lands.
    void land() {
        if (left > 0 && --left == 0) coef = next;
    }

    // The increments a run of samples walks its packed coefficients by
    // (pn::run): none while no walk is under way.
    const Packed<n>* increments() const { return left > 0 ? &rate : nullptr; }

    // Takes the coefficients that the samples have walked p to.
    void hold(const Packed<n>& p) { p.unpack(coef); }

    // Ends any walk at once on its design, with no increments left.
    void settle() {
        if (left > 0) coef = next;
        left = 0;
        rate = Packed<n>{};
    }
};

}  // namespace dravo::pn
