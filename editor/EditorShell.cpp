// The editor as a whole: construction order, size and scale, the layout of
// the fixed controls, frame drivers and the orderly shutdown.

#include <cmath>
#include <limits>

#include "ChildPic.h"
#include "EditorProps.h"
#include "Palette.h"
#include "PluginEditor.h"
#include "TarvelArt.h"
#include "UiFont.h"

using namespace dravo::ui;

namespace {

// What the window manager adds around a window of its own (a title bar).
juce::BorderSize<int> frameOf(const juce::Component& window) {
    if (auto* peer = window.getPeer())
        if (const auto frame = peer->getFrameSizeIfPresent()) return *frame;
    return {};
}

}  // namespace

// Defined with the editor, so that a build without the editor can give the
// processor another one.
juce::AudioProcessorEditor* TarvelProcessor::createEditor() { return new TarvelEditor(*this); }

TarvelEditor::TarvelEditor(TarvelProcessor& p)
    : juce::AudioProcessorEditor(p),
      proc(p),
      panelPicture(dravo::TarvelArt::panel_bg_png, dravo::TarvelArt::panel_bg_pngSize),
      logoPicture(dravo::TarvelArt::velto_logo_png, dravo::TarvelArt::velto_logo_pngSize) {
    setLookAndFeel(&laf);
    addAndMakeVisible(panel);
    // Clicks on empty canvas reach the editor (graph editing); the controls
    // still get theirs.
    panel.setInterceptsMouseClicks(false, true);

    buildHalf(0);
    buildHalf(1);
    buildGlobals();
    buildHeader();
    installActions();

    presetBox.setColour(juce::ComboBox::backgroundColourId, kKnob);
    presetBox.setColour(juce::ComboBox::textColourId, kText);
    presetBox.setColour(juce::ComboBox::outlineColourId, juce::Colour(0xff545a64));
    presetBox.setColour(juce::ComboBox::arrowColourId, kText);
    panel.addAndMakeVisible(presetBox);

    // The controls are arranged for the mode they are bound in.
    const int mode = currentMode();
    modeShown = mode;
    for (int m = 0; m < 3; ++m) modeBtns[m]->setToggleState(mode == m, juce::dontSendNotification);

    listenLabel.setText("LISTEN", juce::dontSendNotification);
    listenLabel.setJustificationType(juce::Justification::centredRight);
    listenLabel.setFont(uiFont(11.5f, true));
    listenLabel.setColour(juce::Label::textColourId, kBlueText);
    panel.addAndMakeVisible(listenLabel);
    const int listen = currentChoice("listen");
    midBtn.setToggleState(listen == 1, juce::dontSendNotification);
    sideBtn.setToggleState(listen == 2, juce::dontSendNotification);

    installPresets();
    attachAll();
    proc.analyzerOn = analyzerBtn.getToggleState();
    setDots(boolProperty(proc, "dots", false));

    for (auto* child : panel.getChildren()) child->setCachedComponentImage(new ChildPic(*child));

    uiScale = floatProperty(proc, "uiScale", 0.7f, 0.35f, 1.5f);
    sizeBtn.onClick = [this] { showSizeMenu(); };
    setConstrainer(&sizes);
    setResizable(true, true);
    applyScale();

    setOpaque(true);
    curve.startThread();
#if JUCE_MAJOR_VERSION >= 8
    vblank = std::make_unique<juce::VBlankAttachment>(
        this, [this](double ts) { vblankFrame(ts, juce::Time::getMillisecondCounterHiRes() * 0.001); });
#else
    // JUCE 7 gives no display timestamp: the callback's own time stands in.
    vblank = std::make_unique<juce::VBlankAttachment>(this, [this] {
        const double now = juce::Time::getMillisecondCounterHiRes() * 0.001;
        vblankFrame(now, now);
    });
#endif
    startTimer(33);
    resized();
}

TarvelEditor::~TarvelEditor() {
    // A drag cut short by closing still ends the gestures it began.
    endDrag();
    // The resize corner and the framework keep the constrainer, which goes
    // before them.
    setResizable(false, false);
    setConstrainer(nullptr);
    vblank.reset();
    setLookAndFeel(nullptr);
    stopTimer();
    proc.analyzerOn = false;
    proc.keyTap = -1;
    curve.signalThreadShouldExit();
    curve.notify();
    curve.stopThread(1000);
}

// Sizes the window for uiScale, never larger than the screen has room for,
// without taking the size back as a user resize, so the chosen scale stays
// exactly as chosen: the same state opens at that size on a larger screen.
void TarvelEditor::applyScale() {
    const juce::Point<int> wanted(static_cast<int>(std::round(uiScale * 1880.0f)),
                                  static_cast<int>(std::round(uiScale * 1044.0f)));
    scaleAsked = uiScale;
    sizeTo(sizes.within(wanted, roomOnScreen()));
}

void TarvelEditor::sizeTo(juce::Point<int> size) {
    const bool changed = size != juce::Point<int>(getWidth(), getHeight());
    const bool was = layingOut;
    layingOut = true;
    sizeAsked = size;
    setSize(size.x, size.y);
    layingOut = was;
    if (changed) keepWindowOnScreen();
}

juce::Point<int> TarvelEditor::roomOnScreen() const {
    const auto& displays = juce::Desktop::getInstance().getDisplays();
    const auto* top = getTopLevelComponent();
    const auto* display =
        top->isOnDesktop() ? displays.getDisplayForRect(top->getScreenBounds()) : displays.getPrimaryDisplay();
    if (display == nullptr) return {std::numeric_limits<int>::max(), std::numeric_limits<int>::max()};
    juce::Point<int> around;
    // In a window of the framework's own (the Standalone's, a host's built
    // on the framework) what it adds around the editor is known: title bar,
    // borders, bars. A plug-in wrapper's window is the host's view, as
    // large as the host makes it.
    if (auto* window = dynamic_cast<const juce::ResizableWindow*>(top); window != nullptr && window->isOnDesktop()) {
        const auto inner = window->getLocalArea(this, getLocalBounds());
        const auto frame = frameOf(*window);
        around = {window->getWidth() - inner.getWidth() + frame.getLeftAndRight(),
                  window->getHeight() - inner.getHeight() + frame.getTopAndBottom()};
    }
    return {display->userArea.getWidth() - around.x, display->userArea.getHeight() - around.y};
}

// A window of the framework's own that a new size took past the edge of
// its screen moves back inside, title bar and resize corner in view.
void TarvelEditor::keepWindowOnScreen() {
    auto* window = dynamic_cast<juce::ResizableWindow*>(getTopLevelComponent());
    if (window == nullptr || !window->isOnDesktop()) return;
    const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(window->getScreenBounds());
    if (display == nullptr) return;
    const auto frame = frameOf(*window);
    const auto framed = frame.addedTo(window->getBounds());
    const auto inside = framed.constrainedWithin(display->userArea);
    if (inside != framed) window->setTopLeftPosition(frame.subtractedFrom(inside).getPosition());
}

// Put into a window, or that window onto a screen: once the window has
// laid itself out around the editor, the chosen size is fitted again to
// that screen and to what the window adds, unless the host has set a size
// of its own meanwhile.
void TarvelEditor::parentHierarchyChanged() {
    if (!getTopLevelComponent()->isOnDesktop()) return;
    juce::MessageManager::callAsync([editor = juce::Component::SafePointer<TarvelEditor>(this)] {
        if (editor == nullptr || !editor->getTopLevelComponent()->isOnDesktop() ||
            juce::Point<int>(editor->getWidth(), editor->getHeight()) != editor->sizeAsked)
            return;
        editor->applyScale();
    });
}

float TarvelEditor::panelScale() const {
    const auto w = static_cast<float>(getWidth()), h = static_cast<float>(getHeight());
    return h + 0.5f >= w * 1044.0f / 1880.0f ? w / 1880.0f : h / 1044.0f;
}

void TarvelEditor::resized() {
    if (getWidth() < 1 || getHeight() < 1) return;
    const float s = panelScale();
    if (!layingOut) {
        const juce::Point<int> size(getWidth(), getHeight());
        const bool former = size == sizeLeft;
        sizeLeft = {};
        if (former) {
            // A host whose window has not followed a smaller size at once
            // (Ardour's) hands the editor its view's former size, once: the
            // editor keeps the size it asked for, which the host's view then
            // reports, so that the window follows when it can.
            sizeTo(sizeAsked);
            return;
        }
        // The user's or the host's size: its scale is the new choice. The
        // size the editor asked for is the scale it asked it for: a host
        // may pass through other sizes first (Ardour's VST3 window is 1 x 1
        // as the framework embeds it, and hands back its former size after
        // a larger choice before it grows).
        const bool asked = size == sizeAsked;
        uiScale = asked ? scaleAsked : juce::jlimit(0.35f, 1.5f, s);
        proc.setRootProperty("uiScale", static_cast<double>(asked ? scaleAsked : s));
    }
    panel.setBounds(0, 0, 1880, 1044);
    panel.setTransform(juce::AffineTransform::scale(s));
    sizeBtn.setButtonText(juce::String(static_cast<int>(std::round(s * 100.0f / 0.7f))) + " %");
    layoutFixed();
    layoutHalf(0);
    layoutHalf(1);
}

void TarvelEditor::layoutFixed() {
    struct Place {
        juce::Component* c;
        int x, y, w, h;
    };
    const Place places[] = {
        {&presetBox, 70, 970, 260, 26},
        {&saveBtn, 336, 970, 56, 26},
        {&aBtn, 410, 970, 34, 26},
        {&bBtn, 446, 970, 34, 26},
        {&copyBtn, 482, 970, 58, 26},
        {&undoBtn, 556, 970, 60, 26},
        {&redoBtn, 620, 970, 60, 26},
        {&stereoBtn, 696, 970, 72, 26},
        {&dualBtn, 770, 970, 60, 26},
        {&msBtn, 832, 970, 52, 26},
        {&stepsBtn, 1730, 970, 80, 26},
        {&sizeBtn, 1652, 970, 70, 26},
        {&rangeBtn, 1471, 45, 76, 22},
        {&leftBtn, 818, 378, 76, 24},
        {&linkBtn, 904, 378, 72, 24},
        {&rightBtn, 986, 378, 76, 24},
        {&outputCtl.caption, 900, 975, 70, 16},
        {&outputCtl.knob, 974, 970, 282, 26},
        {&bypassBtn.button, 70, 1001, 110, 26},
        {&matchBtn.button, 188, 1001, 110, 26},
        {&deltaBtn.button, 306, 1001, 110, 26},
        {&listenLabel, 550, 1006, 70, 16},
        {&midBtn, 624, 1001, 60, 26},
        {&sideBtn, 686, 1001, 60, 26},
        {&fetFirstBtn.button, 880, 1001, 120, 26},
        {&analyzerBtn, 1008, 1001, 120, 26},
        {&dotsBtn, 1136, 1001, 120, 26},
    };
    for (const auto& p : places) p.c->setBounds(p.x, p.y, p.w, p.h);
}
