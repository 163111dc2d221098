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
/** The desktop's own scale, as a factor (1 where none is known): the XSETTINGS
    Gdk/WindowScalingFactor; else the scale JUCE gives the main display when it is not 1
    (GNOME's or Ubuntu's scale factor, or the monitor's dpi / 96); else the main display's
    dpi / 96, rounded to a whole factor as JUCE rounds it. */
double desktopScale();
/** The choice nearest to the desktop's own scale. */
int desktopDefault();
/** Draws every window of the editor at `percent` (a choice; others are taken to the nearest).
    Windows keep their sizes in logical units: what they take on the screen is the owner's to set. */
void apply (int percent);
/** The zoom in use, in percent. */
int current();
} // namespace kr::zoom
