#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's palette and the fixed rectangles and coordinate tables of the
// 1880 x 1044 design canvas (design units), shared by every editor source.
namespace dravo::ui {

// Colours, ARGB with alpha in the top byte.
inline const juce::Colour kStrip{0xff1c1f24u};
inline const juce::Colour kCol{0xff282c33u};
inline const juce::Colour kPlot{0xff0e222bu};
inline const juce::Colour kText{0xffe4e8eeu};
inline const juce::Colour kDim{0xff969eaau};
inline const juce::Colour kAccent{0xfff6bd48u};
inline const juce::Colour kSecond{0xff7fe0ffu};
inline const juce::Colour kGrid{0xff1f3a46u};
inline const juce::Colour kOnText{0xff342004u};
inline const juce::Colour kOff{0xff0f3444u};
inline const juce::Colour kBlueOff{0xff0f3444u};
inline const juce::Colour kBlueText{0xfff4efddu};
inline const juce::Colour kBlueDim{0xffd3e4e6u};
inline const juce::Colour kKnob{0xff0b1d25u};
inline const juce::Colour kCutDot{0xfff0f0eau};
inline const juce::Colour kAnaFill{0x1ae4e8eeu};
inline const juce::Colour kAnaLine{0x66e4e8eeu};
inline const juce::Colour kInk{0xff141414u};
inline const juce::Colour kMeterLo{0xffc8823au};
inline const juce::Colour kMeterHi{0xffe8c35au};
inline const juce::Colour kMeterTrack{0xff2a2e35u};
// The panel picture's chassis, from its top to its bottom edge.
inline const juce::Colour kChassisTop{0xff1c1e21u};
inline const juce::Colour kChassisBottom{0xff121315u};

// Rectangles: x, y, width, height.
inline const juce::Rectangle<float> kMeterArea{1588.0f, 39.0f, 214.0f,
                                               298.0f};  // block of the level and gain-reduction meters
inline const juce::Rectangle<float> kConsoleArea{1330.0f, 1000.0f, 480.0f, 30.0f};  // status console
inline const juce::Rectangle<float> kLogoHit{70.0f, 276.0f, 170.0f, 57.0f};         // area of the maker's logo

// vertical grid lines of the response graph in Hz
inline constexpr double kGridHz[9] = {30.0, 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0};
// left edges of the six meter bars, each 16 wide: input 1 and 2, gain reduction 1 and 2, output 1 and 2
inline constexpr float kBarX[6] = {1615.0f, 1633.0f, 1661.0f, 1703.0f, 1731.0f, 1749.0f};
// left edge of the left and right channel strip
inline constexpr int kStripLeft[2] = {5, 1128};
// right edge of the left and right channel strip
inline constexpr int kStripRight[2] = {753, 1875};
// left edge of the three equaliser columns (low, mid, high) of the left strip, then of the right strip
inline constexpr float kColX[6] = {14.0f, 271.0f, 507.0f, 1130.0f, 1370.0f, 1606.0f};
// widths of those columns
inline constexpr float kColWd[6] = {254.0f, 233.0f, 245.0f, 240.0f, 236.0f, 261.0f};

}  // namespace dravo::ui
