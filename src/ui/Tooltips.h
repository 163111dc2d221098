#pragma once
#include <juce_gui_basics/juce_gui_basics.h>

namespace kr
{
/** Shows the tooltip of the control under the mouse, in every window of the editor, with
    juce::TooltipWindow's look (the look and feel's drawTooltip and its colours) and manners: the
    tip appears when the pointer has rested on a control for a moment, follows at once to the
    next control while one is shown, and goes on a click, a wheel turn or when the pointer
    leaves for a control without one.

    Unlike juce::TooltipWindow it does not ask for the pointer's position eight times a second
    for as long as the editor runs (on X11 each ask is a round trip to the server): it follows
    the mouse events, and while the pointer rests nothing of it runs. A tip whose text changes
    under a resting pointer is shown anew when the pointer moves. */
class Tooltips : public juce::Component, private juce::Timer
{
public:
    explicit Tooltips (int millisecondsBeforeTipAppears = 700);
    ~Tooltips() override;

    /** The tip on screen, empty when none. */
    const juce::String& getTipShowing() const noexcept { return tipShowing; }
    /** Whether the timer that makes a tip appear runs (it runs only while one is due). */
    bool isWaitingToShow() const { return isTimerRunning(); }

    void paint (juce::Graphics&) override;

private:
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    void timerCallback() override;

    /** The pointer moved, or what is under it changed. */
    void follow (const juce::MouseEvent&);
    /** A click or wheel turn: any tip goes, and comes back only after the pointer rests again. */
    void dismiss();
    void show (const juce::String& tip, juce::Point<float> screenPosition);
    void hide();
    static juce::String tipFor (juce::Component*);

    const int delayMs;
    juce::Component::SafePointer<juce::Component> under;
    juce::String tipUnder, tipShowing;
    juce::Point<float> lastPosition;
    juce::uint32 lastHideTime = 0;
};
} // namespace kr
