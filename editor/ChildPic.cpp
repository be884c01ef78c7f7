/*
 * Caches a component's painted look as an image at device-pixel resolution. paint maps the owner's
 * bounds to physical pixels and repaints the owner into a fresh image only when the cache was
 * invalidated or the scale or pixel rectangle changed. It then draws the image back through the
 * inverse transform. The invalidate calls and releaseResources only clear the valid flag, and
 * releaseResources also drops the image.
 */
#include "ChildPic.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dravo::ui {
namespace {

// Clamped to the int range before the cast, so a huge coordinate cannot overflow the conversion.
int toInt(double v) {
    return static_cast<int>(std::clamp(v, static_cast<double>(std::numeric_limits<int>::min()),
                                       static_cast<double>(std::numeric_limits<int>::max())));
}

}  // namespace

ChildPic::ChildPic(juce::Component& c) : owner(c) {}

ChildPic::~ChildPic() = default;

void ChildPic::paint(juce::Graphics& g) {
    const float f = g.getInternalContext().getPhysicalPixelScaleFactor();
    const auto b = owner.getBounds();
    const double left = b.getX() * static_cast<double>(f), top = b.getY() * static_cast<double>(f);
    const double right = left + b.getWidth() * static_cast<double>(f);
    const double bottom = top + b.getHeight() * static_cast<double>(f);
    const int px = toInt(std::floor(left)), py = toInt(std::floor(top));
    const juce::Rectangle<int> now{px, py, toInt(std::ceil(right) - px), toInt(std::ceil(bottom) - py)};
    // The fractional offset of the top-left corner: a left edge of 10.6 gives px 10 and dx 0.6.
    const auto dx = static_cast<float>(left - px), dy = static_cast<float>(top - py);

    if (!valid || scale != f || pixels != now) {
        // At least 1×1, so a zero-sized owner still gets an image.
        image = juce::Image(juce::Image::ARGB, std::max(now.getWidth(), 1), std::max(now.getHeight(), 1), true,
                            juce::NativeImageType());
        juce::Graphics pic(image);
        pic.addTransform(juce::AffineTransform::scale(f).translated(dx, dy));
        // true skips the owner's alpha here; it is applied once when drawing, through the colour's
        // alpha.
        owner.paintEntireComponent(pic, true);
        valid = true;
        scale = f;
        pixels = now;
    }

    if (g.isClipEmpty()) return;
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    g.setColour(juce::Colours::black.withAlpha(owner.getAlpha()));
    // Undoes the dx, dy offset and the pixel scale, so image pixels land back on the owner's
    // logical coordinates.
    g.drawImageTransformed(image, juce::AffineTransform::translation(-dx, -dy).scaled(1.0f / f));
}

bool ChildPic::invalidateAll() {
    valid = false;
    return true;
}

bool ChildPic::invalidate(const juce::Rectangle<int>&) {
    valid = false;
    return true;
}

void ChildPic::releaseResources() {
    image = juce::Image();
    valid = false;
}

}  // namespace dravo::ui
