#pragma once
// Controls bound to the tree: one core, and thin wrappers per kind of control.
//
// The core (`Binding`) is what JUCE's ParameterAttachment is for a plugin's
// parameter, for the nodes of the tree: it shows the nodes' values through a
// callback, once when it is made and whenever the edit path announces a change of
// one of them (a user edit, an echo from the amplifier, a preset load, an undo); it never counts showing
// as an edit; it does not move a control under the user's hand (a knob being
// dragged, a field typed into but not yet entered) and shows the values when the
// hand lets go; and it hands what the user does to the edit path as one step of the
// user's, a drag from press to release included.
//
// The wrappers know one kind of control each (knob, field, box, toggle); what a
// control means (a coarse frequency step, a delay in metres, a threshold in dBfs)
// is a scale of two functions given to the wrapper: the control's position for the
// nodes' values, and the edit a position makes. Every typed number is read by the
// one reader of typed numbers (TypedNumber).
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

#include "model/EditPath.h"
#include "model/TypedNumber.h"
#include "ui/Refusal.h"
#include "ui/UnconfirmedMark.h"

namespace kr
{
class Binding : private EditPath::Listener
{
public:
    /** Shows `nodes` through `show` whenever one of them changes; the control shows them first
        once it is set up (refresh). */
    Binding (EditPath& path, std::vector<CparamNode*> nodes, juce::String stepName, std::function<void()> show);
    ~Binding() override;

    /** Shows the values now; what the control reports meanwhile is no edit. */
    void refresh();
    bool isShowing() const { return showing; }

    /** True while the user holds the control: its values are shown when the hand lets go. */
    std::function<bool()> held;

    /** One edit of the user's, as one step named `name` (by default stepName; inside a drag:
        part of the drag's step); then onEdit, within the same step. Nothing while the control
        is being shown. */
    void edit (const std::function<void()>& change, const juce::String& name = {});
    /** A drag from press to release is one step, and the control is held meanwhile. */
    void beginDrag();
    void endDrag();
    bool isDragging() const { return dragging; }

    /** Frames `control` while one of the nodes holds a value the amplifier may not (see
        EditPath::setUnconfirmed). */
    void markOn (juce::Component& control);

    /** The page's own follow-up of every edit (a frame moved, a linked filter). */
    std::function<void()> onEdit;
    juce::String stepName;
    EditPath& path;

private:
    void nodeChanged (const EditPath::Change&) override;
    void unconfirmedChanged() override;

    std::vector<CparamNode*> nodes;
    std::unique_ptr<UnconfirmedMark> mark;
    std::function<void()> show;
    bool showing = false, dragging = false;

    JUCE_DECLARE_NON_COPYABLE (Binding)
};

//==============================================================================
/** How a knob stands for its nodes: its position for their values, the edit a position makes,
    its read-out, and what its text box takes (a number within the knob's range; any other is
    refused, saying why). */
struct KnobScale
{
    std::function<double()> position;
    std::function<void (double)> set;
    std::function<juce::String (double)> text;
    TypedNumber typed;
};

/** What a refused text says: not a number at all. */
juce::String notANumber();
/** What a refused number says: the range it is not in ("20.0 to 20k00 Hz"). */
juce::String outsideRange (const juce::String& range);

/** The coarse step of a frequency or a Q (1000 fine steps each), read out as the parameter's
    text with `unit`. */
KnobScale coarseStepScale (EditPath& path, CparamNode& node, Cparam& param, EditPath::Mirror mirror,
                           const juce::String& unit = {});
/** The value of a linear parameter, read out as its text with `unit`; its box takes a number in
    the parameter's unit (`typedUnits`: the words it may be followed by). */
KnobScale valueScale (EditPath& path, CparamNode& node, Cparam& param, EditPath::Mirror mirror,
                      std::vector<TypedNumber::Unit> typedUnits, const juce::String& unit = {});

class KnobBinding : private juce::Slider::Listener
{
public:
    KnobBinding (juce::Slider& knob, EditPath& path, std::vector<CparamNode*> nodes, const juce::String& stepName,
                 KnobScale scale);
    ~KnobBinding() override;

    Binding core;

private:
    void sliderValueChanged (juce::Slider*) override;
    void sliderDragStarted (juce::Slider*) override;
    void sliderDragEnded (juce::Slider*) override;

    juce::Slider& knob;
    KnobScale scale;
    RefusalNote refusal;
};

//==============================================================================
/** What a text field shows, what it takes, and the edit a typed number makes. */
struct FieldFormat
{
    std::function<juce::String()> text;
    TypedNumber typed;
    std::function<void (const TypedNumber::Reading&)> set;
    /** Why a number read is refused (outside the range it may take), or empty: taken. */
    std::function<juce::String (const TypedNumber::Reading&)> refusal = {};
    /** Asked of a number taken, before it edits (a question that may run a loop of its own):
        false changes nothing. */
    std::function<bool (const TypedNumber::Reading&)> confirm = {};
};

/** A parameter's own text (a frequency "1k00", a Q "0.71"); typed numbers in `typed` set it,
    and a number outside the parameter's range is refused. */
FieldFormat parameterText (EditPath& path, CparamNode& node, Cparam& param, EditPath::Mirror mirror, TypedNumber typed);

class FieldBinding : private juce::TextEditor::Listener
{
public:
    /** Return reads the text: a number taken edits; anything else (no number, a number refused
        or not confirmed) changes nothing, and the field says why beside it. Either way the field
        shows the value again, all of it selected. Leaving the field drops what was typed. */
    FieldBinding (juce::TextEditor& field, EditPath& path, std::vector<CparamNode*> nodes, const juce::String& stepName,
                  FieldFormat format);
    ~FieldBinding() override;

    /** Says `text` beside the field for a while (how a value taken follows, not a refusal). */
    void say (const juce::String& text) { refusal.show (text, false); }

    /** After Return was handled, and after the field was left (the page may send, move on). */
    std::function<void()> onReturn, onLeft;

    Binding core;

private:
    void textEditorReturnKeyPressed (juce::TextEditor&) override;
    void textEditorFocusLost (juce::TextEditor&) override;

    juce::TextEditor& field;
    FieldFormat format;
    juce::String shown;
    RefusalNote refusal;
    /** Gone with the binding: a question's loop may take the page away. */
    std::shared_ptr<bool> alive = std::make_shared<bool> (true);
};

//==============================================================================
/** A box of choices: the item ID it shows for the nodes' values (0: none), and the edit an item
    makes. */
struct ChoiceScale
{
    std::function<int()> item;
    std::function<void (int)> set;
};

/** The parameter's choices as items: ID = index + idOffset. */
ChoiceScale choiceItems (EditPath& path, CparamNode& node, Cparam& param, EditPath::Mirror mirror, int idOffset = 1);

class ChoiceBinding : private juce::ComboBox::Listener
{
public:
    ChoiceBinding (juce::ComboBox& box, EditPath& path, std::vector<CparamNode*> nodes, const juce::String& stepName,
                   ChoiceScale scale);
    ~ChoiceBinding() override;

    Binding core;

private:
    void comboBoxChanged (juce::ComboBox*) override;

    juce::ComboBox& box;
    ChoiceScale scale;
};

//==============================================================================
/** A button that is on for some values: whether it is, and the edit switching it makes. */
struct ToggleScale
{
    std::function<bool()> on;
    std::function<void (bool)> set;
};

/** Two steps of a parameter: off `offIndex`, on `onIndex`. */
ToggleScale twoSteps (EditPath& path, CparamNode& node, Cparam& param, EditPath::Mirror mirror, int offIndex, int onIndex);

class ToggleBinding : private juce::Button::Listener
{
public:
    /** A clicking toggle, or a radio button (which edits when it turns on only). */
    ToggleBinding (juce::Button& button, EditPath& path, std::vector<CparamNode*> nodes, const juce::String& stepName,
                   ToggleScale scale);
    ~ToggleBinding() override;

    Binding core;

private:
    void buttonClicked (juce::Button*) override;

    juce::Button& button;
    ToggleScale scale;
};
} // namespace kr
