#pragma once
// A value the amplifier may not hold (it was on its way when the link failed): the control that
// shows it is framed in orange, dashed, until the settings are sent or taken from the amplifier.
//
// The frame is a child of the control's parent, drawn over it and taking no clicks; it follows the
// control as it moves, shows and hides. Whoever owns it (the control's binding) deletes it with the
// control.
#include <juce_gui_basics/juce_gui_basics.h>

namespace kr
{
class UnconfirmedMark : public juce::Component, private juce::ComponentListener
{
public:
    explicit UnconfirmedMark (juce::Component& control);
    ~UnconfirmedMark() override;

    /** Frames the control, or not. */
    void setMarked (bool marked);
    bool isMarked() const { return marked; }
    bool isFor (const juce::Component& c) const { return control.getComponent() == &c; }

    void paint (juce::Graphics&) override;

private:
    void follow();
    void componentMovedOrResized (juce::Component&, bool, bool) override { follow(); }
    void componentVisibilityChanged (juce::Component&) override { follow(); }
    void componentParentHierarchyChanged (juce::Component&) override { follow(); }

    juce::Component::SafePointer<juce::Component> control;
    bool marked = false;
};

/** Whether `control` is framed as showing a value the amplifier may not hold. */
bool unconfirmedMarkShownFor (const juce::Component& control);
} // namespace kr
