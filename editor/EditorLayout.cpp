// Placing a channel strip on the design canvas. Positions are computed in
// single precision and rounded to nearest, ties to even.

#include <array>
#include <cmath>
#include <vector>

#include "Palette.h"
#include "Parameters.h"
#include "PluginEditor.h"

using namespace dravo::ui;

namespace {

int nearest(float v) { return static_cast<int>(std::lrintf(v)); }

// Three buttons centred on c: an "S" is 30 wide, the others 40, with gaps
// of 6.
void placeRow(const std::array<juce::Button*, 3>& row, float c, int y) {
    float total = 12.0f;
    for (auto* b : row) total += b->getButtonText() == "S" ? 30.0f : 40.0f;
    float x = c - total / 2.0f;
    for (auto* b : row) {
        const float w = b->getButtonText() == "S" ? 30.0f : 40.0f;
        b->setBounds(nearest(x), y, static_cast<int>(w), 24);
        x += w + 6.0f;
    }
}

bool hasChoices(const TarvelEditor::Ctl& c) { return c.index >= 0 && !dravo::tp::choices(c.index).isEmpty(); }

// A knob of w x h at (x, y) with its caption of cw x 14 whose left edge is
// captionX; a knob with choice texts has its caption higher, above its
// scale labels.
void placeKnob(TarvelEditor::Ctl& c, float x, int y, int w, int h, float captionX, int cw) {
    c.knob.setBounds(nearest(x), y, w, h);
    c.caption.setBounds(nearest(captionX), y - (hasChoices(c) ? 30 : 16), cw, 14);
}

}  // namespace

void TarvelEditor::layoutHalf(int h) {
    Half& s = halves[h];
    placeRow({&s.inFilter.button, &s.filterEq.button, &s.soloBtns[0]},
             static_cast<float>(kStripLeft[h] + (h == 0 ? 496 : 436)), 387);
    s.copyTo.setBounds(kStripRight[h] - (h == 0 ? 144 : 182), 387, 130, 24);

    const std::array<juce::Button*, 3> rows[3] = {
        {&s.inShelf.button, &s.shelfEq.button, &s.soloBtns[1]},
        {&s.inMid.button, &s.midEq.button, &s.soloBtns[2]},
        {&s.inHigh.button, &s.shelfEqHigh.button, &s.soloBtns[4]},
    };
    struct Slot {
        Ctl* c;
        bool big;
        int y;
    };
    const std::vector<Slot> columns[3] = {
        {{&s.lfBoost, true, 546}, {&s.lfFreq, false, 555}, {&s.lfAtten, true, 689}, {&s.lowCut, false, 840}},
        {{&s.lmPeak, true, 546},
         {&s.lmFreq, false, 555},
         {&s.dip, true, 689},
         {&s.dipFreq, false, 698},
         {&s.hmPeak, true, 831},
         {&s.hmFreq, false, 840}},
        {{&s.hfBoost, true, 546},
         {&s.hfFreq, false, 555},
         {&s.hfBw, true, 689},
         {&s.hfAttenFreq, false, 698},
         {&s.hfAtten, true, 831},
         {&s.highCut, false, 840}},
    };
    for (int k = 0; k < 3; ++k) {
        const float x0 = kColX[3 * h + k];
        const float w = kColWd[3 * h + k];
        placeRow(rows[k], x0 + w / 2.0f, 462);
        const float p = x0 + 0.27f * w;
        const float q = x0 + 0.72f * w;
        for (const Slot& slot : columns[k]) {
            if (slot.big) {
                placeKnob(*slot.c, p - 46.0f, slot.y, 92, 110, p - 50.0f, 100);
            } else {
                // HIGH CUT sits a little further left, clear of the strip's edge.
                const float shift = slot.c == &s.highCut ? 4.0f : 0.0f;
                placeKnob(*slot.c, q - 37.0f - shift, slot.y, 74, 92, q - 50.0f - shift, 100);
            }
        }
    }

    const float a = h == 0 ? 806.0f : 997.0f;
    const float b = a + 80.0f;
    const int m = nearest((a + b) / 2.0f);
    s.inFet.button.setBounds(m - 64, 434, 44, 24);
    s.soloBtns[3].setBounds(m - 14, 434, 30, 24);
    s.keyBtn.setBounds(m + 22, 434, 44, 24);
    struct FetSlot {
        Ctl* c;
        bool right;  // in column b
        int y;
    };
    const FetSlot fet[] = {{&s.fetInput, false, 481},  {&s.fetOutput, true, 481}, {&s.fetAttack, false, 592},
                           {&s.fetRelease, true, 592}, {&s.fetRatio, false, 714}, {&s.fetMix, true, 714},
                           {&s.fetScfHz, false, 834}};
    for (const FetSlot& slot : fet) {
        const float x = slot.right ? b : a;
        placeKnob(*slot.c, x - 32.0f, slot.y, 64, 82, x - 35.0f, 70);
        // The compressor stands on a light plate: dark ink for its knobs.
        slot.c->knob.setColour(juce::Slider::rotarySliderOutlineColourId,
                               kInk.withAlpha(static_cast<juce::uint8>(0xd9)));
        slot.c->knob.setColour(juce::Slider::textBoxTextColourId, kInk);
        slot.c->caption.setColour(juce::Label::textColourId, kInk);
    }
    const int sx = nearest(b) - 37;
    s.fetLink.button.setBounds(sx, 828, 74, 21);
    s.fetPunch.button.setBounds(sx, 852, 74, 21);
    s.fetScf.button.setBounds(sx, 876, 74, 21);
    s.fetHf.button.setBounds(sx, 900, 74, 21);
}
