#pragma once

#include "simd/Kernels.h"

// The kernel level is chosen once, when the engine library is loaded: the
// best one the processor supports, unless the environment variable
// DRAVO_SIMD asks for a lower one ("baseline" or "avx2"), so that every
// path can be tested on one machine.
namespace dravo::simd {

// The level the environment value env (null when unset) asks for, given
// the best one available: "baseline" or "avx2" caps the level there,
// anything else keeps the best.
Level requested(char const* env, Level best);

Level best();              // the best level this processor and build support
Level chosen();            // the level every kernel table is taken from
Kernels const& kernels();  // the chosen level's kernels

// The chosen level's table of a kernel family that keeps one table per
// level (null for a level the build or the family lacks): the highest the
// family has at or below the chosen level.
template <class Table>
Table const& pick(Table const* baseline, Table const* avx2, Table const* avx512 = nullptr) {
    const Level level = chosen();
    if (level >= Level::avx512 && avx512) return *avx512;
    if (level >= Level::avx2 && avx2) return *avx2;
    return *baseline;
}
char const* name(Level level);

}  // namespace dravo::simd
