// Building the controls: the strips' knobs and switches, the global
// controls and the header and footer buttons.

#include <numbers>

#include "EditorProps.h"
#include "Palette.h"
#include "Parameters.h"
#include "PluginEditor.h"
#include "UiFont.h"

using namespace dravo::ui;

namespace {

// Each row pairs a parameter key index with a caption; buildHalf reads the rows by position, so
// entry i configures element i of the matching Half list, and the index is what addCtl and addBtn
// store and style by.
struct KnobRow {
    int index;
    const char* caption;
};

// In the member order of Half::knobs() and Half::switches().
constexpr KnobRow kKnobRows[23] = {
    {4, "LOW CUT"}, {5, "HIGH CUT"},  {7, "FREQ"},       {8, "BOOST"},      {9, "ATTEN"},      {13, "ATTEN SEL"},
    {10, "FREQ"},   {11, "BOOST"},    {12, "BANDWIDTH"}, {14, "ATTEN"},     {16, "Hz"},        {18, "Hz"},
    {20, "Hz"},     {17, "LOW PEAK"}, {19, "DIP"},       {21, "HIGH PEAK"}, {23, "INPUT"},     {24, "OUTPUT"},
    {25, "ATTACK"}, {26, "RELEASE"},  {27, "RATIO"},     {29, "DRY / WET"}, {31, "SC FILTER"},
};
// Thirteen rows, one for each entry of Half::switches(), which buildHalf indexes without a bounds
// check, so the two lists must keep the same length. Key 15 appears twice, for shelfEq and for
// shelfEqHigh.
constexpr KnobRow kSwitchRows[13] = {
    {0, "IN"},        {1, "IN"},     {2, "IN"},  {3, "IN"},         {6, "EQ"},  {15, "EQ"}, {22, "EQ"},
    {28, "FET LINK"}, {32, "PUNCH"}, {33, "HF"}, {30, "SC FILTER"}, {48, "IN"}, {15, "EQ"},
};

// The 0..10 amount knobs, drawn with the big cap and stepped by STEPS.
bool isBig(int index) {
    // Only these eight keys count as big: 8 (BOOST) returns true, 7 (FREQ) returns false, and the
    // global index -1 is never big.
    for (const int i : {8, 9, 11, 12, 14, 17, 19, 21})
        if (index == i) return true;
    return false;
}

// Sets the off and on background and the off and on label colours, so a toggled button swaps both
// at once.
void colourButton(juce::Button& b, juce::Colour face, juce::Colour on, juce::Colour text, juce::Colour onText) {
    b.setColour(juce::TextButton::buttonColourId, face);
    b.setColour(juce::TextButton::buttonOnColourId, on);
    b.setColour(juce::TextButton::textColourOffId, text);
    b.setColour(juce::TextButton::textColourOnId, onText);
}

// The range is cast to int before printing, so 24.0 shows 24 and a fractional 18.5 would show 18.
juce::String rangeText(float range) {
    return juce::String::fromUTF8("\xc2\xb1") + juce::String(static_cast<int>(range)) + " dB";
}

}  // namespace

// Twenty-three pointers whose order must match kKnobRows; reordering either list gives knobs the
// wrong caption and parameter key.
std::vector<TarvelEditor::Ctl*> TarvelEditor::Half::knobs() {
    return {&lowCut,   &highCut,   &lfFreq,    &lfBoost,    &lfAtten,  &hfAttenFreq, &hfFreq,  &hfBoost,
            &hfBw,     &hfAtten,   &lmFreq,    &dipFreq,    &hmFreq,   &lmPeak,      &dip,     &hmPeak,
            &fetInput, &fetOutput, &fetAttack, &fetRelease, &fetRatio, &fetMix,      &fetScfHz};
}

// Thirteen pointers in the order of kSwitchRows.
std::vector<TarvelEditor::Btn*> TarvelEditor::Half::switches() {
    return {&inFilter, &inShelf,  &inMid, &inFet,  &filterEq, &shelfEq,    &midEq,
            &fetLink,  &fetPunch, &fetHf, &fetScf, &inHigh,   &shelfEqHigh};
}

void TarvelEditor::addCtl(Ctl& c, int index, const char* caption) {
    c.index = index;
    auto& k = c.knob;
    k.setSliderStyle(juce::Slider::RotaryHorizontalVerticalDrag);
    // Sweeps from 1.25 pi to 2.75 pi, a 270 degree arc, and stops at both ends instead of
    // wrapping.
    k.setRotaryParameters(1.25f * std::numbers::pi_v<float>, 2.75f * std::numbers::pi_v<float>, true);
    k.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 86, 18);
    // The global output passes -1, which has no choice list, so it counts as continuous.
    const int choiceCount = index >= 0 ? dravo::tp::choices(index).size() : 0;
    // A stepped knob covers its whole range in 160 pixels of drag, a continuous one in 240.
    k.setMouseDragSensitivity(choiceCount > 0 ? 160 : 240);
    // A stepped knob gets one tick per choice; any other knob gets 11.
    k.getProperties().set("ticks", choiceCount > 0 ? choiceCount : 11);
    k.getProperties().set("big", isBig(index));
    k.setColour(juce::Slider::rotarySliderFillColourId, kKnob);
    k.setColour(juce::Slider::rotarySliderOutlineColourId, kBlueDim.withAlpha(static_cast<juce::uint8>(0xcc)));
    k.setColour(juce::Slider::thumbColourId, juce::Colour(0xfff6f6f6));
    k.setColour(juce::Slider::textBoxTextColourId, kBlueDim);
    k.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    c.caption.setText(caption, juce::dontSendNotification);
    c.caption.setJustificationType(juce::Justification::centred);
    c.caption.setFont(uiFont(11.5f, true));
    c.caption.setColour(juce::Label::textColourId, kBlueText);
    // The knob and its caption go on the panel, not on the editor directly.
    panel.addAndMakeVisible(k);
    panel.addAndMakeVisible(c.caption);
}

void TarvelEditor::addBtn(Btn& b, int index, const char* text) {
    b.index = index;
    b.button.setButtonText(text);
    b.button.setClickingTogglesState(true);
    // Global and compressor switches wear the blue face, the equaliser
    // switches the plain one.
    const bool blue = index == -1 || index == 3 || (index > 22 && index != 48);
    colourButton(b.button, blue ? kBlueOff : kOff, kAccent, blue ? kBlueText : kText, kOnText);
    panel.addAndMakeVisible(b.button);
}

// Run after addBtn, which has already set the index to -1 and the blue face; this only adds the
// flag and the id.
void TarvelEditor::makeGlobal(Btn& b, const char* id) {
    b.global = true;
    b.id = id;
}

void TarvelEditor::buildHalf(int h) {
    Half& half = halves[h];
    const auto knobs = half.knobs();
    // Pairs knob i with row i, so the row table supplies each knob's key and caption.
    for (size_t i = 0; i < knobs.size(); ++i) addCtl(*knobs[i], kKnobRows[i].index, kKnobRows[i].caption);
    const auto switches = half.switches();
    for (size_t i = 0; i < switches.size(); ++i) addBtn(*switches[i], kSwitchRows[i].index, kSwitchRows[i].caption);

    // Solo buttons are not made click-toggling; mirrorToggles sets their lit state from the "solo"
    // choice each frame, and lit slot 3 is the compressor solo, which is why i == 3 wears the blue
    // face.
    for (int i = 0; i < 5; ++i) {
        auto& s = half.soloBtns[i];
        const bool fet = i == 3;
        s.setButtonText("S");
        colourButton(s, fet ? kBlueOff : kOff, kSecond, fet ? kBlueText : kText, kOnText);
    }
    colourButton(half.copyTo, kOff, kAccent, kBlueText, kOnText);
    // The key button's on colour tells the halves apart: accent for half 0, the second colour for
    // half 1.
    colourButton(half.keyBtn, kBlueOff, h == 0 ? kAccent : kSecond, kBlueText, kOnText);
    installStripActions(h);
    for (auto& s : half.soloBtns) panel.addAndMakeVisible(s);
    panel.addAndMakeVisible(half.copyTo);
    panel.addAndMakeVisible(half.keyBtn);
}

void TarvelEditor::buildGlobals() {
    // addCtl runs first and sets the rotary style and colours; the lines below override them with
    // a horizontal bar and a side text box.
    addCtl(outputCtl, -1, "OUTPUT");
    outputCtl.global = true;
    outputCtl.id = "out_db";
    auto& k = outputCtl.knob;
    k.setSliderStyle(juce::Slider::LinearHorizontal);
    k.setTextBoxStyle(juce::Slider::TextBoxRight, false, 64, 18);
    k.setColour(juce::Slider::trackColourId, kAccent);
    k.setColour(juce::Slider::backgroundColourId, kBlueOff);
    k.setColour(juce::Slider::thumbColourId, kBlueText);
    k.setColour(juce::Slider::textBoxTextColourId, kBlueText);
    outputCtl.caption.setColour(juce::Label::textColourId, kBlueText);

    // Each global button takes index -1, which gives it the blue face in addBtn, and then its
    // parameter id.
    addBtn(bypassBtn, -1, "BYPASS");
    makeGlobal(bypassBtn, "bypass");
    addBtn(matchBtn, -1, "MATCH");
    makeGlobal(matchBtn, "match");
    addBtn(deltaBtn, -1, "DELTA");
    makeGlobal(deltaBtn, "delta");
    addBtn(fetFirstBtn, -1, "FET FIRST");
    makeGlobal(fetFirstBtn, "fet_pre");
}

void TarvelEditor::buildHeader() {
    for (auto* b : {&aBtn, &bBtn, &copyBtn, &undoBtn, &redoBtn, &stereoBtn, &dualBtn, &msBtn, &midBtn, &sideBtn,
                    &leftBtn, &rightBtn, &linkBtn, &stepsBtn, &analyzerBtn, &saveBtn, &sizeBtn, &rangeBtn, &dotsBtn}) {
        colourButton(*b, kBlueOff, kAccent, kBlueText, kOnText);
        panel.addAndMakeVisible(*b);
    }
    laf.setColour(juce::ComboBox::outlineColourId, juce::Colour(0xff3c8aa6));

    // Only these three toggle on click; the toggle states of A/B and Mid/Side come from
    // mirrorToggles.
    for (auto* b : {&dotsBtn, &stepsBtn, &analyzerBtn}) b->setClickingTogglesState(true);
    // Defaults here (steps off, analyser on) match the ones syncState uses, so a load and the
    // first build agree.
    stepsBtn.setToggleState(boolProperty(proc, "steps", false), juce::dontSendNotification);
    analyzerBtn.setToggleState(boolProperty(proc, "analyzer", true), juce::dontSendNotification);

    // Reads with a default of 24 and bounds of 12 and 36, the same arguments syncState passes.
    dbRange = floatProperty(proc, "dbRange", 24.0f, 12.0f, 36.0f);
    rangeBtn.setButtonText(rangeText(dbRange));
}

void TarvelEditor::setDbRange(float range) {
    dbRange = range;
    // Stored on the processor so that a state reload and syncState see it; syncState calls here
    // only when the stored value differs.
    proc.setRootProperty("dbRange", static_cast<double>(range));
    rangeBtn.setButtonText(rangeText(range));
    // The whole editor is repainted because the range rescales the graph's curves, grid and
    // labels.
    repaint();
}
