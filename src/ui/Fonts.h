#pragma once
// "Arial" on a system without Arial.
//
// JUCE's Linux font code matches family names against the fonts it finds
// itself, without fontconfig's substitutions: a font named "Arial" gets an
// empty typeface there and draws nothing. The program's text is laid out for
// Arial's metrics, so "Arial" stands for Arial where it is installed, else for
// Liberation Sans (same metrics), else for the default sans-serif typeface.
#include <juce_graphics/juce_graphics.h>

namespace kr
{
/** The installed family that stands for "Arial". */
const juce::String& arialFamily();

/** "Arial" "Bold" (or plain) at `height`, with the family resolved as above. */
juce::Font arialFont (float height, bool bold = true);
} // namespace kr
