#pragma once

#include <vector>

#include "net/Coef.h"

namespace dravo::test {

// The coefficients of a state-space record in storage order, for comparing
// two records at once.
template <class Coef>
std::vector<double> flat(const Coef& c) {
    std::vector<double> v;
    net::forEachCoef(c, [&](double x, int) { v.push_back(x); });
    return v;
}

}  // namespace dravo::test
