#include "ui/Attachments.h"

namespace kr
{
using namespace juce;

ParameterAttachment::ParameterAttachment (EditPath& p, CparamNode& n, Cparam& pa, EditPath::Mirror m)
    : path (p), node (n), param (pa), mirror (m)
{
    node.addChangeListener (this);
}

ParameterAttachment::~ParameterAttachment() { node.removeChangeListener (this); }

void ParameterAttachment::refresh()
{
    const ScopedValueSetter<bool> guard (showing, true);
    show();
}

void ParameterAttachment::changeListenerCallback (ChangeBroadcaster*)
{
    if (! userIsChanging())
        refresh();
}

//==============================================================================
KnobAttachment::KnobAttachment (Slider& k, EditPath& p, CparamNode& n, Cparam& pa, Scale s, const String& gesture,
                                const String& unit, EditPath::Mirror m)
    : ParameterAttachment (p, n, pa, m), knob (k), scale (s), gestureName (gesture)
{
    stepName = gesture;
    // The knob reads out the parameter's own text for a position ("1k00 Hz", "+4.5").
    const Cparam* shownParam = &param;
    knob.textFromValueFunction = [shownParam, s, unit] (double v) {
        // The knob's position is a coarse step; where it stands at the parameter's own step, the
        // read-out is the parameter's exact value.
        const int coarse = (int) std::lround (v);
        const int i = s == Scale::coarseStep
            ? (coarse == shownParam->getCoarseIndex()
                   ? shownParam->index
                   : std::clamp (coarse * (shownParam->kind == PARAM_LOG ? COARSE_FACTOR : 1),
                                 shownParam->minIndex, shownParam->maxIndex))
            : shownParam->indexOfValue ((float) v);
        const auto text = String (shownParam->textAt (i)).trim();
        return unit.isEmpty() ? text : text + " " + unit;
    };
    if (s == Scale::value)
        knob.valueFromTextFunction = [] (const String& text) { return text.retainCharacters ("+-0123456789.").getDoubleValue(); };
    knob.addListener (this);
    refresh();
}

KnobAttachment::~KnobAttachment()
{
    knob.removeListener (this);
    if (dragging)
        path.endGesture();
}

void KnobAttachment::show()
{
    knob.setValue (scale == Scale::coarseStep ? (double) param.getCoarseIndex() : (double) param.getValue(),
                   dontSendNotification);
    knob.updateText();
}

void KnobAttachment::sliderValueChanged (Slider*)
{
    if (showing)
        return;
    const double v = knob.getValue();
    asStep (knob, [&] {
        if (scale == Scale::coarseStep)
            path.setCoarse (node, param, (int) std::lround (v), mirror);
        else
            path.setValue (node, param, (float) v, mirror);
        edited();
    });
}

void KnobAttachment::sliderDragStarted (Slider*)
{
    dragging = true;
    path.beginGesture (gestureName.isNotEmpty() ? gestureName : nameOf (knob));
}

void KnobAttachment::sliderDragEnded (Slider*)
{
    dragging = false;
    path.endGesture();
    refresh(); // whatever the amplifier made of it
}

//==============================================================================
TextAttachment::TextAttachment (TextEditor& f, EditPath& p, CparamNode& n, Cparam& pa, EditPath::Mirror m)
    : ParameterAttachment (p, n, pa, m), field (f)
{
    field.addListener (this);
    refresh();
}

TextAttachment::~TextAttachment() { field.removeListener (this); }

void TextAttachment::show()
{
    shown = String (param.text()).trim();
    field.setText (shown, dontSendNotification);
}

bool TextAttachment::userIsChanging() const
{
    // Typed but not yet entered: not overwritten under the user's hands.
    return field.hasKeyboardFocus (true) && field.getText() != shown;
}

void TextAttachment::textEditorReturnKeyPressed (TextEditor&)
{
    bool read = false;
    asStep (field, [&] {
        read = path.setText (node, param, field.getText(), mirror);
        if (read)
            edited();
    });
    refresh();
    field.selectAll();
    if (onReturn)
        onReturn();
}

void TextAttachment::textEditorFocusLost (TextEditor&)
{
    refresh(); // what was typed without Return is dropped
}

//==============================================================================
ChoiceAttachment::ChoiceAttachment (ComboBox& b, EditPath& p, CparamNode& n, Cparam& pa, int offset, EditPath::Mirror m)
    : ParameterAttachment (p, n, pa, m), box (b), idOffset (offset)
{
    box.addListener (this);
    refresh();
}

ChoiceAttachment::~ChoiceAttachment() { box.removeListener (this); }

void ChoiceAttachment::show() { box.setSelectedId (param.index + idOffset, dontSendNotification); }

void ChoiceAttachment::comboBoxChanged (ComboBox*)
{
    if (showing || box.getSelectedId() == 0)
        return;
    asStep (box, [&] {
        path.setIndex (node, param, box.getSelectedId() - idOffset, mirror);
        edited();
    });
}

//==============================================================================
ToggleAttachment::ToggleAttachment (Button& b, EditPath& p, CparamNode& n, Cparam& pa, int off, int on,
                                    EditPath::Mirror m)
    : ParameterAttachment (p, n, pa, m), button (b), offIndex (off), onIndex (on)
{
    button.addListener (this);
    refresh();
}

ToggleAttachment::~ToggleAttachment() { button.removeListener (this); }

void ToggleAttachment::show() { button.setToggleState (param.index == onIndex, dontSendNotification); }

void ToggleAttachment::buttonClicked (Button*)
{
    if (showing)
        return;
    asStep (button, [&] {
        path.setIndex (node, param, button.getToggleState() ? onIndex : offIndex, mirror);
        edited();
    });
}
} // namespace kr
