// The pages in the whole panel as the amplifier hears them: Stereo and Bridge send
// channel A alone and copy its edits into channel B (which is sent once they are left),
// an undone mode change tells the mode first, Bypass lasts only as long as the setting
// it was pressed on, a knob in the hand stays there on an echo, and the load and link
// rules of the Configuration page.
#include "PanelFixture.h"

using namespace kr;
using namespace kr::test;

namespace
{
struct ModesAndSteps : PanelFixture
{
    Cchannel& channel (int c) { return *tree.channel[c]; }

    /** Every parameter node of a channel, in tree order. */
    std::vector<CparamNode*> nodesOf (int c)
    {
        std::vector<CparamNode*> nodes;
        channel (c).forEachParameterNode ([&] (Cnode& n) { nodes.push_back (dynamic_cast<CparamNode*> (&n)); });
        return nodes;
    }

    static void drag (filter_drag& m, int dx, int dy)
    {
        const juce::Point<int> centre (m.getWidth() / 2, m.getHeight() / 2);
        m.mouseDown (mouseAt (m, centre));
        m.mouseDrag (mouseAt (m, centre + juce::Point<int> (dx, dy)));
        m.mouseUp (mouseAt (m, centre + juce::Point<int> (dx, dy)));
    }
};

bool startsWith (const std::string& s, const std::string& prefix) { return s.rfind (prefix, 0) == 0; }
} // namespace

TEST_F (ModesAndSteps, StereoAndBridgeSendOnlyChannelAAndChannelBFollowsItUntilTheModeIsLeft)
{
    auto& peq = panel->getPeqPage().tab (0);
    auto& xover = panel->getXoverPage();
    auto& deq = panel->getDeqPage().tab (0).bands[1];
    auto& config = panel->getConfigPage().channels[0];
    for (int mode : { 1, 4 })
    {
        SCOPED_TRACE (mode == 1 ? "Stereo" : "Bridge");
        // Channel B of its own before the mode links it.
        auto& edits = panel->getEditPath();
        edits.setValue (*channel (1).delay, *channel (1).delay->del, 77.0f);
        edits.setValue (*channel (1).xover->gain, *channel (1).xover->gain->gain, 5.0f);
        sent();
        chooseMode (mode);
        EXPECT_EQ (sent(), std::vector<std::string> { mode == 1 ? "/ampmode STEREO" : "/ampmode BRIDGE" });

        // An edit on every page, by knob, box, button, marker and typed value.
        peq.columns[1].gainKnob.setValue (4.5, juce::sendNotificationSync);
        peq.columns[1].typeBox.setSelectedId (3, juce::sendNotificationSync);
        drag (*panel->getPeqPage().getGraph().handles[1], 5, -4);
        xover.filters[0].typeBox.setSelectedId (2, juce::sendNotificationSync);
        typeInto (xover.filters[0].freqEditor, "2k5");
        xover.filters[1].freqKnob.setValue (400, juce::sendNotificationSync);
        xover.channels[0].gainKnob.setValue (-3.0, juce::sendNotificationSync);
        deq.gainKnob.setValue (-6.0, juce::sendNotificationSync);
        typeInto (deq.freqEditor, "3k");
        deq.ratioBox.setSelectedId (3, juce::sendNotificationSync);
        deq.attackKnob.setValue (20.0, juce::sendNotificationSync);
        config.delayKnob.setValue (12.5, juce::sendNotificationSync);
        typeInto (config.delayEditors[0], "15");
        click (config.phaseButton);
        config.thresholdKnob.setValue (-6.0, juce::sendNotificationSync);
        typeInto (config.voltsEditor, "40");
        config.holdKnob.setValue (500.0, juce::sendNotificationSync);
        // an undo and a redo of the last, and the other setting and back
        panel->undo();
        panel->redo();
        click (panel->abButton);
        edits.setValue (*channel (0).delay, *channel (0).delay->del, 3.0f);
        click (panel->abButton);
        pumpFor (20);

        const auto addresses = sentAddresses();
        EXPECT_GE (addresses.size(), 17u); // the edits above reached the amplifier
        for (const auto& a : addresses)
            EXPECT_FALSE (startsWith (a, "/channel/2")) << a;

        // Channel B holds channel A's values: the crossover, the dynamic EQ, the delay with its
        // polarity and the limiter entirely; the parametric EQ but for a typed frequency.
        for (Cnode* section : { (Cnode*) channel (0).xover, (Cnode*) channel (0).deq, (Cnode*) channel (0).delay,
                                (Cnode*) channel (0).limiter, (Cnode*) channel (0).peq })
            section->forEachParameterNode ([&] (Cnode& n) {
                auto& node = dynamic_cast<CparamNode&> (n);
                auto* twin = panel->getEditPath().twinOf (node);
                ASSERT_NE (twin, nullptr);
                EXPECT_EQ (EditPath::indexesOf (*twin), EditPath::indexesOf (node)) << node.address;
            });

        // Leaving the mode: the mode, then every node of channel B.
        chooseMode (0);
        const auto left = sentAddresses();
        ASSERT_FALSE (left.empty());
        EXPECT_EQ (left.front(), "/ampmode");
        std::vector<std::string> expected { "/ampmode" };
        for (auto* node : nodesOf (1))
            expected.push_back (node->address);
        EXPECT_EQ (left, expected);
        pumpFor (20);
    }
}

TEST_F (ModesAndSteps, UndoingOrRedoingAModeChangeTellsTheModeFirst)
{
    auto& edits = panel->getEditPath();
    edits.setValue (*channel (1).peq->band[0], *channel (1).peq->band[0]->gain, 6.0f); // B of its own
    chooseMode (1);
    sent();

    ASSERT_TRUE (panel->undo()); // back to Dual: B's own values, after the mode
    pumpFor (20);
    auto addresses = sentAddresses();
    ASSERT_FALSE (addresses.empty());
    EXPECT_EQ (addresses.front(), "/ampmode");
    EXPECT_EQ (channel (1).peq->band[0]->gain->getValue(), 6.0f);
    EXPECT_EQ (std::count (addresses.begin(), addresses.end(), "/ampmode"), 1);

    ASSERT_TRUE (panel->redo()); // Stereo again: the mode, and nothing of channel B
    pumpFor (20);
    addresses = sentAddresses();
    ASSERT_FALSE (addresses.empty());
    EXPECT_EQ (addresses.front(), "/ampmode");
    for (const auto& a : addresses)
        EXPECT_FALSE (startsWith (a, "/channel/2")) << a;
}

TEST_F (ModesAndSteps, BypassLastsOnlyAsLongAsTheSettingItWasPressedOn)
{
    auto& tab = panel->getPeqPage().tab (0);
    const auto preset = dir.getChildFile ("same-mode.krp");
    ASSERT_TRUE (preset.replaceWithText ("Same mode\nBEGIN_OSC_DATA\n/ampmode s DUAL\n"
                                         "/channel/1/peq/1 sfff OFF 40.0 +0.0 1.00\n"
                                         "/channel/1/peq/2 sfff PEQ 100.0 +3.0 1.00\nEND_OSC_DATA"));
    struct Case
    {
        const char* name;
        std::function<void()> act;
    };
    const Case cases[] = {
        { "a preset in the same mode", [&] { ASSERT_TRUE (panel->getSetupPage().loadPresetFile (preset)); } },
        { "the amplifier's settings in the same mode", [&] { echo (*tree.ampmode, "DUAL"); } },
        { "an undo", [&] { panel->undo(); } },
        { "the other setting", [&] { click (panel->abButton); } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        readPreset (panel->getEditPath(), INIT_DATA);
        pumpFor (20);
        click (tab.bypassButton);
        ASSERT_TRUE (tab.isBypassed());
        c.act();
        pumpFor (20);
        EXPECT_FALSE (tab.isBypassed());
        EXPECT_FALSE (tab.bypassButton.getToggleState());

        // The Filter buttons work, and pressing Bypass again switches off what plays now.
        sent();
        auto& enable = tab.columns[7].enableButton;
        const bool wasOn = enable.getToggleState();
        click (enable);
        EXPECT_EQ (enable.getToggleState(), ! wasOn);
        EXPECT_EQ (tree.channel[0]->peq->band[7]->type->index > 0, ! wasOn);
        click (enable);
        std::vector<int> onBefore;
        for (int b = 0; b < 8; ++b)
            onBefore.push_back (tree.channel[0]->peq->band[b]->type->index);
        click (tab.bypassButton);
        click (tab.bypassButton);
        for (int b = 0; b < 8; ++b)
            EXPECT_EQ (tree.channel[0]->peq->band[b]->type->index, onBefore[(size_t) b]) << "band " << b + 1;
        if (panel->settings().active() == 'B')
            click (panel->abButton);
    }
}

TEST_F (ModesAndSteps, AKnobInTheHandStaysThereOnAnEchoAndShowsItWhenLetGo)
{
    auto& config = panel->getConfigPage().channels[0];
    struct Case
    {
        juce::Slider& knob;
        double echoed; // what the knob shows of the echoes below
    };
    const Case cases[] = { { config.delayKnob, 40.0 }, { config.thresholdKnob, -26.0 }, { config.holdKnob, 20.0 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.knob.getName());
        echo (*channel (0).delay, 10.0f, (osc::int32) 0);
        echo (*channel (0).limiter, 50.0f, 100.0f, 200.0f);
        {
            const juce::Slider::ScopedDragNotification drag (c.knob);
            c.knob.setValue (c.knob.getValue() - 1.0, juce::sendNotificationSync);
            const double inHand = c.knob.getValue();
            echo (*channel (0).delay, 40.0f, (osc::int32) 0);
            echo (*channel (0).limiter, 5.0f, 100.0f, 20.0f); // 5 V of 100: -26 dBfs
            EXPECT_EQ (c.knob.getValue(), inHand);
        }
        pumpFor (20);
        EXPECT_NEAR (c.knob.getValue(), c.echoed, 0.05);
    }
}

TEST_F (ModesAndSteps, LoadRulesOfBridgeAndOfTheKrv800x)
{
    auto& config = panel->getConfigPage();
    auto& a = config.channels[0];
    a.loadBox.setSelectedId (2, juce::sendNotificationSync); // 2 Ohm in Dual
    EXPECT_EQ (a.loadBox.getSelectedId(), 2);
    chooseMode (4); // Bridge takes no 2 ohm load
    EXPECT_EQ (a.loadBox.getSelectedId(), 1);
    EXPECT_EQ (a.loadBox.getText(), " -");
    chooseMode (0);

    panel->setModel (2); // a KRV800X reports 2 ohm: it takes 4 at the least
    pumpFor (20);
    echo (config.getSpeaker(), (osc::int32) 2);
    EXPECT_EQ (a.loadBox.getText(), "4 Ohm");
    EXPECT_EQ (config.channels[1].loadBox.getText(), "4 Ohm");
}

TEST_F (ModesAndSteps, LeavingADelayOrVoltageFieldDropsWhatWasTyped)
{
    auto& a = panel->getConfigPage().channels[0];
    pumpFor (20);
    sent();
    for (auto* field : { &a.delayEditors[0], &a.delayEditors[1], &a.delayEditors[2], &a.voltsEditor })
    {
        SCOPED_TRACE (field->getName());
        const auto before = EditPath::indexesOf (*channel (0).delay);
        const auto limiterBefore = EditPath::indexesOf (*channel (0).limiter);
        const auto shown = field->getText();
        field->setText ("12");
        field->focusLost (juce::Component::focusChangedByMouseClick);
        pumpFor (20);
        EXPECT_EQ (field->getText(), shown);
        EXPECT_EQ (EditPath::indexesOf (*channel (0).delay), before);
        EXPECT_EQ (EditPath::indexesOf (*channel (0).limiter), limiterBefore);
        EXPECT_TRUE (sent().empty());
    }
}

TEST_F (ModesAndSteps, ChannelLinkTakesTheThresholdKnobAndTheLoadToTheOtherChannel)
{
    auto& config = panel->getConfigPage();
    auto& a = config.channels[0];
    auto& b = config.channels[1];
    click (config.linkButton);
    sent();
    a.thresholdKnob.setValue (-6.0, juce::sendNotificationSync);
    pumpFor (20);
    EXPECT_EQ (channel (1).limiter->thres->index, channel (0).limiter->thres->index);
    EXPECT_NEAR (b.thresholdKnob.getValue(), -6.0, 0.05);
    EXPECT_EQ (sentAddresses(), (std::vector<std::string> { "/channel/1/limiter", "/channel/2/limiter" }));
    b.loadBox.setSelectedId (4, juce::sendNotificationSync); // 8 Ohm
    pumpFor (20);
    EXPECT_EQ (a.loadBox.getSelectedId(), 4);
    EXPECT_EQ (a.wattsEditor.getText(), b.wattsEditor.getText());
    EXPECT_NE (a.wattsEditor.getText(), " - ");
}
