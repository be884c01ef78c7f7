#pragma once

// Fitted tables of the FET compressor model's control laws.
namespace dravo::fet76 {

extern const float kInDb[201];   // input gain in dB at knob position k / 200
extern const float kOutDb[201];  // output gain in dB at knob position k / 200
// Saturation constant by ratio index, attack row and release column.
extern const float kSatK[5][12][11];
// ALL-group detector gain (times the saturation constant) by attack row and release column.
extern const float kDetAll[12][11];
// Shaping tables of the normal and the ALL group: even and odd coefficients,
// level limits, output clamp factors, pre-distortion, FET non-linearity and
// even-order factor at rest.
extern const double kShapeNorm[13];
extern const double kShapeAll[13];
// High-frequency make-up depth D (dB) against gain reduction G (dB).
extern const double kHfDepthG[19];
extern const double kHfDepthD[19];

}  // namespace dravo::fet76
