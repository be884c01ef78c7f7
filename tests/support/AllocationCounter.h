#pragma once

// Replaces the global allocation functions so that a test can count heap
// allocations made by code under test. Include from exactly one source file
// of a test program.

#include <atomic>
#include <cstdlib>
#include <new>

namespace dravo::test {
inline std::atomic<long> allocations{0};
}  // namespace dravo::test

// Kept out of line so that the compiler does not pair the malloc and free
// inside with the new and delete at each call site.
[[gnu::noinline]] void* operator new(std::size_t size) {
    ++dravo::test::allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
