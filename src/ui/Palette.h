#pragma once
// The application's colours, in one place.
#include <juce_graphics/juce_graphics.h>

namespace kr::palette
{
constexpr juce::uint32 amber = 0xFFFDBB30; // channel A, and whatever is active or selected
constexpr juce::uint32 blue = 0xFF007DC3;  // channel B
constexpr juce::uint32 black = 0xFF000000;
constexpr juce::uint32 surface = 0xFF333333; // panels, buttons, the band behind tab bars
constexpr juce::uint32 outline = 0xFF5C5C5C; // outlines, tab buttons
constexpr juce::uint32 labelText = 0xFFB8B8B8;
constexpr juce::uint32 buttonText = 0xFFEAEFE3;
constexpr juce::uint32 white = 0xFFFFFFFF;
constexpr juce::uint32 gridGrey = 0xFF555555;   // graph grids
constexpr juce::uint32 markerLine = 0xFF808080; // the dotted lines under graph markers
constexpr juce::uint32 knobThumb = 0xFF9F2F2F;
constexpr juce::uint32 knobOutline = 0x66000000;
constexpr juce::uint32 knobText = 0xFFFFFF00;
constexpr juce::uint32 bypassOn = 0xFFFF0000;
constexpr juce::uint32 lockOn = 0xFFEF464E;
constexpr juce::uint32 editorOutline = 0xFF5C5C5C;
constexpr juce::uint32 editorOutlineBright = 0x60FFFFFF;

/** The colour of channel 0 (A) or 1 (B). */
inline juce::Colour channelColour (int channel) { return juce::Colour (channel == 0 ? amber : blue); }
} // namespace kr::palette
