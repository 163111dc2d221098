#include "app/RemoteControl.h"

#include <BinaryData.h>

#include <cmath>

#include "model/Nodes.h"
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

RemoteControl::RemoteControl (Component* ownerWindow, Rack& r) : Component ("TQseries"), rack (r), window (ownerWindow)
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

    // 3. The tabbed area with the five pages, the first one shown. Without the framework's
    //    one-pixel outline the pages get the whole 720 x 470 below the tab bar. The Setup page
    //    stays; the editing pages are the shown session's.
    tabs = std::make_unique<TabbedComponent> (TabbedButtonBar::TabsAtTop);
    tabs->setTabBarDepth (30);
    tabs->setOutline (0);
    addAndMakeVisible (*tabs);
    setupPage = new CSetupPage();
    setupPage->setRack (&rack);
    setupPage->showZoom (zoom::current());
    setupPage->onZoomChosen = [this] (int percent) { chooseZoom (percent); };
    tabs->addTab ("  Setup  ", Colour (tabColour), setupPage, true);
    hearFieldsOf (*setupPage);

    // 4. The version.
    versionLabel = makeLabel ("version", version::label(), 15.0f, false);
    addAndMakeVisible (*versionLabel);
    // The name of the amplifier the editor is online with.
    ampNameLabel.setName ("amplifier name");
    ampNameLabel.setFont (Font (13.0f, Font::bold));
    ampNameLabel.setJustificationType (Justification::centredLeft);
    ampNameLabel.setColour (Label::textColourId, Colour (0xfffdbb30));
    ampNameLabel.setMinimumHorizontalScale (0.8f);
    addAndMakeVisible (ampNameLabel);

    // 5. The model names and the maker's logo.
    images[0] = embeddedImage (BinaryData::KRV200X1x_png, BinaryData::KRV200X1x_pngSize);
    images[1] = embeddedImage (BinaryData::KRV400X1x_png, BinaryData::KRV400X1x_pngSize);
    images[2] = embeddedImage (BinaryData::KRV800X1x_png, BinaryData::KRV800X1x_pngSize);
    images[3] = embeddedImage (BinaryData::MakerLogo1x_png, BinaryData::MakerLogo1x_pngSize);

    // 6.
    setSize (panelWidth, panelHeight);

    // 7. The meters, their lights and the scale.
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

    // 8. The two settings, the user's steps and their keys (Ctrl+Z, Ctrl+Shift+Z or Ctrl+Y,
    //    Ctrl+B), with a status line naming the step an undo would take back.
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

    // 9. The session the rack shows.
    rack.addListener (this);
    show (rack.current());
    tabs->setCurrentTabIndex (0);
}

RemoteControl::Pages::~Pages()
{
    // The pages follow the mode's owner in the order made: they go in the other order.
    config.reset();
    deq.reset();
    xover.reset();
    peq.reset();
}

RemoteControl::~RemoteControl()
{
    if (keyWindow != nullptr)
        keyWindow->removeKeyListener (this);
    rack.removeListener (this);
    if (shown != nullptr)
    {
        shown->removeStatusListener (this);
        shown->removeMeterListener (this);
        shown->removeStepListener (this);
    }
    setupPage->setAmplifier (nullptr, nullptr);
    setupPage->setRack (nullptr);
    // The tabs (the Setup page with them) and the sessions' pages before the look and feel, which
    // no component may outlive.
    tabs.reset();
    sessionPages.clear();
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

void RemoteControl::show (AmpSession& s)
{
    if (shown != nullptr)
    {
        shown->removeStatusListener (this);
        shown->removeMeterListener (this);
        shown->removeStepListener (this);
    }
    shown = &s;
    shown->addStatusListener (this);
    shown->addMeterListener (this);
    shown->addStepListener (this);

    // Its pages, made the first time: they take what they work with and follow the mode's owner
    // (in the order made).
    auto [it, made] = sessionPages.try_emplace (&s);
    if (made)
    {
        const PageContext context { s.edits(), s.responses(), s.modes() };
        it->second.peq = std::make_unique<CPeqPage> (context);
        it->second.xover = std::make_unique<CXoverPage> (context);
        it->second.deq = std::make_unique<CDeqPage> (context);
        it->second.config = std::make_unique<CConfigPage> (context, s.speaker());
        // The tabs give them the size they were made with, which lays nothing out: they do it now.
        for (Component* page : { (Component*) it->second.peq.get(), (Component*) it->second.xover.get(),
                                 (Component*) it->second.deq.get(), (Component*) it->second.config.get() })
        {
            page->resized();
            hearFieldsOf (*page);
        }
    }
    pages = &it->second;
    const int tab = tabs->getCurrentTabIndex();
    tabs->setCurrentTabIndex (0);
    while (tabs->getNumTabs() > 1)
        tabs->removeTab (tabs->getNumTabs() - 1);
    tabs->addTab ("  Configuration  ", Colour (tabColour), pages->config.get(), false);
    tabs->addTab ("  Filter/Crossover  ", Colour (tabColour), pages->xover.get(), false);
    tabs->addTab ("  Parametric EQ  ", Colour (tabColour), pages->peq.get(), false);
    tabs->addTab ("  Dynamic EQ  ", Colour (tabColour), pages->deq.get(), false);
    tabs->setCurrentTabIndex (std::max (0, tab));
    // The tabs take the focus too (Tab reaches them; Return or the space bar shows the page).
    style::focusableTabs (*tabs);

    setupPage->setAmplifier (&s, &s);
    setupPage->setEditPath (&s.edits());
    if (document != nullptr)
        document->setSession (s);

    const auto& status = s.status();
    setAmplifierName (status.online ? status.name : String());
    setModel (status.online ? status.modelIndex : noModel);
    setMeterLevels (0.0f, 0.0f, 0.0f, 0.0f);
    setLimitLeds (false, false, false, false);
    stepsChanged();
}

void RemoteControl::setModel (int index)
{
    modelIndex = validModelIndex (index);
    // The Configuration page adapts its speaker loads and modes to the model.
    if (pages != nullptr)
        pages->config->setModel (modelIndex);
    updateTitle();
    repaint();
}

void RemoteControl::updateTitle()
{
    // The device, the amplifier's name, and which of the two settings is in use.
    const auto name = ampNameLabel.getText();
    if (window != nullptr)
        window->setName (String ("KR Edit ") + deviceLabels[modelIndex] + (name.isNotEmpty() ? " " + name : String())
                         + (shown != nullptr ? String (" - Setting ") + shown->settings().active() : String()));
}

void RemoteControl::setAmplifierName (const String& name)
{
    ampNameLabel.setText (name, dontSendNotification);
    updateTitle();
}

void RemoteControl::statusChanged (const AmpStatus& now, const AmpStatus& before)
{
    if (now.online)
        setAmplifierName (now.name); // renamed too
    if (now.online != before.online || now.modelIndex != before.modelIndex)
        setModel (now.online ? now.modelIndex : noModel);
    if (! now.online && before.online)
        setAmplifierName ({});
}

//==============================================================================
void RemoteControl::stepsChanged()
{
    const auto active = shown->settings().active();
    abButton.setButtonText (String ("Setting ") + active);
    copyButton.setButtonText (String ("Copy ") + active + " to " + shown->settings().waiting());
    updateTitle();
    updateStepText();
}

void RemoteControl::updateStepText()
{
    if (shown == nullptr)
        return;
    // With several amplifiers present every step says whose it is.
    const bool named = rack.size() > 1;
    const auto undoText = shown->undoText (named), redoText = shown->redoText (named);
    stepLabel.setText (undoText, dontSendNotification);
    undoButton.setEnabled (undoText.isNotEmpty());
    redoButton.setEnabled (redoText.isNotEmpty());
    undoButton.setTooltip (undoText.isNotEmpty() ? undoText + " (Ctrl+Z)" : String ("Undo the last step (Ctrl+Z)"));
    redoButton.setTooltip (redoText.isNotEmpty() ? redoText + " (Ctrl+Shift+Z, Ctrl+Y)"
                                                 : String ("Redo the step undone (Ctrl+Shift+Z, Ctrl+Y)"));
}

void RemoteControl::setPresetDocument (presetDocument* d)
{
    document = d;
    setupPage->setPresetDocument (d);
    if (document != nullptr)
        document->setSession (*shown);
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

bool RemoteControl::keyPressed (const KeyPress& key, Component* origin)
{
    const auto cmd = ModifierKeys::commandModifier;
    // A text field types the digit of Ctrl+1 ... Ctrl+5 (its own keys come first): it hears the
    // panel first and gets no digit typed with Ctrl, which would replace the value selected.
    if (dynamic_cast<TextEditor*> (origin) != nullptr)
    {
        const auto code = key.getKeyCode();
        const auto mods = key.getModifiers();
        if (! mods.isCtrlDown() || mods.isAltDown() || code < '0' || code > '9')
            return false;
        if (code >= '1' && code < '1' + tabs->getNumTabs() && ! mods.isShiftDown())
            showPage (code - '1');
        return true;
    }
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
    const int count = tabs->getNumTabs();
    if (key.getKeyCode() == KeyPress::tabKey && key.getModifiers().isCtrlDown() && ! key.getModifiers().isAltDown())
    {
        showPage ((tabs->getCurrentTabIndex() + (key.getModifiers().isShiftDown() ? count - 1 : 1)) % count);
        return true;
    }
    for (int p = 0; p < count; ++p)
        if (key == KeyPress ('1' + p, cmd, 0))
        {
            showPage (p);
            return true;
        }
    return false;
}

void RemoteControl::hearFieldsOf (Component& c)
{
    for (auto* child : c.getChildren())
    {
        if (auto* field = dynamic_cast<TextEditor*> (child))
            field->addKeyListener (this);
        hearFieldsOf (*child);
    }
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

int RemoteControl::getAmpModeIndex() const { return shown->tree().ampmode->mode->getCoarseIndex(); }

//==============================================================================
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
