#pragma once
// The embedded pictures the pages share.
#include <juce_gui_basics/juce_gui_basics.h>

namespace kr
{
/** The 13 x 13 marker picture with the digit `digit` (1 to 8). */
juce::Image markerImage (int digit);

/** An embedded image by its file name ("scales_peqgain.gif"); an invalid image if there is none. */
juce::Image embeddedImage (const char* fileName);
} // namespace kr
