#pragma once

#include <algorithm>
#include <iterator>

#include "net/Coef.h"

namespace dravo::pn {

// The coefficients a network runs with and the walk that carries them to a
// new design: every coefficient moves linearly per sample over a whole
// number of control blocks, and lands exactly on the design at the start of
// the block after the last.
template <class Coef>
struct Walk {
    Coef coef{};  // in use
    Coef next{};  // the design being approached
    double inc[Coef::kCount] = {};
    int left = 0;  // control blocks of the walk left

    // Starts the walk from coef to next over blocks control blocks.
    void start(int blocks, int blockSize) {
        left = blocks;
        net::walkIncrements(coef, next, static_cast<double>(blockSize) * blocks, inc);
    }

    bool walking() const { return left > 0; }

    // At a control block's start: a walk whose last block has run lands.
    void land() {
        if (left > 0 && --left == 0) coef = next;
    }

    // One sample of a running walk.
    void step() { net::walkStep(coef, inc); }

    // Ends any walk at once on its design, with no increments left.
    void settle() {
        if (left > 0) coef = next;
        left = 0;
        std::fill(std::begin(inc), std::end(inc), 0.0);
    }
};

}  // namespace dravo::pn
