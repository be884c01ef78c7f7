/*
 * Snaps the values the slider proposes to the knob's step, and flags wheel moves so that snapValue
 * can force at least one whole step.
 */
#include "StepKnob.h"

#include <cmath>

namespace dravo::ui {

double StepKnob::snapValue(double attemptedValue, DragMode) {
    if (step <= 0.0) return attemptedValue;
    double v = std::round(attemptedValue / step) * step;
    if (wheeling) {
        // A small wheel move still takes the knob to the next step.
        constexpr double kSlack = 1e-9;
        const double now = getValue() / step;
        // Example with step 0.5, value 1.0 and a small wheel move up to 1.1: rounding gives 1.0,
        // but the floor term gives (2 + 1) × 0.5 = 1.5.
        if (attemptedValue > getValue()) v = std::max(v, (std::floor(now + kSlack) + 1.0) * step);
        if (attemptedValue < getValue()) v = std::min(v, (std::ceil(now - kSlack) - 1.0) * step);
    }
    return juce::jlimit(getMinimum(), getMaximum(), v);
}

void StepKnob::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) {
    const juce::ScopedValueSetter<bool> inWheel(wheeling, true);
    juce::Slider::mouseWheelMove(e, wheel);
}

}  // namespace dravo::ui
