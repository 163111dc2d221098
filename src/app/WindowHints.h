#pragma once
// What the window manager is told about the main window (X11).
//
// Its fixed size: JUCE 7.0.5 sets the X11 size hints
// of a window that is not resizable (minimum = maximum) and then, resizing it, replaces them with
// a position and a size only, so a window manager offers to maximise the fixed panel into a black
// area around it.
#include <juce_gui_basics/juce_gui_basics.h>

namespace kr
{
/** Sets the window's size hints to its present size as the minimum and the maximum (X11; does
    nothing elsewhere or before the window is on the desktop). */
void holdWindowSize (juce::Component& window);

/** The window's class as docks and the desktop entry's StartupWMClass know it ("kredit", the
    program's name), in place of JUCE's, which is the application's name with blanks around it.
    Set before the window is first shown. */
void setWindowClass (juce::Component& window, const char* name);

} // namespace kr
