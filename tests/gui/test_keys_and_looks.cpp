// The keyboard, the focus, band states, step names and the zoom, driven through the real panel in a
// window on the desktop (needs an X server: run under xvfb-run).
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "gui/PanelFixture.h"
#include "gui/PageEvents.h"

#include "app/MainWindow.h"
#include "support/TestRack.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedDialogs.h"
#include "ui/Palette.h"
#include "ui/Zoom.h"

#include <optional>
#include <string>
#include <vector>

using namespace kr;
using namespace kr::test;

namespace
{
/** Marker `number` of `graph` dragged by (dx, dy) from its middle, as the mouse does. */
void dragMarker (EQGraph& graph, int number, int dx, int dy)
{
    auto& m = *graph.handles[(size_t) number];
    const juce::Point<int> centre (m.getWidth() / 2, m.getHeight() / 2);
    m.mouseDown (mouseAt (m, centre));
    m.mouseDrag (mouseAt (m, centre + juce::Point<int> (dx, dy)));
    m.mouseUp (mouseAt (m, centre + juce::Point<int> (dx, dy)));
    pumpFor (20);
}

/** The window manager's size hints of a window: minimum and maximum width and height. */
struct SizeLimits
{
    long flags = 0;
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
};

/** A property of the window as the window manager reads it: its items (bytes, or longs for a
    32-bit property) and their size in bits; nothing when the window has none. */
struct Property
{
    int format = 0;
    std::vector<long> longs;
    std::string bytes;
};

std::optional<Property> propertyOf (juce::Component& window, Atom name, Atom type, long length)
{
    auto* peer = window.getPeer();
    auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
    if (peer == nullptr || system == nullptr)
        return std::nullopt;
    auto& x11 = *juce::X11Symbols::getInstance();
    juce::XWindowSystemUtilities::ScopedXLock lock;
    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    x11.xGetWindowProperty (system->getDisplay(), (::Window) peer->getNativeHandle(), name, 0, length, False, type,
                            &actual, &format, &count, &after, &data);
    if (data == nullptr)
        return std::nullopt;
    Property p { format, {}, {} };
    if (format == 32)
        p.longs.assign (reinterpret_cast<const long*> (data), reinterpret_cast<const long*> (data) + count);
    else if (format == 8)
        p.bytes.assign (reinterpret_cast<const char*> (data), count);
    x11.xFree (data);
    return p;
}

std::optional<SizeLimits> sizeLimitsOf (juce::Component& window)
{
    const auto hints = propertyOf (window, XA_WM_NORMAL_HINTS, XA_WM_SIZE_HINTS, 18);
    if (! hints || hints->longs.size() < 9)
        return std::nullopt;
    const auto& v = hints->longs;
    return SizeLimits { v[0], (int) v[5], (int) v[6], (int) v[7], (int) v[8] };
}

/** Runs the message loop until `condition` holds, at most five seconds. */
void waitFor (const std::function<bool()>& condition)
{
    const auto end = juce::Time::getMillisecondCounter() + 5000;
    while (! condition() && juce::Time::getMillisecondCounter() < end)
        pumpFor (5);
}

/** The window's X11 class (WM_CLASS: the instance name, then the class). */
juce::StringArray windowClassOf (juce::Component& window)
{
    juce::StringArray names;
    if (const auto wmClass = propertyOf (window, XA_WM_CLASS, XA_STRING, 64))
        for (size_t start = 0; start < wmClass->bytes.size();)
        {
            const auto end = std::min (wmClass->bytes.find ('\0', start), wmClass->bytes.size());
            names.add (wmClass->bytes.substr (start, end - start));
            start = end + 1;
        }
    return names;
}

/** The panel in a window on the desktop: keys reach it as they do from the keyboard. */
struct WindowedPanel : PanelFixture
{
    WindowedPanel()
    {
        window.setSize (RemoteControl::panelWidth, RemoteControl::panelHeight);
        window.addAndMakeVisible (*panel);
        window.addToDesktop (0);
        window.setVisible (true);
        pumpFor (50);
    }
    ~WindowedPanel() override
    {
        window.removeChildComponent (panel.get());
        window.removeFromDesktop();
    }

    void press (const juce::KeyPress& key)
    {
        ASSERT_NE (window.getPeer(), nullptr);
        window.getPeer()->handleKeyPress (key);
        pumpFor (10);
    }
    /** Gives `c` the keyboard focus, waiting for the window to have it. */
    void focus (juce::Component& c)
    {
        window.getPeer()->grabFocus();
        waitFor ([&] { return window.getPeer()->isFocused(); });
        c.grabKeyboardFocus();
        pumpFor (10);
    }

    int page() const { return panel->getTabs().getCurrentTabIndex(); }
};

const auto ctrl = juce::ModifierKeys::ctrlModifier;
const auto shift = juce::ModifierKeys::shiftModifier;
} // namespace

//==============================================================================
TEST_F (WindowedPanel, PagesSwitchAndPresetFilesOpenFromTheKeysOnEveryPage)
{
    for (int p = 0; p < 5; ++p)
    {
        SCOPED_TRACE (p);
        press (juce::KeyPress ('1' + p, ctrl, 0));
        ASSERT_EQ (page(), p);

        const auto asked = dialogs.requests.size();
        press (juce::KeyPress ('o', ctrl, 0));
        ASSERT_EQ (dialogs.requests.size(), asked + 1);
        EXPECT_FALSE (dialogs.requests.back().save);
        press (juce::KeyPress ('s', ctrl, 0));
        ASSERT_EQ (dialogs.requests.size(), asked + 2);
        EXPECT_TRUE (dialogs.requests.back().save);
        EXPECT_EQ (page(), p); // the page stays
    }

    // Ctrl+Tab onwards, round from the last; Ctrl+Shift+Tab back, round from the first.
    press (juce::KeyPress (juce::KeyPress::tabKey, ctrl, 0));
    EXPECT_EQ (page(), 0);
    press (juce::KeyPress (juce::KeyPress::tabKey, ctrl, 0));
    EXPECT_EQ (page(), 1);
    press (juce::KeyPress (juce::KeyPress::tabKey, ctrl | shift, 0));
    press (juce::KeyPress (juce::KeyPress::tabKey, ctrl | shift, 0));
    EXPECT_EQ (page(), 4);

    // From a text field too, which keeps its text; the focus leaves the page that went away.
    press (juce::KeyPress ('1', ctrl, 0));
    auto& name = panel->getSetupPage().fileNameEditor;
    focus (name);
    ASSERT_TRUE (name.hasKeyboardFocus (false));
    press (juce::KeyPress (juce::KeyPress::tabKey, ctrl, 0));
    EXPECT_EQ (page(), 1);
    EXPECT_TRUE (name.getText().isEmpty());
    auto* focused = juce::Component::getCurrentlyFocusedComponent();
    ASSERT_NE (focused, nullptr);
    EXPECT_TRUE (focused->isShowing());
}

// Ctrl+3 pressed in a field whose value is selected shows the page and types nothing: the field
// keeps its value, and a Return after it sends the value it shows.
TEST_F (WindowedPanel, ThePageKeysTypeNoDigitIntoATextField)
{
    press (juce::KeyPress ('2', ctrl, '2'));
    ASSERT_EQ (page(), 1);
    auto& ms = panel->getConfigPage().channels[0].delayEditors[0];
    focus (ms);
    ASSERT_TRUE (ms.hasKeyboardFocus (false));
    const auto before = ms.getText();
    ms.selectAll();
    sent();

    press (juce::KeyPress ('3', ctrl, '3'));
    EXPECT_EQ (page(), 2);
    EXPECT_EQ (ms.getText(), before);
    // A digit with Ctrl that shows no page is no typing either.
    press (juce::KeyPress ('2', ctrl, '2'));
    ms.grabKeyboardFocus();
    pumpFor (10);
    press (juce::KeyPress ('8', ctrl, '8'));
    EXPECT_EQ (ms.getText(), before);
    ASSERT_EQ (before, "0.00");
    press (juce::KeyPress (juce::KeyPress::returnKey));
    for (const auto& packet : sent())
        EXPECT_EQ (packet, "/channel/1/delay 0.00 0");
    // Typing still types.
    press (juce::KeyPress ('1', 0, '1'));
    EXPECT_EQ (ms.getText(), "1");

    // Return ends the typing: the value is shown again, all of it selected, and stays so (the knob
    // follows it later), so that no later key adds to the value entered.
    for (const char* c : { ".", "5" })
        press (juce::KeyPress (c[0], 0, (juce::juce_wchar) c[0]));
    press (juce::KeyPress (juce::KeyPress::returnKey));
    pumpFor (100);
    EXPECT_EQ (ms.getText(), "1.50");
    EXPECT_EQ (ms.getHighlightedRegion(), juce::Range<int> (0, 4));
    press (juce::KeyPress ('8', ctrl, '8'));
    EXPECT_EQ (ms.getText(), "1.50");
    press (juce::KeyPress ('2', 0, '2'));
    EXPECT_EQ (ms.getText(), "2");
}

// A key with Ctrl that makes a character (X11 gives Ctrl+1 the text "1", Ctrl+Shift+1 "!") types
// it into no field of the editor, a knob's box (a field made when it is clicked) included: the
// shortcut acts (a page is shown) or nothing happens, and the value the field stands for stays (a
// field left may send it as it stands).
TEST_F (WindowedPanel, NoShortcutTypesIntoAnyField)
{
    auto& setup = panel->getSetupPage();
    auto& config = panel->getConfigPage();
    auto& peq = panel->getPeqPage();
    const auto knobBox = [] (juce::Slider& knob) -> juce::TextEditor& {
        auto& box = boxOf (knob);
        box.showEditor();
        return *box.getCurrentTextEditor();
    };
    struct Field
    {
        const char* name;
        int page;
        std::function<juce::TextEditor&()> open;
        std::function<juce::String()> value; // what the field stands for
    };
    const Field fields[] = {
        { "file name", 0, [&]() -> juce::TextEditor& { return setup.fileNameEditor; }, [&] { return setup.fileNameEditor.getText(); } },
        { "delay in ms", 1, [&]() -> juce::TextEditor& { return config.channels[0].delayEditors[0]; },
          [&] { return juce::String (tree.channel[0]->delay->del->index); } },
        { "limiter hold box", 1, [&]() -> juce::TextEditor& { return knobBox (config.channels[0].holdKnob); },
          [&] { return juce::String (config.channels[0].holdKnob.getValue()); } },
        { "crossover frequency", 2, [&]() -> juce::TextEditor& { return panel->getXoverPage().filters[0].freqEditor; },
          [&] { return juce::String (tree.channel[0]->xover->hp->freq->index); } },
        { "PEQ gain box", 3, [&]() -> juce::TextEditor& { return knobBox (peq.tab (0).columns[2].gainKnob); },
          [&] { return juce::String (tree.channel[0]->peq->band[2]->gain->index); } },
        { "DEQ gain box", 4, [&]() -> juce::TextEditor& { return knobBox (panel->getDeqPage().tab (0).bands[0].gainKnob); },
          [&] { return juce::String (tree.channel[0]->deq->band[0]->comp->mgain->index); } },
    };
    for (const auto& f : fields)
    {
        SCOPED_TRACE (f.name);
        panel->showPage (f.page);
        auto& field = f.open();
        focus (field);
        ASSERT_TRUE (field.hasKeyboardFocus (false));
        field.selectAll();
        const auto text = field.getText();
        const auto value = f.value();

        // Keys that show no page: nothing typed, the field keeps its value and its focus.
        press (juce::KeyPress ('8', ctrl, '8'));
        press (juce::KeyPress ('!', ctrl | shift, '!'));
        EXPECT_EQ (field.getText(), text);
        EXPECT_TRUE (field.hasKeyboardFocus (false));
        // The letter keys (X11 gives them a control character) are the editor's from the field too.
        auto& band8 = *tree.channel[1]->peq->band[7];
        panel->getEditPath().beginGesture ("a step");
        panel->getEditPath().setValue (band8, *band8.gain, 4.0f);
        panel->getEditPath().endGesture();
        press (juce::KeyPress ('z', ctrl, 0x1a));
        EXPECT_EQ (band8.gain->getValue(), 0.0f);
        press (juce::KeyPress ('y', ctrl, 0x19));
        EXPECT_EQ (band8.gain->getValue(), 4.0f);
        press (juce::KeyPress ('b', ctrl, 0x02));
        EXPECT_EQ (panel->settings().active(), 'B');
        press (juce::KeyPress ('b', ctrl, 0x02));
        EXPECT_EQ (panel->settings().active(), 'A');
        const auto asked = dialogs.requests.size();
        press (juce::KeyPress ('o', ctrl, 0x0f));
        press (juce::KeyPress ('s', ctrl, 0x13));
        ASSERT_EQ (dialogs.requests.size(), asked + 2);
        EXPECT_TRUE (dialogs.requests.back().save);
        EXPECT_EQ (f.value(), value);
        // A page key: the page, and no digit typed into the field left behind.
        const int other = (f.page + 1) % 5;
        press (juce::KeyPress ('1' + other, ctrl, (juce::juce_wchar) ('1' + other)));
        EXPECT_EQ (page(), other);
        EXPECT_EQ (f.value(), value);
        juce::Component::unfocusAllComponents();
        pumpFor (10);
    }
}

TEST_F (WindowedPanel, TabRunsDownOneChannelThenTheOther)
{
    // Which channel a control belongs to, by the names it reads out (its own or its knob's).
    const auto channelOf = [] (juce::Component* c) -> char {
        for (; c != nullptr; c = c->getParentComponent())
        {
            const auto title = c->getTitle();
            if (title.isEmpty())
                continue;
            if (title.contains ("Channel A") || title.contains ("[1]") || title.contains ("[2]"))
                return 'A';
            if (title.contains ("Channel B") || title.contains ("[3]") || title.contains ("[4]"))
                return 'B';
            return '-';
        }
        return '-';
    };
    struct Page
    {
        int index;
        std::function<juce::Component&()> first; // channel A's first control
    };
    const Page pages[] = {
        { 1, [&]() -> juce::Component& { return panel->getConfigPage().channels[0].delayEditors[0]; } },
        { 2, [&]() -> juce::Component& { return panel->getXoverPage().filters[0].freqEditor; } },
    };
    for (const auto& p : pages)
    {
        SCOPED_TRACE (p.index);
        panel->showPage (p.index);
        focus (p.first());
        ASSERT_TRUE (p.first().hasKeyboardFocus (true));
        juce::String order;
        for (int i = 0; i < 60 && ! (order.endsWithChar ('B') && channelOf (juce::Component::getCurrentlyFocusedComponent()) != 'B');
             ++i)
        {
            order << channelOf (juce::Component::getCurrentlyFocusedComponent());
            press (juce::KeyPress (juce::KeyPress::tabKey));
        }
        // A's controls, then B's, each channel's in one run.
        const auto firstB = order.indexOfChar ('B');
        ASSERT_GT (firstB, 4) << order;
        EXPECT_FALSE (order.substring (0, firstB).containsChar ('B')) << order;
        EXPECT_FALSE (order.substring (firstB).containsChar ('A')) << order;
        EXPECT_GE (order.substring (firstB).length(), 4) << order;
    }
}

TEST_F (WindowedPanel, ButtonsTogglesBoxesAndTabsShowTheFocus)
{
    // An amber ring inside the control's edge while it has the keyboard focus, none without.
    auto& setup = panel->getSetupPage();
    auto& config = panel->getConfigPage();
    struct Control
    {
        const char* name;
        int page;
        juce::Component* control;
    };
    const Control controls[] = {
        { "text button", 0, &setup.loadButton },
        { "toggle", 1, &config.channels[0].phase180 },
        { "box", 1, &config.channels[0].loadBox },
        { "tab", 1, panel->getTabs().getTabbedButtonBar().getTabButton (1) },
    };
    const auto ringShown = [] (juce::Component& c) {
        const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
        const auto pixel = image.getPixelAt (1, image.getHeight() / 2);
        const juce::Colour amber (palette::amber);
        return std::abs (pixel.getRed() - amber.getRed()) < 40 && std::abs (pixel.getGreen() - amber.getGreen()) < 40
            && std::abs (pixel.getBlue() - amber.getBlue()) < 40;
    };
    for (const auto& c : controls)
    {
        SCOPED_TRACE (c.name);
        panel->showPage (c.page);
        juce::Component::unfocusAllComponents();
        pumpFor (10);
        EXPECT_FALSE (ringShown (*c.control));
        focus (*c.control);
        ASSERT_TRUE (c.control->hasKeyboardFocus (true));
        EXPECT_TRUE (ringShown (*c.control));
    }
}

TEST_F (PanelFixture, AnOffBandShowsWhatItPlaysWhenOnAndStillTakesValues)
{
    auto& peqColumn = panel->getPeqPage().tab (0).columns[2];
    auto& deqRow = panel->getDeqPage().tab (0).bands[1];
    // The note of band 3's column, found by its name.
    const auto peqNote = [&]() -> juce::Label* {
        for (auto* c : peqColumn.gainKnob.getParentComponent()->getChildren())
            if (c->getName() == "Band 3 values when on")
                return dynamic_cast<juce::Label*> (c);
        return nullptr;
    };
    struct Band
    {
        const char* name;
        juce::Button& enable;
        std::vector<juce::Component*> controls;
        juce::TextEditor& frequency;
        std::function<int()> frequencyIndex;
    };
    const Band bands[] = {
        { "PEQ", peqColumn.enableButton, { &peqColumn.gainKnob, &peqColumn.freqEditor, &peqColumn.qKnob, &peqColumn.typeBox }, peqColumn.freqEditor, [&] { return peqColumn.node.freq->index; } },
        { "DEQ", deqRow.enableButton, { &deqRow.gainKnob, &deqRow.thresholdKnob, &deqRow.freqEditor, &deqRow.ratioBox, &deqRow.typeBox }, deqRow.freqEditor, [&] { return deqRow.node.filt->freq->index; } },
    };
    for (const auto& b : bands)
    {
        SCOPED_TRACE (b.name);
        if (! b.enable.getToggleState())
            click (b.enable);
        for (auto* c : b.controls)
            EXPECT_EQ (c->getAlpha(), 1.0f) << c->getTitle();

        click (b.enable); // off
        ASSERT_FALSE (b.enable.getToggleState());
        const bool peq = juce::String (b.name) == "PEQ";
        for (auto* c : b.controls)
            if (peq) // its values read, marked as what plays once it is on
                EXPECT_GE (c->getAlpha(), 0.75f) << c->getTitle();
            else
                EXPECT_LT (c->getAlpha(), 0.5f) << c->getTitle();
        if (peq)
        {
            const auto* note = peqNote();
            ASSERT_NE (note, nullptr);
            EXPECT_TRUE (note->isVisible());
            EXPECT_EQ (note->getText().replace ("\n", " "), "plays when on");
            EXPECT_TRUE (peqColumn.gainKnob.getTooltip().contains ("the band is off: this value plays when it is switched on"));
        }
        // A value typed into the band while it is off is taken, as ever.
        const int before = b.frequencyIndex();
        typeInto (b.frequency, "2k5");
        EXPECT_NE (b.frequencyIndex(), before);
        EXPECT_EQ (b.frequency.getText(), "2k50");
        if (juce::String (b.name) == "PEQ")
        {
            // ... and the status line says it plays only once the band is on.
            pumpFor (10);
            EXPECT_EQ (panel->stepText(), "Undo PEQ A band 3 frequency (band off: plays when switched on)");
        }

        click (b.enable); // on again: the controls look live
        for (auto* c : b.controls)
            EXPECT_EQ (c->getAlpha(), 1.0f) << c->getTitle();
        if (peq)
        {
            EXPECT_FALSE (peqNote()->isVisible());
            EXPECT_FALSE (peqColumn.gainKnob.getTooltip().contains ("the band is off"));
            typeInto (b.frequency, "3k");
            pumpFor (10);
            EXPECT_EQ (panel->stepText(), "Undo PEQ A band 3 frequency");
        }
    }
}

TEST_F (PanelFixture, TheStatusLineNamesAStepAsTheBandsControlsDo)
{
    auto& peq = panel->getPeqPage();
    auto& deq = panel->getDeqPage();
    auto& xover = panel->getXoverPage();
    for (juce::Component* page : std::initializer_list<juce::Component*> { &peq, &deq, &xover })
        page->createComponentSnapshot (page->getLocalBounds()); // a paint places the markers
    if (! deq.tab (0).bands[0].enableButton.getToggleState())
        click (deq.tab (0).bands[0].enableButton); // on: its marker moves the band

    struct Step
    {
        const char* name;
        std::function<void()> act;
        juce::String text;
    };
    const std::vector<Step> steps = {
        { "PEQ knob", [&] { typeInto (peq.tab (0).columns[2].gainKnob, "3"); }, "Undo PEQ A band 3 gain" },
        { "PEQ marker", [&] { dragMarker (peq.getGraph(), 2, 20, -10); }, "Undo PEQ A band 3 marker" },
        { "PEQ marker of channel B",
          [&] {
              peq.getTabs().setCurrentTabIndex (1);
              peq.createComponentSnapshot (peq.getLocalBounds());
              dragMarker (peq.getGraph(), 2, 20, -10);
          },
          "Undo PEQ B band 3 marker" },
        { "DEQ marker", [&] { dragMarker (deq.getGraph (0), 0, 20, -10); }, "Undo DEQ A band 1 marker" },
        { "crossover marker", [&] { dragMarker (xover.getGraph(), 1, -20, 0); }, "Undo Crossover Low Pass [2] marker" },
        { "crossover field", [&] { typeInto (xover.filters[1].freqEditor, "3k"); }, "Undo Crossover Low Pass [2] frequency" },
        { "an edit of a node outside a gesture",
          [&] { panel->getEditPath().setValue (*tree.channel[1]->peq->band[4], *tree.channel[1]->peq->band[4]->gain, 2.0f); },
          "Undo PEQ B band 5" },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        const auto before = panel->history().stepsHeld();
        step.act();
        pumpFor (20);
        ASSERT_EQ (panel->history().stepsHeld(), before + 1);
        EXPECT_EQ (panel->stepText(), step.text);
    }
}

//==============================================================================
TEST (MainWindowHints, TheWindowTakesTheZoomsSizeAtOnceAndRefusesOneThatLeavesTheScreen)
{
    const auto config = uniqueTempDirectory ("kredit-zoom-config");
    ASSERT_TRUE (config.isDirectory());
    // Whatever the test ends with: the editor's zoom back at 100 %, its settings folder gone.
    struct Restore
    {
        juce::File folder;
        ~Restore()
        {
            zoom::apply (100);
            folder.deleteRecursively();
        }
    } restore { config };
    ScopedEnv home ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8());
    // The editor's settings are opened once per process: this test's own only when it is the first.
    if (presetSettings::instance().getFile() != presetSettings::settingsFileLocation())
        GTEST_SKIP() << "the settings were opened before in this process (ctest runs every test alone)";
    presetSettings::instance().setZoomPercent (125); // chosen at an earlier run
    ScriptedDialogs dialogs;
    const auto remembered = [] { return presetSettings (presetSettings::settingsFileLocation()).zoomPercent(); };

    {
        MainWindow window ("KR Edit", [] { return std::make_unique<test::NoDevices>(); });
        // Docks match it, and every box of the editor, to the desktop entry (StartupWMClass=kredit).
        EXPECT_EQ (windowClassOf (window), juce::StringArray ("kredit", "kredit"));
        {
            juce::AlertWindow box ("A box", "of the editor", juce::MessageBoxIconType::NoIcon);
            box.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            EXPECT_EQ (windowClassOf (box), juce::StringArray ("kredit", "kredit"));
        }
        auto* panel = dynamic_cast<RemoteControl*> (window.getContentComponent());
        ASSERT_NE (panel, nullptr);
        auto& box = panel->getSetupPage().zoomBox;

        // The window in pixels as the X server holds it, and the size the window manager is told
        // (min = max: no maximising; JUCE sets the hints again when it first paints the window).
        auto* system = juce::XWindowSystem::getInstanceWithoutCreating();
        ASSERT_NE (system, nullptr);
        auto& x11 = *juce::X11Symbols::getInstance();
        const auto pixels = [&] {
            ::Window root = 0, child = 0;
            int x = 0, y = 0, rootX = 0, rootY = 0;
            unsigned int w = 0, h = 0, border = 0, depth = 0;
            const auto handle = (::Window) window.getPeer()->getNativeHandle();
            x11.xGetGeometry (system->getDisplay(), handle, &root, &x, &y, &w, &h, &border, &depth);
            x11.xTranslateCoordinates (system->getDisplay(), handle, root, 0, 0, &rootX, &rootY, &child);
            return juce::Rectangle<int> (rootX, rootY, (int) w, (int) h);
        };
        const auto screen = [&] {
            const auto d = system->getDisplay();
            const auto n = x11.xDefaultScreen (d);
            return juce::Rectangle<int> (x11.xDisplayWidth (d, n), x11.xDisplayHeight (d, n));
        }();
        const auto sizeAt = [] (int percent) {
            return juce::Rectangle<int> (juce::roundToInt (914 * percent / 100.0), juce::roundToInt (544 * percent / 100.0));
        };
        const auto fixedAt = [&] (int percent) {
            const auto size = sizeAt (percent);
            // At once: the X server has the new size as soon as the choice returns.
            const auto now = pixels();
            EXPECT_TRUE (std::abs (now.getWidth() - size.getWidth()) <= 1 && std::abs (now.getHeight() - size.getHeight()) <= 1)
                << now.toString() << " at " << percent << " %";
            EXPECT_TRUE (screen.contains (now)) << now.toString() << " on a screen of " << screen.toString();
            const auto fixed = [&] {
                const auto limits = sizeLimitsOf (window);
                return limits && (limits->flags & (PMinSize | PMaxSize)) == (PMinSize | PMaxSize)
                    && std::abs (limits->minWidth - size.getWidth()) <= 1 && limits->maxWidth == limits->minWidth
                    && std::abs (limits->minHeight - size.getHeight()) <= 1 && limits->maxHeight == limits->minHeight;
            };
            waitFor (fixed);
            const auto limits = sizeLimitsOf (window);
            ASSERT_TRUE (limits.has_value());
            EXPECT_TRUE (fixed()) << "flags " << limits->flags << ", " << limits->minWidth << " x " << limits->minHeight
                                  << " to " << limits->maxWidth << " x " << limits->maxHeight << " at " << percent << " %";
        };

        // Remembered from before (it fits the test's 1280 x 1024 screen and larger ones).
        EXPECT_EQ (zoom::current(), 125);
        EXPECT_EQ (box.getSelectedId(), 125);
        fixedAt (125);

        // 100 % on the Setup page: the window shrinks at once, and the choice is remembered.
        box.setSelectedId (100, juce::sendNotificationSync);
        EXPECT_EQ (zoom::current(), 100);
        fixedAt (100);
        EXPECT_EQ (remembered(), 100);
        EXPECT_TRUE (dialogs.warnings.empty());

        // A zoom at which the window would not fit the screen: said, not applied, not remembered.
        int tooLarge = 0;
        for (int z : zoom::choices)
            if (tooLarge == 0 && (sizeAt (z).getWidth() > screen.getWidth() || sizeAt (z).getHeight() > screen.getHeight()))
                tooLarge = z;
        if (tooLarge == 0)
            std::cerr << "every zoom fits this screen of " << screen.toString() << ": the refusal is not seen\n";
        else
        {
            box.setSelectedId (tooLarge, juce::sendNotificationSync);
            ASSERT_EQ (dialogs.warnings.size(), 1u);
            EXPECT_TRUE (dialogs.warnings[0].startsWith ("Zoom / At " + juce::String (tooLarge) + " %")) << dialogs.warnings[0];
            EXPECT_TRUE (dialogs.warnings[0].contains ("The zoom stays at 100 %.")) << dialogs.warnings[0];
            EXPECT_EQ (zoom::current(), 100);
            EXPECT_EQ (box.getSelectedId(), 100);
            fixedAt (100);
            EXPECT_EQ (remembered(), 100);
        }
    }
}
