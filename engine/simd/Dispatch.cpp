#include "simd/Dispatch.h"

#include <cstdlib>
#include <cstring>

namespace dravo::simd {

namespace {

bool cpuHasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

// The AVX-512 kernels use the foundation, double-word and vector-length
// instructions (the check covers the system's saving of the wider state).
bool cpuHasAvx512() {
#if defined(__x86_64__)
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
           __builtin_cpu_supports("avx512vl");
#else
    return false;
#endif
}

// Chosen while the library loads, so that no audio callback pays for it.
[[maybe_unused]] Kernels const& atLoad = kernels();

}  // namespace

Level requested(char const* env, Level best) {
    if (env && std::strcmp(env, "baseline") == 0) return Level::baseline;
    if (env && std::strcmp(env, "avx2") == 0 && best > Level::avx2) return Level::avx2;
    return best;
}

Level best() {
    // A build with the AVX2 kernels (x86-64) has the AVX-512 ones too.
    static const Level level = !(avx2Kernels() && cpuHasAvx2()) ? Level::baseline
                               : cpuHasAvx512()                 ? Level::avx512
                                                                : Level::avx2;
    return level;
}

Level chosen() {
    static const Level level = requested(std::getenv("DRAVO_SIMD"), best());
    return level;
}

Kernels const& kernels() {
    static Kernels const& table = pick(baselineKernels(), avx2Kernels(), avx512Kernels());
    return table;
}

char const* name(Level level) { return level == Level::avx512 ? "avx512" : level == Level::avx2 ? "avx2" : "baseline"; }

}  // namespace dravo::simd
