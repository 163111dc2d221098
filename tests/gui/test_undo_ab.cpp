// Undo, redo and the two settings A and B, in the whole panel: every kind of user
// step undone and redone (the tree, a page showing it, the messages sent), echoes
// that are no steps, and switching settings.
#include "PanelFixture.h"

using namespace kr;
using namespace kr::test;

namespace
{
// The helper takes its snapshot from the edit path, so a test can compare the state before and
// after an undo with ==, and a step that puts back its own parameter but disturbs another value
// the snapshot holds still fails.
struct UndoTest : PanelFixture
{
    EditPath::Snapshot snapshot() { return panel->getEditPath().snapshot(); }
};
} // namespace

// The steps run on one panel and build on each other: each is done, undone and redone, and the
// redo leaves it in force for the next. Adding or moving a step therefore changes what the later
// ones start from.
TEST_F (UndoTest, EveryKindOfStepIsUndoneAndRedoneAsOne)
{
    auto& peq = panel->getPeqPage();
    auto& col = peq.tab (0).columns[2];
    auto& config = panel->getConfigPage();
    auto& deqRatio = panel->getDeqPage().tab (0).bands[0].ratioBox;
    // The preset touches both channels. Its first data line gives channel 1 a delay of 12.00 and a
    // polarity of 180, and the load step later looks for 180 as the polarity's index.
    const auto preset = dir.getChildFile ("load.krp");
    ASSERT_TRUE (preset.replaceWithText ("Loaded\nBEGIN_OSC_DATA\n/channel/1/delay sf 12.00 180\n/channel/2/peq/4 sfff HS6 3k00 -4.5 1.00\nEND_OSC_DATA"));
    const auto filters = juce::File (KREDIT_TEST_DATA).getChildFile ("eq/apo-config.txt");

    // shownAfter is checked three ways: true after the step, false after its undo, true after its
    // redo. A condition that already holds before the step would fail at the undo, so it has to
    // name something the step itself changes.
    struct Step
    {
        const char* name;
        std::function<void()> act;
        juce::String stepText;
        std::function<bool()> shownAfter; // what a page shows once the step is done
    };
    // The knob drag sets 1, 2, 3.5 and 5 inside one drag, and a single undo must return to the
    // state before the first of them. The linked ratio step needs the Stereo mode left by the
    // redone mode change: choosing id 4 on A must also give channel B a ratio of 10.
    const std::vector<Step> steps = {
        { "knob drag", [&] {
              const juce::Slider::ScopedDragNotification drag (col.gainKnob); // as a mouse drag does
              for (double v : { 1.0, 2.0, 3.5, 5.0 })
                  col.gainKnob.setValue (v, juce::sendNotificationSync); }, "Undo PEQ A band 3 gain", [&] { return col.gainKnob.getValue() == 5.0; } },
        { "typed value", [&] {
              col.freqEditor.setText ("3k3");
              col.freqEditor.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
              pumpFor (20); }, "Undo PEQ A band 3 frequency", [&] { return col.freqEditor.getText() == "3k30"; } },
        { "type box", [&] { col.typeBox.setSelectedId (3, juce::sendNotificationSync); },
          "Undo PEQ A band 3 type", [&] { return col.typeBox.getSelectedId() == 3; } },
        { "bypass", [&] { click (peq.tab (0).bypassButton); }, "Undo PEQ A bypass",
          [&] { return ! col.enableButton.getToggleState(); } },
        { "reset", [&] { click (peq.tab (0).resetButton); }, "Undo PEQ A reset",
          [&] { return col.qEditor.getText() == "0.15"; } },
        { "mode change", [&] { click (config.modeButtons[1]); }, "Undo Amplifier mode Stereo",
          [&] { return peq.getTabs().getNumTabs() == 1; } },
        // in Stereo from here on: one choice, both channels' nodes, one step
        { "ratio box (linked)", [&] { deqRatio.setSelectedId (4, juce::sendNotificationSync); },
          "Undo DEQ A band 1 ratio",
          [&] { return deqRatio.getSelectedId() == 4 && tree.channel[1]->deq->band[0]->comp->ratio->getValue() == 10.0f; } },
        { "preset load", [&] { panel->getSetupPage().loadPresetFile (preset); }, "Undo Load preset load.krp",
          [&] { return tree.channel[0]->delay->pol->index == 180; } },
        { "import", [&] { peq.importEqFile (filters); }, "Undo Import EQ into PEQ A",
          [&] { return peq.tab (0).columns[0].freqEditor.getText() == "45.0"; } },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        const auto before = snapshot();
        step.act();
        pumpFor (30);
        const auto after = snapshot();
        // Without a real change the undo checks below would prove nothing, since the state would
        // equal the earlier one anyway.
        EXPECT_NE (after, before);
        EXPECT_TRUE (step.shownAfter());
        EXPECT_EQ (panel->stepText(), step.stepText);
        // The result is dropped on purpose: this empties the record of sent messages, so that the
        // check after the undo sees only what the undo sent.
        sentAddresses();

        ASSERT_TRUE (panel->undo());
        pumpFor (30);
        EXPECT_EQ (snapshot(), before);
        // The snapshot covers the tree; this covers the page, which must have stopped showing the
        // step as well.
        EXPECT_FALSE (step.shownAfter());
        EXPECT_FALSE (sentAddresses().empty()); // the amplifier hears of it

        ASSERT_TRUE (panel->redo());
        pumpFor (30);
        EXPECT_EQ (snapshot(), after);
        EXPECT_TRUE (step.shownAfter());
        EXPECT_FALSE (sentAddresses().empty());
    }
}

TEST_F (UndoTest, EchoesAreNoStepsAndTheKeysWorkFromTheWindow)
{
    // an echo (the amplifier's message for a node)
    Cdelay& delay = *tree.channel[1]->delay;
    // The stream writes into this buffer and the received packet, message and arguments read from
    // it without copying, so it has to outlive them all.
    char buffer[64];
    osc::OutboundPacketStream s (buffer, sizeof buffer);
    s << osc::BeginMessage (delay.address.c_str()) << 20.0f << (osc::int32) 0 << osc::EndMessage;
    osc::ReceivedPacket p (s.Data(), (osc::osc_bundle_element_size_t) s.Size());
    osc::ReceivedMessage m (p);
    auto args = m.ArgumentStream();
    panel->getEditPath().receive (delay, args);
    pumpFor (20);
    // The echo did change the delay, to 20, yet left nothing to undo. That 20 is the value the
    // undo below has to return to.
    EXPECT_FALSE (panel->history().canUndo());
    EXPECT_TRUE (panel->stepText().isEmpty());

    panel->getEditPath().setValue (delay, *delay.del, 5.0f);
    pumpFor (20);
    // The cast selects the KeyListener form of keyPressed, which also takes the component the key
    // came from; here that is the window, not the panel.
    auto& keys = static_cast<juce::KeyListener&> (*panel);
    EXPECT_TRUE (keys.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0), &window));
    EXPECT_EQ (delay.del->getValue(), 20.0f);
    EXPECT_TRUE (keys.keyPressed (juce::KeyPress ('y', juce::ModifierKeys::commandModifier, 0), &window));
    EXPECT_EQ (delay.del->getValue(), 5.0f);
    EXPECT_TRUE (keys.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0), &window));
    // Shift turns the undo key into a second redo key. Over the four key presses the delay goes
    // from 5 to 20, 5, 20 and back to 5.
    EXPECT_TRUE (keys.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0), &window));
    EXPECT_EQ (delay.del->getValue(), 5.0f);
}

TEST_F (UndoTest, UndoAcrossAModeChangeTakesBackWhatThePagesChanged)
{
    auto& peq = panel->getPeqPage();
    Cpeq& b3 = *tree.channel[1]->peq->band[2];
    // A value of B's own, set before the snapshot, which Bridge will overwrite. Putting back the
    // mode alone would leave B with the overwritten gain, so the 9.0 after the undo shows that
    // both went back in one step.
    panel->getEditPath().setValue (b3, *b3.gain, 9.0f); // channel B's own
    const auto before = snapshot();
    click (panel->getConfigPage().modeButtons[4]); // Bridge: B follows A
    EXPECT_NE (b3.gain->getValue(), 9.0f);
    EXPECT_EQ (peq.getTabs().getNumTabs(), 1);
    panel->undo();
    pumpFor (30);
    EXPECT_EQ (snapshot(), before);
    EXPECT_EQ (b3.gain->getValue(), 9.0f);
    EXPECT_EQ (peq.getTabs().getNumTabs(), 2);
    // The mode is checked in the page's value and in its button, as either could lag behind the
    // restored tree.
    EXPECT_EQ (panel->getConfigPage().getAmpMode(), 0);
    EXPECT_TRUE (panel->getConfigPage().modeButtons[0].getToggleState());
}

// The rules of the two settings are the session's (test_session.cpp); the panel's buttons, keys,
// title and status line show and drive them.
TEST_F (UndoTest, TheSettingsButtonsTitleAndStatusLineFollowTheSessionsSettings)
{
    EXPECT_TRUE (window.getName().endsWith ("Setting A"));
    auto& edits = panel->getEditPath();
    edits.setValue (*tree.channel[0]->delay, *tree.channel[0]->delay->del, 4.0f); // a step of A
    EXPECT_EQ (panel->stepText(), "Undo Channel A delay");
    EXPECT_TRUE (panel->undoButton.isEnabled());
    click (panel->abButton);
    EXPECT_EQ (panel->session().settings().active(), 'B');
    EXPECT_TRUE (window.getName().endsWith ("Setting B"));
    EXPECT_EQ (panel->abButton.getButtonText(), "Setting B");
    EXPECT_EQ (panel->copyButton.getButtonText(), "Copy B to A");
    EXPECT_TRUE (panel->stepText().isEmpty()); // B's own history
    EXPECT_FALSE (panel->undoButton.isEnabled());

    // The copy appears as a step while B is in use. After the switch back, A's label is its own
    // delay step again, not the copy.
    click (panel->copyButton);
    EXPECT_EQ (panel->stepText(), "Undo Copy B to A");
    auto& keys = static_cast<juce::KeyListener&> (*panel);
    EXPECT_TRUE (keys.keyPressed (juce::KeyPress ('b', juce::ModifierKeys::commandModifier, 0), &window));
    EXPECT_TRUE (window.getName().endsWith ("Setting A"));
    EXPECT_EQ (panel->stepText(), "Undo Channel A delay");
    EXPECT_EQ (panel->undoButton.getTooltip(), "Undo Channel A delay (Ctrl+Z)");
}
