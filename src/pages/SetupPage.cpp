#include "pages/SetupPage.h"

#include <BinaryData.h>

#include "pages/AmplifierList.h"
#include "model/AmpMode.h"
#include "model/LockCode.h"
#include "model/Nodes.h"
#include "model/PresetText.h"
#include "model/Tables.h"
#include "presets/PresetFile.h"
#include "pages/PresetFiles.h"
#include "ui/Dialogs.h"
#include "ui/Fonts.h"
#include "ui/Zoom.h"

namespace kr
{
using namespace juce;

namespace
{
constexpr uint32 labelText = 0xffb8b8b8;
constexpr uint32 amber = 0xfffdbb30;
constexpr uint32 buttonSurface = 0xff333333;
constexpr uint32 buttonText = 0xffeaefe3;
constexpr uint32 lockOn = 0xffef464e;
constexpr uint32 fieldBackground = 0x50ffffff;
constexpr uint32 fieldOutline = 0x50000000;
constexpr uint32 fieldShadow = 0x38000000;

constexpr int ampNameLength = 10;
/** More than any name takes, so that what was typed stays to be seen and mended. */
constexpr int maxTypedName = 64;
const char* const ampNameCharacterText = "A-Z a-z 0-9 space . : _ - , ! # $ % & ' ( ) * + [ ] ?";
const char* const lockCodeTip =
    "Lock code: four ASCII characters (A-Z, a-z, 0-9, space and signs such as ! # * -; no accented letters)";
const char* const loadFailedTitle = "Failed to open file...";
const char* const saveFailedTitle = "Failed to save file...";
const char* const invalidFileText = "This wasn't a valid file...";
const char* const invalidPresetTitle = "Failed to load preset...";
// A preset made for another amplifier model than the connected one.
const char* const modelMismatchText = "Preset doesn't match to current speaker model!";

Image embedded (const void* data, int size) { return ImageCache::getFromMemory (data, size); }

void setUpLabel (Label& label, const String& text, const String& name, Font font, uint32 colour)
{
    label.setName (name);
    label.setText (text, dontSendNotification);
    label.setFont (font);
    label.setJustificationType (Justification::centredLeft);
    label.setEditable (false, false, false);
    label.setColour (Label::textColourId, Colour (colour));
}

struct FieldStyle
{
    bool editable = true;
    bool caret = true;
    uint32 text = 0xffffffff;
    std::optional<uint32> outline;
    std::optional<uint32> shadow;
    bool amberHighlight = true;
};

void setUpField (TextEditor& field, const String& name, const FieldStyle& style)
{
    field.setName (name);
    field.setMultiLine (false);
    field.setReturnKeyStartsNewLine (false);
    field.setScrollbarsShown (false);
    field.setPopupMenuEnabled (false);
    field.setReadOnly (! style.editable);
    field.setCaretVisible (style.caret);
    field.setColour (TextEditor::backgroundColourId, Colour (fieldBackground));
    field.setColour (TextEditor::textColourId, Colour (style.text));
    if (style.outline)
        field.setColour (TextEditor::outlineColourId, Colour (*style.outline));
    if (style.shadow)
        field.setColour (TextEditor::shadowColourId, Colour (*style.shadow));
    if (style.amberHighlight)
        field.setColour (TextEditor::highlightColourId, Colour (amber));
}

// The amplifier mode a valid preset text sets, read on a tree of its own; -1 when it sets none.
int presetAmpMode (const std::string& text)
{
    Croot scratch;
    buildAddresses (scratch);
    int mode = -1;
    bool framed = false;
    for (const auto& line : splitPresetLines (text))
    {
        const auto trimmed = String (line).trim();
        if (trimmed.startsWithIgnoreCase ("BEGIN_OSC_DATA"))
        {
            framed = true;
            continue;
        }
        if (! framed)
            continue;
        if (trimmed.startsWithIgnoreCase ("END_OSC_DATA"))
            break;
        auto fields = StringArray::fromTokens (trimmed, " \t", {});
        fields.removeEmptyStrings();
        if (fields.size() < 3 || ! fields[0].startsWith ("/"))
            continue;
        if (scratch.findNode (fields[0].substring (1).toStdString()) != scratch.ampmode)
            continue;
        fields.removeRange (0, 2);
        if (scratch.ampmode->parseValues (fields.joinIntoString (" ").toRawUTF8()) == 0)
            mode = scratch.ampmode->mode->getCoarseIndex();
    }
    return mode;
}

constexpr int bridgeMode = 4;
constexpr int modelWithoutBridge = 2; // the KRV800X

/** "<what> changes the amplifier mode from Bi-Amp 1 to Dual." */
String modeChangeText (const String& what, int from, int to)
{
    return what + " changes the amplifier mode from " + ampModeName (ampModeOf (from)) + " to "
        + ampModeName (ampModeOf (to)) + ".";
}

bool holdsPreset (const String& slotName)
{
    // The amplifier names an empty slot "EMPTY".
    const auto name = slotName.trim();
    return name.isNotEmpty() && ! name.equalsIgnoreCase ("EMPTY");
}

String loadFailureText (const File& file, const String& reason)
{
    return "There was an error while trying to load the file: \n" + file.getFullPathName() + "\n\n" + reason;
}
} // namespace

//==============================================================================
CSetupPage::CSetupPage() : Component ("Setup")
{
    auto button = [this] (TextButton& b, const String& caption, const String& name) {
        b.setButtonText (caption);
        b.setName (name);
        b.addListener (this);
        addAndMakeVisible (b);
    };
    auto field = [this] (TextEditor& f, const String& name, const FieldStyle& style) {
        setUpField (f, name, style);
        addAndMakeVisible (f);
    };
    const FieldStyle editable { true, true, 0xffffffff, fieldOutline, {}, true };

    button (connectButton, "Connect", "sync to amp");
    button (searchButton, "Refresh", "search USB");
    setUpLabel (modelLabel, "- offline -", {}, arialFont (16.0f, true), amber);
    addAndMakeVisible (modelLabel);

    button (loadButton, "Load", "textButton");
    loadButton.setColour (TextButton::buttonColourId, Colour (buttonSurface));
    loadButton.setColour (TextButton::textColourOnId, Colour (buttonText));
    loadButton.setColour (TextButton::textColourOffId, Colour (buttonText));
    button (saveButton, "Save", "textButton");
    saveButton.setColour (TextButton::buttonColourId, Colour (buttonSurface));
    saveButton.setColour (TextButton::textColourOffId, Colour (buttonText));

    field (fileNameEditor, "new text editor", editable);
    setUpLabel (fileNameLabel, "File Name", "new label", arialFont (15.0f, false), labelText);
    addAndMakeVisible (fileNameLabel);

    button (renameButton, "Rename Amp ", "rename Amp");
    field (ampNameEditor, "devicename", { true, true, 0xffffffff, fieldOutline, fieldShadow, false });
    // Nothing typed is dropped in silence: the note beside the field says the limit and the
    // characters while typing, and a name the amplifier cannot take is refused on Return.
    ampNameEditor.setInputRestrictions (maxTypedName);
    ampNameEditor.setSelectAllWhenFocused (true);

    button (recallButton, "Recall", "textButton");
    button (storeButton, "Store", "textButton");
    storeButton.setColour (TextButton::buttonColourId, Colour (buttonSurface));
    storeButton.setColour (TextButton::textColourOffId, Colour (buttonText));
    field (presetNameEditor, "new text editor", editable);
    presetNameEditor.setInputRestrictions (10);
    // Typing names the preset anew, as in the number fields: not into the name shown.
    presetNameEditor.setSelectAllWhenFocused (true);
    setUpLabel (presetNameLabel, "Preset Name", "new label", arialFont (15.0f, false), labelText);
    addAndMakeVisible (presetNameLabel);

    button (unlockButton, "Unlock", "textButton");
    button (lockButton, "Lock", "textButton");
    lockButton.setColour (TextButton::buttonColourId, Colour (buttonSurface));
    lockButton.setColour (TextButton::buttonOnColourId, Colour (lockOn));
    lockButton.setColour (TextButton::textColourOnId, Colour (buttonText));
    lockButton.setColour (TextButton::textColourOffId, Colour (buttonText));
    // Neither switches itself on when clicked; the amplifier's "/lock" reply does.
    lockButton.setRadioGroupId (5);
    unlockButton.setRadioGroupId (5);

    setUpLabel (lockCodeLabel, "Lock code", "Output", arialFont (15.0f, false), labelText);
    addAndMakeVisible (lockCodeLabel);
    field (lockCodeEditor, "password", { true, true, 0xffffffff, fieldOutline, fieldShadow, true });
    // A lock code travels as four bytes, one per character: printable ASCII only.
    lockCodeEditor.setInputRestrictions (4, lockCodeCharacters());
    lockCodeEditor.setTooltip (lockCodeTip);
    lockCodeEditor.setTextToShowWhenEmpty ("****", Colour (0xff000000));
    lockCodeEditor.setIndents (6, 4);
    lockCodeEditor.setSelectAllWhenFocused (true);
    lockCodeEditor.setPasswordCharacter ((juce_wchar) '*');
    lockCodeEditor.setText ("****", dontSendNotification);

    // Each slot's toggle lies in front of its name field, so a click on the row selects the slot.
    for (int i = 0; i < slotCount; ++i)
    {
        auto& name = slotNameEditors[(size_t) i];
        setUpField (name, "preset name", { false, false, 0xfff0ffff, {}, fieldShadow, true });
        // Read only, behind its toggle: no stop of its own for Tab.
        name.setWantsKeyboardFocus (false);
        addAndMakeVisible (name);

        auto& toggle = slotButtons[(size_t) i];
        toggle.setButtonText (String (i + 1));
        toggle.setName (String (i + 1));
        toggle.setRadioGroupId (1);
        toggle.setColour (ToggleButton::textColourId, Colour (labelText));
        toggle.addListener (this);
        addAndMakeVisible (toggle);
    }

    for (auto* f : { &lockCodeEditor, &presetNameEditor, &fileNameEditor, &ampNameEditor })
        f->addListener (this);

    setUpLabel (zoomLabel, "Zoom", "zoom", arialFont (15.0f, false), labelText);
    addAndMakeVisible (zoomLabel);
    for (int z : zoom::choices)
        zoomBox.addItem (String (z) + " %", z);
    zoomBox.setTitle ("Zoom");
    zoomBox.setTooltip ("The size the editor is drawn at, for large or HiDPI screens (remembered)");
    zoomBox.onChange = [this] {
        if (onZoomChosen && zoomBox.getSelectedId() > 0)
            onZoomChosen (zoomBox.getSelectedId());
    };
    addAndMakeVisible (zoomBox);
    remoteButton.setButtonText ("Remote control (OSC)");
    remoteButton.setTooltip ("Lets show-control software (Companion, QLab, TouchOSC, scripts) drive the amplifier over "
                             "OSC, within the role chosen; off until turned on");
    remoteButton.onClick = [this] {
        if (onRemoteControl)
            onRemoteControl();
    };
    addAndMakeVisible (remoteButton);

    // What each control does to the amplifier.
    connectButton.setTooltip ("Connects to the amplifier found (asks what to do with the editor's settings); when "
                              "connected, disconnects from it");
    searchButton.setTooltip ("Looks for amplifiers on USB again");
    loadButton.setTooltip ("Loads a preset file (.krp) into the editor and, when connected, sends it to the amplifier "
                           "(Ctrl+O)");
    saveButton.setTooltip ("Saves the editor's settings as a preset file (.krp) (Ctrl+S)");
    fileNameEditor.setTooltip ("The preset file loaded or saved last");
    renameButton.setTooltip ("Gives the amplifier the name typed beside (up to ten characters)");
    ampNameEditor.setTooltip ("The amplifier's name");
    recallButton.setTooltip ("Recalls the chosen slot's preset in the amplifier: the amplifier and the editor take it");
    storeButton.setTooltip ("Stores the amplifier's settings in the chosen slot under the preset name");
    presetNameEditor.setTooltip ("The name of the preset: saved in files and slots");
    lockButton.setTooltip ("Locks the amplifier with the four-character code beside");
    unlockButton.setTooltip ("Unlocks the amplifier with the four-character code beside");
    for (int i = 0; i < slotCount; ++i)
        slotButtons[(size_t) i].setTooltip ("Slot " + String (i + 1) + " of the amplifier's preset memory: choose it, "
                                                                       "then Recall or Store");

    seriesPicture = embedded (BinaryData::SeriesPicture1x_png, BinaryData::SeriesPicture1x_pngSize);
    seriesWordmark = embedded (BinaryData::SeriesWordmark1x_png, BinaryData::SeriesWordmark1x_pngSize);
    modelPictures[0] = embedded (BinaryData::KRV200Xfront1x_png, BinaryData::KRV200Xfront1x_pngSize);
    modelPictures[1] = embedded (BinaryData::KRV400Xfront1x_png, BinaryData::KRV400Xfront1x_pngSize);
    modelPictures[2] = embedded (BinaryData::KRV800Xfront1x_png, BinaryData::KRV800Xfront1x_pngSize);

    setSize (pageWidth, pageHeight);
    forgetSlotModes();
    connectButton.setEnabled (false);
    for (auto* c : onlineControls())
        c->setVisible (false);
}

CSetupPage::~CSetupPage()
{
    setAmplifier (nullptr, nullptr);
    setRack (nullptr);
}

void CSetupPage::setAmplifier (AmplifierCommands* c, LinkEvents* e)
{
    if (events != nullptr)
    {
        events->removeStatusListener (this);
        events->removeSlotListener (this);
    }
    commands = c;
    events = e;
    if (events == nullptr)
        return;
    events->addStatusListener (this);
    events->addSlotListener (this);
    // Where this amplifier's link stands, from scratch.
    const auto& status = events->status();
    if (! offline)
        showOffline();
    if (status.identified)
        showIdentity (status.name, status.modelIndex, status.deviceOpen);
    else
        showOfflineText (status.deviceOpen);
    if (status.online)
    {
        showOnline (status.modelIndex);
        for (int slot = 1; slot <= slotCount; ++slot)
            slotNamed (slot, events->slotName (slot));
    }
}

Croot* CSetupPage::presetTree() const { return document != nullptr ? &document->getTree() : nullptr; }

std::vector<Component*> CSetupPage::onlineControls()
{
    std::vector<Component*> list { &storeButton, &recallButton, &presetNameEditor, &ampNameEditor,
                                   &renameButton, &lockButton, &unlockButton, &lockCodeEditor,
                                   &lockCodeLabel, &presetNameLabel };
    for (int i = 0; i < slotCount; ++i)
    {
        list.push_back (&slotButtons[(size_t) i]);
        list.push_back (&slotNameEditors[(size_t) i]);
    }
    return list;
}

//==============================================================================
void CSetupPage::statusChanged (const AmpStatus& now, const AmpStatus& before)
{
    if (now.identified && (! before.identified || now.name != before.name || now.modelIndex != before.modelIndex))
        showIdentity (now.name, now.modelIndex, now.deviceOpen);
    if (! now.identified && before.identified)
        showOfflineText (now.deviceOpen);
    if (now.online && ! before.online)
        showOnline (now.modelIndex);
    if (! now.online && before.online)
        showOffline();
    connectButton.setEnabled (now.deviceOpen);
}

void CSetupPage::showIdentity (const String& name, int index, bool connectEnabled)
{
    modelIndex = index;
    ampName = name;
    ampNameEditor.setText (name, sendNotification);
    modelLabel.setText (modelNames[validModelIndex (index)], dontSendNotification);
    connectButton.setEnabled (connectEnabled);
}

void CSetupPage::showOnline (int index)
{
    modelIndex = index;
    connectButton.setToggleState (true, dontSendNotification);
    connectButton.setButtonText ("Disconnect");
    offline = false;
    searchButton.setEnabled (false);
    for (auto* c : onlineControls())
        c->setVisible (true);
    repaint();
}

void CSetupPage::showOffline()
{
    connectButton.setToggleState (false, dontSendNotification);
    connectButton.setButtonText ("Connect");
    offline = true;
    searchButton.setEnabled (true);
    for (auto* c : onlineControls())
        c->setVisible (false);
    for (auto& f : slotNameEditors)
        f.setText ({}, sendNotification);
    forgetSlotModes(); // the next amplifier's slots are its own
    repaint();
}

void CSetupPage::forgetSlotModes()
{
    slotModes.fill (-1);
    slotModes[0] = presetAmpMode (INIT_DATA); // slot 1 holds the built-in default
    pendingStore.reset();
    recalledSlot = -1;
}

void CSetupPage::showOfflineText (bool connectEnabled)
{
    connectButton.setEnabled (connectEnabled);
    modelLabel.setText ("- offline -", dontSendNotification);
}

void CSetupPage::slotNamed (int slot, const String& name)
{
    if (slot >= 1 && slot <= slotCount)
        slotNameEditors[(size_t) slot - 1].setText (name, sendNotification);
    else if (slot == 0)
        presetNameEditor.setText (name, sendNotification);
}

void CSetupPage::lockReported (const String& code)
{
    if (std::exchange (unlockAsked, false) && code.isNotEmpty())
    {
        // Said once the reply is handled: a box runs a loop of its own.
        MessageManager::callAsync ([self = SafePointer<CSetupPage> (this)] {
            if (self != nullptr)
                dialogs().showWarning ("Unlock...", "The amplifier stays locked: the code typed is not its lock code.");
        });
    }
    if (code.isNotEmpty())
    {
        lockCodeEditor.setText (code, sendNotification);
        lockButton.setToggleState (true, dontSendNotification);
    }
    else
    {
        lockCodeEditor.setText ({}, sendNotification);
        unlockButton.setToggleState (true, dontSendNotification);
    }
}

void CSetupPage::presetStored (int slot, const String& name)
{
    if (pendingStore && slot == pendingStore->first + 1)
        slotModes[(size_t) pendingStore->first] = pendingStore->second;
    pendingStore.reset();
    // The slot's name field has been set by the connection logic already.
    presetNameEditor.setText (name, sendNotification);
}

void CSetupPage::presetRecalled (const String& name)
{
    // The amplifier has sent the slot's settings, its mode among them.
    if (recalledSlot >= 0 && recalledSlot < slotCount && presetTree() != nullptr)
        slotModes[(size_t) recalledSlot] = presetTree()->ampmode->mode->index;
    recalledSlot = -1;
    presetNameEditor.setText (name, dontSendNotification);
    showFileName (name, dontSendNotification);
}

void CSetupPage::showFileName (const String& name, NotificationType notification)
{
    fileNameEditor.setText (name, notification);
    fileNameShown = name;
    presetNameAtFile = presetNameEditor.getText();
}

void CSetupPage::setMeterLevels (float inA, float inB, float outA, float outB)
{
    // The panel shows the meters; the list of amplifiers shows them in the row of the one open.
    if (amplifierList != nullptr && amplifierView.isVisible())
        amplifierList->setMeterLevels (inA, inB, outA, outB);
}

//==============================================================================
void CSetupPage::buttonClicked (Button* b)
{
    if (b == &loadButton)
        loadPcPreset();
    else if (b == &saveButton)
        savePcPreset();
    else if (b == &lockButton)
        sendLockCommand (true);
    else if (b == &unlockButton)
        sendLockCommand (false);
    else if (b == &storeButton)
        storePreset();
    else if (b == &recallButton)
        recallPreset();
    else if (b == &renameButton)
        renameAmp();
    else if (b == &searchButton)
        search();
    else if (b == &connectButton)
    {
        if (offline)
            search();
        else if (commands != nullptr)
            commands->connect();
    }
    else
    {
        for (int i = 0; i < slotCount; ++i)
            if (b == &slotButtons[(size_t) i])
                selectedSlot = i;
    }
}

void CSetupPage::search()
{
    // Of several amplifiers, whoever keeps them chooses which one to look for.
    if (commands != nullptr)
        commands->search();
}

void CSetupPage::setRack (Rack* r)
{
    if (rack != nullptr)
        rack->removeListener (this);
    rack = r;
    amplifierView.setViewedComponent (nullptr, false);
    amplifierList.reset();
    if (rack != nullptr)
    {
        amplifierList = std::make_unique<AmplifierList> (*rack);
        amplifierView.setViewedComponent (amplifierList.get(), false);
        amplifierView.setScrollBarsShown (true, false);
        addChildComponent (amplifierView);
        rack->addListener (this);
    }
    updateAmplifierList();
}

void CSetupPage::updateAmplifierList()
{
    if (amplifierList != nullptr)
        amplifierList->refresh();
    // With one amplifier present nothing changes for the user.
    const bool several = amplifierList != nullptr && amplifierList->size() >= 2;
    if (several != amplifierView.isVisible())
    {
        amplifierView.setVisible (several);
        repaint();
    }
    resized();
}

void CSetupPage::textEditorReturnKeyPressed (TextEditor& editor)
{
    if (&editor == &ampNameEditor)
        renameAmp();
    editor.selectAll();
}

String CSetupPage::ampNameProblem (const String& name)
{
    if (name.isEmpty())
        return "An empty name is not sent";
    for (auto c : name)
        if (c > 127 || ! String (ampNameCharacters).containsChar (c))
            return "\"" + String::charToString (c) + "\" cannot be sent: " + ampNameCharacterText;
    if (name.length() > ampNameLength)
        return String (name.length()) + " characters: the name takes " + String (ampNameLength) + " at most";
    return {};
}

String CSetupPage::ampNameHint (const String& name)
{
    const auto problem = ampNameProblem (name);
    if (problem.isNotEmpty() && name.isNotEmpty())
        return problem;
    return String (name.length()) + " of " + String (ampNameLength) + " characters: " + ampNameCharacterText;
}

void CSetupPage::textEditorTextChanged (TextEditor& editor)
{
    // (Told later, from the message loop: the amplifier's own name shown is no typing.)
    if (&editor == &ampNameEditor && editor.getText() != ampName)
        ampNameNote.show (ampNameHint (editor.getText()), ampNameProblem (editor.getText()).isNotEmpty() && editor.getText().isNotEmpty());
}

void CSetupPage::textEditorFocusLost (TextEditor& editor)
{
    if (&editor == &ampNameEditor)
        ampNameNote.clear();
    editor.setCaretPosition (0);
}

//==============================================================================
void CSetupPage::storePreset()
{
    if (commands == nullptr || offline)
        return;
    const int slot = selectedSlot;
    const auto name = presetNameEditor.getText();
    // A slot that holds a preset is replaced only when the user says so.
    if (slot >= 1 && slot < slotCount && holdsPreset (slotNameEditors[(size_t) slot].getText()))
    {
        const SafePointer<CSetupPage> self (this);
        // Return answers Cancel: a preset overwritten in the amplifier cannot be had back.
        const bool replace = dialogs().askQuestionDefaultNo (
            "Replace Preset in Amp...",
            "Slot " + String (slot + 1) + " holds the preset \"" + slotNameEditors[(size_t) slot].getText().trim()
                + "\".\n\nReplace it with \"" + name + "\"?",
            "Replace", "Cancel");
        // The box ran a loop of its own: the page may be gone, the link too.
        if (self == nullptr)
            return;
        if (! replace)
            nameNotStored = name;
        if (! replace || offline || commands == nullptr)
            return;
    }
    if (commands->store (slot, name))
    {
        nameNotStored.clear();
        if (presetTree() != nullptr)
            pendingStore = { slot, presetTree()->ampmode->mode->index };
    }
}

void CSetupPage::recallPreset()
{
    if (selectedSlot < 0 || selectedSlot >= slotCount || offline || commands == nullptr)
        return;
    const int slot = selectedSlot;
    const auto name = slotNameEditors[(size_t) slot].getText();
    // A recall that changes the amplifier mode (a bi-amped speaker's high way given full range)
    // asks first. The amplifier tells a slot's mode only by recalling it: the editor knows the
    // modes of the slots it stored or recalled, and slot 1's, the built-in default's. A slot of
    // a mode not known asks where leaving the mode can hurt: the bi-amp modes and Bridge.
    if (presetTree() != nullptr)
    {
        const int current = presetTree()->ampmode->mode->index;
        const int mode = slotModes[(size_t) slot];
        const auto currentMode = ampModeOf (current);
        const bool risky = isBiAmp (currentMode) || currentMode == AmpMode::bridge;
        const String what = "Recalling slot " + String (slot + 1) + (name.isNotEmpty() ? " (\"" + name + "\")" : String());
        if (mode >= 0 ? mode != current : risky)
        {
            const SafePointer<CSetupPage> self (this);
            const bool yes = askAmpModeChange (
                mode >= 0 ? modeChangeText (what, current, mode)
                          : what + " may change the amplifier mode (now " + ampModeName (ampModeOf (current))
                        + "): the amplifier tells a slot's mode only when it is recalled.");
            if (self == nullptr || ! yes || offline || commands == nullptr)
                return;
        }
    }
    // Once the amplifier has sent the slot, the recall is one step of the user's (the session's).
    recalledSlot = slot;
    commands->recall (slot, name);
}

void CSetupPage::renameAmp()
{
    if (commands == nullptr || offline)
        return;
    // A name the amplifier cannot take is refused, saying why; the field shows the name in force.
    const auto name = ampNameEditor.getText();
    if (const auto problem = ampNameProblem (name); problem.isNotEmpty())
    {
        ampNameEditor.setText (ampName, dontSendNotification);
        ampNameNote.show (problem);
        return;
    }
    ampNameNote.clear();
    commands->rename (name);
}

void CSetupPage::showZoom (int percent) { zoomBox.setSelectedId (zoom::nearestChoice (percent), dontSendNotification); }

void CSetupPage::sendLockCommand (bool lock)
{
    if (commands == nullptr || offline)
        return;
    if (! lock)
    {
        unlockAsked = commands->lock (lockCodeEditor.getText(), false);
        return;
    }
    // The code that will unlock the amplifier is asked for, shown as it is typed: never the
    // field's placeholder, never one the user has not seen.
    const String title ("Lock the amplifier...");
    const String rule ("four characters: A-Z, a-z, 0-9, space and signs such as ! # * - (no accented letters)");
    const SafePointer<CSetupPage> self (this);
    const auto code = dialogs().askText (title,
                                         "While locked the amplifier takes no edits until it is unlocked with its code, "
                                             + rule + ". Note the code: it is shown here only.",
                                         {}, "Lock");
    if (self == nullptr || ! code || commands == nullptr || offline)
        return;
    if (code->length() != 4 || ! code->containsOnly (lockCodeCharacters()))
    {
        dialogs().showWarning (title, "\"" + *code + "\" is not a lock code: " + rule + ". The amplifier was not locked.");
        return;
    }
    commands->lock (*code, true);
}

void CSetupPage::setLocked (bool locked)
{
    const String why ("The amplifier is locked: unlock it first (its code and Unlock)");
    for (Component* c : std::initializer_list<Component*> { &loadButton, &recallButton, &storeButton, &renameButton, &ampNameEditor, &lockButton })
        c->setEnabled (! locked);
    // A disabled control shows no tooltip: the code field beside Unlock says it.
    lockCodeEditor.setTooltip (locked ? why : String (lockCodeTip));
}

void CSetupPage::deselectSlot()
{
    if (selectedSlot >= 0 && selectedSlot < slotCount)
        slotButtons[(size_t) selectedSlot].setToggleState (false, dontSendNotification);
    selectedSlot = -1;
}

//==============================================================================
void CSetupPage::loadPcPreset()
{
    // In the folder of the preset loaded or saved last; before any, the home folder (as Save), not
    // wherever the editor was started from.
    File start = document != nullptr ? document->getLastDocumentOpened() : File();
    if (start == File())
        start = File::getSpecialLocation (File::userHomeDirectory);
    const auto chosen = dialogs().chooseFile ({ "Please select the preset you want to load...", start, "*.krp" });
    if (! chosen)
        return;
    if (chosen->getFullPathName().isEmpty())
    {
        dialogs().showWarning (loadFailedTitle, invalidFileText);
        return;
    }
    loadPresetFile (*chosen);
}

bool CSetupPage::loadPresetFile (const File& file)
{
    if (document == nullptr)
        return false;

    // A file that cannot be read is the one case of "Failed to open file...".
    std::string text, reason;
    if (! readPresetFile (withPresetExtension (file), text, reason))
    {
        dialogs().showWarning (loadFailedTitle, loadFailureText (file, String::fromUTF8 (reason.c_str())));
        return false;
    }
    const bool valid = checkPresetText (text).valid;
    const int presetMode = valid ? presetAmpMode (text) : -1;

    // A preset in Bridge mode cannot run on a KRV800X: refused before anything changes.
    if (! offline && modelIndex == modelWithoutBridge && presetMode == bridgeMode)
    {
        dialogs().showWarning (invalidPresetTitle, loadFailureText (file, modelMismatchText));
        return false;
    }

    // A preset that changes the mode the amplifier plays in asks first, as the Mode buttons do.
    if (! offline && presetTree() != nullptr && presetMode >= 0 && presetMode != presetTree()->ampmode->mode->index)
    {
        const SafePointer<CSetupPage> self (this);
        const bool yes = askAmpModeChange (modeChangeText ("The preset file \"" + file.getFileName() + "\"",
                                                           presetTree()->ampmode->mode->index, presetMode));
        if (self == nullptr || ! yes)
            return false;
    }

    // The document changes nothing when the file is no valid preset; the failure is shown here
    // with the line and the reason.
    std::optional<EditPath::Snapshot> before;
    if (edits != nullptr)
        before = edits->snapshot();
    const auto result = document->loadPreset (withPresetExtension (file));
    if (result.failed())
    {
        if (result.getErrorMessage() == PresetFiles::invalidPresetMessage)
            dialogs().showWarning (invalidPresetTitle,
                                   loadFailureText (file, result.getErrorMessage() + "\n" + document->lastLoadProblem()));
        else // gone since it was read
            dialogs().showWarning (loadFailedTitle, loadFailureText (file, result.getErrorMessage()));
        return false;
    }

    if (before)
        edits->recordChangesSince (*before, "Load preset " + file.getFileName());
    // The name as the field and a slot hold it, before any widget sees it; saved so too.
    const auto nameInFile = document->getDocumentTitle();
    const auto shown = shownPresetName (nameInFile);
    if (shown.name != nameInFile)
        document->setPresetName (shown.name);
    presetNameEditor.setText (shown.name, sendNotification);
    showFileName (file.getFileName(), sendNotification);
    deselectSlot();
    if (! offline && commands != nullptr)
        commands->sendAll();
    if (shown.name != nameInFile)
    {
        // Said last: the box runs a loop of its own.
        dialogs().showWarning ("Preset name", "The preset name in \"" + file.getFileName() + "\" " + (shown.controls && shown.cut ? "holds control characters and is longer than a slot of the amplifier holds" : shown.controls ? "holds control characters"
                                                                                                                                                                                                                                 : "is longer than a slot of the amplifier holds")
                                   + ": it is \"" + shown.name + "\" now.");
    }
    return true;
}

File CSetupPage::suggestedSaveFile() const
{
    const File recent = document != nullptr ? document->getLastDocumentOpened() : File();
    String folder = recent != File() ? recent.getFullPathName()
                                     : File::getSpecialLocation (File::userHomeDirectory).getFullPathName();
    if (! File (folder).isDirectory())
        folder = folder.upToLastOccurrenceOf (File::getSeparatorString(), false, false);
    // A file name the user typed; else the preset's name when the preset is no longer the one of the
    // file shown (renamed since); else the file shown.
    // The preset's name is the field's, or the preset's own while the field is empty; a name
    // typed for a Store that was cancelled names nothing.
    const auto fileName = fileNameEditor.getText();
    auto preset = presetNameEditor.getText();
    if (preset.isEmpty() && document != nullptr)
        preset = document->getDocumentTitle();
    const bool typed = fileName.isNotEmpty() && fileName != fileNameShown;
    const bool renamed = preset.isNotEmpty() && (fileName.isEmpty() || preset != presetNameAtFile)
        && ! (preset == nameNotStored && fileName.isNotEmpty());
    const String name = typed ? fileName : renamed ? preset
                                                   : fileName;
    const File suggested (folder + File::getSeparatorString() + name);
    // The name with ".krp", as it will be written; no name at all leaves the folder.
    return name.isNotEmpty() ? withPresetExtension (suggested) : suggested;
}

void CSetupPage::savePcPreset()
{
    // The chooser's own question would be about the path typed, while the document writes that
    // path with ".krp" put on: the page asks about the file written instead.
    const auto chosen = dialogs().chooseFile ({ "Save as preset file...", suggestedSaveFile(), "*.krp", true, false });
    if (! chosen)
        return;
    if (chosen->getFullPathName().isEmpty())
    {
        dialogs().showWarning (saveFailedTitle, invalidFileText);
        return;
    }

    const File target = withPresetExtension (*chosen);
    if (target.existsAsFile()
        && ! dialogs().askQuestion ("File already exists",
                                    "There's already a file called: " + target.getFullPathName()
                                        + "\n\nAre you sure you want to overwrite it?",
                                    "Overwrite", "Cancel"))
        return;

    showFileName (target.getFileName(), sendNotification);
    if (document != nullptr)
    {
        if (const auto saved = document->savePreset (target, presetNameEditor.getText()); saved.failed())
            dialogs().showWarning ("Error writing to file...",
                                   "An error occurred while trying to save \"" + document->getDocumentTitle()
                                       + "\" to the file: \n" + target.getFullPathName() + "\n\n"
                                       + saved.getErrorMessage());
    }
    deselectSlot();
}

//==============================================================================
void CSetupPage::paint (Graphics& g)
{
    g.fillAll (Colour (0xff000000));
    g.setColour (Colour (0xff333333));
    g.fillRect (0, 102, getWidth(), 2);

    if (amplifierView.isVisible())
    {
        // The list of amplifiers takes the lower left corner: offline the wordmark moves up and
        // the series picture, smaller, takes the right half; online the panel names the model.
        if (offline)
        {
            g.drawImageAt (seriesWordmark, 16, 116);
            const auto area = Rectangle<float> (370.0f, 116.0f, 340.0f, 340.0f);
            g.drawImage (seriesPicture, area, RectanglePlacement::centred | RectanglePlacement::onlyReduceInSize);
        }
        return;
    }
    if (offline)
    {
        g.drawImageAt (seriesPicture, 100, 104);
        g.drawImageAt (seriesWordmark, 16, 158);
    }
    else
    {
        g.drawImageAt (seriesWordmark, 100, 240);
        // An unknown model has no picture.
        if (modelIndex >= 0 && modelIndex < modelCount)
            g.drawImageAt (modelPictures[(size_t) modelIndex], 10, 340);
    }
}

void CSetupPage::resized()
{
    connectButton.setBounds (24, 30, 124, 24);
    searchButton.setBounds (24, 62, 124, 24);
    modelLabel.setBounds (170, 30, 116, 24);
    loadButton.setBounds (336, 30, 56, 24);
    saveButton.setBounds (336, 62, 56, 24);
    fileNameEditor.setBounds (412, 30, 160, 24);
    fileNameLabel.setBounds (408, 54, 92, 20);
    zoomLabel.setBounds (590, 62, 46, 24);
    zoomBox.setBounds (636, 62, 74, 24);
    remoteButton.setBounds (582, 30, 128, 24);
    renameButton.setBounds (24, 126, 124, 24);
    ampNameEditor.setBounds (172, 126, 116, 24);
    recallButton.setBounds (336, 126, 56, 24);
    storeButton.setBounds (336, 158, 56, 24);
    presetNameEditor.setBounds (412, 126, 96, 24);
    presetNameLabel.setBounds (408, 150, 92, 20);
    unlockButton.setBounds (24, 180, 56, 24);
    lockButton.setBounds (90, 180, 56, 24);
    lockCodeLabel.setBounds (170, 180, 70, 22);
    lockCodeEditor.setBounds (244, 180, 44, 24);

    amplifierView.setBounds (10, 216, 350, 248);
    if (amplifierList != nullptr)
        amplifierList->setSize (amplifierView.getMaximumVisibleWidth(),
                                AmplifierList::headerHeight + AmplifierList::rowHeight * amplifierList->size());

    for (int r = 0; r < 10; ++r)
    {
        const int y = 202 + 24 * r;
        slotButtons[(size_t) r].setBounds (372, y, 144, 20);
        slotNameEditors[(size_t) r].setBounds (412, y, 100, 20);
        slotButtons[(size_t) r + 10].setBounds (532, y, 144, 20);
        slotNameEditors[(size_t) r + 10].setBounds (572, y, 100, 20);
    }

    // Tab goes row by row across the page, as laid out; the slots, two columns of them, one by one
    // from 1 to 20 where the first row of them lies.
    std::vector<Component*> order;
    for (auto* c : getChildren())
        if (std::none_of (slotButtons.begin(), slotButtons.end(), [c] (const ToggleButton& b) { return &b == c; }))
            order.push_back (c);
    std::stable_sort (order.begin(), order.end(), [] (const Component* a, const Component* b) {
        return std::make_pair (a->getY(), a->getX()) < std::make_pair (b->getY(), b->getX());
    });
    const auto firstSlot = slotButtons[0].getBounds().getTopLeft();
    auto at = std::find_if (order.begin(), order.end(), [firstSlot] (const Component* c) {
        return std::make_pair (c->getY(), c->getX()) > std::make_pair (firstSlot.y, firstSlot.x);
    });
    at = order.insert (at, slotCount, nullptr);
    for (int i = 0; i < slotCount; ++i)
        at[i] = &slotButtons[(size_t) i];
    for (size_t i = 0; i < order.size(); ++i)
        order[i]->setExplicitFocusOrder ((int) i + 1);
}
} // namespace kr
