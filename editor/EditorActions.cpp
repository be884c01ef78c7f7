// What the buttons do: solo, copy and KEY of the strips, A/B, undo, the
// edit channel, LINK, the view switches, the graph range, mode and listen,
// and the size menu.

#include <cmath>

#include "KeyCurve.h"
#include "PluginEditor.h"
#include "tc/Numbering.h"

namespace {

// Window sizes offered by the size menu, in percent of the default scale.
constexpr int kSizePercent[6] = {50, 75, 100, 125, 150, 200};

}  // namespace

void TarvelEditor::installStripActions(int h) {
    namespace Solo = dravo::tc::Solo;
    static constexpr int kSoloChoice[5] = {Solo::filters, Solo::low, Solo::mids, Solo::fet, Solo::high};
    Half& half = halves[h];
    for (int i = 0; i < 5; ++i) half.soloBtns[i].onClick = [this, v = kSoloChoice[i]] { toggleChoice("solo", v); };
    half.copyTo.onClick = [this, h] { copyChannel(h); };
    half.keyBtn.onClick = [this, h] { toggleKeyView(h); };
}

void TarvelEditor::installActions() {
    dotsBtn.onClick = [this] { setDots(dotsBtn.getToggleState()); };
    aBtn.onClick = [this] { proc.abSelect(0); };
    bBtn.onClick = [this] { proc.abSelect(1); };
    copyBtn.onClick = [this] { proc.copyToOther(); };
    undoBtn.onClick = [this] { proc.undo(); };
    redoBtn.onClick = [this] { proc.redo(); };
    leftBtn.onClick = [this] { setEditChannel(0); };
    rightBtn.onClick = [this] { setEditChannel(1); };
    linkBtn.onClick = [this] { toggleLink(); };
    stepsBtn.onClick = [this] {
        proc.setRootProperty("steps", stepsBtn.getToggleState());
        applySteps();
    };
    analyzerBtn.onClick = [this] {
        const bool on = analyzerBtn.getToggleState();
        proc.setRootProperty("analyzer", on);
        proc.analyzerOn = on;
    };
    rangeBtn.onClick = [this] { setDbRange(dbRange < 18.0f ? 24.0f : dbRange < 30.0f ? 36.0f : 12.0f); };
    for (int m = 0; m < 3; ++m) modeBtns[m]->onClick = [this, m] { setModeFromPanel(m); };
    midBtn.onClick = [this] { toggleChoice("listen", 1); };
    sideBtn.onClick = [this] { toggleChoice("listen", 2); };
}

// The same button switches its choice on and off; another button moves it.
void TarvelEditor::toggleChoice(const char* id, int value) { setChoice(id, value == currentChoice(id) ? 0 : value); }

void TarvelEditor::copyChannel(int h) {
    proc.flushMark();
    proc.abMark();
    copyValues(h, 1 - h);
    proc.flushMark();
    proc.abMark();
}

void TarvelEditor::toggleKeyView(int h) {
    // In Stereo both strips show channel 0.
    const int ch = currentMode() != 0 ? h : 0;
    keyChannel = ch == keyChannel ? -1 : ch;
    hoverDot = -1;
    endDrag();
    // While on, the analyser shows the signal entering the compressor.
    proc.keyTap = keyChannel;
    if (keyChannel >= 0) setEditChannel(keyChannel);
    keySig.clear();
    if (keyChannel >= 0) computeKeyCurve();
    updateKeyButtons();
    repaint();
}

void TarvelEditor::toggleLink() {
    const int m = currentMode();
    if (m != 0) {
        proc.setRootProperty("unlinkMode", m);
        setModeFromPanel(0);
        return;
    }
    const juce::var u = proc.rootProperty("unlinkMode");
    setModeFromPanel((u.isVoid() ? 1 : static_cast<int>(u)) < 2 ? 1 : 2);
}

bool TarvelEditor::computeKeyCurve() {
    return dravo::ui::computeKeyCurve(proc.channelSet(keyChannel), proc.sampleRate.load(), keyChannel, keySig,
                                      keyCurve);
}

juce::PopupMenu TarvelEditor::sizeMenu() const {
    const float d = std::round(uiScale * 100.0f / 0.7f);
    juce::PopupMenu menu;
    for (int i = 0; i < 6; ++i) {
        const int p = kSizePercent[i];
        menu.addItem(i + 1, juce::String(p) + " %", true,
                     d >= static_cast<float>(p - 1) && d <= static_cast<float>(p + 1));
    }
    return menu;
}

void TarvelEditor::showSizeMenu() {
    sizeMenu().showMenuAsync(
        juce::PopupMenu::Options().withTargetComponent(&sizeBtn),
        [editor = juce::Component::SafePointer<TarvelEditor>(this)](int result) { sizeChosen(editor, result); });
}

// The menu may answer after the editor has gone; then, and when it was
// dismissed, nothing happens.
void TarvelEditor::sizeChosen(juce::Component::SafePointer<TarvelEditor> editor, int result) {
    if (editor == nullptr || result <= 0 || result > 6) return;
    // The size the host's view has now (the editor's own where it has none
    // around it): a host that does not follow a smaller size at once hands
    // that back.
    const auto* view = editor->getParentComponent();
    const juce::Point<int> before = view != nullptr ? view->getLocalBounds().getBottomRight()
                                                    : juce::Point<int>(editor->getWidth(), editor->getHeight());
    editor->uiScale = juce::jlimit(0.35f, 1.5f, static_cast<float>(kSizePercent[result - 1]) * 0.7f / 100.0f);
    editor->proc.setRootProperty("uiScale", static_cast<double>(editor->uiScale));
    editor->applyScale();
    const juce::Point<int> asked = editor->sizeAsked;
    editor->sizeLeft = asked.x < before.x && asked.y < before.y ? before : juce::Point<int>();
}
