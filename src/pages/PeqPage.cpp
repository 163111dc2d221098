/*
 * Lets the user edit eight parametric EQ bands on each of two channels, with a graph of the
 * resulting curves above them. Knobs, fields, boxes and graph markers write parameter nodes
 * through one shared EditPath; the bindings read the nodes back into the controls, and the
 * response model's reports lead to new curves and marker places. Measurements, predictions and a
 * pending import are extra curves whose numbering setGraphCurves lays down, so showChannel has to
 * follow a change of channel, measurement or import. Dialogs run their own message loop, so code
 * after them looks again at what may have gone or changed meanwhile.
 */
#include "pages/PeqPage.h"

#include <limits>

#include "pages/MeasureDialog.h"
#include "presets/CheckedFile.h"
#include "presets/EqImport.h"
#include "presets/MeasurementFile.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/Images.h"
#include "ui/Palette.h"
#include "ui/Style.h"

namespace kr
{
using namespace juce;

namespace
{
// The defaults "Reset" puts the bands at: PEQ at these frequencies, 0 dB, Q step 9 (0.15).
const char* const resetFrequencies[CPeqTab::bandCount] = { "40", "100", "200", "400", "1000", "2000", "4000", "10000" };
// Counted in coarse steps: resetBands multiplies it by COARSE_FACTOR to get the index that the
// node stores.
constexpr int resetQStep = 9;
// What Reset sets, as its tooltip and its step (the status line) say it.
const char* const resetValues = "PEQ, 0 dB, Q 0.15 at 40, 100, 200, 400 Hz, 1, 2, 4 and 10 kHz";
// The order is part of the data: name t belongs to type index t + 1, because index 0 is a band
// that is off. The combo box uses the same numbers as item ids and writes them to the node as they
// are, so LS12, third here, is type 3.
const char* const typeNames[] = { "PEQ", "LS6", "LS12", "HS6", "HS12" };

// The factor turns a typed number into the parameter's own unit: 2 with kHz is 2 x 1000 = 2000 Hz.
const TypedNumber typedFrequency { true, { { "Hz", 1.0 }, { "kHz", 1000.0 } } };
const TypedNumber typedQ {};
const std::vector<TypedNumber::Unit> typedGain { { "dB", 1.0 } };
} // namespace

//==============================================================================
PeqBandColumn::PeqBandColumn (Component& tab, EditPath& e, Cpeq& n, int b, const String& channelName,
                              std::function<bool()> isBypassed)
    : node (n), edits (e), bypassed (std::move (isBypassed)), owner (tab)
{
    // Bands count from 0 in code and from 1 in what the user reads. Three texts are built from
    // that: this one for titles, the step for undo names and the status line, and the longer one
    // below for tooltips and the switch-on question.
    const String name = "Band " + String (b + 1);
    const String step = "PEQ " + channelName + " band " + String (b + 1);

    enableButton.setButtonText ("Filter " + String (b + 1));
    const String band = "band " + String (b + 1) + " of channel " + channelName;
    enableButton.setTooltip ("enable/disable: " + band + " plays on the amplifier or not (off: its values stay "
                                                         "shown, framed, and play when it is on again)");
    // The button flips itself before its listener runs, so buttonClicked reads the wanted state
    // and not the old one. Bypass turns this off, and a click then leaves the button as it is.
    enableButton.setClickingTogglesState (true);
    enableButton.setTitle (name + " on");
    enableButton.addListener (this);

    style::knob (gainKnob, -15.0, 15.0, 0.5, { 80, style::arcFromStart, Colour (palette::knobText) });
    gainKnob.setDoubleClickReturnValue (true, 0.0);
    gainKnob.setTitle (name + " gain in dB");
    // This knob and the Q knob turn in whole coarse steps and not in Hz or Q: their bindings below
    // use coarseStepScale, and the fields underneath give the real value.
    style::knob (freqKnob, 0.0, 600.0, 1.0, {});
    freqKnob.setTitle (name + " frequency");
    style::knob (qKnob, 0.0, 100.0, 1.0, {});
    qKnob.setDoubleClickReturnValue (true, 50.0);
    qKnob.setTitle (name + " Q");
    gainKnob.setTooltip ("The gain of " + band + " on the amplifier, in dB; double-click for 0 dB");
    freqKnob.setTooltip ("The centre or corner frequency of " + band + ": drag up for higher");
    qKnob.setTooltip ("The width of " + band + " (higher Q: narrower); double-click for the middle");

    style::field (freqEditor, 8, Colour (b <= 1 ? palette::editorOutlineBright : palette::editorOutline));
    style::field (qEditor, 13, Colour (b == 0 ? palette::editorOutlineBright : palette::editorOutline));
    freqEditor.setTitle (name + " frequency in Hz");
    qEditor.setTitle (name + " Q");
    freqEditor.setTooltip ("The frequency of " + band + "; type Hz or kHz (\"2k5\")");
    qEditor.setTooltip ("The Q of " + band + "; type a number (0.7 is wide, 10 narrow)");
    style::label (dBLabel, "dB");
    style::label (hzLabel, "Hz");
    style::label (pendingNote, "plays\nwhen\non", false, Justification::centred);
    pendingNote.setFont (Font (11.0f));
    pendingNote.setBorderSize ({});
    pendingNote.setMinimumHorizontalScale (1.0f);
    pendingNote.setColour (Label::textColourId, Colour (palette::amber));
    pendingNote.setName (name + " values when on");
    pendingNote.setTooltip (name + " is off: the values shown play when it is switched on");
    pendingNote.setVisible (false);
    // Added without being shown, unlike the other controls: the type binding below shows it while
    // the band is off.
    tab.addChildComponent (pendingNote);
    // Keeps the plain tooltips, so that the type binding can add its remark for a band that is off
    // and later put the plain text back. Adding to the current tooltip instead would pile up
    // remarks. The tooltips have to be set before this loop.
    for (auto* c : std::initializer_list<SettableTooltipClient*> { &gainKnob, &freqKnob, &qKnob, &freqEditor, &qEditor })
        tooltips.emplace_back (c, c->getTooltip());

    bandName = band;
    // OFF first, as on the crossover page.
    typeBox.addItem ("OFF", offItem);
    // The item id equals the type index, so a pick goes to the node without conversion. OFF cannot
    // do the same: its type index is 0, and a JUCE combo box keeps id 0 for "nothing selected",
    // hence the separate offItem.
    for (int t = 0; t < 5; ++t)
        typeBox.addItem (typeNames[t], t + 1);
    typeBox.setEditableText (false);
    // Chosen before the listener is added and without notification, so that filling the box does
    // not count as an edit of the band.
    typeBox.setSelectedId (1, dontSendNotification);
    typeBox.setTitle (name + " type");
    typeBox.setTooltip ("The kind of filter of " + band
                        + ": a peak (PEQ) or a low or high shelf of 6 or 12 dB; OFF: the band does not play");
    typeBox.addListener (this);

    // Named as they read out, so that they can be found by name as well.
    for (Component* c : std::initializer_list<Component*> { &enableButton, &gainKnob, &freqKnob, &qKnob, &freqEditor,
                                                            &qEditor, &typeBox })
    {
        c->setName (c->getTitle());
        tab.addAndMakeVisible (c);
    }
    tab.addAndMakeVisible (dBLabel);
    tab.addAndMakeVisible (hzLabel);

    using L = PeqLinkedControls;
    gain = std::make_unique<KnobBinding> (gainKnob, edits, std::vector<CparamNode*> { &node }, step + " gain",
                                          valueScale (edits, node, *node.gain, L::knobs, typedGain));
    freq = std::make_unique<KnobBinding> (freqKnob, edits, std::vector<CparamNode*> { &node }, step + " frequency",
                                          coarseStepScale (edits, node, *node.freq, L::knobs, "Hz"));
    q = std::make_unique<KnobBinding> (qKnob, edits, std::vector<CparamNode*> { &node }, step + " Q",
                                       coarseStepScale (edits, node, *node.qual, L::knobs));
    // The field edits the same parameter as the knob above and has the same step name, so a change
    // reads alike in the undo history whichever control made it.
    freqText = std::make_unique<FieldBinding> (freqEditor, edits, std::vector<CparamNode*> { &node }, step + " frequency",
                                               parameterText (edits, node, *node.freq, L::fields, typedFrequency));
    qText = std::make_unique<FieldBinding> (qEditor, edits, std::vector<CparamNode*> { &node }, step + " Q",
                                            parameterText (edits, node, *node.qual, L::fields, typedQ));
    // This refresh is the one place where the column turns to on or off. It starts from the node
    // and not from the controls, so a change from elsewhere, such as an undo or a preset, ends in
    // the same display as a click here.
    type = std::make_unique<Binding> (edits, std::vector<CparamNode*> { &node }, step + " type", [this, step] {
        // The band remembers the last type it had on while it is off, for the enable button.
        const int t = node.type->index;
        // Set without notification, as is the box below: otherwise showing the node's state would
        // come back through the listeners as a new edit.
        enableButton.setToggleState (t >= 1, dontSendNotification);
        if (t >= 1)
            lastType = t;
        typeBox.setSelectedId (t >= 1 ? t : offItem, dontSendNotification);
        // A value set while the band is off is kept for when it comes on: its step (the status
        // line) says so, beside the value the dimmed control shows.
        const String pending = t < 1 ? " (band off: plays when switched on)" : "";
        // Built afresh from the base name and not appended to the last one, so the remark comes
        // and goes with the band. Band 3 of channel A, when off, gives "PEQ A band 3 gain (band
        // off: plays when switched on)".
        gain->core.stepName = step + " gain" + pending;
        freq->core.stepName = freqText->core.stepName = step + " frequency" + pending;
        q->core.stepName = qText->core.stepName = step + " Q" + pending;
        // Off, the values stay readable and are marked as what plays once the band is on: a
        // note, a dashed frame (the tab paints it) and the tooltips say so.
        style::showOff ({ &gainKnob, &freqKnob, &qKnob, &freqEditor, &qEditor, &dBLabel, &hzLabel }, t < 1, style::pendingAlpha);
        pendingNote.setVisible (t < 1);
        for (auto& [control, tip] : tooltips)
            control->setTooltip (t < 1 ? tip + " (the band is off: this value plays when it is switched on)" : tip);
        owner.repaint();
        updateQVisibility();
        // Still empty during the refresh that ends the constructor: the tab sets it once the
        // column exists, because its callback looks the column up by number.
        if (onTypeShown)
            onTypeShown();
    });
    // Brings the controls from their starting values to what the node holds, including the dimmed
    // look of a band that is off.
    type->refresh();
}

PeqBandColumn::~PeqBandColumn()
{
    enableButton.removeListener (this);
    typeBox.removeListener (this);
}

// x0 is the column's left edge in the tab. The widest row ends 76 pixels further right, inside the
// tab's pitch of 80. The heights 140, 204 and 232 are those of the tab's Frequency, Quality and
// Type labels, so they have to change together.
void PeqBandColumn::place (int x0)
{
    enableButton.setBounds (x0, 6, 68, 24);
    gainKnob.setBounds (x0, 32, 48, 60);
    dBLabel.setBounds (x0 + 48, 73, 26, 18);
    freqKnob.setBounds (x0 + 4, 100, 40, 40);
    hzLabel.setBounds (x0 + 46, 142, 26, 18);
    freqEditor.setBounds (x0, 140, 48, 20);
    qKnob.setBounds (x0 + 4, 164, 40, 40);
    qEditor.setBounds (x0, 204, 48, 20);
    typeBox.setBounds (x0, 232, 60, 20);
    pendingNote.setBounds (x0 + 46, 32, 30, 38);
}

// The frame goes around the values only: it runs from y 31 to 227, between the enable button,
// which ends at 30, and the type box, which starts at 232. It takes its x from the gain knob and
// so follows place().
Rectangle<int> PeqBandColumn::valueArea() const { return { gainKnob.getX() - 3, 31, 78, 196 }; }

// Goes by the remembered type and not by the node's, which is 0 while the band is off. A PEQ band
// (1) that is off keeps its Q controls in view; an LS12 band (3) hides them whether on or off.
void PeqBandColumn::updateQVisibility()
{
    // The shelving types have no Q.
    const bool hasQ = lastType < 2;
    qKnob.setVisible (hasQ);
    qEditor.setVisible (hasQ);
}

// The common way on and off for the enable button and the type box. It returns true when the edit
// was made. Switching on uses the remembered type and asks first if the stored gain, up or down,
// is beyond switchOnQuestionDb; switching off does not ask.
bool PeqBandColumn::setOn (bool on)
{
    if (on && ! isOn() && std::abs (node.gain->getValue()) > switchOnQuestionDb)
    {
        // A gain typed or kept while the band was off would reach the speaker at once. The box
        // runs a loop of its own: the column lives as long as its page, the button tells.
        const Component::SafePointer<Component> alive (&enableButton);
        const auto gainText = String (node.gain->getValue(), 1);
        // Return answers Cancel: a reflex sends nothing to the speaker.
        const bool yes = dialogs().askQuestionDefaultNo (
            "Switch on " + bandName + "...",
            String ("The band holds ") + (node.gain->getValue() > 0.0f ? "+" : "") + gainText + " dB at "
                + String (node.freq->getValue(), 0) + " Hz: switched on, the amplifier plays it at once.\n\nSwitch it on?",
            "Switch on", "Cancel");
        if (alive == nullptr)
            return false;
        // The band is looked at again because something else may have switched it on while the box
        // was open; the edit is then no longer needed.
        if (! yes || isOn())
        {
            type->refresh(); // still off, as the box and the button show
            return false;
        }
    }
    // Off is type index 0, so the other values stay in the node. The step is named by replacing
    // the ending: "PEQ A band 3 type" becomes "PEQ A band 3 on" or "PEQ A band 3 off".
    type->edit ([&] { edits.setIndex (node, *node.type, on ? lastType : 0, PeqLinkedControls::boxes); },
                type->stepName.replace (" type", on ? " on" : " off"));
    return true;
}

// The button has already flipped when this runs. If the user declines the question, setOn
// refreshes the type binding, which flips the button back to what the node says.
void PeqBandColumn::buttonClicked (Button*)
{
    if (bypassed())
        return; // the buttons do not switch while bypassed
    setOn (enableButton.getToggleState());
}

// Runs for the user's picks, since the refresh sets the box silently. OFF and a type for a band
// that is off both go through setOn, which may ask; a type for a band that is already on is
// written directly, as it switches nothing on.
void PeqBandColumn::comboBoxChanged (ComboBox*)
{
    const int item = typeBox.getSelectedId();
    if (bypassed())
    {
        // Nothing switches while bypassed: a type waits for the band to come back.
        if (item >= 1 && item < offItem)
            lastType = item;
        // The node is still off, so this puts the box back on OFF while the pick waits in
        // lastType. The Q controls follow the pick at once.
        type->refresh();
        updateQVisibility();
        return;
    }
    if (item == offItem)
        setOn (false);
    else if (item >= 1 && ! isOn())
    {
        // A type chosen for a band that is off switches it on with that type.
        const int before = lastType;
        lastType = item;
        if (! setOn (true))
            lastType = before;
    }
    else if (item >= 1)
        type->edit ([&] { edits.setIndex (node, *node.type, item, PeqLinkedControls::boxes); });
    updateQVisibility();
}

//==============================================================================
CPeqTab::CPeqTab (int c, EditPath& e, CPeqPage& p) : Component ("PeqTab"), channel (c), edits (e), page (p)
{
    auto addButton = [this] (TextButton& button, const String& text, const String& tooltip) {
        button.setButtonText (text);
        button.setTooltip (tooltip);
        button.addListener (this);
        addAndMakeVisible (button);
    };
    addButton (bypassButton, "Bypass", "enable/disable: on, the amplifier plays channel " + channelName() + " without its eight bands; off, the bands that were on play again");
    bypassButton.setClickingTogglesState (true);
    bypassButton.setColour (TextButton::buttonOnColourId, Colour (palette::bypassOn));
    addButton (resetButton, "Reset", "Puts channel " + channelName() + "'s eight bands at " + resetValues + " on the amplifier (asks first; one step to undo)");
    imageButton.setName ("new button");
    addAndMakeVisible (imageButton);

    style::label (gainRowLabel, "Gain");
    style::label (frequencyRowLabel, "Frequency");
    style::label (qRowLabel, "Quality");
    style::label (typeRowLabel, "Type");
    for (auto* l : { &gainRowLabel, &frequencyRowLabel, &qRowLabel, &typeRowLabel })
        addAndMakeVisible (l);

    activeGroup.setName ("active group");
    activeGroup.setColour (GroupComponent::outlineColourId, Colours::white);
    // The frame surrounds a whole column for show only; mouse clicks have to pass through it.
    activeGroup.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (activeGroup);

    Croot& tree = edits.getTree();
    for (int b = 0; b < bandCount; ++b)
    {
        // The column gets the bypass state as a function and not as a value, so it sees the state
        // at the moment of a click. The controls become children of this tab, which places and
        // frames them.
        columns.rows[(size_t) b] = std::make_unique<PeqBandColumn> (*this, edits, *tree.channel[channel]->peq->band[b], b,
                                                                    channelName(), [this] { return bypassed; });
        // A band switched on by anything but Bypass (an undo, a preset, the amplifier) ends it.
        columns[(size_t) b].onTypeShown = [this, b] {
            // Bypass keeps its bands at type 0, so a band that shows itself on while the flag is
            // set was changed by something else, and the saved states no longer fit.
            if (bypassed && columns[(size_t) b].isOn())
                endBypass();
        };
    }

    edits.addListener (this);
    // Has to come after the loop: setting the size calls resized(), which places the eight
    // columns.
    setSize (720, 260);
}

CPeqTab::~CPeqTab() { edits.removeListener (this); }

// Marks one band as the one in hand, on the graph and with the frame in the tab. The frame starts
// 9 pixels left of its column: for b = 2 it is at 2 x 80 + 75 = 235, and the column at 244. A
// number outside the eight bands leaves the mark where it is.
void CPeqTab::bandUsed (int b)
{
    if (b < 0 || b >= bandCount)
        return;
    page.getGraph().highlighted = b;
    activeGroup.setBounds (b * 80 + 75, -7, 85, 269);
    page.getGraph().repaint();
}

void CPeqTab::nodeChanged (const EditPath::Change& change)
{
    // Every edit of a band of this tab, from a control or a marker: the band is the one in hand.
    if (EditPath::isUsersEdit (change.cause))
        changeRecorded (change.node, change.before);
}

// Finds the band by the node's address. A node of the other channel or of another kind of block
// matches none, and the mark stays.
void CPeqTab::changeRecorded (CparamNode& node, const std::vector<int>&)
{
    for (int b = 0; b < bandCount; ++b)
        if (&band (b) == &node)
            bandUsed (b);
}

void CPeqTab::buttonClicked (Button* button)
{
    if (button == &resetButton)
        showResetDialog();
    else if (button == &bypassButton)
        setBypass (bypassButton.getToggleState());
}

// Bypass is made of ordinary edits: each band that is on gets type 0, and savedEnable remembers
// which ones they were. With bands 1 and 3 on, pressing it writes two nodes and releasing it
// writes the same two. The gesture makes one undo step of them. Bands that were off stay off both
// ways.
void CPeqTab::setBypass (bool on)
{
    edits.beginGesture (String ("PEQ ") + channelName() + (on ? " bypass" : " bypass off"));
    if (on)
    {
        bypassed = true;
        for (int b = 0; b < bandCount; ++b)
        {
            auto& col = columns[(size_t) b];
            // Read before the node is written: once the band has type 0, a refresh turns this
            // button off and the answer is lost.
            savedEnable[(size_t) b] = col.enableButton.getToggleState();
            // While bypassed a click does nothing to the band, so the button must not flip either,
            // or it would show a state the node does not have.
            col.enableButton.setClickingTogglesState (false);
            if (savedEnable[(size_t) b])
                edits.setIndex (col.node, *col.node.type, 0, PeqLinkedControls::boxes);
        }
    }
    else
    {
        // Cleared before the first band comes back. A band shown on while this is still set would
        // run endBypass, which empties savedEnable, and the bands after it would stay off.
        bypassed = false;
        for (int b = 0; b < bandCount; ++b)
        {
            auto& col = columns[(size_t) b];
            col.enableButton.setClickingTogglesState (true);
            if (savedEnable[(size_t) b])
                edits.setIndex (col.node, *col.node.type, col.typeWhenOn(), PeqLinkedControls::boxes);
        }
    }
    edits.endGesture();
}

// Drops the bypass without writing a node: the bands stay as they are now, and the saved states
// are forgotten. It is for when the bands were changed from outside or the mode changed; the
// user's own release goes through setBypass, which brings the bands back.
void CPeqTab::endBypass()
{
    // Has to be first: the refresh below calls onTypeShown, and a band that is on would call this
    // method again and again if the flag were still set.
    bypassed = false;
    savedEnable = {};
    // Without notification, since a click here would run setBypass (false) and edit the bands.
    bypassButton.setToggleState (false, dontSendNotification);
    for (auto& col : columns)
    {
        col.enableButton.setClickingTogglesState (true);
        // Takes the button and the box from the node again, as the bypass may have left them
        // different from it.
        col.type->refresh();
    }
}

void CPeqTab::showResetDialog()
{
    // The box runs a loop of its own: the tab and its nodes live as long as the page, and
    // nothing is held across it.
    if (dialogs().askQuestion ("Reset Parametric EQ...", "Do you want to reset all filters?", "Yes", "Cancel"))
        resetBands();
}

// Does the reset without asking, and as one gesture, so that a single undo brings all eight bands
// back. Every band ends up on, as a PEQ at 0 dB. If the channel is bypassed, the first band shown
// on ends the bypass through onTypeShown.
void CPeqTab::resetBands()
{
    edits.beginGesture ("PEQ " + channelName() + " reset to " + resetValues);
    for (int b = 0; b < bandCount; ++b)
    {
        Cpeq& node = band (b);
        // The defaults, read as the parameters read text, one message per band.
        const int freq = node.freq->indexOfValue (String (resetFrequencies[b]).getFloatValue());
        columns[(size_t) b].typeBox.setSelectedId (1, dontSendNotification);
        // The indexes go in the node's order: type, frequency, gain, Q. They are positions in each
        // parameter's range and not values, so 0 dB has to be looked up and is not simply 0.
        edits.setNode (node, { 1, freq, node.gain->indexOfValue (0.0f), resetQStep * COARSE_FACTOR });
    }
    edits.endGesture();
}

void CPeqTab::paint (Graphics& g)
{
    g.fillAll (Colours::black);
    g.setColour (Colour (palette::surface).withAlpha (0.7f));
    // Shades every second column, bands 1, 3, 5 and 7: the strips start 4 pixels left of the
    // columns that resized() puts at 84, 244, 404 and 564.
    for (int x : { 80, 240, 400, 560 })
        g.fillRoundedRectangle ((float) x, 2.0f, 76.0f, 257.0f, 3.0f);
    // The values of a band that is off: what it plays once switched on.
    g.setColour (Colour (palette::amber).withAlpha (0.7f));
    for (const auto& column : columns)
        if (! column.isOn())
        {
            // Dashes of 4 pixels with gaps of 3. createDashedStroke returns the outline of the
            // dashes as a shape, which is why it is filled and not stroked.
            Path frame, dashed;
            frame.addRoundedRectangle (column.valueArea().toFloat(), 3.0f);
            const float dashes[] = { 4.0f, 3.0f };
            PathStrokeType (1.0f).createDashedStroke (dashed, frame, dashes, 2);
            g.fillPath (dashed);
        }
}

void CPeqTab::resized()
{
    bypassButton.setBounds (12, 6, 60, 24);
    resetButton.setBounds (12, 40, 60, 24);
    imageButton.setBounds (16, 92, 36, 40);
    gainRowLabel.setBounds (6, 72, 60, 20);
    frequencyRowLabel.setBounds (6, 140, 77, 20);
    qRowLabel.setBounds (6, 204, 64, 20);
    typeRowLabel.setBounds (6, 232, 56, 20);
    // Only the first time: puts the frame on band 1. Later calls leave it on the band that
    // bandUsed chose.
    if (activeGroup.getBounds().isEmpty())
        activeGroup.setBounds (75, -7, 85, 269);
    // Eight columns fill the width: the last starts at 84 + 7 x 80 = 644 and, 76 pixels wide, ends
    // at 720. The shaded strips and the frame repeat this spacing and have to move with it.
    for (int b = 0; b < bandCount; ++b)
        columns[(size_t) b].place (84 + 80 * b);
}

//==============================================================================
CPeqPage::CPeqPage (PageContext context)
    : PageBase ("Peq"), edits (context.edits), responses (context.responses), modes (context.modes),
      measureChoices (std::make_unique<MeasureChoices>())
{
    // Both channel tabs are made first, since ChannelTabs below is built on references to them.
    for (int c = 0; c < 2; ++c)
        channelTabs[(size_t) c] = std::make_unique<CPeqTab> (c, edits, *this);
    tabs = std::make_unique<ChannelTabs> (*channelTabs[0], *channelTabs[1]);
    // Measurements belong to a channel, so on a switch the Auto EQ button has to be judged again
    // as well as the graph.
    tabs->onChange = [this] {
        updateAutoEqButton();
        showChannel();
    };
    addAndMakeVisible (*tabs);

    scaleImage = embeddedImage ("scales_peqgain.gif");
    frequencyImage = embeddedImage ("scales_peqFR.gif");

    for (int k = 0; k < CPeqTab::bandCount; ++k)
    {
        // Marker k stands for band k of whichever channel is on display, so one set of eight
        // serves both channels. Only its picture counts from 1.
        markers.push_back (std::make_unique<BandMarker> (*this, k));
        graph.addMarker (*markers.back(), markerImage (k + 1));
    }
    addAndMakeVisible (graph);

    displayXoverButton.setButtonText ("Display Xover");
    displayXoverButton.setTooltip ("display xover: the graph adds the channel's crossover filters to the curve (the "
                                   "amplifier does not change)");
    displayXoverButton.setClickingTogglesState (true);
    displayXoverButton.addListener (this);
    addAndMakeVisible (displayXoverButton);

    auto addButton = [this] (TextButton& b, const String& text, const String& tip) {
        b.setButtonText (text);
        b.setTitle (text);
        b.setTooltip (tip);
        b.addListener (this);
        addAndMakeVisible (b);
    };
    addButton (importButton, "Import EQ...", "Filter settings of Equalizer APO, AutoEq or REW into this channel's bands");
    addButton (exportButton, "Export EQ...", "This channel's bands as an Equalizer APO or REW file");
    addButton (measureButton, "Measure...", "Measures this channel's speaker through the amplifier, with a microphone on an audio device");
    addButton (measurementButton, "Measurement", "A measured response under this channel's curve");
    addButton (autoEqButton, "Auto EQ...", {});
    updateAutoEqButton();

    // What curve i means is decided by setGraphCurves. Without a measurement 0 is the EQ; with
    // one, 0 is the measurement, 1 the prediction and 2 the EQ. A pending import takes the next
    // number, 1 or 3, and so has to be tested first. The settings are read on every call, so a
    // repaint is enough to show a change.
    graph.curve = [this] (int i, float hz) -> float {
        if (i == previewCurveIndex && preview != nullptr)
            return preview->responses->channel (preview->channel).peqCurve (hz, displayXoverButton.getToggleState());
        // With a measurement: the measurement and the predicted result behind the EQ curve.
        const auto eq = [&] { return responses.channel (graphChannel).peqCurve (hz, displayXoverButton.getToggleState()); };
        if (shownMeasurement == nullptr)
            return eq();
        switch (i)
        {
            // The response curves count in half dB, so a measured -3 dB has to be returned as -6
            // to lie on the same scale. updatePrediction divides by 2 for the opposite direction.
            case 0: return 2.0f * shownMeasurement->measuredDbAt (hz);
            case 1: return 2.0f * shownMeasurement->predictedDbAt (hz);
            default: return eq();
        }
    };

    // Phase and group delay: the EQ's with the channel's delay and polarity; with a measurement
    // its phase (when the file has one) and the predicted phase, the measurement's plus the
    // channel's. A measurement's group delay is not drawn.
    graph.viewCurve = [this] (int i, float hz, EQGraph::View view) -> float {
        constexpr float none = std::numeric_limits<float>::quiet_NaN();
        const auto& channel = responses.channel (graphChannel);
        const bool phase = view == EQGraph::View::phase;
        if (shownMeasurement == nullptr || i == 2)
        {
            const auto p = channel.peqPhase (hz, displayXoverButton.getToggleState());
            return (float) (phase ? p.phaseDeg() : p.groupDelayMs());
        }
        if (! phase)
            return none;
        // NaN when the file has no phase; it is handed on for both curves, as no phase can be
        // predicted without a measured one.
        const float measured = shownMeasurement->measuredPhaseDegAt (hz);
        if (i == 0 || std::isnan (measured))
            return measured;
        // The sum is folded back into -180 to 180 degrees: 170 measured and 30 from the channel
        // make 200, which is drawn as -160.
        return (float) std::remainder ((double) measured + channel.phase (hz).phaseDeg(), 360.0);
    };
    graph.onViewChanged = [this] { repaint(); };
    graph.setBounds (50, 10, 660, 150); // the switch shows, now that there are views

    responses.addListener (this);
    modes.addListener (this);
    // Called by hand to give the tabs the mode in force now; the listener takes over for later
    // changes.
    modeApplied (modes.mode(), modes.mode());
    showChannel();
}

CPeqPage::~CPeqPage()
{
    modes.removeListener (this);
    responses.removeListener (this);
    // ChannelTabs holds on to the two channel tabs by reference, so it goes while both still
    // exist.
    tabs.reset();
}

// Gives the band of the channel on display, or null for a number outside the eight; the marker
// methods test for null before they edit.
Cpeq* CPeqPage::peqBandOf (int number)
{
    if (number < 0 || number >= CPeqTab::bandCount)
        return nullptr;
    return &tab (displayedChannel()).band (number);
}

// May be asked for a name while there are no tabs, before the constructor has made them or after
// the destructor has dropped them; channel A then stands in.
String CPeqPage::markerName (int number)
{
    const int channel = tabs != nullptr ? displayedChannel() : 0;
    return String ("PEQ ") + (channel == 0 ? "A" : "B") + " band " + String (number + 1);
}

void CPeqPage::markerUsed (int number) { tab (displayedChannel()).bandUsed (number); }

// A marker reads its place from the response model but writes its moves to the nodes. It does not
// move itself: the handles are placed again when responseChanged reports the result.
float CPeqPage::BandMarker::frequency() const { return page.responses.channel (page.graphChannel).peqFrequency[(size_t) band]; }

bool CPeqPage::BandMarker::isOn() const { return page.responses.channel (page.graphChannel).peqOn[(size_t) band]; }

// Works for a band that is off too, unlike gain and Q below: its frequency is still shown on the
// marker and can be prepared.
void CPeqPage::BandMarker::moveFrequency (int steps)
{
    if (auto* node = page.peqBandOf (band))
        page.edits.setCoarse (*node, *node->freq, node->freq->getCoarseIndex() + steps);
}

// Pixels count downwards, so a positive number lowers the gain. Two pixels make a step of 0.5 dB
// and the odd one is dropped by the integer division: 5 pixels give 2 steps, or -1 dB, and 1 pixel
// gives nothing. A band that is off is left alone.
void CPeqPage::BandMarker::moveGain (int pixels)
{
    if (auto* node = page.peqBandOf (band); node != nullptr && node->type->index != 0)
        page.edits.setValue (*node, *node->gain, node->gain->getValue() - (float) (pixels / 2) * 0.5f);
}

// Moves in the same coarse steps as the Q knob and, like the gain, only for a band that is on.
void CPeqPage::BandMarker::moveQ (int steps)
{
    if (auto* node = page.peqBandOf (band); node != nullptr && node->type->index != 0)
        page.edits.setCoarse (*node, *node->qual, node->qual->getCoarseIndex() + steps);
}

// The text has just what the marker can change at the moment: a band that is off reads "off, 400
// Hz", since its gain and Q do not respond to the marker. Parameter texts are trimmed before they
// are joined.
String CPeqPage::BandMarker::describe() const
{
    auto text = [] (const Cparam& p) { return String (p.text()).trim(); };
    const auto* node = page.peqBandOf (band);
    if (node == nullptr)
        return {};
    if (node->type->index == 0)
        return "off, " + text (*node->freq) + " Hz";
    return text (*node->type) + ", " + text (*node->freq) + " Hz, " + text (*node->gain) + " dB, Q " + text (*node->qual);
}

// Ending the bypass here only forgets it on both tabs; no band is edited, as the saved states
// belong to the mode that was left.
void CPeqPage::modeApplied (AmpMode mode, AmpMode)
{
    tabs->followMode (mode);
    // Bypass belongs to the setting it was pressed on.
    for (auto& t : channelTabs)
        t->endBypass();
    showChannel();
}

// Display Xover needs no state of its own: the curve functions ask the button each time they draw,
// so showing the channel again is enough.
void CPeqPage::buttonClicked (Button* button)
{
    if (button == &displayXoverButton)
        showChannel();
    else if (button == &importButton)
        importEq();
    else if (button == &exportButton)
        exportEq();
    else if (button == &measureButton)
        openMeasure();
    else if (button == &measurementButton)
        showMeasurementMenu();
    else if (button == &autoEqButton)
        openAutoEq();
}

//==============================================================================
File CPeqPage::lastFolder() const
{
    // The home folder stands in until a file has been used, and again if the last folder no longer
    // exists. Importing, exporting and loading a measurement all share this folder.
    return folder.isDirectory() ? folder : File::getSpecialLocation (File::userHomeDirectory);
}

void CPeqPage::importEq()
{
    const auto chosen = dialogs().chooseFile ({ "Import EQ settings...", lastFolder(), "*.txt;*.cfg" });
    if (chosen && *chosen != File())
        importEqFile (*chosen);
}

// Reads the file, settles which section of it applies, draws the plan on the graph and writes it
// only after the user agrees. The channel is taken once at the start, so switching tabs while a
// box is open does not send the bands elsewhere. It returns true only when the import was applied.
bool CPeqPage::importEqFile (const File& file)
{
    folder = file.getParentDirectory();
    const int channel = displayedChannel();
    const auto read = eq::readFilterFile (file);
    if (! read)
    {
        dialogs().showWarning ("Failed to open file...", "There was an error while trying to read the file:\n" + file.getFullPathName() + "\n\n" + String::fromUTF8 (read.source.c_str()) + (read.source.empty() ? "" : ", ") + (read.line > 0 ? "line " + String (read.line) + ": " : String()) + String::fromUTF8 (read.reason.c_str()));
        return false;
    }
    const String channelName = channel == 0 ? "A" : "B";
    // Lines for several channels: which of them is the user's choice.
    std::optional<eq::Section> wanted;
    if (const auto sections = eq::sectionsOf (read.file); sections.size() > 1)
    {
        // The buttons stand in the order of the sections, so the answer is also the position in
        // that list; a negative answer means the user backed out.
        StringArray buttons;
        for (auto section : sections)
            buttons.add (eq::sectionButton (section));
        // Called without a choice only for its reason, the sentence that says the file has several
        // sections; it opens the question with a capital letter.
        const auto several = String::fromUTF8 (eq::pickSection (read.file, {}).reason.c_str());
        const int chosen = dialogs().askChoice ("Import EQ settings...", several.substring (0, 1).toUpperCase() + several.substring (1) + ".\n\nWhich lines go to channel " + channelName + "? L and R come with the lines for all channels.", buttons);
        if (chosen < 0 || chosen >= (int) sections.size())
            return false;
        wanted = sections[(size_t) chosen];
    }
    // Still without a choice if the file has one section or none; with none to pick, the reason
    // goes into the warning.
    const auto section = eq::pickSection (read.file, wanted);
    if (! section.section)
    {
        dialogs().showWarning ("Failed to open file...", file.getFullPathName() + "\n\n" + String::fromUTF8 (section.reason.c_str()));
        return false;
    }
    const auto plan = eq::planImport (read.file, *section.section);
    // Shown whole in the box's own area, which wraps and scrolls.
    const auto report = String::fromUTF8 (plan.report().c_str());

    // The plan written into a copy of the channel: drawn on the graph while the user decides,
    // then each band through the edit path.
    auto next = std::make_unique<ImportPreview>();
    buildAddresses (next->tree);
    next->channel = channel;
    for (int b = 0; b < CPeqTab::bandCount; ++b)
    {
        // The copy starts from the channel's present indexes, so whatever the plan leaves alone is
        // previewed, and later written, as it is now.
        const auto values = EditPath::indexesOf (tab (channel).band (b));
        for (int p = 0; p < next->tree.channel[channel]->peq->band[b]->paramCount(); ++p)
            next->tree.channel[channel]->peq->band[b]->param (p)->index = values[(size_t) p];
    }
    eq::applyImport (plan, next->tree, channel);
    // A response model over the copied tree: the preview curve is calculated like the live one,
    // while the live nodes stay as they are.
    next->responses = std::make_unique<ResponseModel> (next->tree);

    // The file's preamp may go to the channel's crossover gain: added to the gain it has now (a
    // tweeter's pad stays), or in its place. A gain outside the gain's range is not offered.
    auto& gainNode = *edits.getTree().channel[channel]->xover->gain;
    const auto& gainSpec = xoverGainSpec.params[0];
    // A preamp closer to 0 than 0.005 dB counts as none, and the question then does not mention
    // the gain at all.
    const bool hasPreamp = plan.preampDb && std::abs (*plan.preampDb) >= 0.005;
    const float present = gainNode.gain->getValue();
    const float preampDb = hasPreamp ? (float) *plan.preampDb : 0.0f;
    const auto dB = [] (double v) { return (v > 0.0 ? "+" : "") + String (v, 1) + " dB"; };
    // Allows 0.05 dB beyond either end, so that a hair's breadth does not rule a gain out. jlimit
    // below brings such a value back: 0.03 dB above the top is offered as the top itself.
    const auto inRange = [&gainSpec] (float v) { return v >= gainSpec.low - 0.05f && v <= gainSpec.high + 0.05f; };
    struct GainChoice
    {
        String button;
        float gain;
    };
    std::vector<GainChoice> gainChoices;
    String question = "Set the Parametric EQ bands of channel " + channelName + " so?";
    if (hasPreamp)
    {
        const String range = String (gainSpec.low, 0) + " to +" + String (gainSpec.high, 0) + " dB";
        question << "\n\nThe file's preamp is " << dB (preampDb) << "; channel " << channelName << "'s crossover gain is "
                 << dB (present) << " now.";
        // With the gain at -3 dB and a preamp of -6 dB, adding gives -9 dB and setting gives -6
        // dB.
        const std::pair<const char*, float> offers[] = { { "Add the preamp", present + preampDb }, { "Set the gain to the preamp", preampDb } };
        for (const auto& [button, gain] : offers)
        {
            question << "\n\"" << button << "\": the gain " << dB (gain);
            // Explains the sum only for the offer that adds, and only if it differs from the
            // preamp: with a present gain of 0 dB both offers come to the same.
            if (gain == present + preampDb && gain != preampDb)
                question << " (" << dB (present) << " and the preamp's " << dB (preampDb) << ")";
            if (inRange (gain))
                gainChoices.push_back ({ button, jlimit (gainSpec.low, gainSpec.high, gain) });
            else
                question << ", outside the gain's range (" << range << "): not offered";
            question << ".";
        }
    }
    // From here the graph shows the import: setGraphCurves finds the preview and gives it a curve
    // of its own.
    preview = std::move (next);
    showChannel();
    // The box runs a loop of its own: the page may go, or another import start, meanwhile; what
    // it decides is applied to the channel chosen now.
    const SafePointer<CPeqPage> self (this);
    // Kept to compare, not to use: after the box it tells whether the preview on the page is still
    // this one or that of another import started meanwhile.
    const auto* shown = preview.get();
    const KeepClear graphInView (graph.getScreenBounds());
    StringArray buttons { "Import" };
    for (const auto& c : gainChoices)
        buttons.add (c.button);
    const int answer = dialogs().askWithReport ("Import EQ settings...", report, question, buttons);
    if (self == nullptr)
        return false;
    std::unique_ptr<ImportPreview> imported;
    // Takes back only its own preview; one from a newer import stays on the graph for that import
    // to finish.
    if (preview.get() == shown)
        imported = std::move (preview);
    // Comes before the answer is looked at, so that the preview curve goes away on Cancel as well.
    showChannel();
    if (answer < 0 || imported == nullptr)
        return false;

    // Bands and crossover gain form one gesture, so a single undo takes back the whole import.
    edits.beginGesture ("Import EQ into PEQ " + channelName);
    for (int b = 0; b < CPeqTab::bandCount; ++b)
    {
        auto& live = tab (channel).band (b);
        const auto values = EditPath::indexesOf (*imported->tree.channel[channel]->peq->band[b]);
        // Bands that already hold the planned values are not written.
        if (values != EditPath::indexesOf (live))
            edits.setNode (live, values);
    }
    // Answer 0 is plain "Import" and leaves the gain alone. The others count through the gains
    // really offered: if adding was out of range, answer 1 is setting the gain to the preamp.
    if (answer >= 1 && answer <= (int) gainChoices.size())
        edits.setValue (gainNode, *gainNode.gain, gainChoices[(size_t) answer - 1].gain);
    edits.endGesture();
    return true;
}

void CPeqPage::exportEq()
{
    // Equalizer APO clips what the bands boost unless its file lowers the level first.
    const String preamp (eq::exportPreampDb (*edits.getTree().channel[displayedChannel()]), 1);
    // Judged from the text with one decimal, so the question agrees with the number it shows:
    // -0.04 dB rounds to zero and counts as no boost. A preamp of "-5.3" is shown as a boost of
    // 5.3 by dropping the minus sign.
    const bool boosts = preamp.getDoubleValue() < 0.0;
    const int format = dialogs().askChoice (
        "Export EQ settings...",
        "The file's form:" + (boosts ? "\n\nThe bands boost by up to " + preamp.substring (1) + " dB: the Equalizer APO file starts with \"Preamp: " + preamp + " dB\", so that Equalizer APO does not clip." : String()),
        boosts ? StringArray { "Equalizer APO", "REW filter settings", "Equalizer APO without preamp" } : StringArray { "Equalizer APO", "REW filter settings" });
    if (format < 0)
        return;
    const String channelName = displayedChannel() == 0 ? "A" : "B";
    const auto chosen = dialogs().chooseFile ({ "Export EQ settings...",
                                                lastFolder().getChildFile ("PEQ " + channelName + ".txt"), "*.txt",
                                                true, true });
    // The answers are 0 for Equalizer APO, 1 for REW and 2 for Equalizer APO without preamp. The
    // last exists only when the bands boost, so without a boost the preamp flag stays true.
    if (chosen && *chosen != File())
        exportEqFile (*chosen, format == 1, format != 2);
}

bool CPeqPage::exportEqFile (const File& file, bool rewFormat, bool preamp)
{
    folder = file.getParentDirectory();
    const int channel = displayedChannel();
    const auto text = eq::exportFilters (*edits.getTree().channel[channel], rewFormat ? eq::FilterFormat::rew : eq::FilterFormat::apo,
                                         { "KR Edit Parametric EQ, channel " + std::string (channel == 0 ? "A" : "B"), {}, preamp });
    // Written beside the target and put in its place whole; on any failure the old file stays.
    if (const auto written = writeWholeFile (file, text); ! written)
    {
        dialogs().showWarning ("Failed to save file...", "Couldn't write to the file:\n" + file.getFullPathName() + "\n\n" + String::fromUTF8 (asSentence (written.reason).c_str()));
        return false;
    }
    return true;
}

// Items that need a measurement are greyed out without one. The menu returns at once and the
// choice arrives later, so the handler holds the page weakly and looks the measurement up again
// instead of keeping the pointer used here.
void CPeqPage::showMeasurementMenu()
{
    const int channel = displayedChannel();
    const auto* m = measurementOf (channel);
    PopupMenu menu;
    menu.addItem (1, "Load a measurement for channel " + String (channel == 0 ? "A" : "B") + "...");
    menu.addItem (5, "Add a measurement to the average...", m != nullptr);
    PopupMenu smoothing;
    // Smoothing choices are numbered from 10 in the order of their list, and the handler subtracts
    // 10 to find the choice. The fixed items have to stay below 10.
    int id = 10;
    for (auto s : smoothingChoices)
        smoothing.addItem (id++, String (smoothingText (s)), m != nullptr, m != nullptr && m->smoothing() == s);
    menu.addSubMenu ("Smoothing", smoothing, m != nullptr);
    menu.addItem (6, "Measured with the channel's crossover", m != nullptr, m != nullptr && m->includesCrossover());
    menu.addSeparator();
    menu.addItem (2, "Level at 1 kHz on 0 dB", m != nullptr, m != nullptr && ! m->referenceIsUserLevel());
    menu.addItem (3, "Level on 0 dB...", m != nullptr, m != nullptr && m->referenceIsUserLevel());
    menu.addItem (4, "Remove the measurement", m != nullptr);
    SafePointer<CPeqPage> page (this);
    menu.showMenuAsync (PopupMenu::Options().withTargetComponent (measurementButton), [page] (int item) {
        if (page == nullptr)
            return;
        if (item == 1 || item == 5)
        {
            const auto chosen = dialogs().chooseFile ({ item == 1 ? "Load a measurement..." : "Add a measurement to the average...",
                                                        page->lastFolder(), "*.txt;*.csv;*.frd" });
            // Tested a second time, since the page may have closed while the file chooser was
            // open.
            if (page != nullptr && chosen && *chosen != File())
                item == 1 ? page->loadMeasurement (*chosen) : page->addMeasurementToAverage (*chosen);
        }
        else if (item >= 10 && item < 10 + (int) std::size (smoothingChoices))
            page->setMeasurementSmoothing (smoothingChoices[item - 10]);
        else if (item == 6)
        {
            // The item is a switch: it sets the opposite of what the measurement has now.
            if (const auto* shown = page->measurementOf (page->displayedChannel()))
                page->setMeasurementIncludesCrossover (! shown->includesCrossover());
        }
        else if (item == 2)
            page->setMeasurementLevel (std::nullopt);
        else if (item == 3)
        {
            const auto* shown = page->measurementOf (page->displayedChannel());
            const auto typed = dialogs().askText ("Measurement level", "The measured level (dB) drawn on the 0 dB line:",
                                                  shown != nullptr ? String (shown->referenceLevelDb(), 1) : String(), "Set");
            // A text without a digit would be read as 0 and taken for a real level, so it is
            // dropped along with a cancelled box.
            if (page == nullptr || ! typed || ! typed->trim().containsAnyOf ("0123456789"))
                return;
            if (const double level = typed->trim().getDoubleValue(); std::abs (level) <= MeasuredCurve::maxReferenceLevelDb)
                page->setMeasurementLevel (level);
            else
                dialogs().showWarning ("Measurement level", "The level needs a number of dB from -1000 to 1000.");
        }
        else if (item == 4)
            page->removeMeasurement();
    });
}

namespace
{
/** The measurement of a file, or a warning box saying why there is none. */
std::optional<Measurement> readMeasurementOrWarn (const File& file)
{
    const auto read = readMeasurementFile (file);
    if (! read.ok)
    {
        dialogs().showWarning ("Failed to open file...", "There was an error while trying to read the file:\n" + file.getFullPathName() + "\n\n" + (read.line > 0 ? "line " + String (read.line) + ": " : String()) + String::fromUTF8 (read.reason.c_str()));
        return std::nullopt;
    }
    return read.measurement;
}
} // namespace

// The channel is noted before any box opens, and the measurement goes to that one. Backing out of
// the crossover question loads nothing and keeps the measurement there was.
bool CPeqPage::loadMeasurement (const File& file)
{
    folder = file.getParentDirectory();
    const int channel = displayedChannel();
    const auto read = readMeasurementOrWarn (file);
    if (! read)
        return false;
    // Whether the crossover is in the measurement matters only where it shapes the channel:
    // asked once, here, and kept with the measurement. Where it shapes nothing, the
    // measurement has none in it: a crossover set later is added to the prediction.
    bool includes = false;
    const auto& shape = responses.channel (channel);
    // The crossover shapes the channel if either of its filters is on or its gain is not 0 dB;
    // otherwise the question is skipped and the answer is "without".
    if (shape.crossoverOn[0] || shape.crossoverOn[1] || shape.crossoverGainDb != 0.0f)
    {
        SafePointer<CPeqPage> self (this);
        const String name = channel == 0 ? "A" : "B";
        const int answer = dialogs().askChoice (
            "Load a measurement...",
            "Was " + file.getFileName() + " measured with channel " + name + "'s crossover in place (through the amplifier as it is set)?\n\n"
                + "The prediction and Auto EQ add the crossover only to a measurement taken without it.",
            { "With the crossover", "Without the crossover" });
        if (self == nullptr || answer < 0)
            return false;
        includes = answer == 0;
    }
    // The last argument says that it was not measured here, so Auto EQ will not offer to measure
    // it again.
    showMeasurement (channel, *read, file.getFileName().toStdString(), includes, false);
    return true;
}

// The common end of loading a file and of measuring. It replaces the channel's measurement and
// starts the new one at 1/12 octave smoothing, whatever the old one had. The curve has to be
// stored before updatePrediction, which looks it up by channel.
void CPeqPage::showMeasurement (int channel, const Measurement& m, const std::string& name, bool includesCrossover, bool here)
{
    // Brought to the graph's columns once, here; a repaint reads one value per column.
    auto curve = std::make_unique<MeasuredCurve> (m, graph.getWidth(), name);
    curve->setSmoothing (Smoothing::octave12);
    curve->setIncludesCrossover (includesCrossover);
    measurements[(size_t) channel] = std::move (curve);
    measuredHere[(size_t) channel] = here;
    updatePrediction (channel);
    updateAutoEqButton();
    // shownMeasurement may still point at the curve just replaced; this renews it before the graph
    // draws again.
    showChannel();
}

// Without a measurement to average with, the file is simply loaded as the first one. It returns
// false if the file cannot be read or has no frequency range in common with what is there.
bool CPeqPage::addMeasurementToAverage (const File& file)
{
    auto& m = measurements[(size_t) displayedChannel()];
    if (m == nullptr)
        return loadMeasurement (file);
    folder = file.getParentDirectory();
    const auto read = readMeasurementOrWarn (file);
    if (! read)
        return false;
    if (! m->addToAverage (*read, file.getFileName().toStdString()))
    {
        dialogs().showWarning ("Failed to open file...", file.getFullPathName() + "\n\nThe measurement shares no frequency range with " + String (m->label()) + " to average over.");
        return false;
    }
    updatePrediction (displayedChannel());
    showChannel(); // the key names the average
    return true;
}

void CPeqPage::setMeasurementSmoothing (Smoothing smoothing)
{
    if (auto& m = measurements[(size_t) displayedChannel()])
    {
        m->setSmoothing (smoothing);
        updatePrediction (displayedChannel());
        graph.repaint();
    }
}

// The order matters: updatePrediction copies this answer into the function it hands over, so the
// prediction would go on with the old one if it were not set up again.
void CPeqPage::setMeasurementIncludesCrossover (bool includes)
{
    if (auto& m = measurements[(size_t) displayedChannel()])
    {
        m->setIncludesCrossover (includes);
        updatePrediction (displayedChannel());
        graph.repaint();
    }
}

// An empty level means the reference at 1 kHz, a number means the level the user typed. The
// channel's response is not touched, so a repaint is enough.
void CPeqPage::setMeasurementLevel (std::optional<double> levelDb)
{
    if (auto& m = measurements[(size_t) displayedChannel()])
    {
        m->setReferenceLevel (levelDb);
        graph.repaint();
    }
}

// showChannel has to follow, as shownMeasurement points at the curve dropped here; it also brings
// the graph back to the EQ curve alone.
void CPeqPage::removeMeasurement()
{
    measurements[(size_t) displayedChannel()].reset();
    measuredHere[(size_t) displayedChannel()] = false;
    updateAutoEqButton();
    showChannel();
}

void CPeqPage::updateAutoEqButton()
{
    const bool measured = measurementOf (displayedChannel()) != nullptr;
    autoEqButton.setEnabled (measured);
    autoEqButton.setTooltip (measured ? "Propose this channel's bands for its measurement and a target"
                                      : "Load a measurement for this channel first (\"Measurement\")");
}

// Returns null if the channel has no measurement. The proposed bands go to the channel that was on
// display at this moment, as a single undo step, even if the user switches tabs while the dialog
// is open.
AutoEqDialog* CPeqPage::openAutoEq()
{
    const int channel = displayedChannel();
    const auto* m = measurementOf (channel);
    if (m == nullptr)
        return nullptr;
    Cchannel& node = *edits.getTree().channel[channel];
    AutoEqDialog::Setup setup { node, channel, m->measurement(), [this, &node, channel] (const BandIndexes& bands) {
                                   setBandsAsOneStep (edits, node, bands, "Auto EQ on PEQ " + String (channel == 0 ? "A" : "B"));
                               } };
    // What the page knows of the measurement and the mode, given once: the dialog fits and
    // draws what the page draws.
    setup.includesCrossover = m->includesCrossover();
    // The setter works on the channel on display, so the answer is passed on only while that is
    // still the dialog's channel.
    setup.crossoverAnswered = [page = SafePointer<CPeqPage> (this), channel] (bool includes) {
        if (page != nullptr && page->displayedChannel() == channel)
            page->setMeasurementIncludesCrossover (includes);
    };
    setup.smoothing = m->smoothing();
    setup.referenceDb = m->referenceLevelDb();
    setup.measurementName = m->label();
    setup.biAmp = isBiAmp (modes.mode());
    // Offered only for a measurement taken through the measuring dialog; one loaded from a file
    // cannot simply be repeated. openMeasure also works on the displayed channel, hence the same
    // test.
    if (measuredHere[(size_t) channel])
        setup.measureAgain = [page = SafePointer<CPeqPage> (this), channel] (std::function<void (const Measurement&)> heard) {
            if (page != nullptr && page->displayedChannel() == channel)
                page->openMeasure (true, [heard = std::move (heard)] (const ChannelMeasurement& taken) { heard (taken.heard); });
        };
    return AutoEqDialog::open (*this, std::move (setup));
}

// The result goes first to the page, if it still exists, and then to the extra receiver. The
// choices belong to the page and so outlast the single dialog. Measuring "again" takes effect in
// full only if those choices have led to a measurement before.
MeasureDialog* CPeqPage::openMeasure (bool again, std::function<void (const ChannelMeasurement&)> alsoTo)
{
    MeasureDialog::Setup setup { edits, responses, displayedChannel(), *measureChoices, {}, again && measureChoices->measured, again };
    setup.measured = [page = SafePointer<CPeqPage> (this), alsoTo = std::move (alsoTo)] (const ChannelMeasurement& m) {
        if (page != nullptr)
            page->takeMeasurement (m);
        if (alsoTo)
            alsoTo (m);
    };
    return MeasureDialog::open (*this, std::move (setup));
}

// The page keeps the response without the bands, as the prediction adds them itself; otherwise
// they would count twice. The mask keeps the channel to 0 or 1, the two places there are.
void CPeqPage::takeMeasurement (const ChannelMeasurement& m)
{
    // Taken through the amplifier as it is set: the crossover is in it; the bands were taken off.
    showMeasurement (m.channel & 1, m.withoutBands, m.name, true, true);
}

// Hands the measurement a function for what the channel adds to it, and has to be called again
// after a change of the response, the smoothing or the crossover answer. A channel without a
// measurement is passed over.
void CPeqPage::updatePrediction (int channel)
{
    // The PEQ bands, and the crossover too for a measurement taken without it.
    if (auto& m = measurements[(size_t) channel])
        m->setChannelResponse ([this, channel, includes = m->includesCrossover()] (double hz) {
            // From half dB to dB: a curve value of 12 is a change of 6 dB.
            return responses.channel (channel).predictionCurve ((float) hz, includes) / 2.0;
        });
}

// Decides which curve has which number, and graph.curve and graph.viewCurve rely on it. The EQ is
// curve 0 when alone and curve 2 behind a measurement and its prediction, so the count is 1 or 3.
// An import adds one more at the end.
void CPeqPage::setGraphCurves (int t)
{
    const auto colour = palette::channelColour (t);
    shownMeasurement = measurements[(size_t) t].get();
    const int eqCurve = shownMeasurement != nullptr ? 2 : 0;
    graph.curveCount = eqCurve + 1;
    graph.curveColour[(size_t) eqCurve] = colour;
    graph.fillColour[(size_t) eqCurve] = colour.withAlpha (0.3f);
    graph.curveName[(size_t) eqCurve] = {};
    graph.key.clear();
    graph.readoutCurves = { eqCurve };
    if (shownMeasurement != nullptr)
    {
        const Colour measured (0xFF8FA9B8), predicted (0xFF7FD98A);
        graph.curveColour[0] = measured;
        graph.curveColour[1] = predicted;
        graph.fillColour[0] = graph.fillColour[1] = Colours::transparentBlack;
        graph.curveName[0] = "Measured";
        graph.curveName[1] = "Predicted";
        graph.curveName[2] = "EQ";
        graph.readoutCurves = { 0, 1, 2 };
        // The key names the measurement's file, or how many are averaged.
        const auto& names = shownMeasurement->names();
        const String what = names.size() > 1 ? "average of " + String ((int) names.size()) : String (names.empty() ? "" : names[0]);
        graph.key = { { what.isEmpty() ? String ("Measured") : "Measured: " + what, measured },
                      { "Predicted", predicted },
                      { "EQ " + String (t == 0 ? "A" : "B"), colour } };
    }
    // An import being decided on: its curve over the others, until the user answers.
    previewCurveIndex = -1;
    // Only for the channel being imported into, and only if the graph has a curve to spare.
    if (preview != nullptr && preview->channel == t && graph.curveCount < EQGraph::maxCurves)
    {
        const Colour imported (0xFFF0F0F0);
        previewCurveIndex = graph.curveCount++;
        graph.curveColour[(size_t) previewCurveIndex] = imported;
        graph.fillColour[(size_t) previewCurveIndex] = Colours::transparentBlack;
        graph.curveName[(size_t) previewCurveIndex] = "Import";
        graph.readoutCurves.push_back (previewCurveIndex);
        // Without a measurement the key is empty, as a single curve needs none; with two curves
        // the EQ has to be named too.
        if (graph.key.empty())
            graph.key.push_back ({ "EQ " + String (t == 0 ? "A" : "B"), colour });
        graph.key.push_back ({ "Import", imported });
    }
}

// The prediction is renewed for the channel reported even if the other one is on display. Drawing
// is limited to the displayed channel: for a PEQ change, or for a change of any part while the
// crossover is shown in the curve.
void CPeqPage::responseChanged (int channel, ResponseModel::Part part)
{
    if (part != ResponseModel::Part::deq)
        updatePrediction (channel);
    if (channel == graphChannel && (part == ResponseModel::Part::peq || displayXoverButton.getToggleState()))
    {
        placeMarkers();
        graph.repaint();
    }
}

void CPeqPage::showChannel()
{
    // The graph draws the channel on display, in its colour (and its measurement, an import being
    // decided on): set up whenever one of those changes.
    const int t = displayedChannel();
    setGraphCurves (t);
    // Set before the markers are placed, since they read their frequency and state from this
    // channel.
    graphChannel = t;
    placeMarkers();
    graph.repaint();
    repaint();
}

void CPeqPage::paint (Graphics& g)
{
    g.fillAll (Colours::black);
    if (graph.getView() == EQGraph::View::magnitude) // the other views label their axis themselves
        g.drawImageWithin (scaleImage, 19, 22, 24, 127, RectanglePlacement::stretchToFit);
    g.drawImageAt (frequencyImage, 43, 160);
    g.setColour (Colour (palette::surface));
    // The strip behind the row of buttons, which resized() puts from y 179 to 203.
    g.fillRect (0, 176, 720, 32);
}

void CPeqPage::placeMarkers() { graph.placeHandles(); }

// The button row overlaps the top of the tabs, which start at y 180. The buttons stay in front
// because the constructor adds them after the tabs.
void CPeqPage::resized()
{
    tabs->setBounds (0, 180, 720, 296);
    displayXoverButton.setBounds (310, 179, 100, 24);
    importButton.setBounds (413, 179, 72, 24);
    exportButton.setBounds (487, 179, 72, 24);
    measureButton.setBounds (561, 179, 68, 24);
    measurementButton.setBounds (631, 179, 84, 24);
    autoEqButton.setBounds (214, 179, 88, 24);
}
} // namespace kr
