#pragma once

// Small integer numberings shared by the engine, the processor and the editor.
namespace dravo::tc {

// Engine sections, in signal order.
namespace Section {
constexpr int filters = 0;  // low cut and high cut
constexpr int shelves = 1;  // low and high shelving
constexpr int mids = 2;     // low peak, dip, high peak
constexpr int fet = 3;      // compressor
constexpr int count = 4;
}  // namespace Section

// Routing modes; equal to the choice index of the "mode" parameter.
namespace Mode {
constexpr int stereo = 0;   // channel 0's settings drive both channels
constexpr int dual = 1;     // left and right each with their own settings
constexpr int midSide = 2;  // mid and side each with their own settings
}  // namespace Mode

// Listen choices; equal to the choice index of the "listen" parameter.
namespace Listen {
constexpr int stereo = 0;  // normal output
constexpr int mid = 1;     // both outputs carry (L + R) / 2
constexpr int side = 2;    // both outputs carry (L - R) / 2
}  // namespace Listen

// Solo request: a section index, or this for no section soloed.
constexpr int kNoSolo = -1;

// Solo choices; equal to the choice index of the "solo" parameter. Filters,
// shelves and FET solo an engine section; mids, low and high listen to the
// band that those controls act on (listenRangeOf).
namespace Solo {
constexpr int off = 0;
constexpr int filters = 1;
constexpr int shelves = 2;
constexpr int mids = 3;
constexpr int fet = 4;
constexpr int low = 5;
constexpr int high = 6;
constexpr int last = high;
}  // namespace Solo

}  // namespace dravo::tc
