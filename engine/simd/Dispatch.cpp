#include "simd/Dispatch.h"

#include <cstdlib>
#include <cstring>

namespace dravo::simd {

namespace {

#if DRAVO_SIMD_LEVELS
// The best level the processor runs, from its own report (which covers the
// system's saving of the wider registers): AVX2 with FMA, and for AVX-512
// the foundation, double-word and vector-length instructions.
Level processorLevel() {
    __builtin_cpu_init();
    if (!(__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))) return Level::baseline;
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl")
               ? Level::avx512
               : Level::avx2;
}
#endif

// Chosen while the library loads, so that no audio callback pays for it.
[[maybe_unused]] Kernels const& atLoad = kernels();

}  // namespace

Level requested(char const* env, Level best) {
    if (env && std::strcmp(env, "baseline") == 0) return Level::baseline;
    if (env && std::strcmp(env, "avx2") == 0 && best > Level::avx2) return Level::avx2;
    return best;
}

Level best() {
    // Which levels the build has is known without calling into their files:
    // a build with the AVX2 kernels (x86-64) has the AVX-512 ones too.
#if DRAVO_SIMD_LEVELS
    static const Level level = processorLevel();
#else
    static const Level level = Level::baseline;
#endif
    return level;
}

Level chosen() {
    static const Level level = requested(std::getenv("DRAVO_SIMD"), best());
    return level;
}

Kernels const& kernels() {
    static Kernels const& table = pick(baselineKernels, avx2Kernels, avx512Kernels);
    return table;
}

char const* name(Level level) { return level == Level::avx512 ? "avx512" : level == Level::avx2 ? "avx2" : "baseline"; }

}  // namespace dravo::simd
