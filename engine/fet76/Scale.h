#pragma once

// Display laws of the compressor's knobs: a knob position 0..1 maps to the
// number printed for it and back. They only feed the parameter texts; the
// model's own gains and times come from its tables.
namespace dravo::fet76::scale {

double levelMark(double pos);   // position -> level in dB (-inf at 0)
double levelPos(double dB);     // level in dB -> position
double attackNum(double pos);   // position -> attack number 1..7
double attackPos(double num);   // attack number -> position
double releaseNum(double pos);  // position -> release number 1..7
double releasePos(double num);  // release number -> position

}  // namespace dravo::fet76::scale
