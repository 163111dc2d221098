#include "ui/Binding.h"

#include <algorithm>

namespace kr
{
using namespace juce;

Binding::Binding (EditPath& p, std::vector<CparamNode*> n, String name, std::function<void()> s)
    : stepName (std::move (name)), path (p), nodes (std::move (n)), show (std::move (s))
{
    for (auto* node : nodes)
        path.addListener (this, *node);
}

Binding::~Binding()
{
    if (dragging)
        path.endGesture();
    for (auto* node : nodes)
        path.removeListener (this, *node);
}

void Binding::refresh()
{
    const ScopedValueSetter<bool> guard (showing, true);
    show();
}

void Binding::nodeChanged (const EditPath::Change&)
{
    if (! dragging && ! (held && held()))
        refresh();
}

void Binding::markOn (Component& control)
{
    mark = std::make_unique<UnconfirmedMark> (control);
    unconfirmedChanged();
}

void Binding::unconfirmedChanged()
{
    if (mark != nullptr)
        mark->setMarked (std::any_of (nodes.begin(), nodes.end(), [this] (auto* n) { return path.isUnconfirmed (*n); }));
}

void Binding::edit (const std::function<void()>& change, const String& name)
{
    if (showing)
        return;
    path.beginGesture (name.isNotEmpty() ? name : stepName);
    change();
    if (onEdit)
        onEdit();
    path.endGesture();
}

void Binding::beginDrag()
{
    if (std::exchange (dragging, true))
        return;
    path.beginGesture (stepName);
}

void Binding::endDrag()
{
    if (! std::exchange (dragging, false))
        return;
    path.endGesture();
    refresh(); // whatever the amplifier made of it
}

//==============================================================================
namespace
{
/** The parameter's text for step `i`, trimmed, with a unit after it. */
String stepText (const Cparam& param, int i, const String& unit)
{
    const auto text = String (param.textAt (i)).trim();
    return unit.isEmpty() ? text : text + " " + unit;
}
} // namespace

KnobScale coarseStepScale (EditPath& path, CparamNode& node, Cparam& param, EditPath::Mirror mirror, const String& unit)
{
    const int factor = param.kind == PARAM_LOG ? COARSE_FACTOR : 1;
    return {
        [&param] { return (double) param.getCoarseIndex(); },
        [&path, &node, &param, mirror] (double v) { path.setCoarse (node, param, (int) std::lround (v), mirror); },
        // Where the knob stands at the parameter's own step, the read-out is its exact value.
        [&param, factor, unit] (double v) {
            const int coarse = (int) std::lround (v);
            const int i = coarse == param.getCoarseIndex() ? param.index
                                                           : std::clamp (coarse * factor, param.minIndex, param.maxIndex);
            return stepText (param, i, unit);
        },
        {},
    };
}

KnobScale valueScale (EditPath& path, CparamNode& node, Cparam& param, EditPath::Mirror mirror,
                      std::vector<TypedNumber::Unit> typedUnits, const String& unit)
{
    return {
        [&param] { return (double) param.getValue(); },
        [&path, &node, &param, mirror] (double v) { path.setValue (node, param, (float) v, mirror); },
        [&param, unit] (double v) { return stepText (param, param.indexOfValue ((float) v), unit); },
        TypedNumber { false, std::move (typedUnits) },
    };
}

String notANumber() { return "Not a number: nothing changed"; }

String outsideRange (const String& range) { return "Refused: outside " + range; }

KnobBinding::KnobBinding (Slider& k, EditPath& path, std::vector<CparamNode*> nodes, const String& stepName, KnobScale s)
    : core (path, std::move (nodes), stepName, [this] {
          knob.setValue (scale.position(), dontSendNotification);
          knob.updateText();
      }),
      knob (k), scale (std::move (s)), refusal (k)
{
    if (scale.text)
        knob.textFromValueFunction = scale.text;
    // A typed number the box cannot read, or one outside the knob's range, leaves the knob where
    // it is (the box shows it again) and is said to be refused.
    knob.valueFromTextFunction = [this] (const String& text) {
        const auto v = scale.typed.value (text.toStdString());
        const double slack = knob.getInterval() > 0.0 ? knob.getInterval() * 0.5 : 0.0;
        if (! v)
            refusal.show (notANumber());
        else if (*v < knob.getMinimum() - slack || *v > knob.getMaximum() + slack)
            refusal.show (outsideRange (knob.getTextFromValue (knob.getMinimum()).trim() + " to "
                                        + knob.getTextFromValue (knob.getMaximum()).trim()));
        else
        {
            refusal.clear();
            return *v;
        }
        return knob.getValue();
    };
    knob.addListener (this);
    core.markOn (knob);
    core.refresh();
}

KnobBinding::~KnobBinding() { knob.removeListener (this); }

void KnobBinding::sliderValueChanged (Slider*)
{
    const double v = knob.getValue();
    core.edit ([&] { scale.set (v); });
}

void KnobBinding::sliderDragStarted (Slider*) { core.beginDrag(); }

void KnobBinding::sliderDragEnded (Slider*) { core.endDrag(); }

//==============================================================================
FieldFormat parameterText (EditPath& path, CparamNode& node, Cparam& param, EditPath::Mirror mirror, TypedNumber typed)
{
    auto set = [&path, &node, &param, mirror, units = typed.units] (const TypedNumber::Reading& r) {
        path.setValue (node, param, (float) r.inFieldUnit (units), mirror);
    };
    auto refused = [&param, units = typed.units] (const TypedNumber::Reading& r) {
        if (param.inRange (r.inFieldUnit (units)))
            return String();
        return outsideRange (String (param.rangeText()) + (units.empty() ? String() : " " + String (units.front().word)));
    };
    return { [&param] { return String (param.text()).trim(); }, std::move (typed), std::move (set), std::move (refused) };
}

FieldBinding::FieldBinding (TextEditor& f, EditPath& path, std::vector<CparamNode*> nodes, const String& stepName,
                            FieldFormat fmt)
    : core (path, std::move (nodes), stepName, [this] {
          shown = format.text();
          field.setText (shown, dontSendNotification);
      }),
      field (f), format (std::move (fmt)), refusal (f)
{
    // Typed but not yet entered: not overwritten under the user's hands.
    core.held = [this] { return field.hasKeyboardFocus (true) && field.getText() != shown; };
    field.addListener (this);
    core.markOn (field);
    core.refresh();
}

FieldBinding::~FieldBinding() { field.removeListener (this); }

void FieldBinding::textEditorReturnKeyPressed (TextEditor&)
{
    const auto reading = format.typed.read (field.getText().toStdString());
    const auto why = ! reading ? notANumber() : format.refusal ? format.refusal (*reading)
                                                               : String();
    if (why.isNotEmpty())
        refusal.show (why);
    else
    {
        refusal.clear();
        const std::weak_ptr<bool> living = alive;
        const auto confirm = format.confirm; // held here: the binding may go while it asks
        const bool confirmed = ! confirm || confirm (*reading);
        if (living.expired())
            return; // the page went while the question was up
        if (confirmed)
            core.edit ([&] { format.set (*reading); });
    }
    core.refresh();
    field.selectAll();
    if (onReturn)
        onReturn();
}

void FieldBinding::textEditorFocusLost (TextEditor&)
{
    core.refresh(); // what was typed without Return is dropped
    field.setCaretPosition (0);
    if (onLeft)
        onLeft();
}

//==============================================================================
ChoiceScale choiceItems (EditPath& path, CparamNode& node, Cparam& param, EditPath::Mirror mirror, int idOffset)
{
    return {
        [&param, idOffset] { return param.index + idOffset; },
        [&path, &node, &param, mirror, idOffset] (int id) { path.setIndex (node, param, id - idOffset, mirror); },
    };
}

ChoiceBinding::ChoiceBinding (ComboBox& b, EditPath& path, std::vector<CparamNode*> nodes, const String& stepName,
                              ChoiceScale s)
    : core (path, std::move (nodes), stepName, [this] { box.setSelectedId (scale.item(), dontSendNotification); }),
      box (b), scale (std::move (s))
{
    box.addListener (this);
    core.markOn (box);
    core.refresh();
}

ChoiceBinding::~ChoiceBinding() { box.removeListener (this); }

void ChoiceBinding::comboBoxChanged (ComboBox*)
{
    const int id = box.getSelectedId();
    if (id != 0)
        core.edit ([&] { scale.set (id); });
}

//==============================================================================
ToggleScale twoSteps (EditPath& path, CparamNode& node, Cparam& param, EditPath::Mirror mirror, int offIndex, int onIndex)
{
    return {
        [&param, onIndex] { return param.index == onIndex; },
        [&path, &node, &param, mirror, offIndex, onIndex] (bool on) { path.setIndex (node, param, on ? onIndex : offIndex, mirror); },
    };
}

ToggleBinding::ToggleBinding (Button& b, EditPath& path, std::vector<CparamNode*> nodes, const String& stepName,
                              ToggleScale s)
    : core (path, std::move (nodes), stepName, [this] { button.setToggleState (scale.on(), dontSendNotification); }),
      button (b), scale (std::move (s))
{
    button.addListener (this);
    core.markOn (button);
    core.refresh();
}

ToggleBinding::~ToggleBinding() { button.removeListener (this); }

void ToggleBinding::buttonClicked (Button*)
{
    const bool on = button.getToggleState();
    if (button.getRadioGroupId() != 0 && ! on)
        return; // a radio button speaks when it turns on
    core.edit ([&] { scale.set (on); });
}
} // namespace kr
