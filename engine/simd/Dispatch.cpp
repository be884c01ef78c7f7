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

// Chosen while the library loads, so that no audio callback pays for it.
[[maybe_unused]] Kernels const& atLoad = kernels();

}  // namespace

Level requested(char const* env, Level best) {
    if (env && std::strcmp(env, "baseline") == 0) return Level::baseline;
    return best;
}

Level best() {
    static const Level level = avx2Kernels() && cpuHasAvx2() ? Level::avx2 : Level::baseline;
    return level;
}

Level chosen() {
    static const Level level = requested(std::getenv("DRAVO_SIMD"), best());
    return level;
}

Kernels const& kernels() { return pick(baselineKernels(), avx2Kernels()); }

char const* name(Level level) { return level == Level::avx2 ? "avx2" : "baseline"; }

}  // namespace dravo::simd
