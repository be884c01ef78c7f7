#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace dravo::ui {

// The picture of one control of the canvas at device resolution: painted
// again only when the control was invalidated or its device-pixel rectangle
// or pixel scale changed, and otherwise blitted 1:1 at the control's alpha.
class ChildPic : public juce::CachedComponentImage {
public:
    explicit ChildPic(juce::Component& owner);
    ~ChildPic() override;

    void paint(juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate(const juce::Rectangle<int>& area) override;
    void releaseResources() override;

private:
    juce::Component& owner;
    juce::Image image;
    juce::Rectangle<int> pixels;  // device pixels the image covers
    float scale = 0.0f;
    bool valid = false;
};

}  // namespace dravo::ui
