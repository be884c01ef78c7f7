// Writes the largest latency the plug-in reports at any sample rate into
// the file it is given: the top of the range of the LV2 description's
// latency port, which hosts (MusE) take for the values the port can have.
// The build runs it whenever the engine changes.
//
// The processor takes every rate a host gives and reports the engine's
// total latency there: the sum of the sections' latencies, the mid
// section's and the compressor's oversampling filters. Between the rates
// where a section changes its oversampling factor, a higher rate leaves
// its filters a wider transition band, so they are no longer, and the
// latency can only rise where a factor changes. The sweep steps through
// the rates from 1 kHz to eight times the highest common one (768 kHz) by
// 5 %, narrower than any stretch between two such changes; where the
// latency has risen from one step to the next, it finds the rate where
// it rose and takes the latency there, the highest of the stretch above.
#include <algorithm>
#include <cstdio>
#include <memory>

#include "tc/TarvelCore.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
        return 2;
    }
    auto core = std::make_unique<dravo::tc::TarvelCore>();
    const auto latency = [&core](double rate) {
        core->prepare(rate, 2);
        return core->totalLatency();
    };

    double below = 1000.0;
    int before = latency(below), largest = before;
    for (double rate = below * 1.05; rate <= 8 * 768000.0; below = rate, rate *= 1.05) {
        const int now = latency(rate);
        if (now > before) {
            double low = below, high = rate;
            for (int i = 0; i < 30; ++i) {
                const double mid = 0.5 * (low + high);
                (latency(mid) > before ? high : low) = mid;
            }
            largest = std::max(largest, latency(high));
        }
        largest = std::max(largest, now);
        before = now;
    }

    std::FILE* out = std::fopen(argv[1], "w");
    if (out == nullptr || std::fprintf(out, "%d\n", largest) < 0 || std::fclose(out) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    return 0;
}
