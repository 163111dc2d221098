// One amplifier session, headless: the rules of its two settings (switching sends what differs,
// "Copy A to B" is a step whose undo shows the other setting, a switch to another mode asks while
// the amplifier plays it), and of connecting ("Connect" takes the amplifier's settings, "Send these
// settings" sends the session's as one step, the question names the amplifier and says when it
// went away while asked).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "link/OscCom.h"
#include "model/Nodes.h"
#include "model/PresetText.h"
#include "session/AmpSession.h"
#include "support/FakeAmplifier.h"
#include "support/RecordingSink.h"
#include "support/ScriptedQuestions.h"
#include "support/ScriptedView.h"
#include "support/TestRack.h"

using namespace kr;
using namespace kr::test;

namespace
{
/** A session whose edits a recorder catches; its link sees an amplifier of the test's (when
    `withAmplifier`), which answers from `ampState`. */
struct SessionTest : ::testing::Test
{
    SessionTest() { buildAddresses (ampState); }

    std::unique_ptr<AmpSession> make (bool withAmplifier, bool recorded = true)
    {
        amp.setScript (amplifierScript (ampState, "KR-TEST", 1));
        SessionParts parts;
        if (withAmplifier)
            parts.bus = [this] { return std::make_unique<FakeAmplifierBus> (amp); };
        parts.sink = recorded ? &sink : nullptr;
        return makeSession (questions, parts);
    }

    /** The addresses the recorder caught since the last call. */
    std::vector<std::string> sent()
    {
        std::vector<std::string> a;
        for (auto& p : sink.packets)
            a.emplace_back (p->address());
        sink.packets.clear();
        return a;
    }

    static bool settled (AmpSession& s) { return s.isOnline() && s.link().isIdle(); }

    static void setDelay (AmpSession& s, int channel, float ms)
    {
        auto& d = *s.tree().channel[channel]->delay;
        s.edits().setValue (d, *d.del, ms);
    }

    Croot ampState;
    FakeAmplifier amp;
    ScriptedQuestions questions;
    RecordingSink sink;
};
} // namespace

TEST_F (SessionTest, SettingsAAndBSwitchSendingOnlyTheDifferenceEachWithItsOwnSteps)
{
    auto s = make (false);
    auto& tree = s->tree();
    setDelay (*s, 0, 4.0f); // a step of A
    sent();
    s->switchSettings(); // to B: at first a copy of A, so nothing changes
    EXPECT_EQ (s->settings().active(), 'B');
    EXPECT_TRUE (sent().empty());
    EXPECT_EQ (tree.channel[0]->delay->del->getValue(), 4.0f);
    EXPECT_FALSE (s->history().canUndo()); // B's own history
    setDelay (*s, 1, 7.0f);                // a step of B
    EXPECT_EQ (s->undoText(), "Undo Channel B delay");

    // A preset read into B leaves A alone.
    const float thresholdOfA = tree.channel[1]->limiter->thres->getValue();
    const auto before = s->edits().snapshot();
    ASSERT_TRUE (s->readPreset ("B\nBEGIN_OSC_DATA\n/channel/2/limiter fff 20.0 500 100\nEND_OSC_DATA"));
    s->edits().recordChangesSince (before, "Load preset b.krp");
    EXPECT_NEAR (tree.channel[1]->limiter->thres->getValue(), 20.0f, 0.01f);
    EXPECT_EQ (s->settings().waitingTree().channel[1]->limiter->thres->getValue(), thresholdOfA);
    EXPECT_EQ (s->presetName(), "B");
    sent();

    s->switchSettings(); // back to A: only what differs goes out
    EXPECT_EQ (tree.channel[1]->delay->del->getValue(), 0.0f);
    EXPECT_EQ (tree.channel[1]->limiter->thres->getValue(), thresholdOfA);
    EXPECT_EQ (sent(), (std::vector<std::string> { "/channel/2/delay", "/channel/2/limiter" }));
    EXPECT_EQ (s->undoText(), "Undo Channel A delay"); // A's history again

    // Copy A to B: then switching sends nothing.
    s->copySettings();
    s->switchSettings();
    EXPECT_TRUE (sent().empty());
    EXPECT_TRUE (questions.modeQuestions.empty()) << "offline, nothing asks";
}

TEST_F (SessionTest, ASwitchThatChangesTheModeAsksWhileOnlineAndCopyingIsAStepThatShowsWhatItUndoes)
{
    auto s = make (true);
    ASSERT_TRUE (pumpUntil ([&] { return settled (*s); }));
    auto& tree = s->tree();
    auto& band = *tree.channel[0]->peq->band[2];
    s->modes().choose (AmpMode::biAmp1); // A: Bi-Amp 1
    s->switchSettings();
    s->modes().choose (AmpMode::dual); // B: Dual, band 3 at +4 dB
    s->edits().setValue (band, *band.gain, 4.0f);
    const auto b = s->edits().snapshot();
    sent();
    questions.modeQuestions.clear();

    // To A (Bi-Amp 1), refused: B stays, nothing sent.
    questions.agree = false;
    s->switchSettings();
    EXPECT_EQ (questions.modeQuestions,
               std::vector<juce::String> { "Switching to setting A changes the amplifier mode from Dual to Bi-Amp 1." });
    EXPECT_EQ (s->settings().active(), 'B');
    EXPECT_TRUE (sent().empty());
    EXPECT_EQ (s->edits().snapshot(), b);
    questions.agree = true;
    s->switchSettings();
    EXPECT_EQ (s->settings().active(), 'A');
    EXPECT_EQ (tree.ampmode->mode->index, 2);

    // "Copy A to B" is one step; undone, B comes back and is shown (in use, after the question).
    const auto a = s->edits().snapshot();
    s->copySettings();
    EXPECT_EQ (s->undoText(), "Undo Copy A to B");
    EXPECT_EQ (s->settings().waitingTree().ampmode->mode->index, 2);
    sent();
    questions.modeQuestions.clear();
    s->undo();
    EXPECT_EQ (questions.modeQuestions.size(), 1u);
    EXPECT_EQ (s->settings().active(), 'B');
    EXPECT_EQ (s->edits().snapshot(), b);
    const auto sentOnUndo = sent();
    ASSERT_FALSE (sentOnUndo.empty());
    EXPECT_EQ (sentOnUndo.front(), "/ampmode");
    // Back on A, the copy can be redone.
    s->switchSettings();
    EXPECT_EQ (s->edits().snapshot(), a);
    ASSERT_TRUE (s->redo());
    EXPECT_EQ (s->settings().waitingTree().ampmode->mode->index, 2);
    EXPECT_EQ (s->settings().waitingTree().channel[0]->peq->band[2]->gain->getValue(), band.gain->getValue());
    EXPECT_TRUE (questions.warnings.empty());
}

// "Send these settings": the session's own settings (made offline) go to the amplifier in place of
// its own, once its own have all come, as one step whose undo gives the amplifier's back.
TEST_F (SessionTest, SendTheseSettingsSendsTheSessionsAsOneStepThatUndoGivesBack)
{
    ampState.channel[0]->delay->del->setValue (9.0f); // the amplifier's own
    amp.present = false;
    auto s = make (true, false);
    setDelay (*s, 0, 2.5f); // offline: the session's own
    const auto mine = s->edits().snapshot();
    questions.connectAnswer = SessionQuestions::ConnectAnswer::sendSettings;
    amp.present = true;
    ASSERT_TRUE (pumpUntil ([&] { return settled (*s) && s->undoText() == "Undo Send settings to the amplifier"; }));
    ASSERT_EQ (questions.connectQuestions.size(), 1u);
    EXPECT_EQ (questions.connectQuestions[0].sendButton, "Send these settings");
    EXPECT_TRUE (questions.connectQuestions[0].text.startsWith ("Connect to KR-TEST (KRV400X)?\n\nConnect to device and lose current settings?"))
        << questions.connectQuestions[0].text;
    EXPECT_EQ (s->edits().snapshot(), mine);
    EXPECT_FLOAT_EQ (ampState.channel[0]->delay->del->getValue(), 2.5f) << "the amplifier plays the session's";

    // Every parameter went out with its value once the amplifier's had come.
    int values = 0;
    for (auto& m : amp.writtenMessages())
        values += (m.address().rfind ("/channel/", 0) == 0 || m.address() == "/ampmode") && m.bytes.size() > m.address().size() + 8;
    EXPECT_EQ (values, parameterNodeCount);

    ASSERT_TRUE (s->undo());
    ASSERT_TRUE (pumpUntil ([&] { return settled (*s); }));
    EXPECT_FLOAT_EQ (s->tree().channel[0]->delay->del->getValue(), 9.0f);
    EXPECT_FLOAT_EQ (ampState.channel[0]->delay->del->getValue(), 9.0f);
    // The offline step before it is still there: the tree held what it was made on.
    ASSERT_TRUE (s->undo());
    EXPECT_FLOAT_EQ (s->tree().channel[0]->delay->del->getValue(), 0.0f);
}

// "Connect" takes the amplifier's settings: steps made on other values no longer fit the setting
// in use and are gone; an amplifier that still holds what the session left it with keeps them.
TEST_F (SessionTest, ConnectClearsTheStepsOnlyWhenTheAmplifiersSettingsDiffer)
{
    auto s = make (true, false);
    ASSERT_TRUE (pumpUntil ([&] { return settled (*s); }));
    setDelay (*s, 0, 3.0f);
    ASSERT_TRUE (pumpUntil ([&] { return s->link().isIdle(); }));
    ASSERT_TRUE (s->history().canUndo());

    // Parted and connected again: the amplifier holds what it was left with.
    s->part();
    s->search();
    ASSERT_TRUE (pumpUntil ([&] { return questions.connectQuestions.size() == 2 && settled (*s); }));
    EXPECT_TRUE (s->history().canUndo());
    EXPECT_EQ (s->undoText (true), "Undo KR-TEST: Channel A delay");

    // Parted, the amplifier changed meanwhile (another editor), connected again: the steps are gone.
    s->part();
    ampState.channel[0]->peq->band[0]->gain->setValue (5.0f);
    s->search();
    ASSERT_TRUE (pumpUntil ([&] { return questions.connectQuestions.size() == 3 && settled (*s); }));
    EXPECT_FLOAT_EQ (s->tree().channel[0]->peq->band[0]->gain->getValue(), 5.0f);
    EXPECT_FALSE (s->history().canUndo());
    EXPECT_TRUE (s->undoText (true).isEmpty());
}

// The amplifier asked about goes while the question is up: the session says so and connects to
// nothing.
TEST_F (SessionTest, AnAmplifierThatGoesWhileAskedIsNotConnectedAndTheWarningSaysWhy)
{
    questions.whileAsking = [this] {
        amp.unplug();
        pumpFor (100); // the link sees the device go
    };
    auto s = make (true);
    ASSERT_TRUE (pumpUntil ([&] { return ! questions.warnings.empty(); }));
    EXPECT_EQ (questions.warnings,
               std::vector<juce::String> { "USB connection error! / KR-TEST (KRV400X) went away while the question was up: "
                                           "the editor did not connect to it." });
    pumpFor (100);
    EXPECT_FALSE (s->isOnline());
    EXPECT_EQ (amp.writtenAddresses(), std::vector<std::string> { "/info" });
}

// A session made for the next amplifier of a rack takes the settings on screen; its question offers
// to send them, naming where they came from.
TEST_F (SessionTest, SettingsTakenFromAnotherAmplifiersSessionAreOfferedUnderItsName)
{
    auto first = make (true);
    ASSERT_TRUE (pumpUntil ([&] { return settled (*first); }));
    setDelay (*first, 0, 1.25f);
    first->part();
    first->setTarget ({}, true);

    amp.setScript (amplifierScript (ampState, "KR-NEXT", 2));
    questions.connectAnswer = SessionQuestions::ConnectAnswer::cancel;
    auto next = makeSession (questions, { [this] { return std::make_unique<FakeAmplifierBus> (amp); } }, {}, true);
    next->takeSettingsFrom (*first);
    EXPECT_EQ (next->edits().snapshot(), first->edits().snapshot());
    EXPECT_FALSE (next->history().canUndo()) << "its steps start here";
    next->setTarget ({}, false);
    ASSERT_TRUE (pumpUntil ([&] { return questions.connectQuestions.size() == 2; }));
    const auto& q = questions.connectQuestions.back();
    EXPECT_TRUE (q.text.startsWith ("Connect to KR-NEXT (KRV800X)?")) << q.text;
    EXPECT_EQ (q.sendButton, "Send KR-TEST's settings to KR-NEXT");
}

// Whoever follows a session (a page, a remote control) hears every change of a node once, at once,
// with its cause; the history keeps the user's edits alone.
TEST_F (SessionTest, EveryChangeOfANodeIsAnnouncedOnceAtOnceWithItsCause)
{
    auto s = make (true);
    ASSERT_TRUE (pumpUntil ([&] { return settled (*s); }));
    using Cause = EditPath::Cause;
    using Heard = std::vector<std::pair<std::string, Cause>>;
    struct Listener : EditPath::Listener
    {
        void nodeChanged (const EditPath::Change& c) override { changes.emplace_back (c.node.address, c.cause); }
        Heard changes;
    } heard;
    s->edits().addListener (&heard);
    const auto take = [&] { return std::exchange (heard.changes, {}); };

    setDelay (*s, 0, 4.0f);
    EXPECT_EQ (take(), (Heard { { "/channel/1/delay", Cause::edit } }));
    // The amplifier's word, once a message (the second one changes nothing: it says what it holds).
    const auto delay = [] (float ms) { return oscMessage ("/channel/1/delay", [ms] (auto& m) { m << ms << (osc::int32) 0; }); };
    amp.push (delay (2.5f));
    amp.push (delay (2.5f));
    ASSERT_TRUE (pumpUntil ([&] { return heard.changes.size() == 2; }));
    EXPECT_EQ (take(), (Heard { { "/channel/1/delay", Cause::echo }, { "/channel/1/delay", Cause::echo } }));
    EXPECT_FLOAT_EQ (s->tree().channel[0]->delay->del->getValue(), 2.5f);
    ASSERT_TRUE (s->readPreset ("P\nBEGIN_OSC_DATA\n/channel/2/limiter fff 20.0 500 100\nEND_OSC_DATA"));
    EXPECT_EQ (take(), (Heard { { "/channel/2/limiter", Cause::preset } }));
    // One step only, the edit: its undo is announced as such.
    ASSERT_TRUE (s->undo());
    EXPECT_EQ (take(), (Heard { { "/channel/1/delay", Cause::undo } }));
    EXPECT_FALSE (s->history().canUndo());
    s->copySettings();
    setDelay (*s, 1, 9.0f);
    take();
    s->switchSettings();
    EXPECT_EQ (take(), (Heard { { "/channel/2/delay", Cause::snapshot } }));
    s->edits().removeListener (&heard);
}

// A preset stored in a slot of the amplifier carries the mode of the session's settings.
TEST_F (SessionTest, StoringAPresetSendsTheSlotTheNameAndTheModeOfTheSessionsSettings)
{
    auto s = make (true, false);
    ASSERT_TRUE (pumpUntil ([&] { return settled (*s); }));
    s->modes().choose (AmpMode::biAmp2);
    ASSERT_TRUE (pumpUntil ([&] { return s->link().isIdle(); }));
    amp.clearWritten();
    ASSERT_TRUE (s->store (4, "Five"));
    EXPECT_FALSE (s->store (0, "INIT")) << "slot 1 is read-only";
    ASSERT_TRUE (pumpUntil ([&] { return s->link().isIdle(); }));
    const auto written = amp.writtenMessages();
    ASSERT_EQ (written.size(), 1u);
    osc::ReceivedPacket packet (written[0].bytes.data(), (osc::osc_bundle_element_size_t) written[0].bytes.size());
    osc::ReceivedMessage m (packet);
    auto arg = m.ArgumentsBegin();
    EXPECT_STREQ (m.AddressPattern(), "/preset/save");
    EXPECT_EQ ((arg++)->AsInt32(), 5);
    EXPECT_EQ ((arg++)->AsInt32(), (int) AmpMode::biAmp2);
    EXPECT_STREQ (arg->AsString(), "Five");
    EXPECT_EQ (questions.warnings, std::vector<juce::String> { "Save Preset to Amp... / INIT_DATA is read-only!" });
}

// Choosing an amplifier of a rack greets it once ("/info") and asks once, whichever session it
// comes with (a new one, or the one kept for it), however fast the link's thread wakes.
TEST (RackSessions, AChosenAmplifierIsGreetedOnceAndAskedOnce)
{
    std::array<Croot, 2> states;
    std::array<FakeAmplifier, 2> amps;
    for (int i = 0; i < 2; ++i)
    {
        buildAddresses (states[(std::size_t) i]);
        amps[(std::size_t) i].setScript (amplifierScript (states[(std::size_t) i], "RACK-" + std::to_string (i + 1), 1));
    }
    const std::array<std::string, 2> paths { "fake:1", "fake:2" };
    const auto bus = [&] {
        return std::make_unique<FakeRackBus> (std::vector<FakeRackBus::Slot> { { paths[0], &amps[0] }, { paths[1], &amps[1] } });
    };
    ScriptedQuestions questions;
    auto rack = makeRack (questions, { bus }, bus());
    const auto onlineWith = [&] (const std::string& path) {
        auto& s = rack->current();
        return s.isOnline() && s.openPath() == path && s.link().isIdle();
    };
    ASSERT_TRUE (pumpUntil ([&] { return onlineWith (paths[0]); })) << "the first amplifier is opened at the start";

    for (int round = 0; round < 10; ++round)
        for (int i : { 1, 0 })
        {
            SCOPED_TRACE ("round " + std::to_string (round) + ", " + paths[(std::size_t) i]);
            auto& amp = amps[(std::size_t) i];
            pumpFor (5);
            amp.clearWritten();
            const auto asked = questions.connectQuestions.size();
            rack->choose (paths[(std::size_t) i]);
            ASSERT_TRUE (pumpUntil ([&] { return onlineWith (paths[(std::size_t) i]); }));
            pumpFor (20); // a second greeting's answer would be in by now
            const auto written = amp.writtenAddresses();
            EXPECT_EQ (std::count (written.begin(), written.end(), "/info"), 1);
            EXPECT_EQ (questions.connectQuestions.size(), asked + 1);
        }
}

// Stereo mirrors channel A's edits into channel B: one edit, one step, however it comes (a wheel
// notch on a marker makes no gesture of its own), and its undo is heard at once.
TEST_F (SessionTest, AMirroredEditIsOneStepAndItsUndoIsSent)
{
    auto s = make (false);
    s->modes().choose (AmpMode::stereo);
    s->history().clear();
    auto& band = *s->tree().channel[0]->peq->band[3];
    const auto q = band.qual->index;
    sent();
    for (int notch = 1; notch <= 2; ++notch)
        s->edits().setIndex (band, *band.qual, q + notch);
    EXPECT_EQ (s->history().stepsHeld(), 2);
    EXPECT_EQ (s->undoText(), "Undo PEQ A band 4");
    EXPECT_EQ (sent(), (std::vector<std::string> { "/channel/1/peq/4", "/channel/1/peq/4" }));
    ASSERT_TRUE (s->undo());
    EXPECT_EQ (band.qual->index, q + 1);
    EXPECT_EQ (s->tree().channel[1]->peq->band[3]->qual->index, q + 1);
    EXPECT_EQ (sent(), std::vector<std::string> { "/channel/1/peq/4" });
    ASSERT_TRUE (s->undo());
    EXPECT_EQ (band.qual->index, q);
    EXPECT_EQ (sent(), std::vector<std::string> { "/channel/1/peq/4" });
}

// The amplifier stops answering with edits on their way: the warning names them, the edit path
// marks them until the next connect, and the question offers to send them; sending them, or
// taking the amplifier's settings, clears the marks.
TEST_F (SessionTest, ValuesOnTheirWayWhenTheLinkFailsAreNamedMarkedAndOfferedAtTheNextConnect)
{
    auto s = make (true, false);
    ASSERT_TRUE (pumpUntil ([&] { return settled (*s); }));
    auto& gain = *s->tree().channel[0]->xover->gain;
    auto& band = *s->tree().channel[0]->peq->band[2];
    s->edits().setValue (gain, *gain.gain, -2.0f);
    ASSERT_TRUE (pumpUntil ([&] { return s->link().isIdle(); }));
    EXPECT_FLOAT_EQ (ampState.channel[0]->xover->gain->gain->getValue(), -2.0f);

    const auto answering = amplifierScript (ampState, "KR-TEST", 1);
    const auto failOnce = [&] {
        amp.setScript ([] (const OscBytes&) { return std::vector<OscBytes> {}; });
        s->edits().setValue (gain, *gain.gain, -3.0f);
        s->edits().setValue (band, *band.gain, 4.5f);
        const auto before = questions.warnings.size();
        ASSERT_TRUE (pumpUntil ([&] { return questions.warnings.size() > before; }, 8000));
        ASSERT_FALSE (s->isOnline());
    };

    failOnce();
    EXPECT_EQ (questions.warnings.back(),
               "USB connection error! / Device will be disconnected\n\nKR-TEST stopped answering.\n\n"
               "Not confirmed by KR-TEST: Crossover Channel A gain -3.0 dB, PEQ A band 3 OFF 20.0 Hz +4.5 dB Q 0.10");
    EXPECT_FLOAT_EQ (ampState.channel[0]->xover->gain->gain->getValue(), -2.0f) << "the amplifier kept its own";
    EXPECT_TRUE (s->edits().isUnconfirmed (gain));
    EXPECT_TRUE (s->edits().isUnconfirmed (band));
    EXPECT_EQ (s->edits().unconfirmed().size(), 2u);

    // The next connect names them and offers to send them; sent, they are the amplifier's.
    amp.setScript (answering);
    questions.connectAnswer = SessionQuestions::ConnectAnswer::sendSettings;
    s->search();
    ASSERT_TRUE (pumpUntil ([&] { return settled (*s) && s->undoText() == "Undo Send settings to the amplifier"; }));
    ASSERT_FALSE (questions.connectQuestions.empty());
    EXPECT_EQ (questions.connectQuestions.back().sendButton, "Send these settings");
    EXPECT_TRUE (questions.connectQuestions.back().text.contains ("Not confirmed by KR-TEST: Crossover Channel A gain -3.0 dB"))
        << questions.connectQuestions.back().text;
    EXPECT_FLOAT_EQ (ampState.channel[0]->xover->gain->gain->getValue(), -3.0f);
    EXPECT_TRUE (s->edits().unconfirmed().empty());

    // Failed again: "Connect" takes the amplifier's values, which leaves nothing unconfirmed.
    failOnce();
    EXPECT_TRUE (s->edits().isUnconfirmed (gain));
    amp.setScript (answering);
    questions.connectAnswer = SessionQuestions::ConnectAnswer::connect;
    s->search();
    ASSERT_TRUE (pumpUntil ([&] { return settled (*s) && s->edits().unconfirmed().empty(); }));
    EXPECT_FLOAT_EQ (gain.gain->getValue(), -3.0f) << "the amplifier holds what it was sent";
    EXPECT_TRUE (s->unconfirmedText().isEmpty());
}

// An unconfirmed value that brings the settings back to the built-in default is still the
// session's own: the next connect offers to send it.
TEST_F (SessionTest, AnUnconfirmedReturnToTheDefaultIsStillOfferedToBeSent)
{
    readPresetText (ampState, INIT_DATA);
    ampState.channel[0]->xover->gain->gain->setValue (-2.0f);
    auto s = make (true, false);
    ASSERT_TRUE (pumpUntil ([&] { return settled (*s); }));
    auto& gain = *s->tree().channel[0]->xover->gain;
    ASSERT_FLOAT_EQ (gain.gain->getValue(), -2.0f);

    const auto answering = amplifierScript (ampState, "KR-TEST", 1);
    amp.setScript ([] (const OscBytes&) { return std::vector<OscBytes> {}; });
    s->edits().setValue (gain, *gain.gain, 0.0f); // the default's gain
    ASSERT_TRUE (pumpUntil ([&] { return ! questions.warnings.empty(); }, 8000));
    amp.setScript (answering);
    s->search();
    ASSERT_TRUE (pumpUntil ([&] { return questions.connectQuestions.size() == 2; }));
    EXPECT_EQ (questions.connectQuestions.back().sendButton, "Send these settings") << questions.connectQuestions.back().text;
}
