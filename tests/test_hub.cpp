#include <gtest/gtest.h>

#include "link/Connection.h"
#include "link/OscCom.h"
#include "model/Tables.h"
#include "model/Nodes.h"
#include "support/FakeAmplifier.h"
#include "support/ScriptedView.h"

using namespace kr;
using namespace kr::test;

namespace
{
/** "/preset/name" slot 0 "name", as the hub asks for a slot's name. */
PacketPtr presetName (int slot, const char* name)
{
    return buildPacket ("/preset/name", [&] (auto& s) { s << (osc::int32) slot << (osc::int32) 0 << name; });
}

// Holds both ends of the link: tree is the editor's copy of the settings, ampState the one the
// fake amplifier answers from. Keeping them apart lets a test see whether a value really travelled
// over the link.
struct HubTest : ::testing::Test
{
    HubTest()
    {
        // Both trees need their addresses before anything is sent, since messages are matched to
        // nodes by address.
        buildAddresses (tree);
        buildAddresses (ampState);
        amp.setScript (amplifierScript (ampState));
    }
    // The hub was built on view, tree, speaker and amp, and its clock may read now, so it is
    // destroyed while those members still exist.
    ~HubTest() override { hub.reset(); }

    // Anything the greeting depends on, such as manualClock, amp.present, view.answerConnect and
    // the values in ampState, has to be set before this call. The clock in particular is chosen
    // here once, so changing manualClock later has no effect on a running hub.
    void start()
    {
        // Stays an empty function unless the test wants its own clock.
        OscCom::Clock clock;
        if (manualClock)
            clock = [this] { return now.load(); };
        hub = std::make_unique<OscCom> (view, tree, &speaker, std::make_unique<FakeAmplifierBus> (amp), clock);
    }
    /** Moves the manual clock on and lets the sending thread see it. */
    void advance (int ms)
    {
        // The time moves before the wake-up, so that the woken thread compares against the new
        // value. Without the wake-up a sleeping sender would have no reason to look at the manual
        // clock again.
        now += ms;
        hub->wakeSender();
    }

    // Brings the link up completely and then empties the amplifier's log, so a test that calls
    // this counts only what is written afterwards. A failed assertion in here returns from this
    // helper, not from the test that called it.
    void connect()
    {
        start();
        // Being online is not enough: the settings and preset names are still being fetched at
        // that point. Waiting for idle as well keeps those queries out of the test's own counts.
        ASSERT_TRUE (pumpUntil ([&] { return hub->linkActive && hub->online == 1 && hub->isIdle(); }));
        amp.clearWritten();
    }

    static int count (const std::vector<std::string>& v, const std::string& s)
    {
        return (int) std::count (v.begin(), v.end(), s);
    }

    bool manualClock = false; // the reply time-out then runs on `now` only
    // Atomic because the test's thread writes it while the hub's sending thread reads it through
    // the clock.
    std::atomic<juce::int64> now { 1000 };
    Croot tree, ampState;
    Ciospeaker speaker;
    FakeAmplifier amp;
    ScriptedView view;
    std::unique_ptr<OscCom> hub;
};
} // namespace

TEST_F (HubTest, ConnectingTakesOverTheAmplifiersSettingsInOrder)
{
    // The script was made in the constructor, before these edits. The values reach the tree below
    // because the script reads ampState when it answers, not when it is built.
    ampState.channel[0]->peq->band[2]->gain->index = 50;
    ampState.channel[1]->delay->pol->index = 180;
    ampState.ampmode->mode->index = 4;
    start();
    ASSERT_TRUE (pumpUntil ([&] { return hub->linkActive && hub->isIdle(); }));

    ASSERT_EQ (view.identities.size(), 1u);
    EXPECT_EQ (view.identities[0].name, "KR-TEST");
    EXPECT_EQ (view.identities[0].model, 1);
    EXPECT_TRUE (view.identities[0].connectEnabled);
    EXPECT_EQ (view.onlineModels, std::vector<int> { 1 });

    // The full handshake in order: greeting, going online, one query for each parameter node in
    // tree order, twenty preset names, and the meter request last. The comparison is exact, so a
    // repeated or additional message fails the test too.
    std::vector<std::string> expected { "/info", "/online" };
    tree.forEachParameterNode ([&] (Cnode& n) { expected.push_back (n.address); });
    for (int i = 0; i < 20; ++i)
        expected.push_back ("/preset/name");
    expected.push_back ("/meter");
    EXPECT_EQ (amp.writtenAddresses(), expected);

    EXPECT_EQ (tree.channel[0]->peq->band[2]->gain->index, 50);
    EXPECT_EQ (tree.channel[1]->delay->pol->index, 180);
    EXPECT_EQ (tree.ampmode->mode->index, 4);
    // The size is checked before a slot is looked up, because the [] on the next line would itself
    // add a missing slot. Slots are keyed from 1, so 20 is the last one.
    EXPECT_EQ (view.slots.size(), 20u);
    EXPECT_EQ (view.slots[20], "EMPTY");
    EXPECT_FALSE (view.meters.empty());
}

// A user who declines the connection leaves the amplifier identified but not connected. Parameter
// messages must then not touch the tree, while a new "/info" still leads to a new question.
TEST_F (HubTest, CancelLeavesEverythingOfflineAndOnlyInfoIsHandled)
{
    view.answerConnect = false;
    start();
    ASSERT_TRUE (pumpUntil ([&] { return view.questions == 1; }));
    // This delay message is well formed and would set the index to 500 on an active link. The
    // "/info" pushed behind it serves as a marker: once the second question appears, the delay
    // message has been passed over already.
    amp.push (oscMessage ("/channel/1/delay", [] (auto& s) { s << 5.0f << (osc::int32) 180; }));
    amp.push (oscMessage ("/info", [] (auto& s) { s << "OTHER"
                                                    << "x" << (osc::int32) 2; }));
    ASSERT_TRUE (pumpUntil ([&] { return view.questions == 2; }));
    EXPECT_FALSE (hub->linkActive);
    EXPECT_EQ (tree.channel[0]->delay->del->index, 0);
    EXPECT_EQ (amp.writtenAddresses(), std::vector<std::string> { "/info" });
    EXPECT_EQ (view.identities.back().name, "OTHER");
    EXPECT_EQ (view.identities.back().model, 2);

    // an "/info" with another argument count asks nothing
    amp.push (oscMessage ("/info", [] (auto& s) { s << "X" << (osc::int32) 2; }));
    // Nothing can be awaited when nothing should happen, so the loop runs for a while and the
    // count is compared afterwards.
    pumpFor (100);
    EXPECT_EQ (view.questions, 2);
}

TEST_F (HubTest, QueueCoalescesByAddressAndDiscardsWhileInactive)
{
    amp.present = false;
    start();
    Cpeq& band = *tree.channel[0]->peq->band[0];

    band.send (*hub, band.address); // inactive: discarded
    EXPECT_EQ (hub->queuedCount(), 0);

    hub->linkActive = true; // active but not online: packets wait
    band.gain->index = 10;
    band.send (*hub, band.address);
    tree.channel[0]->delay->send (*hub, tree.channel[0]->delay->address);
    band.gain->index = 20;
    band.send (*hub, band.address);
    EXPECT_EQ (hub->queuedAddresses(), (std::vector<std::string> { "/channel/1/peq/1", "/channel/1/delay" }));

    for (int slot = 1; slot <= 20; ++slot)
        hub->sendPacket (presetName (slot, "DUMMY"));
    EXPECT_EQ (hub->queuedCount(), 22);

    // the full ring refuses new packets rather than losing queued ones
    int accepted = 0;
    for (int i = 0; i < 600; ++i)
        accepted += hub->sendPacket (presetName (1, "X")) ? 1 : 0;
    EXPECT_EQ (hub->queuedCount(), 511);
    EXPECT_EQ (accepted, 511 - 22);
    EXPECT_EQ (hub->queuedAddresses().front(), "/channel/1/peq/1");
}

// Coalescing never moves a message across a change of mode: the order that keeps the speaker safe
// (the HIGH way's high-pass before the mode that makes it the HIGH way, the mode before a lower
// high-pass) holds however many messages wait.
TEST_F (HubTest, QueuedMessagesKeepTheirOrderAroundAModeChange)
{
    amp.present = false;
    start();
    hub->linkActive = true; // active but not online: packets wait
    Cioampmode& mode = *tree.ampmode;
    Cxover& highPass = *tree.channel[1]->xover->hp;
    auto send = [&] (CparamNode& n) { n.send (*hub, n.address); };

    mode.mode->index = 0; // an earlier "/ampmode DUAL" still waits
    send (mode);
    highPass.type->index = 8; // then the high-pass, and the mode that needs it
    send (highPass);
    mode.mode->index = 2;
    send (mode);
    EXPECT_EQ (hub->queuedAddresses(), (std::vector<std::string> { "/ampmode", "/channel/2/xover/hp", "/ampmode" }));

    highPass.type->index = 0; // a lower high-pass after the mode stays after it
    send (highPass);
    EXPECT_EQ (hub->queuedAddresses(), (std::vector<std::string> { "/ampmode", "/channel/2/xover/hp", "/ampmode", "/channel/2/xover/hp" }));
    highPass.type->index = 6; // and coalesces with it there
    send (highPass);
    EXPECT_EQ (hub->queuedCount(), 4);
}

TEST_F (HubTest, UnansweredPacketIsSentFourTimesThenTheLinkFails)
{
    // The reply time-out runs on the test's clock: each transmission waits exactly its 500 ms.
    manualClock = true;
    connect();
    amp.setScript ([] (const OscBytes&) { return std::vector<OscBytes> {}; });
    tree.channel[0]->delay->send (*hub, tree.channel[0]->delay->address);
    tree.channel[0]->limiter->send (*hub, tree.channel[0]->limiter->address);

    for (int transmission = 1; transmission <= 4; ++transmission)
    {
        ASSERT_TRUE (pumpUntil ([&] { return (int) amp.writtenAddresses().size() == transmission; }));
        advance (OscCom::replyTimeoutMs); // not yet: still waiting
        pumpFor (30);
        EXPECT_EQ ((int) amp.writtenAddresses().size(), transmission);
        EXPECT_TRUE (view.warnings.empty());
        advance (1); // now
    }
    ASSERT_TRUE (pumpUntil ([&] { return ! view.warnings.empty(); }, 5000));
    EXPECT_EQ (view.warnings.front(), "USB connection error! / Device will be disconnected\n\nKR-TEST stopped answering.");
    const auto written = amp.writtenAddresses();
    ASSERT_EQ (written, std::vector<std::string> (4, "/channel/1/delay")); // one in flight, never the next

    EXPECT_FALSE (hub->linkActive);
    EXPECT_EQ (hub->online, 0);
    EXPECT_EQ (hub->queuedCount(), 0);
    EXPECT_TRUE (hub->isIdle());
    EXPECT_FALSE (hub->transport().isOpen());
    EXPECT_FALSE (view.offlineCalls.empty());
    EXPECT_FALSE (view.offlineTexts.empty());
    EXPECT_TRUE (hub->connection().isOffline());
}

TEST_F (HubTest, RepliesRetireOnlyTheirOwnAddressAndLockAnswersUnlock)
{
    connect();
    amp.setScript ([] (const OscBytes& r) -> std::vector<OscBytes> {
        if (r.address() == "/unlock")
            return { oscMessage ("/lock", [] (auto& s) { s << (osc::int32) 0; }) };
        if (r.address() == "/channel/1/delay")
            return { oscMessage ("/channel/1/limiter", [] (auto& s) { s << 1.0f << 100.0f << 0.0f; }) };
        return { r };
    });

    EXPECT_TRUE (hub->connection().sendLockCommand ("ABCD", true));
    ASSERT_TRUE (pumpUntil ([&] { return hub->isIdle(); }));
    EXPECT_EQ (view.lockStates.back(), "ABCD");
    EXPECT_EQ (packLockCode ("ABCD"), 0x44434241);

    EXPECT_TRUE (hub->connection().sendLockCommand ("ABCD", false));
    ASSERT_TRUE (pumpUntil ([&] { return hub->isIdle(); }));
    EXPECT_EQ (view.lockStates.back(), "");
    EXPECT_EQ (count (amp.writtenAddresses(), "/unlock"), 1);
    EXPECT_FALSE (hub->connection().sendLockCommand ("ABC", true)); // not four characters

    // a reply for another address retires nothing
    tree.channel[0]->delay->send (*hub, tree.channel[0]->delay->address);
    pumpFor (200);
    EXPECT_EQ (hub->queuedAddresses(), std::vector<std::string> { "/channel/1/delay" });
    EXPECT_EQ (count (amp.writtenAddresses(), "/channel/1/delay"), 1);
}

// The amplifier sends meters for a limited time after a request, so the hub counts them and asks
// again. Fifty must not trigger the request and the fifty-first must.
TEST_F (HubTest, MeterRequestRenewedAfterFiftyOneMeters)
{
    connect();
    hub->meterCount = 0; // the reply to the first request was counted
    const auto meter = oscMessage ("/meter", [] (auto& s) { s << 0.5f << 0.5f << 0.25f << 0.25f; });
    const auto before = view.meters.size();
    for (int i = 0; i < 50; ++i)
        amp.push (meter);
    // Waiting for the view to receive all fifty ensures they have been counted before the log is
    // checked.
    ASSERT_TRUE (pumpUntil ([&] { return view.meters.size() == before + 50; }));
    pumpFor (50);
    EXPECT_EQ (count (amp.writtenAddresses(), "/meter"), 0);

    // three floats: ignored entirely, not counted
    amp.push (oscMessage ("/meter", [] (auto& s) { s << 0.5f << 0.5f << 0.25f; }));
    pumpFor (50);
    EXPECT_EQ (view.meters.size(), before + 50);
    EXPECT_EQ (hub->meterCount, 50u);

    amp.push (meter);
    ASSERT_TRUE (pumpUntil ([&] { return count (amp.writtenAddresses(), "/meter") == 1; }));
    // Kept as a named copy because the oscpack objects below point into its bytes and do not own
    // them.
    auto m = amp.writtenMessages().back();
    osc::ReceivedPacket p (m.bytes.data(), (osc::osc_bundle_element_size_t) m.bytes.size());
    osc::ReceivedMessage rm (p);
    EXPECT_FLOAT_EQ (rm.ArgumentsBegin()->AsFloat(), 10.0f);
}

// A stream that stops (another program's "/offline" stops it for every program on the device)
// is asked for again by time: 2 s without a meter, "/meter" 10.0 once; none while meters come.
TEST_F (HubTest, AMeterStreamThatStopsIsAskedForAgain)
{
    manualClock = true;
    connect();
    const auto meterRequests = [&] { return count (amp.writtenAddresses(), "/meter"); };
    const auto meter = oscMessage ("/meter", [] (auto& s) { s << 0.5f << 0.5f << 0.25f << 0.25f; });
    for (int i = 0; i < 3; ++i)
    {
        advance (MeterRenewal::stallMs - 500);
        const auto shown = view.meters.size();
        amp.push (meter);
        ASSERT_TRUE (pumpUntil ([&] { return view.meters.size() > shown; }));
        pumpFor (2 * MeterRenewal::checkIntervalMs);
    }
    EXPECT_EQ (meterRequests(), 0);

    advance (MeterRenewal::stallMs - 100);
    pumpFor (2 * MeterRenewal::checkIntervalMs);
    EXPECT_EQ (meterRequests(), 0);
    advance (200);
    ASSERT_TRUE (pumpUntil ([&] { return meterRequests() == 1; }));
    const auto m = amp.writtenMessages().back();
    osc::ReceivedMessage request (osc::ReceivedPacket (m.bytes.data(), (osc::osc_bundle_element_size_t) m.bytes.size()));
    EXPECT_FLOAT_EQ (request.ArgumentsBegin()->AsFloat(), 10.0f);

    // Offline nothing is asked for, however long the silence.
    hub->connection().connectPressed();
    amp.clearWritten();
    advance (3 * MeterRenewal::stallMs);
    pumpFor (2 * MeterRenewal::checkIntervalMs);
    EXPECT_EQ (meterRequests(), 0);
}

TEST_F (HubTest, WrongArgumentsAreDroppedWithoutAcknowledgement)
{
    connect();
    amp.setScript ([] (const OscBytes&) { return std::vector<OscBytes> {}; });
    Cdelay& delay = *tree.channel[0]->delay;
    delay.send (*hub, delay.address);
    ASSERT_TRUE (pumpUntil ([&] { return count (amp.writtenAddresses(), "/channel/1/delay") == 1; }));

    const auto before = delay.del->index;
    amp.push (oscMessage ("/channel/1/delay", [] (auto& s) { s << 5.0f; }));                           // missing
    amp.push (oscMessage ("/channel/1/delay", [] (auto& s) { s << 5.0f << 5.0f; }));                   // wrong type
    amp.push (oscMessage ("/channel/1/delay", [] (auto& s) { s << 5.0f << (osc::int32) 0 << 1.0f; })); // surplus
    amp.pushRaw (std::vector<std::uint8_t> (64, 0xff));                                                // junk
    std::vector<std::uint8_t> truncated (64, 0);
    truncated[1] = 8;
    std::memcpy (truncated.data() + 2, "/channel", 8); // an address without its end
    amp.pushRaw (truncated);
    pumpFor (150);
    EXPECT_EQ (hub->queuedCount(), 1);
    EXPECT_EQ (delay.del->index, before);

    amp.push (oscMessage ("/channel/1/delay", [] (auto& s) { s << 5.0f << (osc::int32) 180; }));
    ASSERT_TRUE (pumpUntil ([&] { return hub->isIdle(); }));
    EXPECT_EQ (delay.del->index, 500);
    EXPECT_EQ (delay.pol->index, 180);
}

TEST_F (HubTest, PowerOffWhileOnlinePartsAndWarns)
{
    connect();
    // "ON" is pushed first to show that the argument decides, not the mere arrival of "/power".
    amp.push (oscMessage ("/power", [] (auto& s) { s << "ON"; }));
    pumpFor (100);
    EXPECT_TRUE (hub->linkActive);
    EXPECT_TRUE (view.warnings.empty());

    amp.push (oscMessage ("/power", [] (auto& s) { s << "OFF"; }));
    ASSERT_TRUE (pumpUntil ([&] { return ! view.warnings.empty(); }));
    EXPECT_FALSE (hub->linkActive);
    EXPECT_EQ (hub->online, 0);
    EXPECT_EQ (count (amp.writtenAddresses(), "/offline"), 1);
    EXPECT_TRUE (hub->connection().isOffline());
}

// Online, an "/info" answers another program that opened the same device (every process that
// opens a hidraw node reads every report), or repeats itself: it asks nothing and changes
// nothing, whatever the tree holds by then; the link goes on. Offline it is the greeting's answer.
TEST_F (HubTest, AnInfoWhileOnlineAsksNothingAndChangesNothing)
{
    connect();
    const auto questions = view.questions;
    const auto identities = view.identities.size();
    tree.channel[0]->delay->del->index = 250; // values of the editor's own since connecting
    amp.push (oscMessage ("/info", [] (auto& s) { s << "OTHER"
                                                    << "1.0" << (osc::int32) 2; }));
    amp.push (oscMessage ("/meter", [] (auto& s) { s << 0.5f << 0.5f << 0.25f << 0.25f; }));
    const auto meters = view.meters.size();
    ASSERT_TRUE (pumpUntil ([&] { return view.meters.size() > meters; }));
    pumpFor (50);
    EXPECT_EQ (view.questions, questions);
    EXPECT_EQ (view.identities.size(), identities);
    EXPECT_EQ (view.onlineModels.size(), 1u);
    EXPECT_TRUE (view.offlineCalls.empty());
    EXPECT_TRUE (hub->linkActive);
    EXPECT_EQ (hub->connection().getAmpName(), "KR-TEST");
    const auto written = amp.writtenAddresses();
    EXPECT_EQ (count (written, "/offline") + count (written, "/online") + count (written, "/preset/name"), 0);

    // The answer to the transport's own greeting is taken, online too (a search asked for
    // meanwhile, as after a rename that found the amplifier gone), and asks; so it does parted.
    hub->connection().search();
    ASSERT_TRUE (pumpUntil ([&] { return view.questions == questions + 1 && hub->linkActive && hub->isIdle(); }));
    EXPECT_EQ (view.identities.back().name, "KR-TEST");
    hub->connection().connectPressed();
    hub->connection().search();
    ASSERT_TRUE (pumpUntil ([&] { return view.questions == questions + 2; }));
}

// A report's packet is its length byte's worth: what an earlier, longer report (one that was
// ignored) left after it in the transport's buffer is never read as this packet's arguments.
TEST_F (HubTest, BytesBeyondAReportsLengthAreNeverDecoded)
{
    connect();
    const auto values = oscMessage ("/channel/1/delay", [] (auto& s) { s << 5.0f << (osc::int32) 180; });
    std::vector<std::uint8_t> ignored (64, 0);
    ignored[1] = (std::uint8_t) (values.bytes.size() + 2); // not a multiple of 4
    std::memcpy (ignored.data() + 2, values.bytes.data(), values.bytes.size());
    std::vector<std::uint8_t> addressAlone (64, 0);
    addressAlone[1] = 20; // "/channel/1/delay" with its padding: no type tags, no values
    std::memcpy (addressAlone.data() + 2, values.bytes.data(), 20);
    const auto delay = tree.channel[0]->delay->del->index, polarity = tree.channel[0]->delay->pol->index;
    ASSERT_NE (polarity, 180);
    amp.pushRaw (ignored);
    amp.pushRaw (addressAlone);
    const auto meters = view.meters.size();
    amp.push (oscMessage ("/meter", [] (auto& s) { s << 0.5f << 0.5f << 0.25f << 0.25f; }));
    ASSERT_TRUE (pumpUntil ([&] { return view.meters.size() > meters; }));
    EXPECT_EQ (tree.channel[0]->delay->del->index, delay);
    EXPECT_EQ (tree.channel[0]->delay->pol->index, polarity);
}

TEST_F (HubTest, AmplifierCommandsAndTheirReplies)
{
    connect();
    auto& conn = hub->connection();

    amp.push (oscMessage ("/preset/name", [] (auto& s) { s << (osc::int32) 0 << (osc::int32) 0 << "ZERO"; }));
    amp.push (oscMessage ("/preset/name", [] (auto& s) { s << (osc::int32) 21 << (osc::int32) 0 << "TWENTYONE"; }));
    amp.push (oscMessage ("/preset/name", [] (auto& s) { s << (osc::int32) 7 << (osc::int32) 0 << "SEVEN"; }));
    amp.push (oscMessage ("/speaker", [] (auto& s) { s << (osc::int32) 8; }));
    amp.push (oscMessage ("/peaklimit", [] (auto& s) { s << (osc::int32) 0 << (osc::int32) 1 << (osc::int32) 0 << (osc::int32) 3; }));
    ASSERT_TRUE (pumpUntil ([&] { return ! view.leds.empty(); }));
    EXPECT_EQ (view.slots.count (0), 0u);
    EXPECT_EQ (view.slots.count (21), 0u);
    EXPECT_EQ (view.slots[7], "SEVEN");
    EXPECT_EQ (speaker.value->index, 8);
    EXPECT_EQ (view.leds.back(), (std::array<bool, 4> { false, true, false, true }));

    // store: slot 1 is read-only; slot 5 sends the mode and the name
    EXPECT_FALSE (conn.storePreset (0, "X", 0));
    EXPECT_EQ (view.warnings.back(), "Save Preset to Amp... / INIT_DATA is read-only!");
    tree.ampmode->mode->index = 2;
    EXPECT_TRUE (conn.storePreset (4, "MY SOUND", tree.ampmode->mode->index));
    ASSERT_TRUE (pumpUntil ([&] { return ! view.saved.empty(); }));
    auto m = amp.writtenMessages().back();
    osc::ReceivedPacket p (m.bytes.data(), (osc::osc_bundle_element_size_t) m.bytes.size());
    osc::ReceivedMessage rm (p);
    auto it = rm.ArgumentsBegin();
    EXPECT_EQ (rm.AddressPattern(), std::string ("/preset/save"));
    EXPECT_EQ ((it++)->AsInt32(), 5);
    EXPECT_EQ ((it++)->AsInt32(), 2);
    EXPECT_STREQ (it->AsString(), "MY SOUND");
    EXPECT_EQ (view.slots[5], "MY SOUND");

    conn.recallPreset (4, "MY SOUND");
    ASSERT_TRUE (pumpUntil ([&] { return ! view.loaded.empty(); }));
    EXPECT_EQ (view.loaded.back(), "MY SOUND");

    conn.renameAmp ("NEWNAME");
    ASSERT_TRUE (pumpUntil ([&] { return view.identities.size() == 2; }));
    EXPECT_EQ (view.identities.back().name, "NEWNAME");
    EXPECT_EQ (view.ampNames.back(), "NEWNAME");
}

TEST_F (HubTest, RenameAfterUnplugSearchesAgain)
{
    connect();
    amp.present = false;
    hub->transport().drop();
    hub->connection().renameAmp ("GONE");
    // The name's answer is awaited for 100 ms on a timer, which a loaded machine fires late.
    EXPECT_TRUE (pumpUntil ([&] { return hub->online == 0; }));
    EXPECT_EQ (view.identities.size(), 1u);
    EXPECT_TRUE (hub->transport().willGreet());
}

// The same button parts when online and searches when offline, so connectPressed() is called twice
// here with opposite effects.
TEST_F (HubTest, UserDisconnectSendsOfflineAndHoldsTheDevice)
{
    connect();
    hub->connection().connectPressed();
    EXPECT_TRUE (hub->connection().isOffline());
    EXPECT_FALSE (hub->linkActive);
    ASSERT_TRUE (pumpUntil ([&] { return count (amp.writtenAddresses(), "/offline") == 1; }));
    pumpFor (300);
    // The amplifier is still plugged in, so an automatic search would greet it at once and undo
    // the user's disconnect.
    EXPECT_EQ (count (amp.writtenAddresses(), "/info"), 0); // held closed: no new greeting

    hub->connection().connectPressed(); // offline: searches
    ASSERT_TRUE (pumpUntil ([&] { return count (amp.writtenAddresses(), "/info") == 1; }))
        << juce::StringArray ([&] { juce::StringArray a; for (auto& s : amp.writtenAddresses()) a.add (s); return a; }()).joinIntoString (" ");
}

TEST_F (HubTest, AnEditWhileItsAddressIsInFlightIsQueuedBehindIt)
{
    connect();
    // The amplifier holds its reply to the first delay message until told.
    std::atomic<bool> hold { true };
    std::vector<OscBytes> held;
    auto script = amplifierScript (ampState);
    amp.setScript ([&, script] (const OscBytes& r) -> std::vector<OscBytes> {
        if (hold && r.address() == "/channel/1/delay")
        {
            held.push_back (r);
            return {};
        }
        return script (r);
    });
    Cdelay& delay = *tree.channel[0]->delay;
    delay.del->index = 100;
    delay.send (*hub, delay.address);
    ASSERT_TRUE (pumpUntil ([&] { return count (amp.writtenAddresses(), "/channel/1/delay") == 1; }));

    delay.del->index = 200;
    delay.send (*hub, delay.address);
    delay.del->index = 300; // the one behind the packet in flight takes this value
    delay.send (*hub, delay.address);
    EXPECT_EQ (hub->queuedAddresses(), (std::vector<std::string> (2, "/channel/1/delay")));

    amp.push (held.at (0)); // the reply to 100 retires 100 only
    ASSERT_TRUE (pumpUntil ([&] { return count (amp.writtenAddresses(), "/channel/1/delay") == 2; }));
    // and, 300 being on its way, leaves the tree alone: the controls do not jump back to 100
    EXPECT_EQ (delay.del->index, 300);
    hold = false;
    amp.push (held.at (1));
    ASSERT_TRUE (pumpUntil ([&] { return hub->isIdle(); }));
    const auto written = amp.writtenMessages();
    ASSERT_EQ (count (amp.writtenAddresses(), "/channel/1/delay"), 2);
    osc::ReceivedPacket p (written.back().bytes.data(), (osc::osc_bundle_element_size_t) written.back().bytes.size());
    EXPECT_FLOAT_EQ (osc::ReceivedMessage (p).ArgumentsBegin()->AsFloat(), 3.0f);
    EXPECT_EQ (delay.del->index, 300);
}

TEST_F (HubTest, PartingAndLinkFailureSilenceTheMetersAndLights)
{
    for (const bool byFailure : { false, true })
    {
        SCOPED_TRACE (byFailure ? "link failure" : "parting");
        // The previous hub has to be gone before the view it reports to is replaced.
        hub.reset();
        view = ScriptedView();
        amp.setScript (amplifierScript (ampState));
        amp.present = true;
        connect();
        amp.push (oscMessage ("/meter", [] (auto& s) { s << 0.5f << 0.5f << 0.5f << 0.5f; }));
        amp.push (oscMessage ("/peaklimit", [] (auto& s) { s << (osc::int32) 1 << (osc::int32) 1 << (osc::int32) 1 << (osc::int32) 1; }));
        // The view already holds a meter reading from connecting, so the wait looks for the pushed
        // value 0.5 and not just for any reading. Otherwise the zeros checked below could pass
        // without ever having changed.
        ASSERT_TRUE (pumpUntil ([&] { return ! view.leds.empty() && view.meters.back()[0] == 0.5f; }));

        if (byFailure)
            amp.push (oscMessage ("/power", [] (auto& s) { s << "OFF"; }));
        else
            hub->connection().connectPressed();
        ASSERT_TRUE (pumpUntil ([&] { return hub->connection().isOffline(); }));
        EXPECT_EQ (view.meters.back(), (std::array<float, 4> { 0, 0, 0, 0 }));
        EXPECT_EQ (view.leds.back(), (std::array<bool, 4> { false, false, false, false }));
        // A link that fails warns the user once; a disconnect the user asked for does not warn.
        EXPECT_EQ (view.warnings.size(), byFailure ? 1u : 0u);
    }
}

TEST_F (HubTest, UnpluggedWhileOnlineFailsTheLinkAtOnce)
{
    // The clock stands still: only the unplugging itself can end the link.
    manualClock = true;
    connect();
    amp.unplug();
    ASSERT_TRUE (pumpUntil ([&] { return ! view.warnings.empty(); }, 2000)) << "the unplugged amplifier went unnoticed";
    EXPECT_EQ (view.warnings, std::vector<juce::String> { "USB connection error! / Device will be disconnected\n\nKR-TEST was unplugged." });
    EXPECT_TRUE (hub->connection().isOffline());
    EXPECT_FALSE (hub->linkActive);
    EXPECT_EQ (view.meters.back(), (std::array<float, 4> { 0, 0, 0, 0 }));
    EXPECT_FALSE (hub->transport().isOpen());
    EXPECT_FALSE (view.offlineTexts.back()); // Connect is off: nothing to connect to

    // Plugged in again after the editor has looked for it in vain, it is greeted and the user
    // asked once more.
    for (int i = 0; i < 100 && ! hub->transport().willGreet(); ++i)
        pumpFor (20); // the transport's search sets this from its own thread
    ASSERT_TRUE (hub->transport().willGreet());
    amp.present = true;
    ASSERT_TRUE (pumpUntil ([&] { return view.questions == 2 && hub->linkActive; }));
}

// The amplifier is known here but the user has declined to connect. Losing it then turns Connect
// off without a warning, as there was no connection to break.
TEST_F (HubTest, UnpluggedWhileIdentifiedSearchesAndAsksAgainWhenBack)
{
    view.answerConnect = false;
    start();
    ASSERT_TRUE (pumpUntil ([&] { return view.questions == 1; }));
    EXPECT_TRUE (view.identities.back().connectEnabled);

    amp.unplug();
    ASSERT_TRUE (pumpUntil ([&] { return ! view.offlineTexts.empty() && ! view.offlineTexts.back(); }, 2000));
    EXPECT_TRUE (view.warnings.empty());
    amp.present = true;
    ASSERT_TRUE (pumpUntil ([&] { return view.questions == 2; }, 3000)) << "not greeted again when back";
}

TEST_F (HubTest, OneFailureGivesOneWarningWhateverReportsItMeanwhile)
{
    // Four unanswered transmissions, the device hanging up and "/power" "OFF" all report the
    // same failure; the later ones arrive while the first warning is still up.
    manualClock = true;
    connect();
    amp.setScript ([] (const OscBytes&) { return std::vector<OscBytes> {}; });
    int nestedWarnings = 0;
    view.whileWarningShown = [&] {
        ++nestedWarnings;
        amp.push (oscMessage ("/power", [] (auto& s) { s << "OFF"; }));
        amp.unplug();
        pumpFor (200); // the box's own loop
    };
    tree.channel[0]->delay->send (*hub, tree.channel[0]->delay->address);
    for (int transmission = 1; transmission <= 4; ++transmission)
    {
        ASSERT_TRUE (pumpUntil ([&] { return count (amp.writtenAddresses(), "/channel/1/delay") == transmission; }));
        advance (OscCom::replyTimeoutMs + 1);
    }
    ASSERT_TRUE (pumpUntil ([&] { return ! view.warnings.empty(); }));
    pumpFor (200);
    EXPECT_EQ (view.warnings.size(), 1u);
    EXPECT_EQ (nestedWarnings, 1);
    EXPECT_TRUE (hub->connection().isOffline());
    EXPECT_FALSE (hub->transport().isOpen());
}

TEST_F (HubTest, NamesAreCutToFitAReportWhereverTheyAreSent)
{
    connect();
    auto lastString = [&] (const std::string& address) {
        for (auto& m : [&] { auto w = amp.writtenMessages(); std::reverse (w.begin(), w.end()); return w; }())
            if (m.address() == address)
            {
                osc::ReceivedPacket p (m.bytes.data(), (osc::osc_bundle_element_size_t) m.bytes.size());
                osc::ReceivedMessage rm (p);
                std::string s;
                for (auto it = rm.ArgumentsBegin(); it != rm.ArgumentsEnd(); ++it)
                    if (it->IsString())
                        s = it->AsString();
                return std::make_pair (s, m.bytes.size());
            }
        return std::make_pair (std::string ("<not sent>"), std::size_t (0));
    };
    auto repeat = [] (const char* piece, int n) { std::string s; while (n-- > 0) s += piece; return s; };

    // "/preset/save" carries a name of at most 27 bytes (a 60-byte message); 28 bytes would make 64.
    struct Case
    {
        std::string name, sent;
    };
    const Case cases[] = {
        { repeat ("a", 26), repeat ("a", 26) },
        { repeat ("a", 27), repeat ("a", 27) },
        { repeat ("a", 28), repeat ("a", 27) },
        { repeat ("a", 31), repeat ("a", 27) },
        { repeat ("a", 40), repeat ("a", 27) },
        { repeat ("\xc3\xa9", 13), repeat ("\xc3\xa9", 13) },        // 26 bytes: whole
        { repeat ("\xc3\xa9", 14), repeat ("\xc3\xa9", 13) },        // 28 bytes: never half a character
        { repeat ("\xe2\x82\xac", 10), repeat ("\xe2\x82\xac", 9) }, // ten typed characters, 30 bytes
    };
    int slot = 1;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        view.slots.erase (0);
        const auto name = juce::String::fromUTF8 (c.name.c_str());
        ASSERT_TRUE (hub->connection().storePreset (slot++ % 19 + 1, name, 0));
        ASSERT_TRUE (pumpUntil ([&] { return hub->isIdle(); }));
        const auto [sent, size] = lastString ("/preset/save");
        EXPECT_EQ (sent, c.sent);
        EXPECT_LE (size, maxPacketSize);
        // a cut name is shown as sent in the preset name field
        if (c.sent != c.name)
            EXPECT_EQ (view.slots[0].toStdString(), c.sent);
        else
            EXPECT_EQ (view.slots.count (0), 0u);
    }
    EXPECT_TRUE (view.warnings.empty()) << view.warnings.front();
    EXPECT_TRUE (hub->linkActive);

    // the amplifier's name: at most 43 bytes ("/ampname" and one string)
    hub->connection().renameAmp (juce::String (repeat ("n", 50)));
    ASSERT_TRUE (pumpUntil ([&] { return view.identities.size() == 2; }));
    EXPECT_EQ (lastString ("/ampname").first, repeat ("n", 43));
    EXPECT_EQ (view.identities.back().name, juce::String (repeat ("n", 43)));
}

// Whatever the amplifier calls itself or its slots, no control character reaches a label, the
// title or a terminal (an escape recolours or retitles it, a tab or line break splits a line);
// a model index of no known model shows as an unknown model, not as no amplifier.
TEST_F (HubTest, TheAmplifiersTextsArriveWithoutControlCharactersAndAnUnknownModelAsUnknown)
{
    amp.setScript (amplifierScript (ampState, "\x1b[31mR\a\tX\nY\r\x7f\xc2\x9b", 7));
    connect();
    ASSERT_EQ (view.identities.size(), 1u);
    EXPECT_EQ (view.identities[0].name, "?[31mR??X?Y???");
    EXPECT_EQ (view.identities[0].model, unknownModel);
    EXPECT_EQ (view.onlineModels, std::vector<int> { unknownModel });
    EXPECT_STREQ (modelNames[validModelIndex (view.onlineModels[0])], "unknown");

    amp.push (oscMessage ("/preset/name", [] (auto& s) { s << (osc::int32) 3 << (osc::int32) 0 << "A\tB\x1b]0;T\a"; }));
    amp.push (oscMessage ("/ampname", [] (auto& s) { s << "N\r\n"; }));
    ASSERT_TRUE (pumpUntil ([&] { return view.slots[3].isNotEmpty() && ! view.ampNames.empty(); }));
    EXPECT_EQ (view.slots[3], "A?B?]0;T?");
    EXPECT_EQ (view.ampNames.back(), "N??");
    EXPECT_EQ (amplifierText ("caf\xc3\xa9 \xe2\x82\xac 1"), juce::String::fromUTF8 ("caf\xc3\xa9 \xe2\x82\xac 1")) << "other text stays";
}

// buildPacket() returns null for a message that is too long instead of cutting it, so text has to
// be shortened beforehand. fitTextArgument() does that and must arrive at the same limit of 27.
TEST (PacketLimit, MessagesThatDoNotFitAReportAreRefusedWhenBuilt)
{
    // Sizes are multiples of four: 60 fits, 64 does not (a report holds 62 packet bytes).
    auto withText = [] (std::size_t n) {
        const std::string text (n, 'x');
        return buildPacket ("/preset/save", [&] (auto& s) { s << (osc::int32) 1 << (osc::int32) 0 << text.c_str(); });
    };
    // Checked first because the next line dereferences the result.
    ASSERT_NE (withText (27), nullptr);
    EXPECT_EQ (withText (27)->size, 60u);
    EXPECT_EQ (withText (28), nullptr);
    EXPECT_EQ (withText (31), nullptr);
    EXPECT_EQ (withText (32), nullptr); // beyond the 64-byte buffer as well
    EXPECT_EQ (fitTextArgument ("/preset/save", 2, juce::String (std::string (40, 'x'))).length(), 27);
}
