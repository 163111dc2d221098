#pragma once
// How the pages' controls look, in one place: labels, knobs and text fields.
#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

#include "ui/DefaultLookAndFeel.h"
#include "ui/Palette.h"

namespace kr::style
{
/** A label of the pages: 15 points, light grey on nothing. */
void label (juce::Label& label, const juce::String& text, bool bold = false,
            juce::Justification justification = juce::Justification::centredLeft);

/** Where a knob's arc starts is told by its thumb colour (DefaultLookAndFeel): */
inline const juce::Colour arcFromStart { palette::knobThumb };
inline const juce::Colour arcFromMiddle { DefaultLookAndFeel::arcFromCentre };
inline const juce::Colour arcFromEnd { DefaultLookAndFeel::arcFromEnd };

struct KnobLook
{
    int boxWidth = 0; ///< the value's box below the knob (20 high); 0: none
    juce::Colour arc = arcFromStart;
    juce::Colour boxText { palette::labelText };
};

/** A rotary knob over a range, dragged up and down. */
void knob (juce::Slider& knob, double low, double high, double interval, const KnobLook& look);

/** A one-line text field of a value; `editable` false: a read-out without a caret. */
void field (juce::TextEditor& field, int leftIndent, juce::Colour outline = juce::Colour (palette::editorOutline),
            bool editable = true);

/** The controls of a band that is off are dimmed to this opacity: they still take values, which
    the band plays once it is switched on. */
constexpr float offAlpha = 0.35f;
/** The values of a parametric band that is off, which it plays once it is switched on: dimmed
    less, so that they read, and marked as such by the band's column. */
constexpr float pendingAlpha = 0.8f;
void showOff (std::initializer_list<juce::Component*> controls, bool off, float alpha = offAlpha);

/** The tab buttons of `tabs` take the keyboard focus (Tab reaches them; Return or the space bar
    shows the tab). Again after tabs are added: each gets a new button. */
void focusableTabs (juce::TabbedComponent& tabs);

/** The order the Tab key visits controls in: group after group (a channel, then the other), each
    from top to bottom and left to right as laid out now. Controls in no group come after. */
void focusOrder (const std::vector<std::vector<juce::Component*>>& groups);
} // namespace kr::style
