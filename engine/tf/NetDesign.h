#pragma once

#include <complex>

#include "net/Grid.h"
#include "net/Net.h"
#include "tf/Controls.h"
#include "tf/NetCoef.h"

namespace dravo::tf {

// Designs the filter section's network (low cut and high cut at possibly
// fractional switch positions) as a discrete eighth-order filter: the exact
// zero-order hold of the circuit's state and input matrices, with the output
// row and feed-through re-fitted so that the discrete magnitude follows the
// circuit's. A cold design starts from the circuit's phases; a warm one
// refines the phase targets left by the previous design (use it for nearby
// positions only) and costs a fraction of a cold one.
class NetDesign {
public:
    static constexpr int n = NetCoef::kStates;
    static constexpr int kMaxPoints = 48;  // base grid plus five points per cut
    static_assert(kMaxPoints >= net::kBaseGridMax + 10);
    static constexpr int kMaxRows = 2 * kMaxPoints + n + 1;

    // The circuit's continuous model in energy-normalised states:
    // dz/dt = A z + B u, y = C z (no feed-through).
    struct Model {
        double A[n][n];
        double B[n];
        double C[n];
        int removed;  // leading states that drop out (3 with the low cut off)
    };

    // Builds the model at the given positions; false when an element value
    // is not positive.
    static bool model(const Controls& at, Model& m);

    void prepare(double fs);

    // Designs the filter at the given positions; on success writes out and
    // returns true, else leaves out untouched. A warm request runs warm only
    // after a successful design with the same grid size.
    bool design(const Controls& at, NetCoef& out, bool warm);

    // The five element values of a table row at a possibly fractional
    // position 0..10 (geometric interpolation between rows).
    static void elements(const double (*table)[5], double position, double* out);

    // Seeds the phase targets and point count of a design made earlier (a
    // stored table entry), as if that design had just run here.
    void takePhases(const std::complex<double>* targets, int count);

    double fs = 48000.0;
    double fmax = 20500.0;
    double baseFreqs[kMaxPoints] = {};
    int baseCount = 0;
    double freqs[kMaxPoints] = {};
    int lastCount = 0;
    bool prevValid = false;
    std::complex<double> phase[kMaxPoints] = {};
    net::DiscretePoints<kMaxPoints> discrete;

    // Working storage of the re-fit.
    std::complex<double> regress[kMaxPoints][n + 1] = {};
    std::complex<double> offset[kMaxPoints] = {};
    double weight[kMaxPoints] = {};
    std::complex<double> fitted[2 * kMaxPoints] = {};
    double lsMatrix[kMaxRows][n + 1] = {};
    double rhs[kMaxRows] = {};
    double tau[n + 1] = {};
    double rDiag[n + 1] = {};

private:
    int buildGrid(double lc, double hc);
};

}  // namespace dravo::tf
