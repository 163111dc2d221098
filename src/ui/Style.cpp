#include "ui/Style.h"

#include <algorithm>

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

void showOff (std::initializer_list<Component*> controls, bool off, float alpha)
{
    for (auto* c : controls)
        c->setAlpha (off ? alpha : 1.0f);
}

void focusableTabs (TabbedComponent& tabs)
{
    // JUCE's bar keeps its buttons to itself (a focus container that takes no focus): Tab would
    // never reach them.
    tabs.getTabbedButtonBar().setFocusContainerType (Component::FocusContainerType::none);
    for (int i = 0; i < tabs.getNumTabs(); ++i)
        if (auto* b = tabs.getTabbedButtonBar().getTabButton (i))
            b->setWantsKeyboardFocus (true);
}

void focusOrder (const std::vector<std::vector<Component*>>& groups)
{
    int order = 1;
    for (auto group : groups)
    {
        std::stable_sort (group.begin(), group.end(), [] (const Component* a, const Component* b) {
            return std::make_pair (a->getY(), a->getX()) < std::make_pair (b->getY(), b->getX());
        });
        for (auto* c : group)
            c->setExplicitFocusOrder (order++);
    }
}
} // namespace kr::style
