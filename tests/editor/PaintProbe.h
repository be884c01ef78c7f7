#pragma once

#include <vector>

#include "Dots.h"
#include "PluginEditor.h"

// The painting tests' window into the editor: what it draws from, and
// pictures of it rendered off screen.
struct TarvelPaintProbe {
    TarvelEditor& e;

    void setCurves(const std::vector<float>& c0, const std::vector<float>& c1) {
        e.curves[0] = c0;
        e.curves[1] = c1;
    }
    void setAnalyser(const std::vector<float>& shown) { e.analyzer.shown = shown; }
    const std::vector<float>& analyser() const { return e.analyzer.shown; }
    void setKeyCurve(const std::vector<float>& c) { e.keyCurve = c; }
    void frame(double dt) { e.frame(dt); }
    void setAnalyserOn(bool on) {
        e.analyzerBtn.setToggleState(on, juce::dontSendNotification);
        e.proc.analyzerOn = on;
    }
    int generation() const { return e.curve.generation.load(); }
    void setHover(int dot) { e.hoverDot = dot; }
    void setDrag(int dot) { e.dragDot = dot; }
    void setMeters(const float level[4], const float hold[4], const float gr[2]) {
        for (int j = 0; j < 4; ++j) {
            e.levelDb[j] = level[j];
            e.holdDb[j] = hold[j];
        }
        e.grShown[0] = gr[0];
        e.grShown[1] = gr[1];
    }
    void setDots(bool on) { e.setDots(on); }
    void setEditChannel(int ch) { e.setEditChannel(ch); }
    void toggleKeyView(int h) { e.toggleKeyView(h); }
    void setDbRange(float r) { e.setDbRange(r); }
    std::vector<juce::Point<float>> dotPositions() const { return e.dotPositions(); }
    std::vector<juce::Point<float>> keyDotPositions() const { return e.keyDotPositions(); }
    int staticSignature() const { return e.staticSignature(); }
    // The static layer's pixels: a new object after every rebuild.
    const void* staticLayer() const { return e.bgImage.getPixelData(); }

    // The whole window as the host would show it, at a pixel scale.
    juce::Image snapshot(float pixelScale = 1.0f) {
        return e.createComponentSnapshot(e.getLocalBounds(), true, pixelScale);
    }
    void paintStatic(juce::Image& into) {
        juce::Graphics g(into);
        g.addTransform(
            juce::AffineTransform::scale(static_cast<float>(into.getWidth()) / static_cast<float>(e.getWidth())));
        e.paintStatic(g, dravo::ui::choiceIndex(e.proc.apvts.getRawParameterValue("mode")->load(), 3));
    }
    // Only an area of the window repainted, the rest left as `into` holds it.
    void repaintArea(juce::Image& into, juce::Rectangle<int> area) {
        juce::Graphics g(into);
        g.reduceClipRegion(area);
        e.paintEntireComponent(g, true);
    }
};
