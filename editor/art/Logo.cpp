#include "ArtCommon.h"
#include "Letters.h"
#include "Palette.h"

// The maker's wordmark on transparency: the name in heavy capitals over the
// word AUDIO, spaced out between two hairlines in the accent colour.
namespace dravo::art {

juce::Image drawLogo() {
    constexpr float kW = 760.0f;
    juce::Image img(juce::Image::ARGB, 760, 256, true, juce::SoftwareImageType());
    juce::Graphics g(img);

    const float h1 = 150.0f, w1 = 31.0f, t1 = 0.09f;
    const float x1 = 0.5f * (kW - wordWidth("VELTO", h1, w1, t1));
    g.setColour(ui::kBlueText);
    fillPieces(g, wordPieces("VELTO", h1, w1, t1), juce::AffineTransform::translation(x1, 14.0f));

    const float h2 = 44.0f, w2 = 8.0f, t2 = 0.62f;
    const float wide = wordWidth("AUDIO", h2, w2, t2);
    const float x2 = 0.5f * (kW - wide), y2 = 196.0f;
    g.setColour(ui::kAccent);
    fillPieces(g, wordPieces("AUDIO", h2, w2, t2), juce::AffineTransform::translation(x2, y2));
    // The hairlines stay at least a device pixel thick where the logo is shown.
    const float gap = 26.0f, lineY = y2 + 0.5f * h2 - 3.0f;
    g.fillRect(juce::Rectangle<float>(x1, lineY, x2 - gap - x1, 6.0f));
    g.fillRect(juce::Rectangle<float>(x2 + wide + gap, lineY, kW - x1 - (x2 + wide + gap), 6.0f));
    return img;
}

}  // namespace dravo::art
