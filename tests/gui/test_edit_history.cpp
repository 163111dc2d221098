// Undo and redo of the user's steps through the edit path.
#include <gtest/gtest.h>

#include "session/EditHistory.h"
#include "model/AmpMode.h"
#include "model/PresetText.h"
#include "support/RecordingSink.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

using namespace kr;
using namespace kr::test;

namespace
{
struct EditHistoryTest : ::testing::Test
{
    EditHistoryTest()
    {
        buildAddresses (tree);
        readPresetText (tree, INIT_DATA);
    }

    std::vector<std::string> sent()
    {
        std::vector<std::string> s;
        for (auto& p : sink.packets)
            s.emplace_back (p->address());
        sink.packets.clear();
        return s;
    }

    RecordingSink sink;
    Croot tree;
    EditPath edits { tree, &sink };
    EditHistory history { edits };
    AmpModeOwner modes { edits };
};
} // namespace

TEST_F (EditHistoryTest, EachActionIsOneStepUndoneAndRedoneThroughThePath)
{
    Cpeq& band = *tree.channel[0]->peq->band[2];
    Cdelay& delay = *tree.channel[1]->delay;
    struct Step
    {
        const char* name;
        std::function<void()> act;
        std::vector<std::string> nodes; // the nodes the step changes
    };
    const std::vector<Step> steps = {
        { "a drag", [&] {
             edits.beginGesture ("PEQ A band 3 marker");
             for (int i = 1; i <= 20; ++i) // many packets, one step
                 edits.setCoarse (band, *band.freq, band.freq->getCoarseIndex() + 1);
             edits.setValue (band, *band.gain, 6.0f);
             edits.endGesture();
         },
          { "/channel/1/peq/3" } },
        { "a typed value", [&] { edits.setText (delay, *delay.del, "12.5"); }, { "/channel/2/delay" } },
        { "a mirrored knob", [&] {
             tree.ampmode->mode->index = 1; // Stereo
             edits.beginGesture ("PEQ A band 3 gain");
             edits.setValue (band, *band.gain, -4.0f);
             edits.endGesture();
             tree.ampmode->mode->index = 0;
         },
          { "/channel/1/peq/3", "/channel/2/peq/3" } },
        { "a reset of eight bands", [&] {
             edits.beginGesture ("PEQ A reset");
             for (auto* b : tree.channel[0]->peq->band)
                 edits.setNode (*b, { 1, 300000, 30, 9000 });
             edits.endGesture();
         },
          { "/channel/1/peq/1", "/channel/1/peq/8" } },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        const auto before = edits.snapshot();
        const int held = history.stepsHeld();
        step.act();
        const auto after = edits.snapshot();
        EXPECT_EQ (history.stepsHeld(), held + 1);
        sent();

        ASSERT_TRUE (history.undo());
        EXPECT_EQ (edits.snapshot(), before);
        auto undone = sent();
        for (auto& n : step.nodes)
            EXPECT_NE (std::find (undone.begin(), undone.end(), n), undone.end()) << n;

        ASSERT_TRUE (history.redo());
        EXPECT_EQ (edits.snapshot(), after);
        EXPECT_FALSE (sent().empty());
        EXPECT_EQ (history.stepsHeld(), held + 1); // replaying records nothing
    }
    EXPECT_EQ (history.undoText(), "Undo PEQ A reset");
}

TEST_F (EditHistoryTest, EchoesAreNoStepsAndLoadsAreOne)
{
    // an echo from the amplifier: the node's own receive, not the edit path
    Cdelay& delay = *tree.channel[0]->delay;
    char buffer[64];
    osc::OutboundPacketStream s (buffer, sizeof buffer);
    s << osc::BeginMessage (delay.address.c_str()) << 42.0f << (osc::int32) 180 << osc::EndMessage;
    osc::ReceivedPacket p (s.Data(), (osc::osc_bundle_element_size_t) s.Size());
    osc::ReceivedMessage m (p);
    auto args = m.ArgumentStream();
    edits.receive (delay, args);
    EXPECT_FALSE (history.canUndo());

    // a preset load: one step for every node it changed
    const auto before = edits.snapshot();
    readPresetText (tree, "x\nBEGIN_OSC_DATA\n/ampmode s BRIDGE\n/channel/2/limiter fff 20.0 500 100\nEND_OSC_DATA");
    modes.applyTreeMode (false); // as the editor does after a load: the mode it brought
    edits.recordChangesSince (before, "Load preset x");
    EXPECT_EQ (history.stepsHeld(), 1);
    EXPECT_EQ (history.undoText(), "Undo Load preset x");
    const auto loaded = edits.snapshot();
    history.undo();
    EXPECT_EQ (edits.snapshot(), before);
    // Undone in reverse order: channel B waits while Bridge links it, and follows "/ampmode".
    const auto undone = sent();
    ASSERT_FALSE (undone.empty());
    EXPECT_EQ (undone.front(), "/ampmode");
    EXPECT_NE (std::find (undone.begin(), undone.end(), "/channel/2/limiter"), undone.end());
    history.redo();
    EXPECT_EQ (edits.snapshot(), loaded);
}

TEST_F (EditHistoryTest, TheHistoryIsBoundedOverALongSession)
{
    Cpeq& band = *tree.channel[0]->peq->band[0];
    for (int i = 0; i < 10000; ++i)
    {
        edits.beginGesture ("gain");
        edits.setValue (band, *band.gain, (float) (i % 60) * 0.5f - 15.0f);
        edits.endGesture();
    }
    EXPECT_LE (history.stepsHeld(), 4 * EditHistory::maxSteps);
    EXPECT_GE (history.stepsHeld(), EditHistory::maxSteps);
    // a new step after undoing forgets what could have been redone
    history.undo();
    EXPECT_TRUE (history.canRedo());
    edits.setValue (band, *band.gain, 1.0f);
    EXPECT_FALSE (history.canRedo());
}
