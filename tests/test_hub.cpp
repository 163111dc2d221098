#include <gtest/gtest.h>

#include "link/OscCom.h"
#include "model/Nodes.h"
#include "support/FakeAmplifier.h"
#include "support/ScriptedView.h"

using namespace kr;
using namespace kr::test;

namespace
{
struct HubTest : ::testing::Test
{
    HubTest()
    {
        buildAddresses (tree);
        buildAddresses (ampState);
        rootNode = &tree;
        speakerNode = &speaker;
        amp.setScript (amplifierScript (ampState));
    }
    ~HubTest() override
    {
        hub.reset();
        rootNode = nullptr;
        speakerNode = nullptr;
    }

    void start() { hub = std::make_unique<OscCom> (view, std::make_unique<FakeAmplifierBus> (amp)); }

    void connect()
    {
        start();
        ASSERT_TRUE (pumpUntil ([&] { return hub->linkActive && hub->online == 1 && hub->isIdle(); }));
        amp.clearWritten();
    }

    static int count (const std::vector<std::string>& v, const std::string& s)
    {
        return (int) std::count (v.begin(), v.end(), s);
    }

    Croot tree, ampState;
    Ciospeaker speaker;
    FakeAmplifier amp;
    ScriptedView view;
    std::unique_ptr<OscCom> hub;
};
} // namespace

TEST_F (HubTest, ConnectingTakesOverTheAmplifiersSettingsInOrder)
{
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

    std::vector<std::string> expected { "/info", "/online" };
    tree.forEachParameterNode ([&] (Cnode& n) { expected.push_back (n.address); });
    for (int i = 0; i < 20; ++i)
        expected.push_back ("/preset/name");
    expected.push_back ("/meter");
    EXPECT_EQ (amp.writtenAddresses(), expected);

    EXPECT_EQ (tree.channel[0]->peq->band[2]->gain->index, 50);
    EXPECT_EQ (tree.channel[1]->delay->pol->index, 180);
    EXPECT_EQ (tree.ampmode->mode->index, 4);
    EXPECT_EQ (view.slots.size(), 20u);
    EXPECT_EQ (view.slots[20], "EMPTY");
    EXPECT_FALSE (view.meters.empty());
}

TEST_F (HubTest, CancelLeavesEverythingOfflineAndOnlyInfoIsHandled)
{
    view.answerConnect = false;
    start();
    ASSERT_TRUE (pumpUntil ([&] { return view.questions == 1; }));
    amp.push (oscMessage ("/channel/1/delay", [] (auto& s) { s << 5.0f << (osc::int32) 180; }));
    amp.push (oscMessage ("/info", [] (auto& s) { s << "OTHER" << "x" << (osc::int32) 2; }));
    ASSERT_TRUE (pumpUntil ([&] { return view.questions == 2; }));
    EXPECT_FALSE (hub->linkActive);
    EXPECT_EQ (tree.channel[0]->delay->del->index, 0);
    EXPECT_EQ (amp.writtenAddresses(), std::vector<std::string> { "/info" });
    EXPECT_EQ (view.identities.back().name, "OTHER");
    EXPECT_EQ (view.identities.back().model, 2);

    // an "/info" with another argument count asks nothing
    amp.push (oscMessage ("/info", [] (auto& s) { s << "X" << (osc::int32) 2; }));
    pumpFor (100);
    EXPECT_EQ (view.questions, 2);
}

TEST_F (HubTest, QueueCoalescesByAddressAndDiscardsWhileInactive)
{
    amp.present = false;
    start();
    Cpeq& band = *tree.channel[0]->peq->band[0];

    band.send (band.address); // inactive: discarded
    EXPECT_EQ (hub->queuedCount(), 0);

    hub->linkActive = true; // active but not online: packets wait
    band.gain->index = 10;
    band.send (band.address);
    tree.channel[0]->delay->send (tree.channel[0]->delay->address);
    band.gain->index = 20;
    band.send (band.address);
    EXPECT_EQ (hub->queuedAddresses(), (std::vector<std::string> { "/channel/1/peq/1", "/channel/1/delay" }));

    for (int slot = 1; slot <= 20; ++slot)
        hub->sendPresetCommand ("/preset/name", slot, 0, "DUMMY");
    EXPECT_EQ (hub->queuedCount(), 22);

    // the full ring refuses new packets rather than losing queued ones
    int accepted = 0;
    for (int i = 0; i < 600; ++i)
        accepted += hub->sendPresetCommand ("/preset/name", 1, 0, "X") ? 1 : 0;
    EXPECT_EQ (hub->queuedCount(), 511);
    EXPECT_EQ (accepted, 511 - 22);
    EXPECT_EQ (hub->queuedAddresses().front(), "/channel/1/peq/1");
}

TEST_F (HubTest, UnansweredPacketIsSentFourTimesThenTheLinkFails)
{
    connect();
    amp.setScript ([] (const OscBytes&) { return std::vector<OscBytes> {}; });
    tree.channel[0]->delay->send (tree.channel[0]->delay->address);
    tree.channel[0]->limiter->send (tree.channel[0]->limiter->address);

    ASSERT_TRUE (pumpUntil ([&] { return ! view.warnings.empty(); }, 5000));
    EXPECT_EQ (view.warnings.front(), "USB connection error! / Device will be disconnected");
    const auto written = amp.writtenAddresses();
    ASSERT_EQ (written, std::vector<std::string> (4, "/channel/1/delay")); // one in flight, never the next
    const auto times = amp.writtenTimesCopy();
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE (times[i] - times[i - 1], 499.0);

    EXPECT_FALSE (hub->linkActive);
    EXPECT_EQ (hub->online, 0);
    EXPECT_EQ (hub->queuedCount(), 0);
    EXPECT_TRUE (hub->isIdle());
    EXPECT_EQ (hub->transport().deviceState, -1);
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
    tree.channel[0]->delay->send (tree.channel[0]->delay->address);
    pumpFor (200);
    EXPECT_EQ (hub->queuedAddresses(), std::vector<std::string> { "/channel/1/delay" });
    EXPECT_EQ (count (amp.writtenAddresses(), "/channel/1/delay"), 1);
}

TEST_F (HubTest, MeterRequestRenewedAfterFiftyOneMeters)
{
    connect();
    hub->meterCount = 0; // the reply to the first request was counted
    const auto meter = oscMessage ("/meter", [] (auto& s) { s << 0.5f << 0.5f << 0.25f << 0.25f; });
    const auto before = view.meters.size();
    for (int i = 0; i < 50; ++i)
        amp.push (meter);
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
    auto m = amp.writtenMessages().back();
    osc::ReceivedPacket p (m.bytes.data(), (osc::osc_bundle_element_size_t) m.bytes.size());
    osc::ReceivedMessage rm (p);
    EXPECT_FLOAT_EQ (rm.ArgumentsBegin()->AsFloat(), 10.0f);
}

TEST_F (HubTest, WrongArgumentsAreDroppedWithoutAcknowledgement)
{
    connect();
    amp.setScript ([] (const OscBytes&) { return std::vector<OscBytes> {}; });
    Cdelay& delay = *tree.channel[0]->delay;
    delay.send (delay.address);
    ASSERT_TRUE (pumpUntil ([&] { return count (amp.writtenAddresses(), "/channel/1/delay") == 1; }));

    const auto before = delay.del->index;
    amp.push (oscMessage ("/channel/1/delay", [] (auto& s) { s << 5.0f; }));                    // missing
    amp.push (oscMessage ("/channel/1/delay", [] (auto& s) { s << 5.0f << 5.0f; }));            // wrong type
    amp.push (oscMessage ("/channel/1/delay", [] (auto& s) { s << 5.0f << (osc::int32) 0 << 1.0f; })); // surplus
    amp.pushRaw (std::vector<std::uint8_t> (64, 0xff));                                          // junk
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

TEST_F (HubTest, SecondInfoWhileOnlineReconnects)
{
    connect();
    const auto queries = (int) view.slots.size();
    ASSERT_EQ (queries, 20);
    amp.push (oscMessage ("/info", [] (auto& s) { s << "KR-TEST" << "1.0" << (osc::int32) 1; }));
    ASSERT_TRUE (pumpUntil ([&] { return view.onlineModels.size() == 2 && hub->isIdle(); }));
    const auto written = amp.writtenAddresses();
    ASSERT_GE (written.size(), 3u);
    EXPECT_EQ (written[0], "/offline");
    EXPECT_EQ (written[1], "/online");
    EXPECT_EQ (count (written, "/channel/2/limiter"), 1);
    EXPECT_EQ (count (written, "/preset/name"), 20);
    EXPECT_TRUE (hub->linkActive);
    EXPECT_FALSE (view.offlineCalls.empty());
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
    EXPECT_FALSE (conn.storePreset (0, "X"));
    EXPECT_EQ (view.warnings.back(), "Save Preset to Amp... / INIT_DATA is read-only!");
    tree.ampmode->mode->index = 2;
    EXPECT_TRUE (conn.storePreset (4, "MY SOUND"));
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
    hub->transport().deviceState = -1;
    hub->connection().renameAmp ("GONE");
    pumpFor (150);
    EXPECT_EQ (view.identities.size(), 1u);
    EXPECT_TRUE (hub->transport().announce);
    EXPECT_EQ (hub->online, 0);
}

TEST_F (HubTest, UserDisconnectSendsOfflineAndHoldsTheDevice)
{
    connect();
    hub->connection().connectPressed();
    EXPECT_TRUE (hub->connection().isOffline());
    EXPECT_FALSE (hub->linkActive);
    ASSERT_TRUE (pumpUntil ([&] { return count (amp.writtenAddresses(), "/offline") == 1; }));
    pumpFor (300);
    EXPECT_EQ (count (amp.writtenAddresses(), "/info"), 0); // held closed: no new greeting

    hub->connection().connectPressed(); // offline: searches
    ASSERT_TRUE (pumpUntil ([&] { return count (amp.writtenAddresses(), "/info") == 1; }))
        << juce::StringArray ([&] { juce::StringArray a; for (auto& s : amp.writtenAddresses()) a.add (s); return a; }()).joinIntoString (" ");
}
