#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace dravo::ui {

// A knob whose position and text always show its parameter's value. Given a
// step, only what the user writes with it lands on multiples of the step: a
// drag goes to the nearest one, each wheel move at least to the next one in
// its direction, a typed value to the nearest one. (A slider's own interval
// would snap every value it is given, the parameter's included, and show
// what the sound does not have.)
class StepKnob : public juce::Slider {
public:
    // 0: continuous.
    void setStep(double s) { step = s; }
    double getStep() const { return step; }

    double snapValue(double attemptedValue, DragMode dragMode) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    double step = 0.0;
    bool wheeling = false;
};

}  // namespace dravo::ui
