#pragma once
// What the window manager is told about the editor's windows, and what it tells (X11).
//
// The main window's fixed size: JUCE 7.0.5 sets the X11 size hints of a window that is not
// resizable (minimum = maximum) and then, resizing it, replaces them with a position and a size
// only, so a window manager offers to maximise the fixed panel into a black area around it.
//
// Everything here does nothing (or answers "none") without an X display.
#include <juce_gui_basics/juce_gui_basics.h>

namespace kr
{
/** Sets the window's size hints to `pixels` (its size in pixels) as the minimum and the maximum,
    or to its present size where `pixels` is empty (X11; does nothing elsewhere or before the
    window is on the desktop). The size meant is the one to give: JUCE takes its present size
    from the last ConfigureNotify, which a window manager may send late, with an older size. */
void holdWindowSize (juce::Component& window, juce::Rectangle<int> pixels = {});

/** Every window of the program created from now on, and every one on the desktop now, takes the
    X11 class `name` (both names of WM_CLASS), in place of JUCE's, which is the application's
    name: docks and the desktop entry's StartupWMClass know the editor's windows by it. `name`
    lives as long as the program (a literal). */
void useWindowClass (const char* name);

/** A window manager runs on the display: one has announced itself (EWMH's
    _NET_SUPPORTING_WM_CHECK, naming a window that names itself) or holds the screen's ICCCM
    manager selection (WM_S0). */
bool windowManagerRunning();

/** The area, in pixels, that windows may take on the monitor that holds the centre of
    `pixels`: the window manager's work area of the current desktop (_NET_WORKAREA, without its
    panels and docks) within the monitor, or the whole monitor where no window manager says. */
juce::Rectangle<int> workAreaAround (juce::Rectangle<int> pixels);

/** The frame the window manager draws around the window, in pixels (_NET_FRAME_EXTENTS); none
    without a window manager or before it has framed the window. */
juce::BorderSize<int> frameAround (const juce::Component& window);

/** The window shown (again, if it was minimised), raised above the others and given the keyboard
    focus; a box the editor waits on (a modal component on the desktop) raised above it and given
    the focus instead. Without a window manager nothing but the window itself raises it. */
void bringToFront (juce::Component& window);

} // namespace kr
