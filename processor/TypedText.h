#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// How text typed into a value box (the editor's, or a host's own) reads as
// a parameter value. Each reader gives nothing for text that names no
// value: the parameter then keeps the value it has.
namespace dravo::tp {

// The number a typed text starts with (after trimming), or nothing when it
// does not start with one or reads as NaN. Exponents and digits of any
// length read as the number written out: one beyond double range as the
// largest double or the smallest one above zero, with its sign. Read
// without the locale, "1,5" is 1 followed by ",5". rest receives what
// follows, trimmed.
std::optional<double> leadingNumber(const juce::String& text, juce::String* rest = nullptr);

// The position of the choice with these texts that a typed text names.
// A text equal to a position's text, case ignored, names that position.
// Otherwise a positive number in the unit of the texts' own numbers (or
// without one; "k" counts thousands of Hz, so "12k" and "12 kHz" are 12000
// Hz, "8" and "8:1" the same ratio) names the position whose number is
// nearest on a logarithmic scale, a tie going to the lower number. A
// frequency without a unit is in Hz, or in kHz where only that puts it
// among the positions' frequencies ("12" on 1.5 to 15 kHz is 12 kHz).
// Positions without a number ("Off", "ALL") are named by their text only.
std::optional<int> choiceForText(const juce::StringArray& texts, const juce::String& text);

// The state a text typed into a switch names: "on", "yes", "true" or "off",
// "no", "false" (case ignored), as the framework reads them, or a finite
// number, on when its whole part is not 0 ("9e-1" is off, "0.9e1" on).
std::optional<bool> switchForText(const juce::String& text);

}  // namespace dravo::tp
