#pragma once

#include <juce_graphics/juce_graphics.h>

#include <vector>

// A small geometric capital alphabet built from paths, so that the art needs
// no installed typeface and comes out the same everywhere. Only the letters
// the art uses exist: A D E I L O R T U V.
namespace dravo::art {

// A word as filled pieces (overlapping strokes are separate paths, so that
// no winding rule can cut holes where they cross).
using Pieces = std::vector<juce::Path>;

// The pieces of a word with cap height h and stroke weight w (both in the
// path's units), its first letter's left edge at x 0, the cap line at y 0;
// tracking is the extra space between letters, in units of h.
Pieces wordPieces(const juce::String& word, float h, float w, float tracking);

// The width of the word as wordPieces lays it out.
float wordWidth(const juce::String& word, float h, float w, float tracking);

// Fills every piece with the graphics context's current colour or brush.
void fillPieces(juce::Graphics& g, const Pieces& pieces, const juce::AffineTransform& t = {});

}  // namespace dravo::art
