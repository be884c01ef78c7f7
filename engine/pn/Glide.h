#pragma once

namespace dravo::pn {

// The glide of one control of a passive section: the control's value moves
// to its goal over a fixed number of control blocks, in equal steps of a
// glide variable warp(value) (a frequency, a period, a law's table value,
// or the value itself), and lands exactly on the goal at the last block. A
// new goal restarts the glide from wherever the value is, with its full
// length.
struct Glide {
    double value = 0.0;
    double goal = 0.0;
    double step = 0.0;    // of the glide variable, per control block
    double warped = 0.0;  // the glide variable now
    int left = 0;         // control blocks left

    // Jumps to target with no glide.
    void snap(double target) {
        value = goal = target;
        left = 0;
    }

    // Holds target with no glide under way.
    bool at(double target) const { return left == 0 && value == target && goal == target; }

    // Holds the same value and goal as other, neither of them gliding.
    bool restsLike(const Glide& other) const {
        return left == 0 && other.left == 0 && value == other.value && goal == other.goal;
    }

    // Starts a glide to target over blocks (at least 1) control blocks;
    // false when target already is the goal.
    template <class Warp>
    bool retarget(double target, int blocks, Warp&& warp) {
        if (target == goal) return false;
        goal = target;
        left = blocks;
        warped = warp(value);
        step = (warp(target) - warped) / blocks;
        return true;
    }

    // One control block of a glide under way (left > 0); true when more
    // blocks follow this one.
    template <class Unwarp>
    bool advance(Unwarp&& unwarp) {
        const bool more = left > 1;
        if (--left == 0) {
            value = goal;
        } else {
            warped += step;
            value = unwarp(warped);
        }
        return more;
    }

    // The value the glide reaches blocks control blocks from now, provided
    // it is still under way then.
    template <class Unwarp>
    double ahead(int blocks, Unwarp&& unwarp) const {
        return unwarp(warped + blocks * step);
    }
};

}  // namespace dravo::pn
