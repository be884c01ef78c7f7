#pragma once

// The switch positions the filter section's network is designed for, each
// 0..10 and fractional while a cut glides: low cut 0 is off, high cut 10 is
// off.
namespace dravo::tf {

struct Controls {
    double lowCut = 0.0;
    double highCut = 10.0;

    bool operator==(const Controls&) const = default;
};

}  // namespace dravo::tf
