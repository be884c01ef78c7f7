#pragma once

#include <cmath>
#include <complex>

// Complex values of the network designs and the two arithmetics they use.
namespace dravo::net {

using cx = std::complex<double>;

// Squared magnitude, written out so that it never goes through a hypot.
inline double mag2(cx a) { return a.real() * a.real() + a.imag() * a.imag(); }

// |a| as the root of the squared magnitude, which is quicker than
// std::abs's hypot; hypot only where the square could overflow or lose
// precision below the normal range (or is not a number).
inline double magnitude(cx a) {
    const double q = mag2(a);
    return q > 1e-290 && q < 1e290 ? std::sqrt(q) : std::abs(a);
}

// Textbook product (ac - bd) + j(ad + bc).
inline cx mulPlain(cx a, cx b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// Textbook quotient: numerator times the conjugate of the denominator over
// the denominator's squared magnitude, taken as one reciprocal and two
// products (one division instead of two on the solves' critical path).
inline cx quotPlain(cx a, cx b) {
    const double r = 1.0 / mag2(b);
    return {(a.real() * b.real() + a.imag() * b.imag()) * r, (a.imag() * b.real() - a.real() * b.imag()) * r};
}

// Arithmetic policies of the general complex solve.
//
// StdArith is std::complex itself: its products and quotients recover
// infinite results where the textbook formulas give NaN.
struct StdArith {
    static cx mul(cx a, cx b) { return a * b; }
    static cx quot(cx a, cx b) { return a / b; }
    static cx recip(cx b) { return 1.0 / b; }
};

// PlainArith is the textbook arithmetic; a reciprocal costs one division of
// the squared magnitude.
struct PlainArith {
    static cx mul(cx a, cx b) { return mulPlain(a, b); }
    static cx quot(cx a, cx b) { return quotPlain(a, b); }
    static cx recip(cx b) {
        const double r = 1.0 / mag2(b);
        return {b.real() * r, -b.imag() * r};
    }
};

}  // namespace dravo::net
