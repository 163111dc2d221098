#include <gtest/gtest.h>

#include "app/EditorQuestions.h"
#include "model/Tables.h"
#include "app/RemoteControl.h"
#include "link/MyMessage.h"
#include "link/OscCom.h"
#include "model/Nodes.h"
#include "pages/ConfigPage.h"
#include "pages/DeqPage.h"
#include "pages/PeqPage.h"
#include "pages/SetupPage.h"
#include "pages/XoverPage.h"
#include "support/FakeAmplifier.h"
#include "support/ScriptedDialogs.h"
#include "support/ScriptedView.h"
#include "support/TestRack.h"
#include "ui/DefaultLookAndFeel.h"

#include <cmath>
#include <limits>

using namespace kr;

namespace
{
std::string hex (juce::Colour c) { return c.toDisplayString (false).toStdString(); }

/** A panel over a session of its own, with a stand-in for the window whose title it sets. */
struct PanelTest : ::testing::Test
{
    PanelTest() { panel = std::make_unique<RemoteControl> (&window, *rack); }
    ~PanelTest() override { panel.reset(); }

    juce::Component* child (const juce::String& name)
    {
        for (auto* c : panel->getChildren())
            if (c->getName() == name)
                return c;
        return nullptr;
    }

    juce::Image snapshot() { return panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f); }

    EditorQuestions questions;
    std::unique_ptr<Rack> rack = test::makeRack (questions, {});
    Croot& root = rack->current().tree();
    juce::Component window;
    std::unique_ptr<RemoteControl> panel;
};
} // namespace

TEST_F (PanelTest, ChildrenSitAtTheirPlacesWithTheirTexts)
{
    EXPECT_EQ (panel->getName(), "TQseries");
    EXPECT_EQ (panel->getBounds(), juce::Rectangle<int> (0, 0, 912, 516));

    struct Case
    {
        const char* name;
        juce::Rectangle<int> bounds;
        const char* text; // labels only
        float height;
        bool bold;
    };
    const Case labels[] = {
        { "version", { 860, 40, 46, 16 }, "V1.2", 15, false },
        { "clip", { 760, 64, 40, 20 }, "Clip", 14, true },
        { "limit", { 842, 64, 40, 20 }, "Limit", 14, true },
        { "AB1", { 751, 248, 60, 20 }, "A   B", 15, true },
        { "AB2", { 834, 248, 60, 20 }, "A   B", 15, true },
        { "in", { 750, 270, 60, 20 }, "INPUT", 15, true },
        { "out", { 832, 270, 60, 20 }, "OUTPUT", 15, true },
    };
    for (const auto& c : labels)
    {
        SCOPED_TRACE (c.name);
        auto* label = dynamic_cast<juce::Label*> (child (c.name));
        ASSERT_NE (label, nullptr);
        EXPECT_EQ (label->getBounds(), c.bounds);
        EXPECT_EQ (label->getText(), c.text);
        EXPECT_FLOAT_EQ (label->getFont().getHeight(), c.height);
        EXPECT_EQ (label->getFont().isBold(), c.bold);
        EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);
        EXPECT_EQ (label->findColour (juce::Label::textColourId), juce::Colour (0xffb8b8b8));
        EXPECT_FALSE (label->isEditable());
    }

    const Case widgets[] = {
        { "input meter A", { 761, 100, 18, 147 } },
        { "input meter B", { 781, 100, 18, 147 } },
        { "output meter A", { 843, 100, 18, 147 } },
        { "output meter B", { 863, 100, 18, 147 } },
        { "input clip led A", { 761, 87, 18, 4 } },
        { "input clip led B", { 781, 87, 18, 4 } },
        { "output limit led A", { 843, 87, 18, 4 } },
        { "output limit led B", { 863, 87, 18, 4 } },
    };
    for (const auto& c : widgets)
    {
        SCOPED_TRACE (c.name);
        auto* widget = child (c.name);
        ASSERT_NE (widget, nullptr);
        EXPECT_EQ (widget->getBounds(), c.bounds);
        if (auto* meter = dynamic_cast<led_meter*> (widget))
        {
            EXPECT_EQ (meter->segmentCount, 21);
            EXPECT_EQ (meter->minDb, -60.0);
            EXPECT_EQ (meter->maxDb, 0.0);
        }
        else
        {
            EXPECT_NE (dynamic_cast<led_clip*> (widget), nullptr);
        }
    }
    EXPECT_EQ (panel->getScale().getBounds(), juce::Rectangle<int> (805, 96, 34, 150));
    EXPECT_EQ (panel->getScale().spacing, 28.0f);
}

TEST_F (PanelTest, FiveTabsInOrderWithFullSizePages)
{
    auto& tabs = panel->getTabs();
    EXPECT_EQ (tabs.getBounds(), juce::Rectangle<int> (8, 8, 720, 500));
    EXPECT_EQ (tabs.getTabBarDepth(), 30);
    EXPECT_EQ (tabs.getOrientation(), juce::TabbedButtonBar::TabsAtTop);
    EXPECT_EQ (tabs.getTabNames(), juce::StringArray ({ "  Setup  ", "  Configuration  ", "  Filter/Crossover  ", "  Parametric EQ  ", "  Dynamic EQ  " }));
    EXPECT_EQ (tabs.getCurrentTabIndex(), 0);
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (tabs.getTabBackgroundColour (i), juce::Colour (0xff5c5c5c));
        auto* page = tabs.getTabContentComponent (i);
        ASSERT_NE (page, nullptr);
        EXPECT_EQ (page->getWidth(), 720) << i;
        EXPECT_EQ (page->getHeight(), 470) << i;
    }
    // All five captions fit in the bar, none squeezed away into an overflow menu.
    auto& bar = tabs.getTabbedButtonBar();
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE (bar.getTabButton (i)->isVisible()) << i;
    EXPECT_LE (bar.getTabButton (4)->getRight(), 720);
}

TEST_F (PanelTest, TitleShowsTheDevice)
{
    EXPECT_EQ (window.getName(), "KR Edit [not connected!] - Setting A");
    EXPECT_EQ (panel->getModel(), 3);

    struct Case
    {
        int model;
        const char* title;
        int stored;
    };
    const Case cases[] = {
        { 2, "KR Edit [Device: KRV800X] - Setting A", 2 },
        { 3, "KR Edit [not connected!] - Setting A", 3 },
        { 0, "KR Edit [Device: KRV200X] - Setting A", 0 },
        { 1, "KR Edit [Device: KRV400X] - Setting A", 1 },
        { 7, "KR Edit [not connected!] - Setting A", 3 },
        { -1, "KR Edit [not connected!] - Setting A", 3 }, // not the program's: none
        { kr::unknownModel, "KR Edit [Device: unknown model] - Setting A", kr::unknownModel },
    };
    for (const auto& c : cases)
    {
        panel->setModel (c.model);
        EXPECT_EQ (window.getName(), c.title) << c.model;
        EXPECT_EQ (panel->getModel(), c.stored) << c.model;
    }
}

TEST_F (PanelTest, MeterLevelsFromAmplitudes)
{
    panel->setMeterLevels (1.0f, 0.5f, 0.001f, 0.0f);
    const double expected[] = { 1, -4, -58, -60 };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (panel->getMeter ((RemoteControl::Channel) i).level, expected[i]) << i;

    // Whatever arrives, the level is a defined number, never below -60.
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    panel->setMeterLevels (-0.5f, nan, inf, 1e-4f);
    EXPECT_EQ (panel->getMeter (RemoteControl::inputA).level, -60.0);
    EXPECT_EQ (panel->getMeter (RemoteControl::inputB).level, -60.0);
    EXPECT_EQ (panel->getMeter (RemoteControl::outputA).level, 1000.0);
    EXPECT_EQ (panel->getMeter (RemoteControl::outputB).level, -60.0); // -78.8: not above -60
}

TEST_F (PanelTest, LimitLedsInOrder)
{
    panel->setLimitLeds (true, false, false, true);
    EXPECT_TRUE (panel->getLight (RemoteControl::inputA).getState());
    EXPECT_FALSE (panel->getLight (RemoteControl::inputB).getState());
    EXPECT_FALSE (panel->getLight (RemoteControl::outputA).getState());
    EXPECT_TRUE (panel->getLight (RemoteControl::outputB).getState());
    EXPECT_EQ (child ("input clip led A"), &panel->getLight (RemoteControl::inputA));
    EXPECT_EQ (child ("output limit led B"), &panel->getLight (RemoteControl::outputB));
}

TEST_F (PanelTest, AmpModeComesFromTheTree)
{
    for (int mode = 0; mode <= 4; ++mode)
    {
        root.ampmode->mode->setCoarseIndex (mode);
        EXPECT_EQ (panel->getAmpModeIndex(), mode);
    }
}

// The shown session's hub dispatches to its tree, and "/speaker" to the Configuration page's
// speaker-load node.
TEST_F (PanelTest, TheHubDispatchesToThePanelsTreeAndTheConfigurationPagesSpeakerLoad)
{
    auto& hub = panel->session().link();
    const auto deliver = [&hub] (const test::OscBytes& m) {
        juce::MemoryBlock block (MyMessage::blockSize, true);
        block.copyFrom (m.bytes.data(), MyMessage::packetOffset, m.bytes.size());
        hub.handleMessage (MyMessage (MyMessage::packetKind, block));
    };
    hub.linkActive = true;
    deliver (test::oscMessage ("/speaker", [] (auto& s) { s << (osc::int32) 8; }));
    deliver (test::oscMessage ("/channel/2/delay", [] (auto& s) { s << 2.5f << (osc::int32) 0; }));
    hub.linkActive = false;
    EXPECT_EQ (panel->getConfigPage().getSpeaker().value->index, 8);
    EXPECT_NE (root.channel[1]->delay->del->index, 0);
    EXPECT_EQ (root.channel[0]->delay->del->index, 0);
}

TEST_F (PanelTest, InstallsTheLookAndFeelWithTheApplicationColours)
{
    auto& look = juce::LookAndFeel::getDefaultLookAndFeel();
    ASSERT_NE (dynamic_cast<DefaultLookAndFeel*> (&look), nullptr);
    const std::pair<int, juce::uint32> colours[] = {
        { 0x1001300, 0xfff3f3f3 },
        { 0x1001311, 0xfffdbb30 },
        { 0x1001312, 0x66000000 },
        { 0x1001400, 0xffb8b8b8 },
        { 0x1001500, 0xff000000 },
        { 0x1001700, 0xff5c5c5c },
        { 0x1001600, 0xfffdbb30 },
        { 0x1000100, 0xff333333 },
        { 0x1000101, 0xff333333 },
        { 0x1000103, 0xfffdbb30 },
        { 0x1000102, 0xffeaefe3 },
        { 0x1000203, 0xff000000 },
        { 0x1000202, 0xfffdbb30 },
        { 0x1000204, 0xffeaefe3 },
        { 0x1000d00, 0xfffdbb30 },
        { 0x1000c00, 0xff5c5c5c },
        { 0x1000a00, 0xffeaefe3 },
        { 0x1000b00, 0xff333333 },
        { 0x1000e00, 0xfffdbb30 },
        { 0x1001810, 0xffeaefe3 },
        { 0x1001800, 0xff333333 },
        { 0x1001820, 0xfffdbb30 },
        { 0x1005815, 0xfffdbb30 },
        { 0x1005813, 0xffeaefe3 },
    };
    for (auto [id, argb] : colours)
        EXPECT_EQ (look.findColour (id), juce::Colour (argb)) << std::hex << id;
}

TEST (Panel, GivesUpTheDefaultLookAndFeelWhenDeleted)
{
    EditorQuestions questions;
    auto rack = test::makeRack (questions, {});
    juce::LookAndFeel* installed;
    {
        RemoteControl panel (nullptr, *rack);
        installed = &juce::LookAndFeel::getDefaultLookAndFeel();
        EXPECT_NE (dynamic_cast<DefaultLookAndFeel*> (installed), nullptr);
    }
    // A deleted look and feel left as the default would be used by every later component.
    EXPECT_EQ (dynamic_cast<DefaultLookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}

TEST_F (PanelTest, PaintsTheBackdropsImagesAndMeters)
{
    const juce::Colour surface (0xff333333), black (juce::Colours::black);
    auto image = snapshot();
    // Surfaces and black areas of the backdrop.
    const std::pair<juce::Point<int>, juce::Colour> backdrop[] = {
        { { 2, 250 }, black }, { { 5, 250 }, surface }, // frame behind the tabs
        { { 733, 250 }, black },
        { { 737, 250 }, surface }, // the column's rounded box
        { { 745, 300 }, black },
        { { 752, 200 }, surface }, // the column inside, the meter box
        { { 759, 98 }, black },
        { { 841, 246 }, black }, // behind the meters
        { { 800, 495 }, black },
        { { 908, 5 }, black }, // below the logo; outside the column's corner
    };
    for (auto [p, colour] : backdrop)
        EXPECT_EQ (image.getPixelAt (p.x, p.y), colour) << p.toString() << " " << hex (image.getPixelAt (p.x, p.y));

    // No model-name image before a device is online; the logo always.
    auto inked = [] (const juce::Image& im, juce::Rectangle<int> r, juce::Colour ground) {
        int n = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                n += im.getPixelAt (x, y) != ground;
        return n;
    };
    const juce::Rectangle<int> nameArea (768, 15, 113, 11);
    EXPECT_EQ (inked (image, nameArea, surface), 0);
    EXPECT_GT (inked (image, { 772, 402, 106, 86 }, black), 500);

    panel->setModel (1);
    EXPECT_GT (inked (snapshot(), nameArea, surface), 50);
    panel->setModel (3);
    EXPECT_EQ (inked (snapshot(), nameArea, surface), 0);

    // A level of 0 dB lights all but the top segment; the clip light turns red.
    panel->setMeterLevels (0.9f, 0.0f, 0.0f, 0.0f); // 20 log10 0.9 + 1.2 = 0.28: level 0
    panel->setLimitLeds (true, false, false, false);
    image = snapshot();
    EXPECT_EQ (image.getPixelAt (770, 100 + 2), juce::Colour (0xFF000000).overlaidWith (juce::Colour (0x665C5C5C)));
    EXPECT_EQ (image.getPixelAt (770, 100 + 7 + 2), juce::Colour (0xFFFFFF00));
    EXPECT_EQ (image.getPixelAt (770, 100 + 140 + 2), juce::Colour (0xFF00FF00));
    EXPECT_EQ (image.getPixelAt (790, 100 + 140 + 2), juce::Colour (0xFF000000).overlaidWith (juce::Colour (0x665C5C5C)));
    EXPECT_EQ (image.getPixelAt (770, 88), juce::Colour (0xFFFF0000));
}

TEST_F (PanelTest, FrontTabCaptionIsAmberTheOthersLight)
{
    const auto image = snapshot();
    auto& bar = panel->getTabs().getTabbedButtonBar();
    // The brightest caption pixel of a tab, in the panel's coordinates.
    auto caption = [&] (int tab) {
        const auto r = bar.getTabButton (tab)->getBounds() + bar.getPosition() + panel->getTabs().getPosition();
        juce::Colour best;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                if (image.getPixelAt (x, y).getPerceivedBrightness() > best.getPerceivedBrightness())
                    best = image.getPixelAt (x, y);
        return best;
    };
    const auto front = caption (0);
    EXPECT_GT (front.getRed(), 200) << hex (front);
    EXPECT_LT (front.getBlue(), 100) << hex (front); // amber, drawn at alpha 0.8 over the tab
    for (int tab = 1; tab < 5; ++tab)
    {
        const auto other = caption (tab);
        EXPECT_GT (other.getBlue(), 170) << tab << " " << hex (other); // light grey-green
    }
}

// While the amplifier is locked it takes no edits: the editing pages and the settings and step
// buttons are disabled, their keys do nothing, and the panel says why whichever page is shown.
// Unlocked, all of it comes back.
TEST (PanelLocked, WhileTheAmplifierIsLockedNothingEditsItAndThePanelSaysWhy)
{
    test::ScriptedDialogs dialogs;
    EditorQuestions questions;
    Croot ampState;
    buildAddresses (ampState);
    test::FakeAmplifier amp;
    int lockedWith = 0;
    amp.setScript ([&ampState, &lockedWith] (const test::OscBytes& r) -> std::vector<test::OscBytes> {
        if (r.address() != "/lock" && r.address() != "/unlock")
            return test::amplifierScript (ampState) (r);
        osc::ReceivedPacket p (r.bytes.data(), (osc::osc_bundle_element_size_t) r.bytes.size());
        const int code = osc::ReceivedMessage (p).ArgumentsBegin()->AsInt32();
        lockedWith = r.address() == "/lock" ? code : (code == lockedWith ? 0 : lockedWith);
        return { test::oscMessage ("/lock", [code = lockedWith] (auto& s) { s << (osc::int32) code; }) };
    });
    std::atomic<juce::int64> now { 1000 };
    auto rack = test::makeRack (questions, { [&amp] { return std::make_unique<test::FakeAmplifierBus> (amp); }, [&now] { return now.load(); } });
    juce::Component window;
    RemoteControl panel (&window, *rack);
    AmpSession& session = rack->current();
    session.searchFor ({});
    ASSERT_TRUE (test::pumpUntil ([&] { return session.isOnline() && session.link().isIdle(); }));
    // A step to undo, so that Undo would be enabled.
    auto& peq = *session.tree().channel[0]->peq->band[0];
    session.edits().setValue (peq, *peq.gain, -3.0f);
    ASSERT_TRUE (test::pumpUntil ([&] { return session.link().isIdle(); }));

    auto fault = [&panel] {
        for (auto* c : panel.getChildren())
            if (auto* line = dynamic_cast<juce::Label*> (c); line != nullptr && line->getName() == "fault")
                return line->isVisible() ? line->getText() : juce::String();
        return juce::String ("(no fault line)");
    };
    auto editable = [&panel] {
        return std::vector<bool> { panel.getConfigPage().isEnabled(), panel.getXoverPage().isEnabled(), panel.getPeqPage().isEnabled(),
                                   panel.getDeqPage().isEnabled(), panel.abButton.isEnabled(), panel.copyButton.isEnabled(),
                                   panel.undoButton.isEnabled(), panel.getSetupPage().loadButton.isEnabled() };
    };
    const std::vector<bool> all (8, true), none (8, false);
    EXPECT_EQ (editable(), all);
    EXPECT_EQ (fault(), "");

    dialogs.typed = "ab12";
    panel.getSetupPage().lockButton.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return panel.getSetupPage().lockButton.getToggleState(); })); // the reply
    EXPECT_EQ (editable(), none);
    EXPECT_EQ (fault(), "Locked: the amplifier takes no edits. Unlock it on the Setup page.");
    amp.clearWritten();
    const auto cmd = juce::ModifierKeys::commandModifier;
    for (auto key : { juce::KeyPress ('z', cmd, 0), juce::KeyPress ('y', cmd, 0), juce::KeyPress ('b', cmd, 0) })
        EXPECT_TRUE (panel.keyPressed (key, &panel));
    test::pumpFor (50);
    EXPECT_EQ (peq.gain->getValue(), -3.0f) << "not undone";
    EXPECT_EQ (session.settings().active(), 'A') << "not switched";
    EXPECT_TRUE (amp.writtenAddresses().empty());

    panel.getSetupPage().lockCodeEditor.setText ("ab12", juce::dontSendNotification);
    panel.getSetupPage().unlockButton.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&] { return panel.getSetupPage().unlockButton.getToggleState(); }));
    EXPECT_EQ (editable(), all);
    EXPECT_EQ (fault(), "");
}
