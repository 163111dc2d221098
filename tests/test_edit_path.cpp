// The one route of the user's edits, and the response model that follows the
// filter nodes however they change.
#include <gtest/gtest.h>

#include "graph/ResponseMath.h"
#include "graph/ResponseModel.h"
#include "model/AbCompare.h"
#include "model/AmpMode.h"
#include "model/EditPath.h"
#include "support/RecordingSink.h"
#include "support/ScriptedView.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <array>
#include <functional>

using namespace kr;
using namespace kr::test;

namespace
{
// The OSC address of each recorded packet, in sending order, so a test can check what was sent and
// how often in one comparison.
std::vector<std::string> addresses (const RecordingSink& sink)
{
    std::vector<std::string> a;
    for (auto& p : sink.packets)
        a.emplace_back (p->address());
    return a;
}

// Keeps what the path announces. Edits and causes grow together, so the same index in both is the
// same change; gesture events go into one list to keep their order.
struct Recorder : EditPath::Listener
{
    void nodeChanged (const EditPath::Change& c) override
    {
        // The old values come with the change, but the new ones are read from the node itself: by
        // the time listeners are told, the node already holds them.
        edits.push_back ({ c.node.address, c.before, EditPath::indexesOf (c.node) });
        causes.push_back (c.cause);
    }
    void gestureBegan (const juce::String& name) override { events.push_back ("begin " + name); }
    void gestureEnded() override { events.push_back ("end"); }
    struct Edit
    {
        std::string address;
        std::vector<int> before, after;
    };
    std::vector<Edit> edits;
    std::vector<EditPath::Cause> causes;
    std::vector<juce::String> events;
};

// The path refers to the tree and the sink, so it is declared after them and destroyed before
// them.
struct EditPathTest : ::testing::Test
{
    EditPathTest() { buildAddresses (tree); }
    Croot tree;
    RecordingSink sink;
    EditPath path { tree, &sink };
};
} // namespace

TEST_F (EditPathTest, AnEditSetsSendsAndIsReportedWithItsBeforeValues)
{
    Recorder recorder;
    path.addListener (&recorder);
    Cpeq& band = *tree.channel[0]->peq->band[2];
    path.setValue (band, *band.gain, 4.5f);
    // The coarse unit is 1000 index steps: 300 gives index 300000.
    path.setCoarse (band, *band.freq, 300);
    // Index 99 is beyond the last type, so the edit lands on 5.
    path.setIndex (band, *band.type, 99); // clamped

    EXPECT_EQ (band.gain->getValue(), 4.5f);
    EXPECT_EQ (band.freq->index, 300000);
    EXPECT_EQ (band.type->index, 5);
    // A message carries the node's address, so three parameters of one band make three packets to
    // the same place. Addresses count from 1: band[2] is /peq/3.
    EXPECT_EQ (addresses (sink), std::vector<std::string> (3, "/channel/1/peq/3"));
    ASSERT_EQ (recorder.edits.size(), 3u);
    // Values stand in the order type, frequency, gain, Q, so [2] is the gain. It starts at -15 dB
    // in 0.5 dB steps: 4.5 dB is (4.5 + 15) / 0.5 = index 39.
    EXPECT_EQ (recorder.edits[0].before[2], 0); // -15 dB in a tree nothing was applied to
    EXPECT_EQ (recorder.edits[0].after[2], 39);
    EXPECT_EQ (recorder.edits[2].before[0], 0);
    // nothing of channel B moved
    EXPECT_EQ (tree.channel[1]->peq->band[2]->gain->index, 0);
    // The recorder is a local and dies before the fixture's path, which must not be left holding a
    // pointer to it.
    path.removeListener (&recorder);
}

TEST_F (EditPathTest, LinkedChannelsCopyEditsToChannelBExceptWhereTheEditSaysNever)
{
    // Written straight into the node, not through the path, so the mode change adds no packet to
    // the ones counted below.
    tree.ampmode->mode->index = 1; // Stereo: channel B plays channel A
    ASSERT_TRUE (path.mirrorsB());
    Cpeq& a = *tree.channel[0]->peq->band[0];
    Cpeq& b = *tree.channel[1]->peq->band[0];
    // The twin runs one way, from channel A to channel B. Channel B's nodes and those outside the
    // channels have none.
    ASSERT_EQ (path.twinOf (a), &b);
    EXPECT_EQ (path.twinOf (b), nullptr);
    EXPECT_EQ (path.twinOf (*tree.ampmode), nullptr);
    EXPECT_EQ (path.twinOf (*tree.channel[0]->deq->band[1]->filt), tree.channel[1]->deq->band[1]->filt);

    path.setValue (a, *a.gain, -6.0f);
    EXPECT_EQ (b.gain->getValue(), -6.0f);
    EXPECT_EQ (addresses (sink), (std::vector<std::string> { "/channel/1/peq/1" })); // the amplifier hears A alone

    sink.packets.clear();
    // Mirror::never overrides the link for this one edit: channel A changes and is sent, channel B
    // keeps its old frequency.
    ASSERT_TRUE (path.setText (a, *a.freq, "1k5", EditPath::Mirror::never));
    EXPECT_NEAR (a.freq->getValue(), 1500.0f, 10.0f);
    EXPECT_NE (b.freq->index, a.freq->index);
    EXPECT_EQ (addresses (sink), std::vector<std::string> { "/channel/1/peq/1" });

    // channel B's own edits stay on B, and are not sent while linked; unlinked, A's stay on A
    sink.packets.clear();
    // An edit of channel B while linked changes the tree but not the amplifier, and resend obeys
    // the same rule.
    path.setValue (b, *b.gain, 3.0f);
    EXPECT_EQ (a.gain->getValue(), -6.0f);
    EXPECT_TRUE (sink.packets.empty());
    path.resend (b);
    EXPECT_TRUE (sink.packets.empty());
    tree.ampmode->mode->index = 3; // Bi-Amp 2
    path.setValue (a, *a.gain, 1.0f);
    EXPECT_EQ (b.gain->getValue(), 3.0f);
    path.resend (b);
    // The sink was still empty after the two linked attempts, so these are channel A's edit and
    // then channel B's resend, which goes out now that the mode is unlinked.
    EXPECT_EQ (addresses (sink), (std::vector<std::string> { "/channel/1/peq/1", "/channel/2/peq/1" }));

    // linked again, channel B takes channel A whole: told, not sent
    tree.ampmode->mode->index = 4; // Bridge
    sink.packets.clear();
    // Channel B held its own 3 dB gain until now; the copy must bring it level with channel A in
    // all parameters without sending.
    path.copyChannelAToB (EditPath::Cause::snapshot);
    tree.channel[0]->forEachParameterNode ([&] (Cnode& n) {
        // Casting to a reference throws if a node is of another kind, so the walk cannot skip one
        // silently.
        auto& node = dynamic_cast<CparamNode&> (n);
        EXPECT_EQ (EditPath::indexesOf (*path.twinOf (node)), EditPath::indexesOf (node)) << node.address;
    });
    EXPECT_TRUE (sink.packets.empty());
}

TEST_F (EditPathTest, TextThatCannotBeReadChangesNothing)
{
    Cpeq& band = *tree.channel[0]->peq->band[0];
    // Starts from a value of its own, so that an unchanged index below cannot be confused with the
    // initial one.
    path.setText (band, *band.freq, "440");
    const int index = band.freq->index;
    sink.packets.clear();
    // Empty text, blanks, letters and a unit without a number are refused: false comes back, the
    // index stays and no packet goes out.
    for (const char* text : { "", "   ", "abc", "Hz" })
    {
        SCOPED_TRACE (text);
        EXPECT_FALSE (path.setText (band, *band.freq, text));
        EXPECT_EQ (band.freq->index, index);
    }
    EXPECT_TRUE (sink.packets.empty());
    // Blanks around a readable number do no harm.
    EXPECT_TRUE (path.setText (band, *band.qual, " 2.5 "));
    EXPECT_FLOAT_EQ (band.qual->getValue(), 2.5f);
}

TEST_F (EditPathTest, AWholeNodeIsOneMessageAndGesturesNest)
{
    Recorder recorder;
    path.addListener (&recorder);
    tree.ampmode->mode->index = 1; // Stereo
    Cpeq& a = *tree.channel[0]->peq->band[7];
    path.beginGesture ("Reset");
    // The inner gesture only deepens the nesting. Listeners hear the outermost begin and the end
    // that closes it, so the name "inner" does not reach them.
    path.beginGesture ("inner");
    // Four values go in at once as type, frequency, gain and Q, and make one packet instead of
    // four. The link still copies them to channel B.
    path.setNode (a, { 1, 500000, 30, 9000 });
    path.endGesture();
    EXPECT_TRUE (path.inGesture());
    path.endGesture();
    EXPECT_FALSE (path.inGesture());
    EXPECT_EQ (recorder.events, (std::vector<juce::String> { "begin Reset", "end" }));
    EXPECT_EQ (addresses (sink), (std::vector<std::string> { "/channel/1/peq/8" }));
    EXPECT_EQ (EditPath::indexesOf (*tree.channel[1]->peq->band[7]), (std::vector<int> { 1, 500000, 30, 9000 }));
    path.removeListener (&recorder);
}

TEST (ResponseModelTest, EveryFilterNodeSetsItsSectionWhicheverWayItChanged)
{
    Croot tree;
    buildAddresses (tree);
    // Without a sink the edits change the tree and tell listeners, but nothing is sent.
    EditPath edits (tree);
    ResponseModel model (edits);
    struct Seen : ResponseModel::Listener
    {
        void responseChanged (int channel, ResponseModel::Part part) override { seen.push_back ({ channel, part }); }
        std::vector<std::pair<int, ResponseModel::Part>> seen;
    } seen;
    model.addListener (&seen);

    // the mapping, as a table
    using P = ResponseModel::Part;
    struct Row
    {
        Cnode* node;
        P part;
        int channel, index;
    };
    // The index is the band for the equalizers. For the crossover it is a fixed place: 0
    // high-pass, 1 low-pass, 2 gain, 3 delay. A dynamic band's comp and filt lead to the same
    // section.
    const Row rows[] = {
        { tree.channel[0]->peq->band[0], P::peq, 0, 0 },
        { tree.channel[1]->peq->band[7], P::peq, 1, 7 },
        { tree.channel[0]->xover->hp, P::crossover, 0, 0 },
        { tree.channel[1]->xover->lp, P::crossover, 1, 1 },
        { tree.channel[1]->xover->gain, P::crossover, 1, 2 },
        { tree.channel[0]->deq->band[1]->comp, P::deq, 0, 1 },
        { tree.channel[1]->deq->band[0]->filt, P::deq, 1, 0 },
        { tree.channel[0]->delay, P::crossover, 0, 3 },
    };
    for (const auto& r : rows)
    {
        const auto t = model.targetOf (*r.node);
        ASSERT_TRUE (t.has_value()) << r.node->address;
        EXPECT_EQ (t->part, r.part);
        EXPECT_EQ (t->channel, r.channel);
        EXPECT_EQ (t->index, r.index);
    }
    // These nodes do not feed a response section, so targetOf gives no target. The casts give the
    // list a single element type.
    for (Cnode* none : { (Cnode*) tree.channel[0]->deq->band[0]->time,
                         (Cnode*) tree.ampmode, (Cnode*) tree.channel[1]->limiter })
        EXPECT_FALSE (model.targetOf (*none).has_value()) << none->address;

    // a change announced by the path (as an echo or a preset does) recomputes the section at once
    Cpeq& band = *tree.channel[1]->peq->band[3];
    // Taken before the direct writes below: tell needs the old values to see that something
    // changed.
    const auto before = EditPath::indexesOf (band);
    band.type->index = 1;
    band.gain->setValue (12.0f);
    band.freq->setValue (1000.0f);
    edits.tell (band, before, EditPath::Cause::preset);
    auto& filt = *tree.channel[1]->deq->band[0]->filt;
    const auto filtBefore = EditPath::indexesOf (filt);
    filt.type->index = 1;
    edits.tell (filt, filtBefore, EditPath::Cause::echo);
    // The curve is in display units, so the band's 12 dB reads 24 at its centre.
    EXPECT_NEAR (model.channel (1).peqCurve (1000.0f), 24.0f, 0.01f); // display units: twice the dB
    // Channel A's bands also stand at -15 dB, yet its curve is flat: type index 0 contributes
    // nothing.
    EXPECT_EQ (model.channel (0).peqCurve (1000.0f), 0.0f);
    EXPECT_NEAR (model.channel (1).peqFrequency[3], 1000.0f, 1.0f);
    // Two announcements, one per tell: three parameters changed in the first band, but they were
    // announced together.
    ASSERT_EQ (seen.seen.size(), 2u);
    EXPECT_EQ (seen.seen[0], std::make_pair (1, P::peq));

    // a user's edit is recomputed within the edit
    Cpeq& a = *tree.channel[0]->peq->band[0];
    // No tell is needed here, as the path announces its own edits. The last one moves the centre
    // to 500 Hz, where -6 dB reads -12.
    edits.setIndex (a, *a.type, 1);
    edits.setValue (a, *a.gain, -6.0f);
    edits.setValue (a, *a.freq, 500.0f);
    EXPECT_NEAR (model.channel (0).peqCurve (500.0f), -12.0f, 0.02f);
    // The listener is destroyed before the model, so it must be taken off first.
    model.removeListener (&seen);
}

// One change, one announcement: whatever made it, a node's change recomputes its channel's section
// once, and only that channel's.
TEST (ResponseModelTest, OneChangeComputesItsChannelsResponseOnce)
{
    Croot tree;
    buildAddresses (tree);
    RecordingSink sink;
    EditPath edits (tree, &sink);
    AmpModeOwner modes (edits);
    ResponseModel model (edits);
    struct Count : ResponseModel::Listener
    {
        // Counts calls per channel whatever the part, so a needless second computation shows up as
        // 2.
        void responseChanged (int channel, ResponseModel::Part) override { ++computed[(std::size_t) channel]; }
        std::array<int, 2> computed {};
    };
    using Cause = EditPath::Cause;
    Cpeq& band = *tree.channel[0]->peq->band[1];
    struct Case
    {
        const char* what;
        std::function<void()> change;
        std::array<int, 2> computed;
    };
    // The cases share one tree and their order matters. The echo leaves the band at -2 dB, so
    // choosing Stereo finds one node of channel B to change; Stereo then stays on for the last
    // case, where one edit changes a node in both channels.
    const Case cases[] = {
        { "an edit", [&] { edits.setValue (band, *band.gain, 3.0f); }, { 1, 0 } },
        { "a drag", [&] {
             edits.beginGesture ("drag");
             edits.setValue (band, *band.gain, 4.0f);
             edits.setValue (band, *band.gain, 5.0f);
             edits.endGesture(); }, { 2, 0 } },
        { "an echo", [&] {
             auto before = EditPath::indexesOf (band);
             band.gain->setValue (-2.0f);
             edits.tell (band, before, Cause::echo); }, { 1, 0 } },
        { "the echo of what it holds already", [&] { edits.tell (band, EditPath::indexesOf (band), Cause::echo); }, { 0, 0 } },
        { "Stereo chosen (channel B takes channel A)", [&] { edits.setIndex (*tree.ampmode, *tree.ampmode->mode, 1); }, { 0, 1 } },
        { "an edit in Stereo (channel B follows)", [&] { edits.setValue (band, *band.gain, 6.0f); }, { 1, 1 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new counter for each case, so the counts do not add up from one to the next.
        Count count;
        model.addListener (&count);
        c.change();
        model.removeListener (&count);
        EXPECT_EQ (count.computed, c.computed);
    }
}

TEST (ResponseModelTest, TheCrossoverKeepsItsMarkersPlacesAndTheChannelsDelayAndPolarity)
{
    Croot tree;
    buildAddresses (tree);
    // An untouched tree has the crossover gain at -12 dB, which would shift the curves checked
    // below by -24 display units.
    for (auto* channel : tree.channel)
        channel->xover->gain->gain->setValue (0.0f); // the crossovers at 0 dB
    EditPath edits (tree);
    ResponseModel model (edits);
    Cchannel& b = *tree.channel[1];
    // parseValues writes into the nodes without telling anyone. The snapshot lets tellChangesSince
    // find the nodes that differ and announce them afterwards.
    const auto before = edits.snapshot();
    ASSERT_EQ (b.xover->lp->parseValues ("LR24 3k00"), 0);
    ASSERT_EQ (b.delay->parseValues ("1.25 180"), 0);
    edits.tellChangesSince (before, EditPath::Cause::preset);
    EXPECT_NEAR (model.channel (1).crossoverFrequency[1], 3000.0f, 5.0f); // channel B's low-pass
    EXPECT_NEAR (model.channel (1).delayMs, 1.25f, 1e-4);
    EXPECT_EQ (model.channel (1).polarity, 180);
    // A fourth-order Linkwitz-Riley filter is 6.02 dB down at its corner, which is -12.04 in
    // display units.
    EXPECT_NEAR (model.channel (1).crossoverCurve (3000.0f), -12.04f, 0.1f);
    EXPECT_EQ (model.channel (0).crossoverCurve (3000.0f), 0.0f);

    // computing a channel from the tree fills them all
    ASSERT_EQ (tree.channel[0]->xover->hp->parseValues ("BUT12 80.0"), 0);
    // Nothing was announced for the parsed high-pass, so the channel is computed from the tree on
    // request.
    model.computeChannel (0);
    EXPECT_NEAR (model.channel (0).crossoverFrequency[0], 80.0f, 0.5f);
    // The marker's frequency is kept even with no low-pass in effect: the curve above was flat at
    // 3 kHz although this corner stands at 20 Hz.
    EXPECT_NEAR (model.channel (0).crossoverFrequency[1], 20.0f, 0.01f); // the low-pass at the bottom of its range

    // a second tree has responses of its own
    Croot other;
    buildAddresses (other);
    // Built straight from a tree, without an edit path, and already holding that tree's responses.
    const ResponseModel otherModel (other);
    EXPECT_EQ (otherModel.channel (1).crossoverCurve (3000.0f), -24.0f); // no filter, its gain at -12 dB
    EXPECT_NEAR (model.channel (1).crossoverCurve (3000.0f), -12.04f, 0.1f);
}

TEST (AbCompareTest, SwitchingSendsOnlyWhatDiffersAndKeepsBothSettings)
{
    Croot tree;
    buildAddresses (tree);
    RecordingSink sink;
    EditPath edits (tree, &sink);
    AbCompare ab (edits);
    EXPECT_EQ (ab.active(), 'A');

    // A: as it is. Make B differ in two nodes (and the mode).
    EXPECT_EQ (ab.toggle(), 0); // nothing differs yet
    EXPECT_EQ (ab.active(), 'B');
    // Sent and not mirrored, because the mode is still unlinked. The next line turns Stereo on,
    // after which the edit of channel B's band changes the tree alone.
    edits.setValue (*tree.channel[0]->delay, *tree.channel[0]->delay->del, 3.0f);
    edits.setIndex (*tree.ampmode, *tree.ampmode->mode, 1);
    edits.setValue (*tree.channel[1]->peq->band[4], *tree.channel[1]->peq->band[4]->gain, 6.0f);
    const auto settingB = edits.snapshot();
    sink.packets.clear();

    // The mode must go first: it ends Stereo, so that channel B's band, one of the three differing
    // nodes, can be sent at all.
    EXPECT_EQ (ab.toggle(), 3); // back to A: three nodes, the mode first
    ASSERT_EQ (sink.packets.size(), 3u);
    EXPECT_EQ (sink.packets[0]->address(), "/ampmode");
    EXPECT_EQ (tree.ampmode->mode->index, 0);
    EXPECT_EQ (tree.channel[0]->delay->del->index, 0);
    // The setting left behind keeps its 3 ms while the active tree is back at 0.
    EXPECT_EQ (ab.waitingTree().channel[0]->delay->del->getValue(), 3.0f);

    sink.packets.clear();
    EXPECT_EQ (ab.toggle(), 2); // to B in Stereo: its channel 2 is not sent
    // Channel B's band is restored in the tree even though it was not among the two packets.
    EXPECT_EQ (edits.snapshot(), settingB);
    ASSERT_EQ (sink.packets.size(), 2u);
    EXPECT_EQ (sink.packets[0]->address(), "/ampmode");
    EXPECT_EQ (sink.packets[1]->address(), "/channel/1/delay");

    // copies: B into A, then (with A in use) nothing differs
    ab.copyActiveToWaiting();
    EXPECT_EQ (ab.toggle(), 0);
    EXPECT_EQ (edits.snapshot(), settingB);
    edits.setValue (*tree.channel[0]->delay, *tree.channel[0]->delay->del, 9.0f);
    sink.packets.clear();
    ab.copyWaitingToActive(); // B's back into A, as an edit
    EXPECT_EQ (tree.channel[0]->delay->del->getValue(), 3.0f);
    // The restore passes through the path like any edit. Both settings are in Stereo by now, so a
    // single packet for channel 1's delay is enough.
    EXPECT_EQ (sink.packets.size(), 1u);
}
