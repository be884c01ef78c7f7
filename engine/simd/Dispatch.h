#pragma once

#include "simd/Kernels.h"

// The kernel level is chosen once, when the engine library is loaded: the
// best one the processor supports, unless the environment variable
// DRAVO_SIMD asks for a lower one ("baseline"), so that every path can be
// tested on one machine.
namespace dravo::simd {

// The level the environment value env (null when unset) asks for, given
// the best one available: "baseline" forces the baseline, anything else
// keeps the best.
Level requested(char const* env, Level best);

Level best();              // the best level this processor and build support
Level chosen();            // the level every kernel table is taken from
Kernels const& kernels();  // the chosen level's kernels

// The chosen level's table of a kernel family that keeps one table per
// level (avx2 null in a build without it).
template <class Table>
Table const& pick(Table const* baseline, Table const* avx2) {
    return chosen() == Level::avx2 && avx2 ? *avx2 : *baseline;
}
char const* name(Level level);

}  // namespace dravo::simd
