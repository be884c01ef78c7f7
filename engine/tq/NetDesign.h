#pragma once

#include <complex>

#include "net/Grid.h"

#include "tq/Controls.h"
#include "tq/NetCoef.h"

// Designer of the shelving network: turns the section's eight settings into
// a five-state discrete filter. The network is solved for a continuous
// state-space model, discretised by zero-order hold, and its output row is
// re-fitted so that the discrete magnitude follows the analogue one on a
// grid of frequencies. Allocates nothing; runs on the audio thread.
namespace dravo::tq {

class NetDesign {
public:
    static constexpr int n = NetCoef::kStates;
    static constexpr int gridSize = 35;
    static constexpr int fixedPoints = 30;  // grid points set by prepare

    // Element values of the network for one set of settings (SI units).
    struct Elements {
        double Ca, Cb;    // low capacitors A and B
        double Ra;        // low attenuation resistance
        double xb;        // low boost wiper, fraction of the pot's track
        double Lh, Ch;    // high branch at full boost
        double ah;        // high boost pot position
        double Rbw;       // series resistance of the high branch
        double Lhf, Chf;  // high branch scaled by the boost pot
        double Rc, Chc;   // high attenuation resistance and capacitor
    };

    double fs = 48000.0;
    double fmax = 21500.0;
    double grid[gridSize] = {};
    std::complex<double> phase[gridSize] = {};
    // The fit's per-point regressors and offsets, kept here so that a design
    // does not clear them each time (every design writes all of them).
    std::complex<double> regress[gridSize][n + 1] = {};
    std::complex<double> offset[gridSize] = {};
    bool phaseValid = false;
    net::DiscretePoints<gridSize> discrete;

    // Sets the rate and grid points 0..29, and forgets the fit's phases.
    void prepare(double sampleRate);

    // Writes out and returns true on success; on failure out is untouched.
    // warm asks for the cheap variant, honoured only while phaseValid is set.
    bool design(const Controls& c, NetCoef& out, bool warm);

    // The continuous model of the network with energy-scaled states
    // (the model the design discretises). False for a singular network.
    static bool analog(const Controls& c, NetCoef& out);

    static Elements elements(const Controls& c);
};

}  // namespace dravo::tq
