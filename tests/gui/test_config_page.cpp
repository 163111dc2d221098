// The Configuration page against a tree of its own, its packets caught by a
// recording sink, its questions answered by scripted dialogs.
#include <gtest/gtest.h>

#include "session/EditHistory.h"
#include "model/BlockActive.h"
#include "model/PresetText.h"
#include "pages/ConfigPage.h"
#include "pages/PeqPage.h"
#include "gui/PageEvents.h"
#include "support/RecordingSink.h"
#include "support/ScriptedDialogs.h"
#include "support/ScriptedView.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

using namespace kr;
using namespace kr::test;

namespace
{
// Records each mode the mode's owner announces, in order, and ignores the second argument. A test
// can then check both which modes arrived and how often; an unwanted second announcement would
// show as an extra entry.
struct ModeLog : AmpModeOwner::Listener
{
    void modeApplied (AmpMode mode, AmpMode) override { modes.push_back ((int) mode); }
    std::vector<int> modes;
};

// Builds the page on a live tree, with the edit path, mode owner and response model wired
// together. Member order matters: C++ constructs members as declared and destroys them in reverse,
// so each one that refers to another is declared after it.
struct ConfigPageTest : ::testing::Test
{
    ConfigPageTest()
    {
        // The addresses have to exist before the preset is read, because its lines name nodes by
        // address.
        buildAddresses (tree);
        readPresetText (tree, INIT_DATA);
        page = std::make_unique<CConfigPage> (PageContext { edits, responses, modes }, speaker);
        modes.addListener (&followers);
        page->setModel (1);
        // Starts every test in Dual. What this and the page's construction send or announce is
        // discarded below, so the packet and mode logs hold nothing but the test's own actions.
        setMode (0);
        pumpFor (20);
        sink.packets.clear();
        followers.modes.clear();
    }
    ~ConfigPageTest() override
    {
        // The listener has to leave first: followers is declared after modes and so is destroyed
        // before it, which would leave modes holding a pointer to a dead object.
        modes.removeListener (&followers);
        page.reset();
    }

    /** The amplifier mode as the mode's owner applies it (0 Dual ... 4 Bridge). */
    void setMode (int mode)
    {
        // Goes through the edit path and not through a button, so no question is asked. The pump
        // gives the owner time to apply the mode before the test goes on.
        edits.setIndex (*tree.ampmode, *tree.ampmode->mode, mode);
        pumpFor (10);
    }

    // Returns the addresses of the packets caught since the last call, in sending order and
    // without arguments, and empties the log. A bare call therefore serves to drop whatever came
    // before the step under test.
    std::vector<std::string> sent()
    {
        std::vector<std::string> s;
        for (auto& p : sink.packets)
            s.emplace_back (p->address());
        sink.packets.clear();
        return s;
    }
    // triggerClick posts a message instead of calling the handler, so without the pump the test
    // would check the state from before the click.
    static void click (juce::Button& b)
    {
        b.triggerClick();
        pumpFor (20);
    }
    // The first pump delivers refreshes still pending from an earlier edit, which could otherwise
    // overwrite the typed text. The second lets the field act on Return.
    static void typeInto (juce::TextEditor& field, const juce::String& text)
    {
        pumpFor (20);
        field.setText (text);
        field.keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pumpFor (20);
    }
    ConfigChannelRow& a() { return page->channels[0]; }
    ConfigChannelRow& b() { return page->channels[1]; }
    Cdelay& delay (int c) { return *tree.channel[c]->delay; }
    Climiter& limiter (int c) { return *tree.channel[c]->limiter; }

    // Declared first, so the scripted answers are in place before the page exists and last until
    // it is gone.
    ScriptedDialogs dialogs;
    RecordingSink sink;
    Croot tree;
    // Holds the tree and the sink's address, so both must be declared above it. Packets that edits
    // send end up in sink.
    EditPath edits { tree, &sink };
    AmpModeOwner modes { edits };
    ResponseModel responses { edits };
    Ciospeaker speaker;
    ModeLog followers;
    std::unique_ptr<CConfigPage> page;
};
} // namespace

TEST_F (ConfigPageTest, AModeChangeIsAskedForAndReachesThePagesOrChangesNothing)
{
    // the mode in use: no question, nothing sent
    click (page->modeButtons[0]);
    EXPECT_TRUE (dialogs.questions.empty());
    EXPECT_TRUE (sent().empty());

    // A refused question is still recorded, so the log shows that it was asked even though nothing
    // else happens.
    dialogs.answerYes = false;
    click (page->modeButtons[2]);
    ASSERT_EQ (dialogs.questions.size(), 1u);
    // The log joins title, message and the two button captions with " / ".
    EXPECT_EQ (dialogs.questions[0], "Changing Amplifier Mode... / You are about to change the amplifier mode. Do you want to proceed? / Yes / Cancel");
    EXPECT_EQ (tree.ampmode->mode->index, 0);
    // The click must not leave the refused button lit: the buttons show the mode in force, which
    // is still Dual.
    EXPECT_TRUE (page->modeButtons[0].getToggleState());
    EXPECT_FALSE (page->modeButtons[2].getToggleState());
    EXPECT_TRUE (followers.modes.empty());
    EXPECT_TRUE (sent().empty());

    dialogs.answerYes = true;
    click (page->modeButtons[2]);
    EXPECT_EQ (tree.ampmode->mode->index, 2);
    // One entry and not two: the listener hears an accepted change once.
    EXPECT_EQ (followers.modes, std::vector<int> { 2 });
    EXPECT_EQ (page->getAmpMode(), 2);
    EXPECT_EQ (sent(), std::vector<std::string> { "/ampmode" });

    // a mode from the amplifier or a preset arrives through the node: no question, the pages follow
    const auto modeBefore = EditPath::indexesOf (*tree.ampmode);
    // parseValues changes the node without informing anyone. The tell call below compares it with
    // the indexes saved beforehand and reports the difference as an echo, which is why those had
    // to be taken first.
    tree.ampmode->parseValues ("BRIDGE");
    edits.tell (*tree.ampmode, modeBefore, EditPath::Cause::echo);
    pumpFor (20);
    EXPECT_EQ (followers.modes, (std::vector<int> { 2, 4 }));
    EXPECT_TRUE (page->modeButtons[4].getToggleState());
    // Still the two questions from the two clicks on button 2; the echo added none.
    EXPECT_EQ (dialogs.questions.size(), 2u);
    EXPECT_TRUE (sent().empty());
}

// Modes 1 and 4 drive both channels from channel A: B's controls disappear and A's edits are
// copied to B's nodes. Going back to Dual ends the copying but keeps the values B received.
TEST_F (ConfigPageTest, StereoAndBridgeHideChannelBAndCopyChannelAIntoIt)
{
    for (const auto& [mode, caption] : { std::pair { 1, "Channel A+B" }, { 4, "Channel A" } })
    {
        setMode (mode);
        EXPECT_EQ (a().caption.getText(), caption);
        EXPECT_FALSE (b().delayKnob.isVisible());
        EXPECT_FALSE (b().loadBox.isVisible());
        EXPECT_FALSE (page->linkButton.isVisible());
        EXPECT_TRUE (edits.mirrorsB());
    }
    // The loop ended in mode 4, so the copying is still on for these two edits.
    a().delayKnob.setValue (12.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (delay (1).del->getValue(), 12.0f);
    a().holdKnob.setValue (500.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (limiter (1).hold->getValue(), 500.0f);

    setMode (0);
    EXPECT_TRUE (b().delayKnob.isVisible());
    EXPECT_TRUE (page->linkButton.isVisible());
    EXPECT_EQ (a().caption.getText(), "Channel A");
    // Channel B keeps the 12 ms copied in Bridge while A moves on to 20 ms, which proves that the
    // two are separate again.
    a().delayKnob.setValue (20.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (delay (1).del->getValue(), 12.0f);
}

// The limiter node stores volts for one channel. The page derives the knob's dB, the volts field
// and the watts field from it, and converts typed volts back, so the mode and the load change what
// is shown without changing the stored value.
TEST_F (ConfigPageTest, TheLimiterInVoltsAndWattsFollowsTheModelTheLoadAndBridge)
{
    // KRV400X: 85 V at 0 dBfs; 8 ohm
    b().loadBox.setSelectedId (4, juce::sendNotificationSync);
    a().loadBox.setSelectedId (4, juce::sendNotificationSync);
    // 40 V is below the 85 V maximum, so it is stored unclamped.
    edits.setValue (limiter (0), *limiter (0).thres, 40.0f);
    pumpFor (20);
    EXPECT_EQ (a().voltsEditor.getText(), "40.0");
    EXPECT_EQ (a().wattsEditor.getText(), "100");                             // 40^2 / 8 / 2
    EXPECT_EQ (a().wUnit.getText(), juce::String::fromUTF8 ("W 8 \xce\xa9")); // the load it assumes
    // The knob reads dB relative to the maximum: 20 log10 (40 / 85) is about -6.55 dB.
    EXPECT_NEAR (a().thresholdKnob.getValue(), 20.0 * std::log10 (40.0 / 85.0), 0.05);

    setMode (4); // bridged: the voltage doubles, the power four times
    // The node still holds 40 V. Bridged it shows 2 x 40 = 80 V, and 80^2 / 8 / 2 = 400 W.
    EXPECT_EQ (a().voltsEditor.getText(), "80.0");
    EXPECT_EQ (a().wattsEditor.getText(), "400");
    // Typed volts are bridged volts and are halved before they are stored: 60 V becomes 30 V.
    typeInto (a().voltsEditor, "60");
    EXPECT_NEAR (limiter (0).thres->getValue(), 30.0f, 0.01f);
    // Half of 500 V is 250 V, which is clamped to the 85 V limit of one channel.
    typeInto (a().voltsEditor, "500"); // beyond the model's maximum
    EXPECT_NEAR (limiter (0).thres->getValue(), 85.0f, 0.01f);

    // no load: no power
    setMode (0);
    // Item 1 means no load. Without a resistance there is nothing to divide by, so the field shows
    // a dash and the unit loses its ohms.
    a().loadBox.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (a().wattsEditor.getText(), " - ");
    EXPECT_EQ (a().wUnit.getText(), "W");
}

TEST_F (ConfigPageTest, LoadRulesOfTheKrv800xAndOfBridge)
{
    setMode (4);
    a().loadBox.setSelectedId (2, juce::sendNotificationSync); // 2 ohm bridged
    // The refused choice falls back to item 1, no load, not to the item selected before.
    EXPECT_EQ (a().loadBox.getSelectedId(), 1);
    setMode (0);

    // Model 2 has no Bridge, so its button is hidden; returning to model 1 further down shows it
    // again.
    page->setModel (2);
    EXPECT_FALSE (page->modeButtons[4].isVisible());
    pumpFor (20);
    a().loadBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (a().loadBox.getSelectedId(), 3); // the KRV800X has no 2 ohm load
    page->setModel (1);
    EXPECT_TRUE (page->modeButtons[4].isVisible());

    // identifying a KRV800X while in Bridge asks to go to Dual
    edits.setIndex (*tree.ampmode, *tree.ampmode->mode, 4);
    pumpFor (20);
    page->setModel (2);
    // An ASSERT, because calling back() on an empty vector in the next check would be undefined
    // behaviour.
    ASSERT_FALSE (dialogs.questions.empty());
    EXPECT_TRUE (dialogs.questions.back().startsWith ("Changing Amplifier Mode..."));
    // Checked without a pump: the question is answered and Dual is in the node by the time
    // setModel returns.
    EXPECT_EQ (tree.ampmode->mode->index, 0);
    EXPECT_FALSE (page->modeButtons[4].isVisible());
}

// A block counts as active as soon as its value leaves the resting point. A threshold of 0 dB or a
// delay of 0 ms is off; -0.1 dB and 0.02 ms already light the icons.
TEST_F (ConfigPageTest, BlockIconsLightWithTheThresholdAndTheDelay)
{
    a().thresholdKnob.setValue (0.0, juce::sendNotificationSync);
    EXPECT_FALSE (page->blocks().limiter[0]);
    a().thresholdKnob.setValue (-0.1, juce::sendNotificationSync);
    EXPECT_TRUE (page->blocks().limiter[0]);
    a().delayKnob.setValue (0.0, juce::sendNotificationSync);
    EXPECT_FALSE (page->blocks().delay[0]);
    a().delayKnob.setValue (0.02, juce::sendNotificationSync);
    EXPECT_TRUE (page->blocks().delay[0]);
}

// Fields 0, 1 and 2 show the same delay in milliseconds, metres and feet. A plain number is read
// in the field's own unit, while a unit typed after it takes precedence: "10 ms" in the metre
// field is 10 ms, not 10 m.
TEST_F (ConfigPageTest, DelaysTypedInAnyUnitAndClamped)
{
    struct Case
    {
        int field;
        const char* text;
        float ms;
    };
    const Case cases[] = {
        { 0, "10", 10.0f }, { 1, "3.43", 10.0f }, { 2, "11.25", 10.0f }, // each field its own unit
        { 0, "3.43 m", 10.0f },
        { 1, "10 ms", 10.0f },
        { 0, "11.25ft", 10.0f }, // a unit typed wins
        { 2, "1k5", 300.0f },    // 1500 ms, clamped
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // Put back to 1 ms before every case. Most cases expect 10 ms, so an entry that did
        // nothing would otherwise pass on the result of the case before it.
        edits.setValue (delay (0), *delay (0).del, 1.0f);
        typeInto (a().delayEditors[(size_t) c.field], c.text);
        // The tolerance absorbs the conversion: 300 ms shows as 337.61 ft, about 1.1254 ft per ms,
        // so 11.25 ft comes to 9.997 ms.
        EXPECT_NEAR (delay (0).del->getValue(), c.ms, 0.011f);
    }
    // The last case left the delay at its 300 ms limit, which all three fields now show. At 0.343
    // m per ms that is 102.90 m.
    EXPECT_EQ (a().delayEditors[0].getText(), "300.00");
    EXPECT_EQ (a().delayEditors[1].getText(), "102.90");
    EXPECT_EQ (a().delayEditors[2].getText(), "337.61");
    EXPECT_DOUBLE_EQ (a().delayKnob.getValue(), 300.0);

    // no number: nothing changes
    sent();
    typeInto (a().delayEditors[0], "soon");
    EXPECT_FLOAT_EQ (delay (0).del->getValue(), 300.0f);
    EXPECT_TRUE (sent().empty());
    // Text that cannot be read as a number is replaced by the current value, so the field does not
    // go on showing "soon".
    EXPECT_EQ (a().delayEditors[0].getText(), "300.00");
}

// Linking copies A's delay, limiter and load to B. From then on an edit of either channel goes to
// both, and unlinking stops that but leaves the values alone.
TEST_F (ConfigPageTest, ChannelLinkCopiesAToBSendsItAndThenEditsBoth)
{
    edits.setValue (delay (0), *delay (0).del, 5.0f);
    edits.setIndex (delay (0), *delay (0).pol, 180);
    edits.setValue (limiter (0), *limiter (0).thres, 30.0f);
    a().loadBox.setSelectedId (3, juce::sendNotificationSync);
    pumpFor (20);
    sent();
    click (page->linkButton);
    // Messages for channel 2 alone, one per block: A's values were sent when they were edited
    // above.
    EXPECT_EQ (sent(), (std::vector<std::string> { "/channel/2/delay", "/channel/2/limiter" }));
    EXPECT_EQ (EditPath::indexesOf (delay (1)), EditPath::indexesOf (delay (0)));
    EXPECT_EQ (EditPath::indexesOf (limiter (1)), EditPath::indexesOf (limiter (0)));
    // The load is copied as well, although no message is sent for it.
    EXPECT_EQ (b().loadId, 3);
    EXPECT_TRUE (b().phaseButton.getToggleState());

    // The link works in both directions, so this edit starts from B and is checked on A.
    b().releaseKnob.setValue (800.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (limiter (0).rel->getValue(), 800.0f);
    EXPECT_DOUBLE_EQ (a().releaseKnob.getValue(), 800.0);
    // Polarity was 180 on A and was copied to B by the link, so one click has to clear both.
    click (a().phaseButton); // off on both
    EXPECT_EQ (delay (0).pol->index, 0);
    EXPECT_EQ (delay (1).pol->index, 0);
    EXPECT_FALSE (b().phaseButton.getToggleState());

    click (page->linkButton); // off: copies nothing
    EXPECT_TRUE (sent().size() >= 2);
    // B stays at the 5 ms it took when the link was made.
    a().delayKnob.setValue (40.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (delay (1).del->getValue(), 5.0f);
}

TEST_F (ConfigPageTest, ChannelLinkSaysWhatItCopiesAndUndoUnlinksWithTheValues)
{
    // Created before the edits below, so they come ahead of the link in the history and a single
    // undo takes back the link alone.
    EditHistory history (edits);
    edits.setValue (delay (0), *delay (0).del, 5.0f);
    edits.setValue (delay (1), *delay (1).del, 2.5f);
    edits.setValue (limiter (1), *limiter (1).rel, 500.0f);
    pumpFor (20);
    sent();
    // B's state before linking. The refusal and the undo are both measured against it.
    const auto bDelay = EditPath::indexesOf (delay (1));
    const auto bLimiter = EditPath::indexesOf (limiter (1));

    // Cancel: not linked, nothing copied or sent.
    dialogs.answerYes = false;
    click (page->linkButton);
    ASSERT_EQ (dialogs.questions.size(), 1u);
    // The question lists the values that differ, B's old value first and A's new one second. A's
    // release comes from the preset, so the expected text takes it from the node instead of
    // repeating a number.
    EXPECT_EQ (dialogs.questions[0], "Channel Link / Channel Link copies channel A's settings to channel B:\n"
                                     "\nDelay: 2.50 ms -> 5.00 ms\nLimiter release: 500.00 ms -> "
                   + juce::String (limiter (0).rel->getValue(), 2) + " ms\n\nFrom then on an edit of one channel applies to both. / Link / Cancel");
    EXPECT_FALSE (page->isLinked());
    EXPECT_FALSE (page->linkButton.getToggleState());
    EXPECT_TRUE (sent().empty());
    EXPECT_EQ (EditPath::indexesOf (delay (1)), bDelay);

    // "Link": copied and sent as one step; undone, channel B and the link are as before, so an
    // edit of A stays with A; redone, linked again.
    dialogs.answerYes = true;
    click (page->linkButton);
    EXPECT_TRUE (page->isLinked());
    EXPECT_EQ (sent(), (std::vector<std::string> { "/channel/2/delay", "/channel/2/limiter" }));
    // Both copied blocks and the link flag form one history step, named after the action.
    EXPECT_EQ (history.undoText(), "Undo Channel Link");
    ASSERT_TRUE (history.undo());
    pumpFor (20);
    EXPECT_FALSE (page->isLinked());
    EXPECT_FALSE (page->linkButton.getToggleState());
    EXPECT_EQ (EditPath::indexesOf (delay (1)), bDelay);
    EXPECT_EQ (EditPath::indexesOf (limiter (1)), bLimiter);
    // Undo goes through the step backwards, so the limiter is sent before the delay, the reverse
    // of the order when linking.
    EXPECT_EQ (sent(), (std::vector<std::string> { "/channel/2/limiter", "/channel/2/delay" }));
    ASSERT_TRUE (history.redo());
    EXPECT_TRUE (page->isLinked());
    EXPECT_TRUE (page->linkButton.getToggleState());
    EXPECT_EQ (EditPath::indexesOf (delay (1)), EditPath::indexesOf (delay (0)));
    ASSERT_TRUE (history.undo());
    // After the second undo the link must be gone in effect and not just on the button: A moves to
    // 40 ms while B keeps its restored 2.5 ms.
    a().delayKnob.setValue (40.0, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (delay (1).del->getValue(), 2.5f);

    // Channels alike: nothing to copy, nothing asked.
    click (page->linkButton); // linked again: A's 40 ms copied
    click (page->linkButton); // off
    // Both channels hold the same values after the link and unlink above, so the questions are
    // cleared to show that a new link asks none.
    dialogs.questions.clear();
    click (page->linkButton);
    EXPECT_TRUE (page->isLinked());
    EXPECT_TRUE (dialogs.questions.empty());
}

// Each row makes one user edit and notes what the page shows. It then resets to the default and
// brings the same values in as an amplifier echo, and again as a preset line. All three ways must
// lead to the same display, but the user edit alone may send.
TEST_F (ConfigPageTest, EveryBindingFollowsAUserEditAnEchoAndAPresetLoad)
{
    struct Row
    {
        const char* name;
        std::function<void()> userEdit;
        std::string address;
        // Often reads another control than the one edited, such as the volts field for the
        // threshold knob, so the row also proves that the controls of one value stay in step.
        std::function<juce::String()> shown;
        // Must match the values the user edit produces. The threshold row sets -6 dB, and 85 V x
        // 10^(-6/20) is 42.6 V.
        const char* presetValues; // the node's values as a preset line gives them
    };
    const std::vector<Row> rows = {
        { "delay knob B", [&] { b().delayKnob.setValue (7.5, juce::sendNotificationSync); }, "/channel/2/delay",
          [&] { return b().delayEditors[0].getText(); }, "7.50 0" },
        { "ms field A", [&] { typeInto (a().delayEditors[0], "2.5"); }, "/channel/1/delay",
          [&] { return a().delayEditors[1].getText(); }, "2.50 0" },
        { "180 deg A", [&] { click (a().phase180); }, "/channel/1/delay",
          [&] { return juce::String ((int) a().phaseButton.getToggleState()); }, "0.00 180" },
        { "threshold knob B", [&] { b().thresholdKnob.setValue (-6.0, juce::sendNotificationSync); }, "/channel/2/limiter",
          [&] { return b().voltsEditor.getText(); }, "42.6 100.0 50.0" },
        { "hold knob A", [&] { a().holdKnob.setValue (250.0, juce::sendNotificationSync); }, "/channel/1/limiter",
          [&] { return a().holdKnob.getTextFromValue (a().holdKnob.getValue()); }, "85.0 100.0 250.0" },
        { "release knob A", [&] { a().releaseKnob.setValue (1000.0, juce::sendNotificationSync); }, "/channel/1/limiter",
          [&] { return a().releaseKnob.getTextFromValue (a().releaseKnob.getValue()); }, "85.0 1000 50.0" },
        { "volts field B", [&] { typeInto (b().voltsEditor, "20"); }, "/channel/2/limiter",
          [&] { return b().thresholdKnob.getTextFromValue (b().thresholdKnob.getValue()); }, "20.0 100.0 50.0" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // findNode takes the path without its leading slash. The cast gives null for a node that
        // carries no parameters, which the next line catches.
        auto* node = dynamic_cast<CparamNode*> (tree.findNode (row.address.substr (1)));
        ASSERT_NE (node, nullptr);
        readPreset (edits, INIT_DATA); // every row from the default
        pumpFor (20);
        sent();
        const auto before = row.shown();

        row.userEdit();
        EXPECT_EQ (sent(), std::vector<std::string> { row.address });
        const auto edited = EditPath::indexesOf (*node);
        const auto shownAfterEdit = row.shown();
        // Without a visible change the comparisons further down would pass even if the echo or the
        // preset did nothing.
        EXPECT_NE (shownAfterEdit, before);

        // back, then the amplifier's echo of the edited values
        readPreset (edits, INIT_DATA);
        pumpFor (20);
        EXPECT_EQ (row.shown(), before);
        {
            // The received packet reads straight from this buffer, so it has to live until receive
            // returns. 64 bytes are enough: "/channel/1/limiter" takes 20 with padding, its type
            // tags 8 and three arguments 12, 40 in all.
            char buffer[64];
            osc::OutboundPacketStream s (buffer, sizeof buffer);
            s << osc::BeginMessage (node->address.c_str());
            for (int i = 0; i < node->paramCount(); ++i)
            {
                auto* p = node->param (i);
                // Integer parameters are written as OSC int32, the others as valueAt returns them,
                // so each argument's type tag fits its parameter.
                if (p->kind == PARAM_INT)
                    s << (osc::int32) p->valueAt (edited[(size_t) i]);
                else
                    s << p->valueAt (edited[(size_t) i]);
            }
            s << osc::EndMessage;
            osc::ReceivedPacket packet (s.Data(), (osc::osc_bundle_element_size_t) s.Size());
            osc::ReceivedMessage m (packet);
            auto args = m.ArgumentStream();
            edits.receive (*node, args);
        }
        pumpFor (20);
        EXPECT_EQ (row.shown(), shownAfterEdit);

        // back, then a preset line with those values
        readPreset (edits, INIT_DATA);
        pumpFor (20);
        ASSERT_EQ (parseInto (edits, *node, row.presetValues), 0);
        pumpFor (20);
        EXPECT_EQ (row.shown(), shownAfterEdit);
        // Covers everything since the user edit: neither the resets, the echo nor the preset line
        // sent a packet. Sending an echo back could start a loop with the amplifier.
        EXPECT_TRUE (sent().empty());
    }
}

TEST_F (ConfigPageTest, TheSpeakerLoadTheAmplifierReportsSelectsTheLoad)
{
    struct Case
    {
        int ohms, id;
    };
    for (const auto& c : { Case { 8, 4 }, Case { 4, 3 }, Case { 16, 5 }, Case { 0, 1 }, Case { 70, 2 }, Case { 5, 0 } })
    {
        // Written as an echo, the way a report from the amplifier arrives. Both channels take the
        // same load from it.
        writeNode (edits, page->getSpeaker(), { c.ohms }, EditPath::Cause::echo);
        pumpFor (20);
        // Id 0 is JUCE's value for nothing selected, which is what 5 ohms gives because no item
        // stands for it.
        EXPECT_EQ (a().loadBox.getSelectedId(), c.id) << c.ohms;
        EXPECT_EQ (b().loadBox.getSelectedId(), c.id) << c.ohms;
    }
    EXPECT_EQ (a().wattsEditor.getText(), " - ");
    // Compares addresses: the page works on the speaker node passed to it and not on a copy.
    EXPECT_EQ (&page->getSpeaker(), &speaker);
}

// Two pages share one edit path, response model and mode owner and do not know each other. A mode
// has to travel through the owner to reach the PEQ page, whether it comes from a button or from a
// preset.
TEST (ConfigAndPeqPages, AModeFromAPresetReachesThePeqPageAsOneChosenOnTheConfigurationPage)
{
    ScriptedDialogs dialogs;
    Croot tree;
    buildAddresses (tree);
    readPresetText (tree, INIT_DATA);
    // No sink is given, since this test checks the pages and not the packets.
    EditPath edits (tree);
    AmpModeOwner modes (edits);
    ResponseModel responses (edits);
    Ciospeaker speaker;
    {
        CConfigPage config (PageContext { edits, responses, modes }, speaker);
        CPeqPage peq (PageContext { edits, responses, modes });
        // Dual, the mode after the initial preset, gives each channel its own tab.
        EXPECT_EQ (peq.getTabs().getNumTabs(), 2);

        dialogs.answerYes = true;
        config.modeButtons[1].triggerClick();
        pumpFor (20);
        EXPECT_EQ (peq.getTabs().getNumTabs(), 1);
        EXPECT_EQ (peq.getTabs().getTabNames()[0], "Channel A+B");

        readPreset (edits, "x\nBEGIN_OSC_DATA\n/ampmode s BIAMP2\nEND_OSC_DATA");
        // Reading the preset changed the tree; this call makes the owner apply the mode found
        // there, so that both pages follow.
        modes.applyTreeMode (false, EditPath::Cause::preset); // as the editor's preset document does
        pumpFor (20);
        EXPECT_EQ (config.getAmpMode(), 3);
        EXPECT_EQ (peq.getTabs().getNumTabs(), 2);
        // Mode 3 has two independent channels, so the copying that Stereo switched on must have
        // ended.
        EXPECT_FALSE (edits.mirrorsB());
    }
}
