#include "app/RemoteControl.h"

#include <BinaryData.h>

#include <cmath>

#include "link/OscCom.h"
#include "link/Rack.h"
#include "model/Nodes.h"
#include "model/PresetText.h"
#include "model/Tables.h"
#include "pages/ConfigPage.h"
#include "pages/DeqPage.h"
#include "pages/PeqPage.h"
#include "pages/SetupPage.h"
#include "pages/XoverPage.h"
#include "app/PresetDocument.h"
#include "app/PresetSettings.h"
#include "ui/DefaultLookAndFeel.h"
#include "ui/Dialogs.h"
#include "ui/Style.h"
#include "ui/Zoom.h"
#include "version/Version.h"

namespace kr
{
using namespace juce;

namespace
{
constexpr uint32 labelText = 0xffb8b8b8;
constexpr uint32 surface = 0xff333333;
constexpr uint32 tabColour = 0xff5c5c5c;

struct ColourSetting
{
    int id;
    uint32 argb;
};

// The application's colours, set on the look and feel before it is installed.
const ColourSetting lookColours[] = {
    { Slider::thumbColourId, 0xfff3f3f3 },
    { Slider::rotarySliderFillColourId, 0xfffdbb30 },
    { Slider::rotarySliderOutlineColourId, 0x66000000 },
    { Slider::textBoxTextColourId, 0xffb8b8b8 },
    { Slider::textBoxBackgroundColourId, 0xff000000 },
    { Slider::textBoxOutlineColourId, 0xff5c5c5c },
    { Slider::textBoxHighlightColourId, 0xfffdbb30 },
    { TextButton::buttonColourId, 0xff333333 },
    { TextButton::buttonOnColourId, 0xff333333 },
    { TextButton::textColourOnId, 0xfffdbb30 },
    { TextButton::textColourOffId, 0xffeaefe3 },
    { TextEditor::highlightedTextColourId, 0xff000000 },
    { TextEditor::highlightColourId, 0xfffdbb30 },
    { CaretComponent::caretColourId, 0xffeaefe3 },
    { ComboBox::buttonColourId, 0xfffdbb30 },
    { ComboBox::outlineColourId, 0xff5c5c5c },
    { ComboBox::textColourId, 0xffeaefe3 },
    { ComboBox::backgroundColourId, 0xff333333 },
    { ComboBox::arrowColourId, 0xfffdbb30 },
    { AlertWindow::textColourId, 0xffeaefe3 },
    { AlertWindow::backgroundColourId, 0xff333333 },
    { AlertWindow::outlineColourId, 0xfffdbb30 },
    { TabbedButtonBar::frontTextColourId, 0xfffdbb30 },
    { TabbedButtonBar::tabTextColourId, 0xffeaefe3 },
    // Pop-up menus (the boxes' lists, "Measurement") and tooltips in the same dark look.
    { PopupMenu::backgroundColourId, 0xff333333 },
    { PopupMenu::textColourId, 0xffeaefe3 },
    { PopupMenu::headerTextColourId, 0xfffdbb30 },
    { PopupMenu::highlightedBackgroundColourId, 0xfffdbb30 },
    { PopupMenu::highlightedTextColourId, 0xff000000 },
    { TooltipWindow::backgroundColourId, 0xff333333 },
    { TooltipWindow::textColourId, 0xffeaefe3 },
    { TooltipWindow::outlineColourId, 0xfffdbb30 },
};

std::unique_ptr<Label> makeLabel (const char* name, const char* text, float height, bool bold)
{
    auto label = std::make_unique<Label> (name, text);
    label->setFont (Font (height, bold ? Font::bold : Font::plain));
    label->setJustificationType (Justification::centred);
    label->setColour (Label::textColourId, Colour (labelText));
    label->setEditable (false, false, false);
    return label;
}

Image embeddedImage (const void* data, int size) { return ImageCache::getFromMemory (data, size); }
} // namespace

RemoteControl::RemoteControl (Component* ownerWindow, Croot& t) : Component ("TQseries"), window (ownerWindow), tree (t)
{
    // 1. The look and feel, with the application's colours, for every component.
    auto* look = looks.add (new DefaultLookAndFeel());
    for (const auto& c : lookColours)
        look->setColour (c.id, Colour (c.argb));
    LookAndFeel::setDefaultLookAndFeel (look);
    // Fonts resolved before this look and feel mapped "Arial" must not stay cached.
    Typeface::clearTypefaceCache();

    // 2. The labels of the level column.
    clipLabel = makeLabel ("clip", "Clip", 14.0f, true);
    limitLabel = makeLabel ("limit", "Limit", 14.0f, true);
    inLabel = makeLabel ("in", "INPUT", 15.0f, true);
    outLabel = makeLabel ("out", "OUTPUT", 15.0f, true);
    abLabel1 = makeLabel ("AB1", "A   B", 15.0f, true);
    abLabel2 = makeLabel ("AB2", "A   B", 15.0f, true);
    for (auto* l : { clipLabel.get(), limitLabel.get(), inLabel.get(), outLabel.get(), abLabel1.get(), abLabel2.get() })
        addAndMakeVisible (l);

    // 3. What the pages share: the edit path of the user's edits, the owner of the amplifier
    //    mode, the response model, and the message hub, which reports to this panel and starts
    //    the USB link. The hub dispatches to the tree and to the speaker-load node.
    edits = std::make_unique<EditPath> (tree);
    historyA = std::make_unique<EditHistory> (*edits);
    historyB = std::make_unique<EditHistory> (*edits);
    historyB->setRecording (false);
    modes = std::make_unique<AmpModeOwner> (*edits);
    responses = std::make_unique<ResponseModel> (*edits);
    speaker = std::make_unique<Ciospeaker>();
    // Of several amplifiers the link opens the one chosen last, when it is present (it waits for
    // the first look at the bus to know); the list of them is kept on a bus of its own.
    const auto remembered = presetSettings::instance().rememberedAmplifier();
    hub = std::make_unique<OscCom> (*this, tree, speaker.get(), makeDefaultHidBus(), OscCom::Clock(),
                                    Rack::startTarget (remembered));
    rack = std::make_unique<Rack> (*hub, makeDefaultHidBus(), remembered, [] (const RememberedAmplifier& r) {
        presetSettings::instance().rememberAmplifier (r);
    });

    // 4. The tabbed area with the five pages, the first one shown. Without the framework's
    //    one-pixel outline the pages get the whole 720 x 470 below the tab bar.
    tabs = std::make_unique<TabbedComponent> (TabbedButtonBar::TabsAtTop);
    tabs->setTabBarDepth (30);
    tabs->setOutline (0);
    addAndMakeVisible (*tabs);
    // The editing pages take what they work with; they follow the mode's owner (in the order
    // made). The setup page drives the connection.
    const PageContext context { *edits, *responses, *modes };
    setupPage = new CSetupPage (hub.get());
    setupPage->setEditPath (edits.get());
    setupPage->setRack (rack.get());
    setupPage->onPresetRead = [this] { modes->applyTreeMode (false); };
    setupPage->showZoom (zoom::current());
    setupPage->onZoomChosen = [this] (int percent) { chooseZoom (percent); };
    peqPage = new CPeqPage (context);
    xoverPage = new CXoverPage (context);
    deqPage = new CDeqPage (context);
    configPage = new CConfigPage (context, *speaker);
    tabs->addTab ("  Setup  ", Colour (tabColour), setupPage, true);
    tabs->addTab ("  Configuration  ", Colour (tabColour), configPage, true);
    tabs->addTab ("  Filter/Crossover  ", Colour (tabColour), xoverPage, true);
    tabs->addTab ("  Parametric EQ  ", Colour (tabColour), peqPage, true);
    tabs->addTab ("  Dynamic EQ  ", Colour (tabColour), deqPage, true);
    tabs->setCurrentTabIndex (0);
    // The tabs take the focus too (Tab reaches them; Return or the space bar shows the page).
    style::focusableTabs (*tabs);

    // 5. The version.
    versionLabel = makeLabel ("version", version::label(), 15.0f, false);
    addAndMakeVisible (*versionLabel);
    // The name of the amplifier the editor is online with.
    ampNameLabel.setName ("amplifier name");
    ampNameLabel.setFont (Font (13.0f, Font::bold));
    ampNameLabel.setJustificationType (Justification::centredLeft);
    ampNameLabel.setColour (Label::textColourId, Colour (0xfffdbb30));
    ampNameLabel.setMinimumHorizontalScale (0.8f);
    addAndMakeVisible (ampNameLabel);

    // 6. The model names and the maker's logo.
    images[0] = embeddedImage (BinaryData::KRV200X1x_png, BinaryData::KRV200X1x_pngSize);
    images[1] = embeddedImage (BinaryData::KRV400X1x_png, BinaryData::KRV400X1x_pngSize);
    images[2] = embeddedImage (BinaryData::KRV800X1x_png, BinaryData::KRV800X1x_pngSize);
    images[3] = embeddedImage (BinaryData::MakerLogo1x_png, BinaryData::MakerLogo1x_pngSize);

    // 7.
    setSize (panelWidth, panelHeight);

    // 8. The meters, their lights and the scale.
    scale = std::make_unique<Cscale>();
    scale->setBounds (805, 96, 34, 150);
    addAndMakeVisible (*scale);

    static const char* const meterNames[] = { "input meter A", "input meter B", "output meter A", "output meter B" };
    static const char* const lightNames[] = { "input clip led A", "input clip led B", "output limit led A",
                                              "output limit led B" };
    static const int columns[] = { 761, 781, 843, 863 };
    for (size_t i = 0; i < meters.size(); ++i)
    {
        meters[i] = std::make_unique<led_meter> (meterNames[i]);
        meters[i]->setBounds (columns[i], 100, 18, 147);
        meters[i]->setRange (-60.0f, 0.0f);
        addAndMakeVisible (*meters[i]);

        lights[i] = std::make_unique<led_clip> (lightNames[i]);
        lights[i]->setBounds (columns[i], 87, 18, 4);
        addAndMakeVisible (*lights[i]);
    }

    // 9.
    setModel (noModel);

    // 10. The two settings, the user's steps and their keys (Ctrl+Z, Ctrl+Shift+Z or Ctrl+Y,
    //     Ctrl+B), with a status line naming the step an undo would take back.
    ab = std::make_unique<AbCompare> (*edits);
    {
        Croot defaults;
        buildAddresses (defaults);
        // The process's preset name and lines are the document's: kept as they are.
        const auto name = presetName;
        const auto lines = presetLines;
        readPresetText (defaults, INIT_DATA);
        presetName = name;
        presetLines = lines;
        EditPath path (defaults);
        defaultSettings = path.snapshot();
    }
    auto button = [this] (TextButton& b, const String& text, const String& tip) {
        b.setButtonText (text);
        b.setTooltip (tip);
        b.addListener (this);
        addAndMakeVisible (b);
    };
    button (abButton, "Setting A", "Switch between settings A and B (Ctrl+B); the amplifier changes at once");
    button (copyButton, "Copy A to B", "The setting in use copied into the other one");
    button (undoButton, "Undo", "Undo the last step (Ctrl+Z)");
    button (redoButton, "Redo", "Redo the step undone (Ctrl+Shift+Z, Ctrl+Y)");
    stepLabel.setName ("step");
    stepLabel.setFont (Font (11.0f));
    stepLabel.setJustificationType (Justification::centredLeft);
    stepLabel.setColour (Label::textColourId, Colour (labelText));
    stepLabel.setMinimumHorizontalScale (0.7f);
    addAndMakeVisible (stepLabel);
    historyA->addChangeListener (this);
    historyB->addChangeListener (this);
    updateStepText();
    updateTitle();
}

RemoteControl::~RemoteControl()
{
    if (keyWindow != nullptr)
        keyWindow->removeKeyListener (this);
    historyA->removeChangeListener (this);
    historyB->removeChangeListener (this);
    // The hub goes first, so nothing it receives can reach a page that is gone; then the
    // child components (the tabs with their pages), then the look and feel, which no
    // component may outlive. The list of amplifiers looks at the hub: it goes before it.
    setupPage->setRack (nullptr);
    rack.reset();
    hub.reset();
    tabs.reset();
    ab.reset();
    historyA.reset();
    historyB.reset();
    responses.reset();
    modes.reset();
    edits.reset();
    speaker.reset();
    for (auto* l : { &clipLabel, &limitLabel, &abLabel1, &abLabel2, &inLabel, &outLabel, &versionLabel })
        l->reset();
    scale.reset();
    for (auto& m : meters)
        m.reset();
    for (auto& l : lights)
        l.reset();

    for (auto* look : looks)
        if (&LookAndFeel::getDefaultLookAndFeel() == look)
            LookAndFeel::setDefaultLookAndFeel (nullptr);
    looks.clear();
}

void RemoteControl::setModel (int index)
{
    modelIndex = validModelIndex (index);
    // The Configuration page adapts its speaker loads and modes to the model.
    if (configPage != nullptr)
        configPage->setModel (modelIndex);
    updateTitle();
    repaint();
}

void RemoteControl::updateTitle()
{
    // The device, the amplifier's name, and which of the two settings is in use.
    const auto name = ampNameLabel.getText();
    if (window != nullptr)
        window->setName (String ("KR Edit ") + deviceLabels[modelIndex] + (name.isNotEmpty() ? " " + name : String())
                         + (ab != nullptr ? String (" - Setting ") + ab->active() : String()));
}

void RemoteControl::setAmplifierName (const String& name)
{
    ampNameLabel.setText (name, dontSendNotification);
    updateTitle();
}

//==============================================================================
bool RemoteControl::undo()
{
    showWaitingAfterUndo = false;
    const bool done = history().undo();
    updateStepText();
    // The other setting was put back: it is shown.
    if (std::exchange (showWaitingAfterUndo, false))
        switchSettings();
    return done;
}

bool RemoteControl::redo()
{
    const bool done = history().redo();
    updateStepText();
    return done;
}

void RemoteControl::switchSettings()
{
    // A setting of another amplifier mode asks first, as the Mode buttons do, when the amplifier
    // plays it.
    const auto now = ampModeOf (tree);
    const auto next = ab->waitingMode();
    if (next != now && ! setupPage->isOffline())
    {
        const SafePointer<RemoteControl> self (this);
        const bool yes = askAmpModeChange (String ("Switching to setting ") + ab->waiting()
                                           + " changes the amplifier mode from " + ampModeName (now) + " to "
                                           + ampModeName (next) + ".");
        // The box ran a loop of its own: the panel may be gone, the settings switched meanwhile.
        if (self == nullptr || ! yes || ampModeOf (tree) != now || ab->waitingMode() != next)
            return;
    }
    ab->toggle();
    modes->applyTreeMode (true); // the mode of the setting now in use, the same one too
    historyA->setRecording (ab->active() == 'A');
    historyB->setRecording (ab->active() == 'B');
    abButton.setButtonText (String ("Setting ") + ab->active());
    copyButton.setButtonText (String ("Copy ") + ab->active() + " to " + ab->waiting());
    updateTitle();
    updateStepText();
}

void RemoteControl::setPresetDocument (presetDocument* d)
{
    document = d;
    setupPage->setPresetDocument (d);
}

void RemoteControl::chooseZoom (int percent)
{
    // The window takes the zoom's size at once. A zoom at which it would not fit the screen is
    // not applied, and the user is told why.
    percent = zoom::nearestChoice (percent);
    const auto refusal = zoomWindow ? zoomWindow (percent) : (zoom::apply (percent), String());
    setupPage->showZoom (zoom::current());
    if (refusal.isNotEmpty())
    {
        dialogs().showWarning ("Zoom", refusal);
        return;
    }
    // Remembered in the settings the preset document keeps (the editor's).
    auto& store = document != nullptr ? document->getSettings() : presetSettings::instance();
    store.setZoomPercent (percent);
}

/** "Copy A to B": the waiting setting replaced by the one in use, as a step of the user's. Undone,
    the waiting setting comes back and is put in use, so that the user sees (and hears) it again. */
class RemoteControl::CopyStep : public UndoableAction
{
public:
    CopyStep (RemoteControl& p, std::optional<EditPath::Snapshot> b, std::optional<EditPath::Snapshot> a)
        : panel (p), before (std::move (b)), after (std::move (a))
    {
    }
    bool perform() override
    {
        if (! std::exchange (alreadyDone, false))
            panel.ab->setWaiting (after);
        return true;
    }
    bool undo() override
    {
        panel.ab->setWaiting (before);
        panel.showWaitingAfterUndo = true;
        return true;
    }
    int getSizeInUnits() override { return 1; }

private:
    RemoteControl& panel;
    const std::optional<EditPath::Snapshot> before, after;
    bool alreadyDone = true;
};

void RemoteControl::copySettings()
{
    auto before = ab->waitingSnapshot();
    ab->copyActiveToWaiting();
    history().recordStep (new CopyStep (*this, std::move (before), ab->waitingSnapshot()),
                          String ("Copy ") + ab->active() + " to " + ab->waiting());
    updateStepText();
}

void RemoteControl::updateStepText()
{
    auto& h = history();
    stepLabel.setText (h.canUndo() ? h.undoText() : String(), dontSendNotification);
    undoButton.setEnabled (h.canUndo());
    redoButton.setEnabled (h.canRedo());
}

void RemoteControl::changeListenerCallback (ChangeBroadcaster*) { updateStepText(); }

void RemoteControl::buttonClicked (Button* b)
{
    if (b == &abButton)
        switchSettings();
    else if (b == &copyButton)
        copySettings();
    else if (b == &undoButton)
        undo();
    else if (b == &redoButton)
        redo();
}

bool RemoteControl::keyPressed (const KeyPress& key, Component*)
{
    const auto cmd = ModifierKeys::commandModifier;
    if (key == KeyPress ('z', cmd, 0))
        return undo() || true;
    if (key == KeyPress ('z', cmd | ModifierKeys::shiftModifier, 0) || key == KeyPress ('y', cmd, 0))
        return redo() || true;
    if (key == KeyPress ('b', cmd, 0))
    {
        switchSettings();
        return true;
    }
    // Preset files from every page.
    if (key == KeyPress ('o', cmd, 0))
    {
        setupPage->loadPcPreset();
        return true;
    }
    if (key == KeyPress ('s', cmd, 0))
    {
        setupPage->savePcPreset();
        return true;
    }
    // The pages: Ctrl+Tab and Ctrl+Shift+Tab in turn, Ctrl+1 ... Ctrl+5 directly.
    const int pages = tabs->getNumTabs();
    if (key.getKeyCode() == KeyPress::tabKey && key.getModifiers().isCtrlDown() && ! key.getModifiers().isAltDown())
    {
        showPage ((tabs->getCurrentTabIndex() + (key.getModifiers().isShiftDown() ? pages - 1 : 1)) % pages);
        return true;
    }
    for (int p = 0; p < pages; ++p)
        if (key == KeyPress ('1' + p, cmd, 0))
        {
            showPage (p);
            return true;
        }
    return false;
}

void RemoteControl::showPage (int index)
{
    // The focus goes with the page: a control of a page no longer shown would still take the keys.
    auto* focused = Component::getCurrentlyFocusedComponent();
    tabs->setCurrentTabIndex (index);
    if (focused != nullptr && ! focused->isShowing())
        tabs->getTabbedButtonBar().getTabButton (index)->grabKeyboardFocus();
}

void RemoteControl::parentHierarchyChanged()
{
    // The keys work anywhere in the window: the panel listens to the window's keys.
    auto* top = getTopLevelComponent();
    if (top == this || top == keyWindow.getComponent())
        return;
    if (keyWindow != nullptr)
        keyWindow->removeKeyListener (this);
    keyWindow = top;
    if (top != nullptr)
        top->addKeyListener (this);
}

int RemoteControl::levelOf (float amplitude)
{
    const double dB = 20.0 * std::log10 ((double) amplitude) + 1.2;
    // Not above -60 (silence, nonsense, NaN) shows -60; the top end is bounded so the
    // conversion stays defined for an infinite amplitude.
    if (! (dB > -60.0))
        return -60;
    return (int) std::min (dB, 1000.0);
}

void RemoteControl::setMeterLevels (float inA, float inB, float outA, float outB)
{
    const float amplitudes[] = { inA, inB, outA, outB };
    for (size_t i = 0; i < meters.size(); ++i)
        meters[i]->setLevel ((float) levelOf (amplitudes[i]));
    // The list of amplifiers shows them in the row of the open one: which amplifier is it?
    setupPage->setMeterLevels (inA, inB, outA, outB);
}

void RemoteControl::setLimitLeds (bool inA, bool inB, bool outA, bool outB)
{
    const bool states[] = { inA, inB, outA, outB };
    for (size_t i = 0; i < lights.size(); ++i)
        lights[i]->setState (states[i]);
}

int RemoteControl::getAmpModeIndex() const { return tree.ampmode->mode->getCoarseIndex(); }

//==============================================================================
void RemoteControl::showIdentity (const String& name, int index, bool connectEnabled)
{
    identifiedName = name;
    setupPage->showIdentity (name, index, connectEnabled);
    if (! setupPage->isOffline())
        setAmplifierName (name); // renamed
    rack->identified (name, index);
}

void RemoteControl::showOnline (int index)
{
    if (sendPhase == SendPhase::asked)
        sendPhase = SendPhase::waiting;
    setupPage->showOnline (index);
    setAmplifierName (identifiedName);
    setModel (index);
    rack->wentOnline();
}

void RemoteControl::showOffline (bool wasOnline)
{
    // Parted before the amplifier's settings were all in: the editor's come back, unsent.
    if (sendPhase == SendPhase::waiting)
    {
        sendPhase = SendPhase::none;
        edits->writeSnapshot (settingsToSend);
        modes->applyTreeMode (false);
    }
    setupPage->showOffline (wasOnline);
    setAmplifierName ({});
    setModel (noModel);
    rack->wentOffline();
}

void RemoteControl::showOfflineText (bool connectEnabled) { setupPage->showOfflineText (connectEnabled); }
void RemoteControl::setSlotName (int slot, const String& name) { setupPage->setSlotName (slot, name); }
void RemoteControl::showLockState (const String& code) { setupPage->showLockState (code); }
void RemoteControl::showAmpName (const String& name) { setupPage->showAmpName (name); }
void RemoteControl::presetSaved (int slot, const String& name) { setupPage->presetSaved (slot, name); }
void RemoteControl::presetLoaded (const String& name) { setupPage->presetLoaded (name); }
bool RemoteControl::hasOwnSettings() const { return edits->snapshot() != defaultSettings; }

bool RemoteControl::askConnect()
{
    sendPhase = SendPhase::none;
    // Settings of the editor's own (made offline, or kept after an unplug) may also go to the
    // amplifier instead of being replaced by its settings.
    if (! hasOwnSettings())
        return setupPage->askConnect();
    const SafePointer<RemoteControl> self (this);
    const int choice = dialogs().askChoice (
        "KRseries amplifier connected",
        "Connect to device and lose current settings?\n\n\"Connect\" takes the amplifier's settings. \"Send these "
        "settings\" keeps the editor's settings (amplifier mode "
            + String (ampModeName (ampModeOf (tree)))
            + ") and sends them to the amplifier in place of its own (one step: Undo gives the amplifier's settings "
              "back).",
        { "Connect", "Send these settings" });
    if (self == nullptr || choice < 0)
        return false;
    if (choice == 1)
    {
        settingsToSend = edits->snapshot();
        sendPhase = SendPhase::asked;
    }
    return true;
}

void RemoteControl::settingsReceived()
{
    if (sendPhase != SendPhase::waiting)
        return;
    sendPhase = SendPhase::none;
    // As a preset load does: the settings into the tree, their mode applied, one step of the
    // user's (from the amplifier's settings), every parameter sent.
    const auto amplifiers = edits->snapshot();
    edits->writeSnapshot (settingsToSend);
    modes->applyTreeMode (false);
    edits->recordChangesSince (amplifiers, "Send settings to the amplifier");
    hub->sendAllValues();
}
void RemoteControl::showWarning (const String& title, const String& text) { setupPage->showWarning (title, text); }

void RemoteControl::resized()
{
    tabs->setBounds (8, 8, 720, 500);
    versionLabel->setBounds (860, 40, 46, 16);
    ampNameLabel.setBounds (746, 40, 112, 16);
    clipLabel->setBounds (760, 64, 40, 20);
    limitLabel->setBounds (842, 64, 40, 20);
    abLabel1->setBounds (751, 248, 60, 20);
    abLabel2->setBounds (834, 248, 60, 20);
    inLabel->setBounds (750, 270, 60, 20);
    outLabel->setBounds (832, 270, 60, 20);
    abButton.setBounds (746, 300, 72, 24);
    copyButton.setBounds (822, 300, 82, 24);
    undoButton.setBounds (746, 330, 72, 22);
    redoButton.setBounds (822, 330, 82, 22);
    stepLabel.setBounds (744, 356, 162, 34);

    framePath.clear();
    framePath.startNewSubPath (12, 4);
    framePath.lineTo (724, 4);
    framePath.cubicTo (728, 4, 732, 9, 732, 15);
    framePath.lineTo (732, 501);
    framePath.cubicTo (732, 507, 728, 512, 724, 512);
    framePath.lineTo (12, 512);
    framePath.cubicTo (8, 512, 4, 507, 4, 501);
    framePath.lineTo (4, 15);
    framePath.cubicTo (4, 9, 8, 4, 12, 4);
    framePath.closeSubPath();
}

void RemoteControl::paint (Graphics& g)
{
    g.fillAll (Colours::black);

    g.setColour (Colour (surface));
    g.fillRoundedRectangle (735.0f, 4.0f, 174.0f, 508.0f, 10.0f);
    g.setColour (Colours::black);
    g.fillRect (740, 37, 164, 470);

    g.setColour (Colour (surface));
    g.fillPath (framePath);
    g.fillRoundedRectangle (750.0f, 60.0f, 144.0f, 210.0f, 5.0f);

    // Behind the lights and the meters.
    g.setColour (Colours::black);
    for (auto r : { Rectangle<float> (758, 84, 44, 10), Rectangle<float> (840, 84, 44, 10),
                    Rectangle<float> (758, 96, 44, 152), Rectangle<float> (840, 96, 44, 152) })
        g.fillRoundedRectangle (r, 3.0f);

    if (modelIndex >= 0 && modelIndex < modelCount)
        g.drawImageAt (images[(size_t) modelIndex], 768, 15);
    g.drawImageAt (images[3], 772, 402);
}
} // namespace kr
