#pragma once

#include <array>
#include <utility>

#include "simd/FitKernels.h"

// How each vector level's matrix products (simd/FitProduct*.cpp) take a
// product: the size fixed for every size up to kFitMaxUnknowns, and its rows
// in fixed groups where all of them, or all but the last (the exponential of
// an augmented matrix), are wanted; other counts a row at a time. Level is a
// type of the including file's own (in its unnamed namespace, so that no two
// levels share an instantiation) with Level::group<m, rows>, the rows summed
// together, and Level::rows<m, fused, R>(X, Y, Z), which writes R rows of Z.
namespace dravo::simd {

template <class Level, bool fused>
struct ProductDispatch {
    template <int m, int rows>
    static void fixed(double const* X, double const* Y, double* Z) {
        constexpr int R = Level::template group<m, rows>;
        int i = 0;
        for (; i + R <= rows; i += R) Level::template rows<m, fused, R>(X + i * m, Y, Z + i * m);
        if constexpr (rows % R != 0) Level::template rows<m, fused, rows % R>(X + i * m, Y, Z + i * m);
    }

    template <int m>
    static void of(double const* X, double const* Y, double* Z, int rows) {
        if (rows == m) return fixed<m, m>(X, Y, Z);
        if constexpr (m > 1)
            if (rows == m - 1) return fixed<m, m - 1>(X, Y, Z);
        for (int i = 0; i < rows; ++i) Level::template rows<m, fused, 1>(X + i * m, Y, Z + i * m);
    }

    template <int... size>
    static constexpr auto table(std::integer_sequence<int, size...>) {
        using Product = void (*)(double const*, double const*, double*, int);
        return std::array<Product, sizeof...(size)>{of<size + 1>...};
    }

    // Sizes beyond the table take the portable loop.
    static void mul(double const* X, double const* Y, double* Z, int m, int rows) {
        static constexpr auto products = table(std::make_integer_sequence<int, kFitMaxUnknowns>{});
        if (m >= 1 && m <= kFitMaxUnknowns)
            products[m - 1](X, Y, Z, rows);
        else
            (fused ? fitBaseline()->mulFma : fitBaseline()->mulPlain)(X, Y, Z, m, rows);
    }
};

}  // namespace dravo::simd
