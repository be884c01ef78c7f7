// Feeds arbitrary text to every parameter as typed text: as a host hands
// over what its user typed (each of the 106 parameters' getValueForText),
// and as the editor's value box under a knob reads it (a StepKnob bound
// like the editor's, its box given the text), for every parameter that is
// not a switch, the 0..10 amounts also with STEPS on. Nothing may crash,
// hang or trip a sanitizer; every value read is one the parameter can
// hold (finite, in 0..1, a choice or a switch exactly on a position), and
// the box lands where the host's reading does (with STEPS, on the nearest
// half step).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Fuzz.h"
#include "StepKnob.h"

namespace {

using fuzz::require;
using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;

// The editor's STEPS: the amount knobs land on multiples of half a unit.
constexpr double kStep = 0.5;
// A value's way from the parameter to the slider and back, through plain
// numbers in single precision.
constexpr float kSameValue = 1e-6f;
// A plain value of 0..10 on a step, give or take its single-precision
// rounding.
constexpr double kOnStep = 1e-4;

// The bytes as text: up to the first zero byte (where a host's string
// ends), decoded as UTF-8 where they are UTF-8, else one character per
// byte. The characters are encoded afresh: what hosts and typing hand over
// is always well-formed, and the framework's strings measure a copy by
// its characters but copy its bytes, so one holding an overlong form
// would overrun its own copies.
juce::String textOf(const std::uint8_t* data, std::size_t size) {
    const auto* bytes = reinterpret_cast<const char*>(data);
    const auto n = ::strnlen(bytes, size);
    std::vector<juce::juce_wchar> chars;
    if (juce::CharPointer_UTF8::isValidString(bytes, static_cast<int>(n)))
        for (juce::CharPointer_UTF8 p(bytes), end(bytes + n); p < end;) chars.push_back(p.getAndAdvance());
    else
        chars.assign(data, data + n);
    chars.push_back(0);
    return juce::String(juce::CharPointer_UTF32(chars.data()));
}

// A knob as the editor makes one, bound to a parameter, with its value box.
struct Knob {
    juce::RangedAudioParameter* param;
    bool stepped;  // a 0..10 amount, which STEPS steps
    dravo::ui::StepKnob knob;
    std::unique_ptr<SliderAttachment> attachment;
    juce::Label* box = nullptr;
};

// The parameter at host index i is a channel's 0..10 amount.
bool isAmount(int i) {
    namespace tp = dravo::tp;
    return i < 2 * tp::kKeyCount && tp::kKeyRows[i % tp::kKeyCount].law == tp::Law::amount;
}

// One knob for every parameter but the switches, made once.
std::vector<std::unique_ptr<Knob>>& knobs() {
    static auto* all = [] {
        auto* made = new std::vector<std::unique_ptr<Knob>>();
        TarvelProcessor& proc = fuzz::processor();
        const auto& params = proc.getParameters();
        for (int i = 0; i < params.size(); ++i) {
            if (dynamic_cast<juce::AudioParameterBool*>(params[i]) != nullptr) continue;
            auto k = std::make_unique<Knob>();
            k->param = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
            k->stepped = isAmount(i);
            k->knob.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
            k->knob.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 86, 18);
            k->attachment = std::make_unique<SliderAttachment>(proc.apvts, k->param->getParameterID(), k->knob);
            for (auto* child : k->knob.getChildren())
                if (auto* label = dynamic_cast<juce::Label*>(child)) k->box = label;
            require(k->box != nullptr && k->box->isEditable(), "a knob has no editable value box");
            made->push_back(std::move(k));
        }
        return made;
    }();
    return *all;
}

void toDefault(juce::RangedAudioParameter& p) {
    if (p.getValue() != p.getDefaultValue()) p.setValueNotifyingHost(p.getDefaultValue());
}

// Types text into the knob's box with STEPS at step (0: off) and checks
// where the parameter lands against where the host's reading puts it.
void type(Knob& k, const juce::String& text, double step) {
    juce::RangedAudioParameter& p = *k.param;
    toDefault(p);
    k.knob.setStep(step);
    const float host = p.getValueForText(text);
    // The same text as the box shows is no edit.
    if (k.box->getText() == text) return;
    k.box->setText(text, juce::sendNotificationSync);
    const float typed = p.getValue();
    require(fuzz::holdable(p, typed), "the value box sets a value the parameter cannot hold");
    if (step == 0.0) {
        require(std::abs(typed - host) <= (fuzz::positionsOf(p) > 0 ? 0.0f : kSameValue),
                "the value box reads a text otherwise than the host");
    } else {
        const double plain = p.convertFrom0to1(typed);
        const double hostPlain = p.convertFrom0to1(host);
        require(std::abs(plain / step - std::round(plain / step)) <= kOnStep,
                "STEPS leaves a typed value off its steps");
        require(std::abs(plain - hostPlain) <= step / 2 + kOnStep, "STEPS moves a typed value past its nearest step");
    }
    toDefault(p);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TarvelProcessor& proc = fuzz::processor();
    auto& all = knobs();
    const juce::String text = textOf(data, size);

    for (auto* p : proc.getParameters()) toDefault(*dynamic_cast<juce::RangedAudioParameter*>(p));
    for (const auto* p : proc.getParameters())
        require(fuzz::holdable(*p, p->getValueForText(text)), "a typed text reads as a value out of range");

    for (auto& k : all) {
        type(*k, text, 0.0);
        if (k->stepped) type(*k, text, kStep);
    }
    return 0;
}
