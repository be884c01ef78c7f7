/*
 * Finds the on-desktop ancestor of c and the peer that shows it. It maps r into that ancestor's
 * coordinates, scales by the ratio of peer size to component size, and repaints the peer directly.
 */
#include "NativeRepaint.h"

void nativeRepaint(juce::Component& c, juce::Rectangle<int> r) {
    juce::Component* top = &c;
    while (top != nullptr && !top->isOnDesktop()) top = top->getParentComponent();
    if (top == nullptr) return;
    juce::ComponentPeer* peer = nullptr;
    // The peer list is searched for the one whose component is the ancestor.
    for (int i = 0; i < juce::ComponentPeer::getNumPeers() && peer == nullptr; ++i)
        if (auto* p = juce::ComponentPeer::getPeer(i); &p->getComponent() == top) peer = p;
    if (peer == nullptr || peer->getNativeHandle() == nullptr) return;
    auto area = top->getLocalArea(&c, r).toFloat();
    // The host may scale the window: peer coordinates are the component's
    // times that scale.
    if (top->getWidth() > 0 && top->getHeight() > 0) {
        const auto pb = peer->getBounds();
        // A 1880-wide component shown in a 940-pixel-wide peer gives sx = 0.5.
        const float sx = static_cast<float>(pb.getWidth()) / static_cast<float>(top->getWidth());
        const float sy = static_cast<float>(pb.getHeight()) / static_cast<float>(top->getHeight());
        area = {area.getX() * sx, area.getY() * sy, area.getWidth() * sx, area.getHeight() * sy};
    }
    // Rounding outward covers every partly touched pixel.
    peer->repaint(area.getSmallestIntegerContainer());
}
