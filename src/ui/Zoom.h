#pragma once
// The editor's zoom: every window and box drawn at 100, 125, 150 or 200 % of its size, so that
// the fixed panel is readable on HiDPI screens. The zoom takes the place of the desktop's own
// scale (it is not multiplied by it).
#include <juce_gui_basics/juce_gui_basics.h>

namespace kr::zoom
{
/** The zooms offered, in percent. */
inline constexpr int choices[] = { 100, 125, 150, 200 };

/** The choice nearest to `percent`. */
int nearestChoice (double percent);
/** The choice nearest to the desktop's own scale (its main display's), 100 where none is known. */
int desktopDefault();
/** Draws every window of the editor at `percent` (a choice; others are taken to the nearest). */
void apply (int percent);
/** The zoom in use, in percent. */
int current();
} // namespace kr::zoom
