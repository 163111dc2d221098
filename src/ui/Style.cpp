#include "ui/Style.h"

namespace kr::style
{
using namespace juce;

void label (Label& l, const String& text, bool bold, Justification justification)
{
    l.setText (text, dontSendNotification);
    l.setFont (Font (15.0f, bold ? Font::bold : Font::plain));
    l.setJustificationType (justification);
    l.setColour (Label::textColourId, Colour (palette::labelText));
    l.setColour (Label::backgroundColourId, Colours::transparentBlack);
}

void knob (Slider& k, double low, double high, double interval, const KnobLook& look)
{
    k.setSliderStyle (Slider::RotaryVerticalDrag);
    k.setRange (low, high, interval);
    k.setTextBoxStyle (look.boxWidth > 0 ? Slider::TextBoxBelow : Slider::NoTextBox, false, look.boxWidth, 20);
    k.setColour (Slider::thumbColourId, look.arc);
    k.setColour (Slider::rotarySliderFillColourId, Colour (palette::amber));
    k.setColour (Slider::rotarySliderOutlineColourId, Colour (palette::knobOutline));
    k.setColour (Slider::textBoxTextColourId, look.boxText);
    k.setColour (Slider::textBoxBackgroundColourId, Colour (palette::black));
    k.setColour (Slider::textBoxOutlineColourId, Colour (palette::outline));
}

void field (TextEditor& f, int leftIndent, Colour outline, bool editable)
{
    f.setMultiLine (false);
    f.setReturnKeyStartsNewLine (false);
    f.setScrollbarsShown (false);
    f.setPopupMenuEnabled (false);
    f.setIndents (leftIndent, 0);
    f.setReadOnly (! editable);
    f.setCaretVisible (editable);
    f.setSelectAllWhenFocused (editable);
    f.setColour (TextEditor::textColourId, Colour (palette::labelText));
    f.setColour (TextEditor::backgroundColourId, Colour (palette::black));
    f.setColour (TextEditor::outlineColourId, outline);
    f.setColour (TextEditor::shadowColourId, Colours::transparentBlack);
}
} // namespace kr::style
