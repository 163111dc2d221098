#pragma once
// A typed value refused: the control it was typed into is framed in red, and a note beside it
// says why for a few seconds; the control shows the value in force again. Nothing is sent.
//
// The note is a child of the control's parent, drawn over it and taking no clicks; whoever owns
// the note (the control's binding) deletes it with the control.
#include <juce_gui_basics/juce_gui_basics.h>

namespace kr
{
class RefusalNote : public juce::Component, private juce::Timer
{
public:
    /** How long a note stays up unless cleared. */
    static constexpr int shownMs = 4000;

    explicit RefusalNote (juce::Component& control);
    ~RefusalNote() override;

    /** Frames the control in red and says `why` beside it; not `alarm`: a hint, in amber. */
    void show (const juce::String& why, bool alarm = true);
    /** Takes the note away (a value accepted, or the time up). */
    void clear();
    /** What the note says while it is up; empty otherwise. */
    juce::String text() const { return isVisible() ? why : juce::String(); }
    bool isFor (const juce::Component& c) const { return control.getComponent() == &c; }

    void paint (juce::Graphics&) override;

private:
    void timerCallback() override { clear(); }

    juce::Component::SafePointer<juce::Component> control;
    juce::String why;
    bool alarm = true;
    juce::Rectangle<int> frame, note; // around the control, and the note, in the note's own coordinates
};

/** What the note beside `control` says (empty: none is up). */
juce::String refusalShownFor (const juce::Component& control);
} // namespace kr
