#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

#include "Analyzer.h"
#include "Curve.h"
#include "PanelLaf.h"
#include "PanelSizes.h"
#include "Picture.h"
#include "PluginProcessor.h"
#include "StepKnob.h"

// The plug-in's own editor. Every control lives on `panel`, a fixed
// 1880 x 1044 design canvas drawn through one scale transform: the largest
// that fits the window, from its top left corner (panelScale). A
// vertical-blank callback (a 33 ms timer when
// the display sends none) drives the frame tick that keeps the controls,
// curves, meters and status line in step with the processor.
class TarvelEditor final : public juce::AudioProcessorEditor, private juce::Timer {
public:
    using Curve = dravo::ui::Curve;
    using Analyzer = dravo::ui::Analyzer;

    // A knob bound to a parameter. The slider comes first: pass `knob`
    // wherever a slider is expected.
    struct Ctl {
        dravo::ui::StepKnob knob;
        juce::Label caption;
        int index = -1;  // key index, -1 for a global control
        bool global = false;
        const char* id = "";  // the global control's parameter
        std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> att;
    };

    // A switch bound to a parameter.
    struct Btn {
        juce::TextButton button;
        int index = -1;
        bool global = false;
        const char* id = "";
        std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> att;
    };

    // One channel strip: the filter, shelf and mid sections and the
    // compressor. The member order is the order of knobs() and switches().
    struct Half {
        Ctl lowCut, highCut, lfFreq, lfBoost, lfAtten, hfAttenFreq, hfFreq, hfBoost, hfBw, hfAtten, lmFreq, dipFreq,
            hmFreq, lmPeak, dip, hmPeak, fetInput, fetOutput, fetAttack, fetRelease, fetRatio, fetMix, fetScfHz;
        // shelfEqHigh stands in the high column for the same parameter as
        // shelfEq.
        Btn inFilter, inShelf, inMid, inFet, filterEq, shelfEq, midEq, fetLink, fetPunch, fetHf, fetScf, inHigh,
            shelfEqHigh;
        // Solo choices 1 (Filters), 5 (Low), 3 (Mids), 4 (FET), 6 (High).
        juce::TextButton soloBtns[5];
        juce::TextButton copyTo;
        juce::TextButton keyBtn{"KEY"};

        std::vector<Ctl*> knobs();
        std::vector<Btn*> switches();
    };

    explicit TarvelEditor(TarvelProcessor& p);
    ~TarvelEditor() override;

    void paint(juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void showSizeMenu();
    // Design units to window pixels: the panel's scale. A window of the
    // panel's proportions (its height rounded) is scaled by its width; one
    // of other proportions, as a host may set, by the side that fits.
    float panelScale() const;

    void mouseMove(const juce::MouseEvent& e) override;
    void mouseExit(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseDoubleClick(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

private:
    friend struct TarvelEditorProbe;  // the tests' window into the editor
    friend struct TarvelPresetProbe;
    friend struct TarvelMouseProbe;
    friend struct TarvelPaintProbe;

    // Construction steps.
    void buildHalf(int h);
    void buildGlobals();
    void buildHeader();
    void installActions();
    void installStripActions(int h);
    // Sizes the window for uiScale, within the room on the screen.
    void applyScale();
    // Any size the editor gives itself; a window of the framework's own
    // that it takes past the edge of the screen moves back inside.
    void sizeTo(juce::Point<int> size);
    // The largest editor whose window fits the usable area of the screen it
    // is on (before it is on one, the main screen's).
    juce::Point<int> roomOnScreen() const;
    void keepWindowOnScreen();

    // Layout.
    void layoutFixed();
    void layoutHalf(int h);

    // Controls and binding.
    void addCtl(Ctl& c, int index, const char* caption);
    void addBtn(Btn& b, int index, const char* text);
    void makeGlobal(Btn& b, const char* id);
    void attachAll();
    void applySteps();
    void setDots(bool on);
    void setEditChannel(int ch);
    void updateChannelButtons();
    void updateKeyButtons();
    void copyValues(int from, int to);
    void setModeFromPanel(int mode);
    int currentMode() const;
    int currentChoice(const char* id) const;
    void setChoice(const char* id, int value);

    // Actions.
    void toggleChoice(const char* id, int value);
    void copyChannel(int h);
    void toggleKeyView(int h);
    void toggleLink();
    // Recomputes the key view's curve when its settings changed.
    bool computeKeyCurve();
    juce::PopupMenu sizeMenu() const;
    static void sizeChosen(juce::Component::SafePointer<TarvelEditor> editor, int result);

    // Presets: the box's handler, SAVE's action and the save dialog's answer.
    void installPresets();
    void refreshPresets();
    void loadPreset();
    void savePreset();
    void presetChosen(const juce::File& chosen);

    // Frame tick, meters and status line.
    void vblankFrame(double ts, double now);
    void timerFrame(double now);
    void timerCallback() override;
    void frame(double dt);
    void syncState();
    void syncMode();
    void mirrorToggles();
    void sendCurveSnapshot();
    bool pullCurves();
    bool stepMeters(double dt);
    juce::String consoleText() const;
    void setDbRange(float range);
    juce::Rectangle<int> scaledArea(juce::Rectangle<float> design, int grow) const;

    // Painting: the cached static layer, the response graph and its key view.
    void paintStatic(juce::Graphics& g, int mode);
    void paintGraph(juce::Graphics& g);
    void paintKey(juce::Graphics& g);
    // Mode, view and range: what the static layer was drawn for.
    int staticSignature() const;
    void paintPanelPicture(juce::Graphics& g);
    void paintKnobScales(juce::Graphics& g);
    void paintMeters(juce::Graphics& g);
    void paintAnalyser(juce::Graphics& g);
    void paintEqView(juce::Graphics& g, int mode);
    void paintOverlays(juce::Graphics& g);

    // The graph's handles: parameters of the edited channel by key index,
    // where the dots sit and which one is under a point.
    float pval(int key) const;
    juce::RangedAudioParameter* param(int key) const;
    void dotPut(int key, float v);
    void dotSet(int key, float v);
    std::vector<juce::Point<float>> dotPositions() const;
    std::vector<juce::Point<float>> keyDotPositions() const;
    int dotAt(juce::Point<float> p) const;
    int keyDotAt(juce::Point<float> p) const;
    void repaintGraph(int);
    void keyDrag(const juce::MouseEvent& e);
    // Mouse editing's steps: the design position of an event, the drag's
    // 3-unit threshold, its gestures and its end, the wheel's notches.
    juce::Point<float> designPos(const juce::MouseEvent& e);
    bool passThreshold(juce::Point<float> delta);
    void beginDragGesture(int key);
    void endDrag();
    void eqDrag(juce::Point<float> delta, bool fine);
    void setCursorHand(bool hand);
    int wheelNotch(const juce::MouseWheelDetails& wheel);
    void wheelEq(int d, int dir);
    void wheelKey(int d, int dir);
    void stepTo(int key, float v);

    TarvelProcessor& proc;
    PanelLaf laf;
    PanelSizes sizes;
    juce::Component panel;
    int editChannel = 0;
    Half halves[2];
    Ctl outputCtl;
    Btn bypassBtn, matchBtn, deltaBtn, fetFirstBtn;
    juce::TextButton aBtn{"A"}, bBtn{"B"}, copyBtn{"COPY"}, undoBtn{"UNDO"}, redoBtn{"REDO"}, leftBtn{"LEFT"},
        rightBtn{"RIGHT"}, stepsBtn{"STEPS"}, analyzerBtn{"ANALYZER"}, saveBtn{"SAVE"}, sizeBtn{"100 %"},
        rangeBtn{"24 dB"};
    float dbRange = 24.0f;
    juce::ComboBox presetBox;
    juce::Array<juce::File> userPresets;  // the user files as last listed
    std::unique_ptr<juce::FileChooser> chooser;
    juce::Label listenLabel;
    juce::TextButton midBtn{"MID"}, sideBtn{"SIDE"};
    juce::TextButton stereoBtn{"STEREO"}, dualBtn{"DUAL"}, msBtn{"M/S"};
    juce::TextButton* modeBtns[3] = {&stereoBtn, &dualBtn, &msBtn};
    juce::TextButton dotsBtn{"DOTS"}, linkBtn{"LINK"};
    Curve curve;
    Analyzer analyzer;

    // Frame pacing.
    double lastVblankTs = 0.0;
    double lastVblankWall = 0.0;
    double lastFrameWall = 0.0;
    double lastFullRepaint = 0.0;
    // What the controls were last brought in step with.
    int seenLoadCount = 0;
    int seenApplyCount = 0;
    int modeShown = 0;
    // Curves: the snapshot last sent, the worker's generation last copied
    // and the curves as drawn.
    std::vector<float> curveSig;
    int generationSeen = 0;
    std::vector<float> curves[2];
    // Meters: shown values and the values at the last meter repaint.
    float grShown[2] = {0.0f, 0.0f};
    float grPainted[2] = {-1.0f, -1.0f};
    float levelDb[4] = {-90.0f, -90.0f, -90.0f, -90.0f};
    float holdDb[4] = {-90.0f, -90.0f, -90.0f, -90.0f};
    float holdTime[4] = {};
    float levelPainted[4] = {};
    float holdPainted[4] = {};
    juce::String consoleShown;
    int lookSig = -1;

    // The static layer at device resolution, the pixel scale and the
    // signature (mode, view, range) it was drawn for, the embedded panel
    // picture and logo as decoded, and the panel picture at that resolution.
    juce::Image bgImage;
    float bgScale = 0.0f;
    int bgSig = -1;
    dravo::ui::Picture panelPicture, logoPicture;
    juce::Image panelImage;

    // The chosen scale; the window may be smaller where the screen is. The
    // scale the editor last sized itself for, which a host handing it that
    // size again restores, whatever other sizes came between.
    float uiScale = 0.7f, scaleAsked = 0.7f;
    bool layingOut = false;
    // The size the editor last gave itself, and the larger size of the
    // host's view it left with the last choice from the size menu until the
    // host next sizes the editor (0 x 0 when that choice was no smaller).
    juce::Point<int> sizeAsked, sizeLeft;
    bool dots = false;
    // Handle state: the dot under the mouse and the one pressed, with what
    // its controls read at the press.
    int hoverDot = -1;
    int dragDot = -1;
    bool dragMoved = false;
    bool dragAlt = false;
    bool logoHover = false;
    juce::Point<float> dragStart;
    float dragDotX = 0.0f;
    float dragHz = 0.0f;
    float dragAmount = 0.0f;
    float dragAtten = 0.0f;
    // The parameters whose gestures the current drag began: exactly these
    // are ended, whatever the dot, the channel or a band switch reads by
    // then.
    std::vector<juce::RangedAudioParameter*> dragBegun;
    // Smooth (trackpad) wheel travel not yet worth a whole step.
    float wheelRest = 0.0f;
    int keyChannel = -1;
    std::vector<float> keyCurve;
    std::vector<float> keySig;
    std::unique_ptr<juce::VBlankAttachment> vblank;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(TarvelEditor)
};
