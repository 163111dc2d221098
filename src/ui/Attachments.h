#pragma once
// Controls bound to one parameter of one node. An attachment shows the
// parameter's value when it is made and whenever the node tells of a change (a
// user edit, an echo from the amplifier, a preset load), and hands what the user
// does to the edit path. Showing a value never counts as an edit; while the user
// holds a knob, or has typed into a field without pressing Return, the control
// is not moved under the user's hands.
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "model/EditPath.h"

namespace kr
{
class ParameterAttachment : private juce::ChangeListener
{
public:
    ParameterAttachment (EditPath& path, CparamNode& node, Cparam& param, EditPath::Mirror mirror);
    ~ParameterAttachment() override;

    /** Shows the parameter's value now. */
    void refresh();

    /** Called after every edit the control made, within the same step of the user's (the page
        moves its frames, highlights a band, makes the edits that go with it). */
    std::function<void()> onEdit;

    /** The name of the user's step an edit of this control is ("PEQ A band 3 gain"); by default
        the control's accessible title, else the parameter's address. */
    juce::String stepName;

    CparamNode& getNode() const { return node; }
    Cparam& getParam() const { return param; }

protected:
    /** Puts the value into the control, without any notification back. */
    virtual void show() = 0;
    /** The user is in the middle of changing the control. */
    virtual bool userIsChanging() const { return false; }

    void edited()
    {
        if (onEdit)
            onEdit();
    }

    /** Runs one edit of the control as a step of the user's (inside a drag, part of its step). */
    template <typename Edit>
    void asStep (const juce::Component& control, Edit&& edit)
    {
        path.beginGesture (nameOf (control));
        edit();
        path.endGesture();
    }
    juce::String nameOf (const juce::Component& control) const
    {
        if (stepName.isNotEmpty())
            return stepName;
        return control.getTitle().isNotEmpty() ? control.getTitle() : juce::String (node.address + "/" + param.name);
    }

    EditPath& path;
    CparamNode& node;
    Cparam& param;
    const EditPath::Mirror mirror;
    bool showing = false; // a guard: what the control does while being shown is no edit

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    JUCE_DECLARE_NON_COPYABLE (ParameterAttachment)
};

/** A rotary knob: the coarse step of a frequency or Q, or the value of a linear parameter. */
class KnobAttachment : public ParameterAttachment, private juce::Slider::Listener
{
public:
    enum class Scale
    {
        coarseStep,
        value
    };

    /** `gestureName` names a drag from press to release; `unit` follows the value in the text
        the knob reads out (its accessible value, and its text box if it has one). */
    KnobAttachment (juce::Slider& knob, EditPath& path, CparamNode& node, Cparam& param, Scale scale,
                    const juce::String& gestureName, const juce::String& unit = {},
                    EditPath::Mirror mirror = EditPath::Mirror::follow);
    ~KnobAttachment() override;

private:
    void show() override;
    bool userIsChanging() const override { return dragging; }
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    juce::Slider& knob;
    const Scale scale;
    const juce::String gestureName;
    bool dragging = false;
};

/** A text field: the parameter's text; typed text read by the parameter's own parser on Return,
    refused text and leaving the field without Return show the value again. */
class TextAttachment : public ParameterAttachment, private juce::TextEditor::Listener
{
public:
    TextAttachment (juce::TextEditor& field, EditPath& path, CparamNode& node, Cparam& param,
                    EditPath::Mirror mirror = EditPath::Mirror::never);
    ~TextAttachment() override;

    /** Called after Return was handled (the page may select the text, move focus, ...). */
    std::function<void()> onReturn;

private:
    void show() override;
    bool userIsChanging() const override;
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    juce::TextEditor& field;
    juce::String shown;
};

/** A combo box of the parameter's choices: item ID = choice index + `idOffset`. */
class ChoiceAttachment : public ParameterAttachment, private juce::ComboBox::Listener
{
public:
    ChoiceAttachment (juce::ComboBox& box, EditPath& path, CparamNode& node, Cparam& param, int idOffset = 1,
                      EditPath::Mirror mirror = EditPath::Mirror::follow);
    ~ChoiceAttachment() override;

private:
    void show() override;
    void comboBoxChanged (juce::ComboBox*) override;

    juce::ComboBox& box;
    const int idOffset;
};

/** A toggle between two steps of the parameter (off: `offIndex`, on: `onIndex`). */
class ToggleAttachment : public ParameterAttachment, private juce::Button::Listener
{
public:
    ToggleAttachment (juce::Button& button, EditPath& path, CparamNode& node, Cparam& param, int offIndex,
                      int onIndex, EditPath::Mirror mirror = EditPath::Mirror::follow);
    ~ToggleAttachment() override;

private:
    void show() override;
    void buttonClicked (juce::Button*) override;

    juce::Button& button;
    const int offIndex, onIndex;
};
} // namespace kr
