// What the editor paints itself beneath the controls.

#include <algorithm>
#include <cmath>

#include "EmbeddedImage.h"
#include "PluginEditor.h"
#include "Rescale.h"
#include "TarvelArt.h"

// Until the panel painting lands in full: the panel picture under the
// controls, cached at the window's pixel size.
void TarvelEditor::paint(juce::Graphics& g) {
    g.fillAll(juce::Colours::black);
    const float px = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int w = std::max(1, static_cast<int>(std::round(px * static_cast<float>(getWidth()))));
    const int h = std::max(1, static_cast<int>(std::round(px * static_cast<float>(getHeight()))));
    if (bgImage.isNull() || bgImage.getWidth() != w || bgImage.getHeight() != h || bgScale != px) {
        const auto picture =
            dravo::ui::embeddedImage(dravo::TarvelArt::panel_bg_png, dravo::TarvelArt::panel_bg_pngSize);
        bgImage = picture.isValid() ? dravo::ui::rescaledSmoothly(picture, w, h) : juce::Image();
        bgScale = px;
    }
    if (bgImage.isNull()) return;
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed(bgImage,
                           juce::AffineTransform::scale(static_cast<float>(getWidth()) / static_cast<float>(w),
                                                        static_cast<float>(getHeight()) / static_cast<float>(h)));
}
