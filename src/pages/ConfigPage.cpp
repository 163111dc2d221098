#include "pages/ConfigPage.h"

#include <cmath>

#include "model/BlockActive.h"
#include "model/ValueText.h"
#include "ui/DefaultLookAndFeel.h"
#include "ui/Dialogs.h"
#include "ui/Images.h"
#include "ui/Palette.h"

namespace kr
{
using namespace juce;

namespace
{
const char* const modeNames[] = { "Dual", "Stereo", "Bi-Amp 1", "Bi-Amp 2", "Bridge" };
const char* const diagramFiles[] = { "DualMono1x.png", "Stereo1x.png", "BiAmp11x.png", "BiAmp21x.png", "Bridge1x.png" };
const char* const loadItemsA[] = { " -", "2 Ohm", "4 Ohm", "8 Ohm", "16 Ohm" };
const char* const loadItemsB[] = { "  -", "  2", "  4", "  8", "  16" };
const char* const unitWords[] = { "ms", "m", "ft" };
constexpr int bridgeMode = 4;
constexpr int krv800x = 2;

void styleLabel (Label& label, const String& name, const String& text, bool bold = false,
                 Justification justification = Justification::centredLeft)
{
    label.setName (name);
    label.setText (text, dontSendNotification);
    label.setFont (Font (15.0f, bold ? Font::bold : Font::plain));
    label.setJustificationType (justification);
    label.setColour (Label::textColourId, Colour (palette::labelText));
}

void styleKnob (Slider& knob, const String& name, double low, double high, double interval, bool textBox,
                uint32 thumb = palette::knobThumb)
{
    knob.setName (name);
    knob.setSliderStyle (Slider::RotaryVerticalDrag);
    knob.setRange (low, high, interval);
    knob.setTextBoxStyle (textBox ? Slider::TextBoxBelow : Slider::NoTextBox, false, 55, 20);
    knob.setColour (Slider::thumbColourId, Colour (thumb));
    knob.setColour (Slider::rotarySliderFillColourId, Colour (palette::amber));
    knob.setColour (Slider::rotarySliderOutlineColourId, Colour (palette::knobOutline));
    knob.setColour (Slider::textBoxTextColourId, Colour (palette::labelText));
    knob.setColour (Slider::textBoxBackgroundColourId, Colour (palette::black));
    knob.setColour (Slider::textBoxOutlineColourId, Colour (palette::outline));
}

void styleEditor (TextEditor& editor, const String& name, int leftIndent, bool editable = true)
{
    editor.setName (name);
    editor.setMultiLine (false);
    editor.setReturnKeyStartsNewLine (false);
    editor.setScrollbarsShown (false);
    editor.setPopupMenuEnabled (false);
    editor.setIndents (leftIndent, 0);
    editor.setReadOnly (! editable);
    editor.setCaretVisible (editable);
    editor.setSelectAllWhenFocused (editable);
    editor.setColour (TextEditor::textColourId, Colour (palette::labelText));
    editor.setColour (TextEditor::backgroundColourId, Colour (palette::black));
    editor.setColour (TextEditor::outlineColourId, Colour (editable ? palette::outline : 0x00A8A8A8));
    editor.setColour (TextEditor::shadowColourId, Colours::transparentBlack);
}

String twoDecimals (double v) { return String (v, 2); }

/** The load item of the speaker value the amplifier reports. */
int loadIdOfSpeaker (int value)
{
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
} // namespace

constexpr float CConfigPage::maxThresholdVolts[4];
constexpr float CConfigPage::loadOhms[6];
constexpr float CConfigPage::delayUnitFactor[3];

//==============================================================================
CConfigPage::CConfigPage (EditPath& e) : PageBase ("Config"), edits (e), tree (e.getTree())
{
    speaker = std::make_unique<Ciospeaker>();
    speakerNode = speaker.get();

    styleLabel (modeLabel, "new group", "Mode", true);
    addAndMakeVisible (modeLabel);
    for (int m = 0; m < 5; ++m)
    {
        auto& b = modeButtons[(size_t) m];
        b.setName ("mode Button");
        b.setTitle ("Mode " + String (modeNames[m]));
        b.setButtonText (modeNames[m]);
        b.setRadioGroupId (1);
        b.setClickingTogglesState (true);
        b.addListener (this);
        addAndMakeVisible (b);
    }
    linkButton.setName ("textButton");
    linkButton.setTitle ("Channel Link");
    linkButton.setButtonText ("Channel Link");
    linkButton.setTooltip ("enable/disable");
    linkButton.setClickingTogglesState (true);
    linkButton.addListener (this);
    addAndMakeVisible (linkButton);

    for (int c = 0; c < 2; ++c)
    {
        auto& k = channels[(size_t) c];
        const String x = ch (c);
        k.delay = tree.channel[c]->delay;
        k.limiter = tree.channel[c]->limiter;

        styleLabel (k.caption, "channel " + x, "Channel " + x, true);
        styleLabel (k.delayLabel, "Delay", "Delay");
        styleKnob (k.delayKnob, "delay " + x, 0.0, 300.0, 0.02, false);
        k.delayKnob.setTitle ("Channel " + x + " delay");
        k.delayKnob.textFromValueFunction = [] (double v) { return String (v, 2) + " ms"; };
        for (int u = 0; u < 3; ++u)
        {
            auto& editor = k.delayEditors[(size_t) u];
            styleEditor (editor, "delay " + x + (u == 0 ? " msec" : u == 1 ? " meter"
                                                                           : " feet"),
                         8);
            editor.setTitle ("Channel " + x + " delay in " + (u == 0 ? "milliseconds" : u == 1 ? "metres"
                                                                                               : "feet"));
            editor.setTooltip ("A delay in ms, or a distance in m or ft (type \"3.4 m\", \"11 ft\", \"10 ms\" in any field)");
            editor.addListener (this);
        }
        styleLabel (k.msUnit, "filter gain", "ms");
        styleLabel (k.mUnit, "filter gain", "m");
        styleLabel (k.ftUnit, "filter gain", "ft");

        k.phaseButton.setName ("textButton");
        k.phaseButton.setTitle ("Channel " + x + " phase");
        k.phaseButton.setButtonText ("Phase");
        k.phaseButton.setClickingTogglesState (true);
        k.phaseButton.addListener (this);
        k.phase0.setName ("phase0");
        k.phase0.setTitle ("Channel " + x + " polarity 0");
        k.phase0.setButtonText ("0");
        k.phase180.setName ("phase180");
        k.phase180.setTitle ("Channel " + x + " polarity 180");
        k.phase180.setButtonText ("180 deg");
        for (auto* t : { &k.phase0, &k.phase180 })
        {
            t->setRadioGroupId (2 + c);
            t->setColour (ToggleButton::textColourId, Colour (palette::labelText));
            t->addListener (this);
        }
        k.phase0.setToggleState (true, dontSendNotification);

        styleLabel (k.limiterCaption, "theshold1", "Peak Limiter", false, Justification::centred);
        styleKnob (k.thresholdKnob, "limiter Threshold", -36.0, 0.0, 0.1, true, DefaultLookAndFeel::arcFromEnd);
        k.thresholdKnob.setTitle ("Channel " + x + " limiter threshold in dBfs");
        k.thresholdKnob.setTextBoxIsEditable (true);
        styleLabel (k.dbfsUnit, "filter gain", "dBfs");
        styleEditor (k.voltsEditor, "limiter " + x + " thresh", 10);
        k.voltsEditor.setTitle ("Channel " + x + " limiter threshold in volts");
        k.voltsEditor.addListener (this);
        styleLabel (k.vpUnit, "filter gain", "Vp");
        styleEditor (k.wattsEditor, "limiter " + x + " thresh", 10, false);
        k.wattsEditor.setTitle ("Channel " + x + " limiter threshold in watts");
        styleLabel (k.wUnit, "filter gain", "W");
        styleLabel (k.outputLabel, "ratio1", "Output");
        styleLabel (k.loadLabel, "ratio1", "Load");
        k.loadBox.setName ("limiter " + x + " load value");
        k.loadBox.setTitle ("Channel " + x + " speaker load");
        k.loadBox.setEditableText (false);
        k.loadBox.setJustificationType (Justification::centredLeft);
        k.loadBox.setTextWhenNoChoicesAvailable ("(no choices)");
        for (int i = 0; i < 5; ++i)
            k.loadBox.addItem (c == 0 ? loadItemsA[i] : loadItemsB[i], i + 1);
        k.loadBox.addListener (this);
        styleLabel (k.holdLabel, "ratio1", "Hold", false, Justification::centred);
        styleKnob (k.holdKnob, "limiter hold time", 0.0, 2000.0, 2.5, true);
        k.holdKnob.setTitle ("Channel " + x + " limiter hold in ms");
        styleLabel (k.holdUnit, "filter gain", "ms");
        styleLabel (k.releaseLabel, "ratio1", "Release", false, Justification::centred);
        styleKnob (k.releaseKnob, "limiter release time", 20.0, 4000.0, 2.5, true);
        k.releaseKnob.setTitle ("Channel " + x + " limiter release in ms");
        styleLabel (k.releaseUnit, "filter gain", "ms");

        for (auto* s : { &k.delayKnob, &k.thresholdKnob, &k.holdKnob, &k.releaseKnob })
            s->addListener (this);
        for (Component* comp : std::initializer_list<Component*> {
                 &k.caption, &k.delayLabel, &k.delayKnob, &k.delayEditors[0], &k.msUnit, &k.delayEditors[1], &k.mUnit,
                 &k.delayEditors[2], &k.ftUnit, &k.phaseButton, &k.phase0, &k.phase180, &k.limiterCaption,
                 &k.thresholdKnob, &k.dbfsUnit, &k.voltsEditor, &k.vpUnit, &k.wattsEditor, &k.wUnit, &k.outputLabel,
                 &k.loadLabel, &k.loadBox, &k.holdLabel, &k.holdKnob, &k.holdUnit, &k.releaseLabel, &k.releaseKnob,
                 &k.releaseUnit })
            addAndMakeVisible (comp);
        k.loadLabel.setVisible (false); // "Output" until a model is known
    }

    for (int m = 0; m < 5; ++m)
        modeDiagrams[(size_t) m] = embeddedImage (diagramFiles[m]);
    filterIcons = { embeddedImage ("FilterActive1x.png"), embeddedImage ("FilterInactive1x.png") };
    xoverIcons = { embeddedImage ("XOverActive1x.png"), embeddedImage ("XOverInactive1x.png") };
    peqIcons = { embeddedImage ("PEQactive1x.png"), embeddedImage ("PEQinactive1x.png") };
    deqIcons = { embeddedImage ("DEQactive1x.png"), embeddedImage ("DEQinactive1x.png") };
    delayIcons = { embeddedImage ("DelayActive1x.png"), embeddedImage ("DelayInactive1x.png") };
    limiterIcons = { embeddedImage ("LimitActive1x.png"), embeddedImage ("LimitInactive1x.png") };

    tree.ampmode->addChangeListener (this);
    for (auto& k : channels)
    {
        k.delay->addChangeListener (this);
        k.limiter->addChangeListener (this);
    }
    speaker->addChangeListener (this);

    for (int c = 0; c < 2; ++c)
    {
        showDelay (c);
        showLimiter (c);
        channels[(size_t) c].loadBox.setSelectedId (1, dontSendNotification);
    }
}

CConfigPage::~CConfigPage()
{
    tree.ampmode->removeChangeListener (this);
    for (auto& k : channels)
    {
        k.delay->removeChangeListener (this);
        k.limiter->removeChangeListener (this);
    }
    speaker->removeChangeListener (this);
    if (speakerNode == speaker.get())
        speakerNode = nullptr;
}

int CConfigPage::channelOf (const Component* comp) const
{
    for (int c = 0; c < 2; ++c)
    {
        const auto& k = channels[(size_t) c];
        for (const Component* x : std::initializer_list<const Component*> {
                 &k.delayKnob, &k.thresholdKnob, &k.holdKnob, &k.releaseKnob, &k.delayEditors[0], &k.delayEditors[1],
                 &k.delayEditors[2], &k.voltsEditor, &k.phaseButton, &k.phase0, &k.phase180, &k.loadBox })
            if (x == comp)
                return c;
    }
    return -1;
}

void CConfigPage::editBoth (int c, const std::function<void (int)>& edit)
{
    edit (c);
    if (channelLink)
        edit (1 - c);
}

//==============================================================================
void CConfigPage::requestAmpMode (int mode)
{
    if (mode < 0 || mode > 4 || mode == tree.ampmode->mode->index)
        return;
    const bool yes = dialogs().askQuestion ("Changing Amplifier Mode...",
                                            "You are about to change the amplifier mode. Do you want to proceed?",
                                            "Yes", "Cancel");
    // The box ran a loop of its own: the mode may have come from elsewhere meanwhile.
    if (! yes || mode == tree.ampmode->mode->index)
    {
        const int current = tree.ampmode->mode->index;
        if (current >= 0 && current < 5)
            modeButtons[(size_t) current].setToggleState (true, dontSendNotification);
        return;
    }
    const bool wasLinked = mirrorB;
    const auto before = edits.snapshot();
    tree.ampmode->mode->setIndex (mode);
    setAmpMode (mode); // the pages follow; linked, channel B takes channel A's values
    loadChanged (0);
    // One step of the user's: the mode and whatever the pages changed for it, so that an undo
    // takes all of it back.
    edits.recordChangesSince (before, "Amplifier mode " + String (modeNames[mode]));
    edits.resend (*tree.ampmode, EditPath::Mirror::never);
    tree.ampmode->sendChangeMessage();
    // Leaving Stereo or Bridge: channel B plays what the editor shows for it.
    if (wasLinked && ! mirrorB)
        tree.channel[1]->forEachParameterNode ([this] (Cnode& node) {
            if (auto* n = dynamic_cast<CparamNode*> (&node))
                edits.resend (*n, EditPath::Mirror::never);
        });
}

void CConfigPage::setAmpMode (int mode)
{
    if (mode < 0 || mode > 4)
        return;
    modeButtons[(size_t) mode].setToggleState (true, dontSendNotification);
    edits.setMirrorB (mode == 1 || mode == bridgeMode);
    for (auto* f : followers)
        f->setAmpMode (mode);
    updateChannelLayout (mode);
    ampMode = mode;
    currentDiagram = modeDiagrams[(size_t) mode].createCopy();
    repaint();
}

void CConfigPage::updateChannelLayout (int mode)
{
    mirrorB = mode == 1 || mode == bridgeMode;
    auto& a = channels[0];
    auto& b = channels[1];
    if (mirrorB)
    {
        // Channel B follows channel A while the channels are linked by the mode.
        b.delay->del->index = a.delay->del->index;
        b.delay->sendChangeMessage();
    }
    a.caption.setText (mode == 1 ? "Channel A+B" : "Channel A", dontSendNotification);
    for (Component* comp : std::initializer_list<Component*> {
             &b.caption, &b.delayLabel, &b.delayKnob, &b.delayEditors[0], &b.msUnit, &b.delayEditors[1], &b.mUnit,
             &b.delayEditors[2], &b.ftUnit, &b.phaseButton, &b.phase0, &b.phase180, &b.limiterCaption,
             &b.thresholdKnob, &b.dbfsUnit, &b.voltsEditor, &b.vpUnit, &b.wattsEditor, &b.wUnit, &b.loadLabel,
             &b.loadBox, &b.holdLabel, &b.holdKnob, &b.holdUnit, &b.releaseLabel, &b.releaseKnob, &b.releaseUnit,
             &linkButton })
        comp->setVisible (! mirrorB && (comp != &b.loadLabel || ! b.outputLabel.isVisible()));
    bridged = mode == bridgeMode;
    if (mirrorB)
    {
        for (int i = 0; i < b.limiter->paramCount(); ++i)
            b.limiter->param (i)->index = a.limiter->param (i)->index;
        b.limiter->sendChangeMessage();
    }
    for (int c = 0; c < 2; ++c)
    {
        showDelay (c);
        showLimiter (c);
    }
}

//==============================================================================
void CConfigPage::setDelay (int c, float ms)
{
    Cdelay& d = *channels[(size_t) c].delay;
    edits.setValue (d, *d.del, ms, c == 0 ? EditPath::Mirror::follow : EditPath::Mirror::never);
    showDelay (c);
}

void CConfigPage::showDelay (int c)
{
    auto& k = channels[(size_t) c];
    const ScopedValueSetter<bool> guard (showing, true);
    const double ms = k.delay->del->getValue();
    k.delayKnob.setValue (ms, dontSendNotification);
    for (int u = 0; u < 3; ++u)
        if (! k.delayEditors[(size_t) u].hasKeyboardFocus (true))
            k.delayEditors[(size_t) u].setText (twoDecimals (ms * delayUnitFactor[u]), dontSendNotification);
    const bool inverted = k.delay->pol->index != 0;
    k.phaseButton.setToggleState (inverted, dontSendNotification);
    (inverted ? k.phase180 : k.phase0).setToggleState (true, dontSendNotification);
    blockActive.delay[(size_t) c] = ms > 0.0;
    repaint();
}

std::optional<float> CConfigPage::typedDelayMs (const String& text, int unit)
{
    const auto trimmed = text.trim();
    float value = 0.0f;
    const int used = parseFloatText (trimmed.toRawUTF8(), value);
    if (used < 1 || ! trimmed.substring (0, 1).containsAnyOf ("+-.0123456789"))
        return std::nullopt;
    // A unit typed after the number wins over the field's own.
    const auto word = trimmed.substring (used).trim().toLowerCase();
    if (word.startsWith ("ms") || word.startsWith ("msec"))
        unit = 0;
    else if (word.startsWith ("ft") || word.startsWith ("feet") || word.startsWith ("foot"))
        unit = 2;
    else if (word.startsWith ("m"))
        unit = 1;
    return value / delayUnitFactor[juce::jlimit (0, 2, unit)];
}

void CConfigPage::setPhase (int c, int degrees)
{
    Cdelay& d = *channels[(size_t) c].delay;
    edits.setIndex (d, *d.pol, degrees, c == 0 ? EditPath::Mirror::follow : EditPath::Mirror::never);
    showDelay (c);
}

//==============================================================================
void CConfigPage::setThresholdDb (int c, float dB)
{
    Climiter& l = *channels[(size_t) c].limiter;
    const float volts = maxVolts() * std::pow (10.0f, dB * 0.05f);
    edits.setValue (l, *l.thres, volts, c == 0 ? EditPath::Mirror::follow : EditPath::Mirror::never);
    showLimiter (c);
    blockActive.limiter[(size_t) c] = dB < 0.0f;
}

void CConfigPage::showLimiter (int c)
{
    auto& k = channels[(size_t) c];
    const ScopedValueSetter<bool> guard (showing, true);
    const float v = std::min (k.limiter->thres->getValue(), maxVolts());
    const float dB = 20.0f * std::log10 (v / maxVolts());
    showPower (c, v);
    if (! k.voltsEditor.hasKeyboardFocus (true))
        k.voltsEditor.setText (String (bridged ? 2.0f * v : v, 1), dontSendNotification);
    if (! k.thresholdKnob.isMouseButtonDown())
        k.thresholdKnob.setValue (dB, dontSendNotification);
    if (! k.releaseKnob.isMouseButtonDown())
        k.releaseKnob.setValue (k.limiter->rel->getValue(), dontSendNotification);
    if (! k.holdKnob.isMouseButtonDown())
        k.holdKnob.setValue (k.limiter->hold->getValue(), dontSendNotification);
    blockActive.limiter[(size_t) c] = dB < -0.01f;
    repaint();
}

int CConfigPage::powerOf (int c, float volts) const
{
    const int id = channels[(size_t) c].loadId;
    if (id <= 1 || id > 5)
        return -1;
    int watts = (int) (volts * volts / loadOhms[id] * 0.5f + 0.5f);
    return bridged ? watts * 4 : watts;
}

void CConfigPage::showPower (int c, float volts)
{
    auto& k = channels[(size_t) c];
    const int watts = powerOf (c, volts);
    k.wattsEditor.setText (watts < 0 ? String (" - ") : String (watts), dontSendNotification);
    // The load the figure assumes, so that nobody takes it for another speaker's.
    const int id = k.loadId;
    const String load = id > 1 && id <= 5 ? String ((int) loadOhms[id]) + String::fromUTF8 (" \xce\xa9") : String();
    k.wUnit.setText (load.isEmpty() ? String ("W") : "W " + load, dontSendNotification);
    k.wattsEditor.setTooltip (load.isEmpty() ? String ("Choose the speaker load to see the power")
                                             : "Power at the threshold into " + load + (bridged ? ", bridged" : ""));
}

//==============================================================================
void CConfigPage::loadChanged (int c)
{
    auto& k = channels[(size_t) c];
    const ScopedValueSetter<bool> guard (showing, true);
    int id = k.loadBox.getSelectedId();
    if (modelIndex == krv800x && id == 2)
    {
        id = 3; // the KRV800X takes no 2 ohm load
        k.loadBox.setSelectedId (id, dontSendNotification);
    }
    if (c == 0 && ampMode == bridgeMode && id == 2)
    {
        id = 1; // nor any model bridged
        k.loadBox.setSelectedId (id, dontSendNotification);
    }
    k.loadId = id;
    if (channelLink)
    {
        auto& other = channels[(size_t) (1 - c)];
        other.loadId = id;
        other.loadBox.setSelectedId (id, dontSendNotification);
        showPower (1 - c, std::min (other.limiter->thres->getValue(), maxVolts()));
    }
    showPower (c, std::min (k.limiter->thres->getValue(), maxVolts()));
    // The speaker node remembers the load of channel A; it is the amplifier's to send.
    speaker->value->setIndex ((long long) loadOhms[juce::jlimit (0, 5, channels[0].loadId)]);
}

void CConfigPage::copyChannelAToB()
{
    auto& a = channels[0];
    auto& b = channels[1];
    edits.setNode (*b.delay, EditPath::indexesOf (*a.delay), EditPath::Mirror::never);
    edits.setNode (*b.limiter, EditPath::indexesOf (*a.limiter), EditPath::Mirror::never);
    b.loadId = a.loadId;
    blockActive.limiter[1] = blockActive.limiter[0];
    blockActive.delay[1] = blockActive.delay[0];
    showDelay (1);
    showLimiter (1);
    repaint();
}

void CConfigPage::fillLoadBoxes()
{
    for (auto& k : channels)
    {
        k.loadBox.clear (sendNotificationAsync);
        for (int i = 0; i < 5; ++i)
            k.loadBox.addItem (loadItemsA[i], i + 1);
        k.loadId = 0;
    }
}

void CConfigPage::setModel (int index)
{
    modelIndex = juce::jlimit (0, 3, index);
    if (modelIndex == 0 || modelIndex == 1)
        modeButtons[bridgeMode].setVisible (true);
    else if (modelIndex == krv800x)
    {
        if (tree.ampmode->mode->index == bridgeMode)
            requestAmpMode (0);
        modeButtons[bridgeMode].setVisible (false);
    }
    for (auto& k : channels)
    {
        k.outputLabel.setVisible (false);
        k.loadLabel.setVisible (! (&k == &channels[1] && mirrorB));
    }
    {
        const ScopedValueSetter<bool> guard (showing, true);
        fillLoadBoxes();
    }
    for (int c = 0; c < 2; ++c)
        showLimiter (c);
}

//==============================================================================
void CConfigPage::changeListenerCallback (ChangeBroadcaster* source)
{
    if (source == tree.ampmode)
    {
        const int m = tree.ampmode->mode->index;
        if (m < 5 && m != ampMode)
            setAmpMode (m);
        return;
    }
    if (source == speaker.get())
    {
        int id = loadIdOfSpeaker (speaker->value->index);
        if (modelIndex == krv800x && id == 2)
            id = 3;
        const ScopedValueSetter<bool> guard (showing, true);
        for (int c = 0; c < 2; ++c)
        {
            channels[(size_t) c].loadId = id;
            channels[(size_t) c].loadBox.setSelectedId (id, dontSendNotification);
            showPower (c, std::min (channels[(size_t) c].limiter->thres->getValue(), maxVolts()));
        }
        return;
    }
    for (int c = 0; c < 2; ++c)
    {
        if (source == channels[(size_t) c].delay)
            showDelay (c);
        else if (source == channels[(size_t) c].limiter)
            showLimiter (c);
    }
}

void CConfigPage::buttonClicked (Button* button)
{
    for (int m = 0; m < 5; ++m)
        if (button == &modeButtons[(size_t) m])
        {
            if (button->getToggleState())
                requestAmpMode (m);
            return;
        }
    if (button == &linkButton)
    {
        channelLink = linkButton.getToggleState();
        if (channelLink)
        {
            edits.beginGesture ("Channel Link");
            copyChannelAToB();
            edits.endGesture();
        }
        return;
    }
    const int c = channelOf (button);
    if (c < 0 || showing)
        return;
    auto& k = channels[(size_t) c];
    if (button == &k.phaseButton)
    {
        const int degrees = k.phaseButton.getToggleState() ? 180 : 0;
        edits.beginGesture ("Channel " + ch (c) + " phase");
        editBoth (c, [&] (int x) { setPhase (x, degrees); });
        edits.endGesture();
    }
    else if ((button == &k.phase0 || button == &k.phase180) && button->getToggleState())
    {
        const int degrees = button == &k.phase180 ? 180 : 0;
        if (k.delay->pol->index == degrees)
            return;
        edits.beginGesture ("Channel " + ch (c) + " polarity");
        editBoth (c, [&] (int x) { setPhase (x, degrees); });
        edits.endGesture();
    }
}

void CConfigPage::sliderDragStarted (Slider* s)
{
    if (const int c = channelOf (s); c >= 0)
        edits.beginGesture ("Channel " + ch (c) + " " + s->getName());
}

void CConfigPage::sliderDragEnded (Slider* s)
{
    if (channelOf (s) >= 0)
        edits.endGesture();
}

void CConfigPage::sliderValueChanged (Slider* s)
{
    const int c = channelOf (s);
    if (c < 0 || showing)
        return;
    auto& k = channels[(size_t) c];
    const float v = (float) s->getValue();
    auto knobOf = [this, s] (int x) -> Slider& {
        auto& o = channels[(size_t) x];
        for (auto* candidate : { &o.delayKnob, &o.thresholdKnob, &o.holdKnob, &o.releaseKnob })
            if (candidate->getName() == s->getName())
                return *candidate;
        return o.delayKnob;
    };
    auto withOther = [&] (const std::function<void (int)>& edit) {
        edit (c);
        if (channelLink)
        {
            const ScopedValueSetter<bool> guard (showing, true);
            knobOf (1 - c).setValue (v, dontSendNotification);
            edit (1 - c);
        }
    };
    if (s == &k.delayKnob)
        withOther ([&] (int x) { setDelay (x, v); });
    else if (s == &k.thresholdKnob)
        withOther ([&] (int x) { setThresholdDb (x, v); });
    else if (s == &k.holdKnob || s == &k.releaseKnob)
        withOther ([&] (int x) {
            Climiter& l = *channels[(size_t) x].limiter;
            edits.setValue (l, s == &k.holdKnob ? *l.hold : *l.rel, v,
                            x == 0 ? EditPath::Mirror::follow : EditPath::Mirror::never);
        });
}

void CConfigPage::comboBoxChanged (ComboBox* box)
{
    const int c = channelOf (box);
    if (c < 0 || showing)
        return;
    loadChanged (c);
}

void CConfigPage::textEditorReturnKeyPressed (TextEditor& editor)
{
    const int c = channelOf (&editor);
    if (c < 0)
        return;
    auto& k = channels[(size_t) c];
    for (int u = 0; u < 3; ++u)
        if (&editor == &k.delayEditors[(size_t) u])
        {
            // Text with no number at all changes nothing; the fields show the delay again.
            if (const auto ms = typedDelayMs (editor.getText(), u))
            {
                edits.beginGesture ("Channel " + ch (c) + " delay");
                editBoth (c, [&] (int x) { setDelay (x, *ms); });
                edits.endGesture();
            }
            editor.setText (twoDecimals (k.delay->del->getValue() * delayUnitFactor[u]), dontSendNotification);
            showDelay (c);
            editor.selectAll();
            return;
        }
    if (&editor == &k.voltsEditor)
    {
        float volts = 0.0f;
        if (parseFloatText (editor.getText().trim().toRawUTF8(), volts) > 0)
        {
            if (bridged)
                volts *= 0.5f;
            volts = std::min (volts, maxVolts());
            edits.beginGesture ("Channel " + ch (c) + " limiter threshold");
            editBoth (c, [&] (int x) {
                Climiter& l = *channels[(size_t) x].limiter;
                edits.setValue (l, *l.thres, volts, x == 0 ? EditPath::Mirror::follow : EditPath::Mirror::never);
            });
            edits.endGesture();
        }
        showLimiter (c);
        if (channelLink)
            showLimiter (1 - c);
        const float v = std::min (k.limiter->thres->getValue(), maxVolts());
        editor.setText (String (bridged ? 2.0f * v : v, 1), dontSendNotification);
        editor.selectAll();
    }
}

void CConfigPage::textEditorFocusLost (TextEditor& editor)
{
    const int c = channelOf (&editor);
    if (c < 0)
        return;
    // What was typed without Return is dropped.
    showDelay (c);
    showLimiter (c);
    editor.setCaretPosition (0);
}

//==============================================================================
void CConfigPage::paint (Graphics& g)
{
    g.fillAll (Colours::black);
    g.setColour (Colour (palette::surface));
    const int w = getWidth(), h = getHeight();
    g.fillRect (0, 169, w, 2);
    const int top = linkButton.isVisible() ? 200 : 170;
    g.fillRect (w / 2, top, 2, h - top);

    if (currentDiagram.isValid())
        g.drawImageAt (currentDiagram, 120, 38);

    const int y0 = ampMode == 1 ? 63 : 38;
    auto icon = [&] (const BlockIcons& icons, bool lit, int x, int y) { g.drawImageAt (lit ? icons.lit : icons.unlit, x, y); };
    int rows = 1;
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
    for (int m = 0; m < 5; ++m)
        modeButtons[(size_t) m].setBounds (20, 34 + 26 * m, 80, 24);
    linkButton.setBounds (312, 174, 96, 24);

    struct Places
    {
        Rectangle<int> caption, delayLabel, delayKnob, ms, msUnit, m, mUnit, ft, ftUnit, phase, phase0, phase180,
            limiterCaption, threshold, dbfs, volts, vp, watts, w, output, load, loadBox, holdLabel, hold, holdUnit,
            releaseLabel, release, releaseUnit;
    };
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
}
} // namespace kr
