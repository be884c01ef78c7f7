#pragma once

// x to a whole power e >= 1 by squaring and products. The order of the
// products is fixed, so a scalar and a vector of values round alike.
namespace dravo::simd {

template <class T>
T wholePower(T x, int e) {
    T r(1.0);
    for (;;) {
        if (e & 1) r = r * x;
        e >>= 1;
        if (e == 0) return r;
        x = x * x;
    }
}

}  // namespace dravo::simd
