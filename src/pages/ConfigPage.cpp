/*
 * Builds the page that edits the amplifier's mode and each channel's delay, polarity, limiter and
 * speaker load, and paints the signal diagram above them. A control's new value goes from its
 * binding to a setter, through editLinked(), which repeats it for the other channel while Channel
 * Link is on, and from there into the edit path. Mode changes are confirmed by the user, handed to
 * the mode object and shown by modeApplied(). Model, load and mode are not part of the limiter
 * nodes but decide how a threshold reads, so code that changes one of them refreshes the limiter
 * readings itself. Question boxes run a message loop of their own, so the code after them checks
 * again whether the page and the state it relied on still stand.
 */
#include "pages/ConfigPage.h"

#include <cmath>

#include "model/LimiterPower.h"
#include "ui/Dialogs.h"
#include "ui/Images.h"
#include "ui/Palette.h"
#include "ui/Style.h"

namespace kr
{
using namespace juce;

namespace
{
// The position in this list is the mode number. The diagrams, tooltips and mode buttons use the
// same order, and modeApplied() casts an AmpMode straight to this index, so a mode can only be
// moved or added in all of them together.
const char* const modeNames[] = { "Dual", "Stereo", "Bi-Amp 1", "Bi-Amp 2", "Bridge" };
const char* const diagramFiles[] = { "DualMono1x.png", "Stereo1x.png", "BiAmp11x.png", "BiAmp21x.png", "Bridge1x.png" };
// Item i gets the combo box id i + 1, because JUCE keeps id 0 for "nothing selected". The same id
// indexes loadOhms, so "4 Ohm" is item 2, id 3 and loadOhms[3].
const char* const loadItemsA[] = { " -", "2 Ohm", "4 Ohm", "8 Ohm", "16 Ohm" };
const char* const loadItemsB[] = { "  -", "  2", "  4", "  8", "  16" };
constexpr int bridgeMode = 4;
constexpr int krv800x = 2;

/** A label of the page with the component name it is made with. */
void label (Label& l, const String& name, const String& text, bool bold = false,
            Justification justification = Justification::centredLeft)
{
    l.setName (name);
    style::label (l, text, bold, justification);
}

String twoDecimals (double v) { return String (v, 2); }

/** The load item of the speaker value the amplifier reports. */
int loadIdOfSpeaker (int value)
{
    // Two reported values can lead to one item: 0 and 100 both select " -" (id 1), 2 and 70 both
    // select 2 ohms (id 2). A value not listed gives 0, which leaves the box with no selection and
    // the watts field with a dash.
    switch (value)
    {
        case 0:
        case 100: return 1;
        case 2:
        case 70: return 2;
        case 4: return 3;
        case 8: return 4;
        case 16: return 5;
        default: return 0;
    }
}

// A delay is typed in the field's own unit, or in any of the three with the unit after it
// ("3.4 m", "11 ft", "10 ms" in any field); the k notation reads thousands ("1k5").
const TypedNumber typedDelay { true,
                               { { "ms", 1.0 },
                                 { "msec", 1.0 },
                                 { "m", 1.0 / CConfigPage::delayUnitFactor[1] },
                                 { "meter", 1.0 / CConfigPage::delayUnitFactor[1] },
                                 { "metre", 1.0 / CConfigPage::delayUnitFactor[1] },
                                 { "ft", 1.0 / CConfigPage::delayUnitFactor[2] },
                                 { "feet", 1.0 / CConfigPage::delayUnitFactor[2] },
                                 { "foot", 1.0 / CConfigPage::delayUnitFactor[2] } } };
const TypedNumber typedVolts { false, { { "V", 1.0 }, { "Vp", 1.0 } } };
const std::vector<TypedNumber::Unit> typedDbfs { { "dBfs", 1.0 }, { "dB", 1.0 } };
const std::vector<TypedNumber::Unit> typedMs { { "ms", 1.0 } };
} // namespace

// What each mode button does to the amplifier (asked before it changes).
const char* const modeTooltips[5] = {
    "Dual: two independent channels, input A to output A, input B to output B",
    "Stereo: inputs A and B to outputs A and B, channel B taking all of channel A's settings",
    "Bi-Amp 1: input A feeds a two-way speaker, output A the low way, output B the high way",
    "Bi-Amp 2: inputs A and B summed feed a two-way speaker, output A the low way, output B the high way",
    "Bridge: both outputs drive one speaker together; channel B follows channel A's settings",
};

// The values stand in the class. These definitions give the arrays storage, which run-time
// indexing needs before C++17; from C++17 on they are redundant but still allowed.
constexpr float CConfigPage::maxThresholdVolts[4];
constexpr float CConfigPage::loadOhms[6];
constexpr float CConfigPage::delayUnitFactor[3];

//==============================================================================
ConfigChannelRow::ConfigChannelRow (CConfigPage& p, EditPath& edits, Cchannel& node, int c) : page (p), channel (c)
{
    const String x = c == 0 ? "A" : "B";
    // The bindings made further down read their values through these two nodes, so both have to be
    // set first and must live as long as the row does.
    delay = node.delay;
    limiter = node.limiter;

    label (caption, "channel " + x, "Channel " + x, true);
    label (delayLabel, "Delay", "Delay");
    style::knob (delayKnob, 0.0, 300.0, 0.02, {});
    delayKnob.setName ("delay " + x);
    delayKnob.setTitle ("Channel " + x + " delay");
    const char* const unitNames[] = { " msec", " meter", " feet" };
    const char* const unitTitles[] = { "milliseconds", "metres", "feet" };
    // The order ms, metres, feet is also the order of delayUnitFactor, by which the field bindings
    // below convert, so the names, the titles and the factors have to stay in step.
    for (int u = 0; u < 3; ++u)
    {
        auto& editor = delayEditors[(size_t) u];
        style::field (editor, 8);
        editor.setName ("delay " + x + unitNames[u]);
        editor.setTitle ("Channel " + x + " delay in " + unitTitles[u]);
        editor.setTooltip ("A delay in ms, or a distance in m or ft (type \"3.4 m\", \"11 ft\", \"10 ms\" in any field)");
    }
    delayKnob.setTooltip ("Channel " + x + "'s delay on the amplifier: drag up for more");
    label (msUnit, "filter gain", "ms");
    label (mUnit, "filter gain", "m");
    label (ftUnit, "filter gain", "ft");

    phaseButton.setName ("textButton");
    phaseButton.setTitle ("Channel " + x + " phase");
    phaseButton.setButtonText ("Phase");
    phaseButton.setClickingTogglesState (true);
    phaseButton.setTooltip ("Inverts channel " + x + "'s polarity on the amplifier (on: 180 degrees)");
    phase0.setName ("phase0");
    phase0.setTitle ("Channel " + x + " polarity 0");
    phase0.setButtonText ("0");
    phase180.setName ("phase180");
    phase180.setTitle ("Channel " + x + " polarity 180");
    phase180.setButtonText ("180 deg");
    phase0.setTooltip ("Channel " + x + "'s polarity as it comes in");
    phase180.setTooltip ("Channel " + x + "'s polarity inverted");
    for (auto* t : { &phase0, &phase180 })
    {
        // All controls are children of the page, and JUCE ties together radio buttons that share a
        // parent and a group id. Group 1 belongs to the mode buttons, so channel A takes group 2
        // and channel B group 3; with one shared id, choosing a polarity on A would switch off
        // B's.
        t->setRadioGroupId (2 + c);
        t->setColour (ToggleButton::textColourId, Colour (palette::labelText));
    }

    label (limiterCaption, "theshold1", "Peak Limiter", false, Justification::centred);
    style::knob (thresholdKnob, -36.0, 0.0, 0.1, { 55, style::arcFromEnd });
    thresholdKnob.setName ("limiter Threshold");
    thresholdKnob.setTitle ("Channel " + x + " limiter threshold in dBfs");
    thresholdKnob.setTooltip ("Channel " + x + "'s peak limiter threshold in dBfs: the amplifier limits its output "
                                               "above it (type a number in dBfs in the box)");
    label (dbfsUnit, "filter gain", "dBfs");
    style::field (voltsEditor, 10);
    voltsEditor.setName ("limiter " + x + " thresh");
    voltsEditor.setTitle ("Channel " + x + " limiter threshold in volts");
    voltsEditor.setTooltip ("The same threshold as the peak voltage at the output (Vp); type a number of volts");
    label (vpUnit, "filter gain", "Vp");
    style::field (wattsEditor, 10, Colour (0x00A8A8A8), false);
    wattsEditor.setName ("limiter " + x + " thresh");
    wattsEditor.setTitle ("Channel " + x + " limiter threshold in watts");
    label (wUnit, "filter gain", "W");
    label (outputLabel, "ratio1", "Output");
    label (loadLabel, "ratio1", "Load");
    loadBox.setName ("limiter " + x + " load value");
    loadBox.setTitle ("Channel " + x + " speaker load");
    loadBox.setEditableText (false);
    loadBox.setJustificationType (Justification::centredLeft);
    loadBox.setTextWhenNoChoicesAvailable ("(no choices)");
    for (int i = 0; i < 5; ++i)
        loadBox.addItem (c == 0 ? loadItemsA[i] : loadItemsB[i], i + 1);
    // Selected silently and before the listener is added. A notification would reach
    // loadChanged(), which looks this row up in the page, and the page holds the row only once
    // this constructor has returned.
    loadBox.setSelectedId (1, dontSendNotification);
    loadBox.addListener (this);
    loadBox.setTooltip ("The speaker load on channel " + x + ": the amplifier's output power and the watts shown "
                                                             "follow it");
    label (holdLabel, "ratio1", "Hold", false, Justification::centred);
    style::knob (holdKnob, 0.0, 2000.0, 2.5, { 55 });
    holdKnob.setName ("limiter hold time");
    holdKnob.setTitle ("Channel " + x + " limiter hold in ms");
    holdKnob.setTooltip ("How long channel " + x + "'s limiter holds its reduction after a peak");
    label (holdUnit, "filter gain", "ms");
    label (releaseLabel, "ratio1", "Release", false, Justification::centred);
    style::knob (releaseKnob, 20.0, 4000.0, 2.5, { 55 });
    releaseKnob.setName ("limiter release time");
    releaseKnob.setTitle ("Channel " + x + " limiter release in ms");
    releaseKnob.setTooltip ("How fast channel " + x + "'s limiter lets go after the hold");
    label (releaseUnit, "filter gain", "ms");

    // The controls become children of the page, not of the row, so their bounds are page
    // coordinates set in CConfigPage::resized(), and modeApplied() shows or hides channel B's one
    // by one.
    for (Component* comp : std::initializer_list<Component*> {
             &caption, &delayLabel, &delayKnob, &delayEditors[0], &msUnit, &delayEditors[1], &mUnit, &delayEditors[2],
             &ftUnit, &phaseButton, &phase0, &phase180, &limiterCaption, &thresholdKnob, &dbfsUnit, &voltsEditor, &vpUnit,
             &wattsEditor, &wUnit, &outputLabel, &loadLabel, &loadBox, &holdLabel, &holdKnob, &holdUnit, &releaseLabel,
             &releaseKnob, &releaseUnit })
        page.addAndMakeVisible (comp);
    loadLabel.setVisible (false); // "Output" until a model is known

    // Every edit goes to this channel, and with "Channel Link" on to the other one too.
    Croot& tree = edits.getTree();
    // The setters find their node by channel number in the tree instead of using this row's own
    // delay and limiter, because editLinked() may call them a second time with the other channel's
    // number.
    auto delayOf = [&tree] (int ch) -> Cdelay& { return *tree.channel[ch]->delay; };
    auto limiterOf = [&tree] (int ch) -> Climiter& { return *tree.channel[ch]->limiter; };
    auto setDelay = [this, &edits, delayOf] (double ms) {
        page.editLinked (channel, [&] (int ch) { edits.setValue (delayOf (ch), *delayOf (ch).del, (float) ms); });
    };
    // The polarity's index is the angle itself, 0 or 180, and not a position in a list. The
    // readers below only compare it with 0.
    auto setPolarity = [this, &edits, delayOf] (int degrees) {
        page.editLinked (channel, [&] (int ch) { edits.setIndex (delayOf (ch), *delayOf (ch).pol, degrees); });
    };
    // The threshold is kept in volts, and the dBfs knob converts before it calls this: 0 dBfs
    // gives maxVolts(), -20 dBfs gives a tenth of it. The same stored voltage therefore reads as
    // another dBfs value when the model's maximum changes.
    auto setVolts = [this, &edits, limiterOf] (float volts) {
        page.editLinked (channel, [&] (int ch) { edits.setValue (limiterOf (ch), *limiterOf (ch).thres, volts); });
    };
    // Takes a pointer to member so that hold and release share one setter: the member is picked
    // anew from the limiter of each channel the edit reaches, not fixed to this row's limiter.
    auto setLimiter = [this, &edits, limiterOf] (Cparam* Climiter::*which) {
        return [this, &edits, limiterOf, which] (double v) {
            page.editLinked (channel, [&] (int ch) { edits.setValue (limiterOf (ch), *(limiterOf (ch).*which), (float) v); });
        };
    };

    const std::vector<CparamNode*> delayNode { delay }, limiterNode { limiter };
    const String step = "Channel " + x;
    delayKnobBinding = std::make_unique<KnobBinding> (
        delayKnob, edits, delayNode, step + " delay",
        KnobScale { [this] { return (double) delay->del->getValue(); }, setDelay, [] (double v) { return String (v, 2) + " ms"; }, {} });
    // The three fields show one delay, kept in ms, each multiplied by its factor; a typed number
    // is divided by that factor on the way back. In the feet field "10 ms" sets 10 ms, while a
    // bare "10" sets 10 / delayUnitFactor[2] ms.
    for (int u = 0; u < 3; ++u)
        delayFields[(size_t) u] = std::make_unique<FieldBinding> (
            delayEditors[(size_t) u], edits, delayNode, step + " delay",
            FieldFormat { [this, u] { return twoDecimals (delay->del->getValue() * CConfigPage::delayUnitFactor[u]); },
                          typedDelay,
                          [setDelay, u] (const TypedNumber::Reading& r) {
                              // A unit typed after the number wins over the field's own.
                              setDelay (r.unit >= 0 ? r.inFieldUnit (typedDelay.units) : r.value / CConfigPage::delayUnitFactor[u]);
                          } });
    // The Phase button and the two radio buttons are three views of the same index. Any index
    // other than 0 counts as inverted, so exactly one of the two radio readings is true at a time.
    phase = std::make_unique<ToggleBinding> (phaseButton, edits, delayNode, step + " phase",
                                             ToggleScale { [this] { return delay->pol->index != 0; },
                                                           [setPolarity] (bool on) { setPolarity (on ? 180 : 0); } });
    // The radio toggles speak when they turn on, and only to change the polarity.
    phaseOff = std::make_unique<ToggleBinding> (phase0, edits, delayNode, step + " polarity",
                                                ToggleScale { [this] { return delay->pol->index == 0; },
                                                              [this, setPolarity] (bool) {
                                                                  if (delay->pol->index != 0)
                                                                      setPolarity (0);
                                                              } });
    phaseOn = std::make_unique<ToggleBinding> (phase180, edits, delayNode, step + " polarity",
                                               ToggleScale { [this] { return delay->pol->index != 0; },
                                                             [this, setPolarity] (bool) {
                                                                 if (delay->pol->index == 0)
                                                                     setPolarity (180);
                                                             } });
    // The threshold in dBfs of the model's 0 dBfs; in volts (shown doubled bridged); in watts.
    thresholdBinding = std::make_unique<KnobBinding> (
        thresholdKnob, edits, limiterNode, step + " limiter threshold",
        KnobScale { [this] { return (double) thresholdDbfs (*limiter, page.maxVolts()); },
                    [this, setVolts] (double dB) { setVolts (page.maxVolts() * std::pow (10.0f, (float) dB * 0.05f)); },
                    {},
                    TypedNumber { false, typedDbfs } });
    voltsField = std::make_unique<FieldBinding> (
        voltsEditor, edits, limiterNode, step + " limiter threshold",
        FieldFormat { [this] {
                         // A stored threshold above the model's maximum is shown as that maximum;
                         // reading it here does not change the stored value.
                         const float v = std::min (limiter->thres->getValue(), page.maxVolts());
                         return String (page.isBridged() ? 2.0f * v : v, 1);
                     },
                      typedVolts,
                      [this, setVolts] (const TypedNumber::Reading& r) {
                          // The reverse of the doubling above: bridged, a typed 100 is stored as
                          // 50 and shown as 100.0 again. The limit is applied after halving, so a
                          // bridged user can type up to twice maxVolts().
                          const float volts = (float) r.value * (page.isBridged() ? 0.5f : 1.0f);
                          setVolts (std::min (volts, page.maxVolts())); // above the model's maximum: its maximum
                      } });
    holdBinding = std::make_unique<KnobBinding> (holdKnob, edits, limiterNode, step + " limiter hold",
                                                 KnobScale { [this] { return (double) limiter->hold->getValue(); },
                                                             setLimiter (&Climiter::hold),
                                                             {},
                                                             TypedNumber { false, typedMs } });
    releaseBinding = std::make_unique<KnobBinding> (releaseKnob, edits, limiterNode, step + " limiter release",
                                                    KnobScale { [this] { return (double) limiter->rel->getValue(); },
                                                                setLimiter (&Climiter::rel),
                                                                {},
                                                                TypedNumber { false, typedMs } });
    // Display only: this binding writes the watts, the unit and the tooltip and has no setter. It
    // is tied to the limiter node, so a change of load, model or mode reaches it only through
    // refreshLimiter().
    power = std::make_unique<Binding> (edits, limiterNode, String(), [this] {
        const int watts = page.wattsInto (loadId, std::min (limiter->thres->getValue(), page.maxVolts()));
        // A negative figure is wattsInto()'s sign that no load is chosen, and shows as a dash so
        // that it can't be mistaken for zero watts.
        wattsEditor.setText (watts < 0 ? String (" - ") : String (watts), dontSendNotification);
        // The load the figure assumes, so that nobody takes it for another speaker's.
        const String load = loadId > 1 && loadId <= 5 ? String ((int) CConfigPage::loadOhms[loadId]) + String::fromUTF8 (" \xce\xa9")
                                                      : String();
        wUnit.setText (load.isEmpty() ? String ("W") : "W " + load, dontSendNotification);
        wattsEditor.setTooltip (load.isEmpty() ? String ("Choose the speaker load to see the power")
                                               : "Power at the threshold into " + load + (page.isBridged() ? ", bridged" : ""));
    });
    power->refresh();
}

ConfigChannelRow::~ConfigChannelRow() { loadBox.removeListener (this); }

// Renews just the readings that depend on the page as well as on the limiter node: dBfs on the
// model's maximum, volts on bridging, watts on both and on the load. Hold and release depend on
// the node alone and are left out.
void ConfigChannelRow::refreshLimiter()
{
    thresholdBinding->core.refresh();
    voltsField->core.refresh();
    power->refresh();
}

void ConfigChannelRow::comboBoxChanged (ComboBox*) { page.loadChanged (channel); }

//==============================================================================
CConfigPage::CConfigPage (PageContext context, Ciospeaker& s)
    : PageBase ("Config"), edits (context.edits), modes (context.modes), tree (context.edits.getTree()), speaker (s),
      responses (context.responses)
{
    label (modeLabel, "new group", "Mode", true);
    addAndMakeVisible (modeLabel);
    for (int m = 0; m < 5; ++m)
    {
        auto& b = modeButtons[(size_t) m];
        b.setName ("mode Button");
        b.setTitle ("Mode " + String (modeNames[m]));
        b.setButtonText (modeNames[m]);
        // As toggling radio buttons, the clicked one is already on, and the old one off, before
        // the user has confirmed anything. requestAmpMode() therefore has to set the old button
        // again when the answer is no.
        b.setRadioGroupId (1);
        b.setClickingTogglesState (true);
        b.setTooltip (modeTooltips[m]);
        b.addListener (this);
        addAndMakeVisible (b);
    }
    linkButton.setName ("textButton");
    linkButton.setTitle ("Channel Link");
    linkButton.setButtonText ("Channel Link");
    linkButton.setTooltip ("enable/disable: on, an edit of one channel's delay, polarity and limiter applies to "
                           "both; switching it on first copies channel A onto B");
    linkButton.setClickingTogglesState (true);
    linkButton.addListener (this);
    addAndMakeVisible (linkButton);

    // The rows need the page itself, since they add their controls to it and call back into it,
    // and they must exist before the speaker binding and modeApplied() below, which go through
    // both of them.
    for (int c = 0; c < 2; ++c)
        channels.rows[(size_t) c] = std::make_unique<ConfigChannelRow> (*this, edits, *tree.channel[c], c);

    for (int m = 0; m < 5; ++m)
        modeDiagrams[(size_t) m] = embeddedImage (diagramFiles[m]);
    filterIcons = { embeddedImage ("FilterActive1x.png"), embeddedImage ("FilterInactive1x.png") };
    xoverIcons = { embeddedImage ("XOverActive1x.png"), embeddedImage ("XOverInactive1x.png") };
    peqIcons = { embeddedImage ("PEQactive1x.png"), embeddedImage ("PEQinactive1x.png") };
    deqIcons = { embeddedImage ("DEQactive1x.png"), embeddedImage ("DEQinactive1x.png") };
    delayIcons = { embeddedImage ("DelayActive1x.png"), embeddedImage ("DelayInactive1x.png") };
    limiterIcons = { embeddedImage ("LimitActive1x.png"), embeddedImage ("LimitInactive1x.png") };

    // The speaker load the amplifier reports; and the diagram's delay and limiter icons.
    speakerBinding = std::make_unique<Binding> (edits, std::vector<CparamNode*> { &speaker }, String(), [this] { showSpeaker(); });
    diagram = std::make_unique<Binding> (edits,
                                         std::vector<CparamNode*> { tree.channel[0]->delay, tree.channel[0]->limiter,
                                                                    tree.channel[1]->delay, tree.channel[1]->limiter },
                                         String(), [this] { repaint(); });

    responses.addListener (this);
    modes.addListener (this);
    // A listener hears only of later changes, so the present mode is applied once by hand. This
    // has to come last: it uses the rows, the diagrams and the link button set up above.
    modeApplied (modes.mode(), modes.mode());
}

CConfigPage::~CConfigPage()
{
    // The mode and response objects are held by reference and do not belong to the page. Without
    // these calls they would go on notifying a page that has been destroyed.
    modes.removeListener (this);
    responses.removeListener (this);
    for (auto& b : modeButtons)
        b.removeListener (this);
    linkButton.removeListener (this);
}

// Runs the edit for channel c first and, while linked, for the other one, 1 - c turning 0 into 1
// and 1 into 0. Only the Channel Link switch counts here; the coupling that Stereo and Bridge
// bring is not looked at.
void CConfigPage::editLinked (int c, const std::function<void (int)>& edit)
{
    edit (c);
    if (channelLink)
        edit (1 - c);
}

//==============================================================================
void CConfigPage::requestAmpMode (int mode)
{
    // A click on the mode already in force ends here without a question, as does a number outside
    // the five modes.
    if (mode < 0 || mode > 4 || mode == tree.ampmode->mode->index)
        return;
    const SafePointer<CConfigPage> self (this);
    const bool yes = dialogs().askQuestion ("Changing Amplifier Mode...",
                                            "You are about to change the amplifier mode. Do you want to proceed?",
                                            "Yes", "Cancel");
    // The box ran a loop of its own: the page may be gone, the mode come from elsewhere meanwhile.
    if (self == nullptr)
        return;
    if (! yes || mode == tree.ampmode->mode->index)
    {
        // The click has moved the radio selection to the refused mode, so the button of the mode
        // in force is set again, silently to keep buttonClicked() from asking once more. The range
        // check covers a reported index that has no button.
        const int current = tree.ampmode->mode->index;
        if (current >= 0 && current < 5)
            modeButtons[(size_t) current].setToggleState (true, dontSendNotification);
        return;
    }
    // The mode is chosen before the load is checked, because loadChanged() rules out 2 ohms by
    // asking isBridged(), which has to answer for the new mode.
    modes.choose (ampModeOf (mode));
    loadChanged (0); // channel A's load as the mode takes it (Bridge takes no 2 ohm load)
}

void CConfigPage::modeApplied (AmpMode mode, AmpMode)
{
    const int m = (int) mode;
    modeButtons[(size_t) m].setToggleState (true, dontSendNotification);
    const bool linked = linksChannels (mode);
    auto& a = channels[0];
    auto& b = channels[1];
    a.caption.setText (mode == AmpMode::stereo ? "Channel A+B" : "Channel A", dontSendNotification);
    // In the linked modes channel B follows A, so its controls and the link button disappear.
    // "Output" and "Load" share one place: when the controls come back, the load label stays
    // hidden for as long as the output label is still showing.
    for (Component* comp : std::initializer_list<Component*> {
             &b.caption, &b.delayLabel, &b.delayKnob, &b.delayEditors[0], &b.msUnit, &b.delayEditors[1], &b.mUnit,
             &b.delayEditors[2], &b.ftUnit, &b.phaseButton, &b.phase0, &b.phase180, &b.limiterCaption,
             &b.thresholdKnob, &b.dbfsUnit, &b.voltsEditor, &b.vpUnit, &b.wattsEditor, &b.wUnit, &b.loadLabel,
             &b.loadBox, &b.holdLabel, &b.holdKnob, &b.holdUnit, &b.releaseLabel, &b.releaseKnob, &b.releaseUnit,
             &linkButton })
        comp->setVisible (! linked && (comp != &b.loadLabel || ! b.outputLabel.isVisible()));
    currentDiagram = modeDiagrams[(size_t) m].createCopy();
    for (auto& row : channels)
        row.refreshLimiter(); // bridged, the volts and watts read double and four times
    repaint();
}

// The channel and the part are ignored, since the whole page is repainted and paint() asks for the
// state of the blocks afresh.
void CConfigPage::responseChanged (int, ResponseModel::Part) { repaint(); }

//==============================================================================
int CConfigPage::wattsInto (int id, float volts) const
{
    // Id 0 is no selection and id 1 is the dash item; neither names a load, so there is no power
    // to work out. Ids 2 to 5 index loadOhms directly.
    if (id <= 1 || id > 5)
        return -1;
    return shownThresholdWatts (volts, loadOhms[id], isBridged());
}

void CConfigPage::loadChanged (int c)
{
    auto& k = channels[(size_t) c];
    int id = k.loadBox.getSelectedId();
    // The two rules run in this order on purpose of their results: on the KRV800X a 2 ohm choice
    // becomes 4 ohms (id 3), which the bridge rule then lets stand, while another model in Bridge
    // falls back to the dash (id 1). The box is corrected silently so that this function isn't
    // entered again.
    if (modelIndex == krv800x && id == 2)
    {
        id = 3; // the KRV800X takes no 2 ohm load
        k.loadBox.setSelectedId (id, dontSendNotification);
    }
    if (c == 0 && isBridged() && id == 2)
    {
        id = 1; // nor any model bridged
        k.loadBox.setSelectedId (id, dontSendNotification);
    }
    k.loadId = id;
    // The other row takes the corrected id, not the one first chosen, and needs a refresh of its
    // own because its watts depend on its own loadId.
    if (channelLink)
    {
        auto& other = channels[(size_t) (1 - c)];
        other.loadId = id;
        other.loadBox.setSelectedId (id, dontSendNotification);
        other.refreshLimiter();
    }
    k.refreshLimiter();
    // The speaker node remembers the load of channel A; it is the amplifier's to send.
    speaker.value->setIndex ((long long) loadOhms[juce::jlimit (0, 5, channels[0].loadId)]);
}

void CConfigPage::showSpeaker()
{
    // One reported value sets both rows. A reported 70 gives id 2, which on the KRV800X is shown
    // as 4 ohms. The boxes are set without notification, so loadChanged() doesn't run and nothing
    // is written back to the speaker node.
    int id = loadIdOfSpeaker (speaker.value->index);
    if (modelIndex == krv800x && id == 2)
        id = 3;
    for (auto& row : channels)
    {
        row.loadId = id;
        row.loadBox.setSelectedId (id, dontSendNotification);
        row.refreshLimiter();
    }
}

// Delay and limiter are copied through the edit path, inside the gesture that linkClicked() has
// open. The load is a field of the row and not of either node, so it is copied separately and the
// watts are refreshed by hand.
void CConfigPage::copyChannelAToB()
{
    auto& a = channels[0];
    auto& b = channels[1];
    edits.setNode (*b.delay, EditPath::indexesOf (*a.delay), EditPath::Mirror::never);
    edits.setNode (*b.limiter, EditPath::indexesOf (*a.limiter), EditPath::Mirror::never);
    b.loadId = a.loadId; // channel B's box keeps showing its item
    b.refreshLimiter();
    repaint();
}

void CConfigPage::fillLoadBoxes()
{
    for (auto& k : channels)
    {
        // The clearing is announced asynchronously, so a resulting loadChanged() runs only after
        // the boxes have been filled again and reads whatever is selected by then.
        k.loadBox.clear (sendNotificationAsync);
        for (int i = 0; i < 5; ++i)
            k.loadBox.addItem (loadItemsA[i], i + 1);
        // Matches the emptied selection: until a load is chosen or reported again, the watts field
        // shows a dash.
        k.loadId = 0;
    }
}

void CConfigPage::setModel (int index)
{
    // Held within 0 to 3, the four models that maxThresholdVolts has entries for.
    modelIndex = juce::jlimit (0, 3, index);
    if (modelIndex == 0 || modelIndex == 1)
        modeButtons[bridgeMode].setVisible (true);
    else if (modelIndex == krv800x)
    {
        if (tree.ampmode->mode->index == bridgeMode)
            requestAmpMode (0);
        modeButtons[bridgeMode].setVisible (false);
    }
    // With the model known, "Load" takes the place of "Output" in both rows, except that channel
    // B's label stays hidden while the mode links the channels.
    for (auto& k : channels)
    {
        k.outputLabel.setVisible (false);
        k.loadLabel.setVisible (! (&k == &channels[1] && linksChannels (modes.mode())));
    }
    // Comes before the refresh because it resets each loadId to 0; the readings are then worked
    // out once, with the new model's maximum and no load.
    fillLoadBoxes();
    for (auto& row : channels)
        row.refreshLimiter();
    repaint();
}

void CConfigPage::buttonClicked (Button* button)
{
    for (int m = 0; m < 5; ++m)
        if (button == &modeButtons[(size_t) m])
        {
            // JUCE also reports a click for the radio button that is being switched off by the new
            // choice. Only the one that has come on may ask for its mode.
            if (button->getToggleState())
                requestAmpMode (m);
            return;
        }
    if (button == &linkButton)
        linkClicked (linkButton.getToggleState());
}

String CConfigPage::linkCopyText() const
{
    // What channel B has that channel A's settings replace, one line per value that differs.
    const auto& a = channels[0];
    const auto& b = channels[1];
    String lines;
    // Compares the texts as shown, not the numbers: delays of 10.001 and 10.004 ms both read
    // "10.00 ms" and give no line, so the user never sees a change from a value to itself.
    auto line = [&] (const String& what, const String& from, const String& to) {
        if (from != to)
            lines << "\n"
                  << what << ": " << from << " -> " << to;
    };
    auto ms = [] (const Cparam& p) { return String (p.getValue(), 2) + " ms"; };
    // Id 1 reads "-" once trimmed, and an id outside 1 to 5, such as 0 for no selection, reads
    // "none".
    auto loadText = [] (int id) { return id >= 1 && id <= 5 ? String (loadItemsA[id - 1]).trim() : String ("none"); };
    line ("Delay", ms (*b.delay->del), ms (*a.delay->del));
    line ("Polarity", String (roundToInt (b.delay->pol->getValue())) + " deg",
          String (roundToInt (a.delay->pol->getValue())) + " deg");
    line ("Limiter threshold", String (b.limiter->thres->getValue(), 1) + " Vp",
          String (a.limiter->thres->getValue(), 1) + " Vp");
    line ("Limiter hold", ms (*b.limiter->hold), ms (*a.limiter->hold));
    line ("Limiter release", ms (*b.limiter->rel), ms (*a.limiter->rel));
    line ("Load", loadText (b.loadId), loadText (a.loadId));
    return lines;
}

// Switches the flag and the button together and does nothing else: no copy, no undo record. Undo
// and redo can therefore call it too, and the silent toggle keeps it from leading back into
// linkClicked().
void CConfigPage::setChannelLink (bool on)
{
    channelLink = on;
    linkButton.setToggleState (on, dontSendNotification);
}

void CConfigPage::linkClicked (bool on)
{
    if (! on)
    {
        // Unlinking copies nothing; undone, the channels are linked again.
        edits.beginGesture ("Channel Link off");
        setChannelLink (false);
        recordLinkState (false);
        edits.endGesture();
        return;
    }
    // Linking copies channel A onto channel B: the user is told what B loses first.
    const auto copied = linkCopyText();
    // When the channels already show the same values there is nothing to lose, and linking goes
    // ahead without a question.
    if (copied.isNotEmpty())
    {
        const SafePointer<CConfigPage> self (this);
        setChannelLink (false); // while the box is up, edits stay with their channel
        const bool yes = dialogs().askQuestion ("Channel Link",
                                                "Channel Link copies channel A's settings to channel B:\n" + copied
                                                    + "\n\nFrom then on an edit of one channel applies to both.",
                                                "Link", "Cancel");
        // The box ran a loop of its own: the page may be gone, the link switched meanwhile.
        if (self == nullptr || channelLink)
            return;
        // Nothing has to be put back here, because flag and button were both set to off before the
        // question was asked.
        if (! yes)
            return;
    }
    // The link state and the copied values go into one gesture, so a single undo both unlinks the
    // channels and gives channel B its former delay and limiter back.
    edits.beginGesture ("Channel Link");
    setChannelLink (true);
    recordLinkState (true);
    copyChannelAToB();
    edits.endGesture();
}

void CConfigPage::recordLinkState (bool on)
{
    // The recorded function can outlive the page, so it holds a SafePointer and does nothing once
    // the page is gone. Recorded with on = true, redo links and undo unlinks; the copied values
    // have edits of their own.
    const SafePointer<CConfigPage> self (this);
    edits.recordStateChange ([self, on] (bool redo) {
        if (self != nullptr)
            self->setChannelLink (redo ? on : ! on);
    });
}

//==============================================================================
void CConfigPage::paint (Graphics& g)
{
    g.fillAll (Colours::black);
    g.setColour (Colour (palette::surface));
    const int w = getWidth(), h = getHeight();
    g.fillRect (0, 169, w, 2);
    // The line between the channels starts below the link button, whose lower edge is at 174 + 24
    // = 198, or right under the horizontal line when the button is hidden.
    const int top = linkButton.isVisible() ? 200 : 170;
    g.fillRect (w / 2, top, 2, h - top);

    if (currentDiagram.isValid())
        g.drawImageAt (currentDiagram, 120, 38);

    const int ampMode = getAmpMode();
    const auto blockActive = blocks();
    // Two rows of icons stand at y = 38 and 38 + 51 = 89. Stereo has a single row, placed at 63,
    // about halfway between them.
    const int y0 = ampMode == 1 ? 63 : 38;
    auto icon = [&] (const BlockIcons& icons, bool lit, int x, int y) { g.drawImageAt (lit ? icons.lit : icons.unlit, x, y); };
    int rows = 1;
    // The first icon depends on the mode: the bi-amp modes show one crossover ahead of two rows,
    // Dual a filter in each of two rows, Stereo and Bridge one filter and one row.
    if (ampMode == 2 || ampMode == 3)
    {
        icon (xoverIcons, blockActive.xover[0], 199, y0);
        rows = 2;
    }
    else
    {
        icon (filterIcons, blockActive.xover[0], ampMode == 1 ? 227 : 199, y0);
        if (ampMode == 0)
        {
            icon (filterIcons, blockActive.xover[1], 199, y0 + 51);
            rows = 2;
        }
    }
    // The row number is also the channel index into the block states, so modes with one row show
    // channel A's blocks only.
    for (int r = 0; r < rows; ++r)
    {
        const int y = y0 + 51 * r;
        icon (peqIcons, blockActive.peq[(size_t) r], 279, y);
        icon (deqIcons, blockActive.deq[(size_t) r], 331, y);
        icon (delayIcons, blockActive.delay[(size_t) r], 383, y);
        icon (limiterIcons, blockActive.limiter[(size_t) r], 435, y);
    }
}

void CConfigPage::resized()
{
    modeLabel.setBounds (38, 12, 100, 20);
    // Steps of 26 px put the last of the five buttons at y = 138 to 162, just above the horizontal
    // line that paint() draws at 169.
    for (int m = 0; m < 5; ++m)
        modeButtons[(size_t) m].setBounds (20, 34 + 26 * m, 80, 24);
    linkButton.setBounds (312, 174, 96, 24);

    struct Places
    {
        // All members have the same type and the tables below fill them by position, so a member
        // added or moved here without the same change in both tables shifts the places after it
        // and still compiles.
        Rectangle<int> caption, delayLabel, delayKnob, ms, msUnit, m, mUnit, ft, ftUnit, phase, phase0, phase180,
            limiterCaption, threshold, dbfs, volts, vp, watts, w, output, load, loadBox, holdLabel, hold, holdUnit,
            releaseLabel, release, releaseUnit;
    };
    // Channel B's places are channel A's moved to the right, by 356 px for the delay controls and
    // by 356 to 360 px for the limiter's, so a change to one table usually needs its counterpart
    // in the other.
    const Places places[2] = {
        { { 124, 174, 100, 20 }, { 64, 204, 44, 20 }, { 66, 228, 40, 40 }, { 60, 268, 52, 20 }, { 112, 270, 32, 18 }, { 60, 296, 52, 20 }, { 112, 298, 24, 18 }, { 60, 324, 52, 20 }, { 112, 326, 24, 18 }, { 52, 368, 68, 24 }, { 52, 400, 44, 21 }, { 92, 400, 80, 20 }, { 196, 204, 120, 20 }, { 228, 228, 48, 60 }, { 277, 270, 72, 18 }, { 228, 296, 48, 20 }, { 276, 298, 72, 18 }, { 226, 320, 52, 20 }, { 276, 322, 72, 18 }, { 176, 344, 56, 20 }, { 188, 345, 56, 20 }, { 228, 344, 62, 20 }, { 180, 372, 64, 20 }, { 188, 392, 48, 60 }, { 236, 432, 28, 20 }, { 264, 372, 64, 20 }, { 272, 392, 48, 60 }, { 320, 432, 28, 20 } },
        { { 480, 174, 100, 20 }, { 420, 204, 44, 20 }, { 422, 228, 40, 40 }, { 416, 268, 52, 20 }, { 468, 270, 32, 18 }, { 416, 296, 52, 20 }, { 468, 298, 24, 18 }, { 416, 324, 52, 20 }, { 468, 326, 24, 18 }, { 408, 368, 68, 24 }, { 408, 400, 44, 21 }, { 448, 400, 80, 20 }, { 555, 203, 120, 20 }, { 588, 228, 48, 60 }, { 636, 269, 72, 18 }, { 588, 296, 48, 20 }, { 636, 298, 72, 18 }, { 586, 320, 52, 20 }, { 636, 322, 72, 18 }, { 532, 344, 56, 20 }, { 544, 344, 44, 20 }, { 588, 344, 63, 20 }, { 540, 372, 64, 20 }, { 548, 392, 48, 60 }, { 596, 432, 28, 20 }, { 624, 372, 61, 20 }, { 632, 392, 48, 60 }, { 680, 432, 28, 20 } },
    };
    for (int c = 0; c < 2; ++c)
    {
        auto& k = channels[(size_t) c];
        const auto& p = places[c];
        k.caption.setBounds (p.caption);
        k.delayLabel.setBounds (p.delayLabel);
        k.delayKnob.setBounds (p.delayKnob);
        k.delayEditors[0].setBounds (p.ms);
        k.msUnit.setBounds (p.msUnit);
        k.delayEditors[1].setBounds (p.m);
        k.mUnit.setBounds (p.mUnit);
        k.delayEditors[2].setBounds (p.ft);
        k.ftUnit.setBounds (p.ftUnit);
        k.phaseButton.setBounds (p.phase);
        k.phase0.setBounds (p.phase0);
        k.phase180.setBounds (p.phase180);
        k.limiterCaption.setBounds (p.limiterCaption);
        k.thresholdKnob.setBounds (p.threshold);
        k.dbfsUnit.setBounds (p.dbfs);
        k.voltsEditor.setBounds (p.volts);
        k.vpUnit.setBounds (p.vp);
        k.wattsEditor.setBounds (p.watts);
        k.wUnit.setBounds (p.w);
        k.outputLabel.setBounds (p.output);
        k.loadLabel.setBounds (p.load);
        k.loadBox.setBounds (p.loadBox);
        k.holdLabel.setBounds (p.holdLabel);
        k.holdKnob.setBounds (p.hold);
        k.holdUnit.setBounds (p.holdUnit);
        k.releaseLabel.setBounds (p.releaseLabel);
        k.releaseKnob.setBounds (p.release);
        k.releaseUnit.setBounds (p.releaseUnit);
    }

    // Tab runs through the mode, then down channel A (its delay, then its limiter), then B.
    std::vector<std::vector<Component*>> order { { &linkButton } };
    for (auto& b : modeButtons)
        order[0].push_back (&b);
    // Each channel adds two groups, delay then limiter, which makes five together with the first
    // group of link and mode buttons. A control added to a row needs an entry here to take its
    // turn in the order.
    for (auto& k : channels)
    {
        order.push_back ({ &k.delayKnob, &k.delayEditors[0], &k.delayEditors[1], &k.delayEditors[2], &k.phaseButton,
                           &k.phase0, &k.phase180 });
        order.push_back ({ &k.thresholdKnob, &k.voltsEditor, &k.wattsEditor, &k.loadBox, &k.holdKnob, &k.releaseKnob });
    }
    style::focusOrder (order);
}
} // namespace kr
