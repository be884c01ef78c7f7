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

// A level's table of a kernel family. Its function lives in that level's
// file and may run that level's instructions (a table built on first use
// copies with them), so it is only called once the level is chosen.
template <class Table>
using TableOf = Table const* (*)();

// The chosen level's table of a kernel family that keeps one table per
// level (a null function, or a null table, for a level the build or the
// family lacks): the highest the family has at or below the chosen level.
// Only the function of the level taken is called.
template <class Table>
Table const& pick(TableOf<Table> baseline, TableOf<Table> avx2, TableOf<Table> avx512 = nullptr) {
    const Level level = chosen();
    if (level >= Level::avx512 && avx512)
        if (Table const* t = avx512()) return *t;
    if (level >= Level::avx2 && avx2)
        if (Table const* t = avx2()) return *t;
    return *baseline();
}
char const* name(Level level);

}  // namespace dravo::simd
