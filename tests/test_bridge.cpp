// The show-control bridge in one process, on sessions whose edits a recorder catches: what the
// peers' tests cannot see from outside (the step a remote write makes, the caps that need a state
// set up, the rate of deliveries on a clock of the test's, datagrams no peer library would send).
#include <gtest/gtest.h>

#include "bridge/Bridge.h"
#include "link/MessageWait.h"
#include "model/AmpMode.h"
#include "support/RecordingSink.h"
#include "support/ScriptedQuestions.h"
#include "support/TestRack.h"
#include "support/UniqueDirectory.h"

#include <oscpack/osc/OscOutboundPacketStream.h>

using namespace kr;
using namespace kr::bridge;
using namespace kr::test;

namespace
{
struct TestAmps : ServedAmps
{
    std::vector<ServedAmp> amplifiers() const override { return list; }
    std::vector<ServedAmp> list;
};

/** Two amplifiers on sessions without a link (each edit caught by its own recorder), a bridge
    over them, and what the bridge sent, decoded. */
struct BridgeTest : ::testing::Test
{
    BridgeTest()
    {
        for (int i = 0; i < 2; ++i)
        {
            sessions.push_back (makeSession (questions, SessionParts { {}, {}, &sinks[(std::size_t) i] }));
            amps.list.push_back ({ "AMP-" + juce::String (i + 1), 1, true, sessions.back().get(), true });
        }
        std::string why;
        EXPECT_TRUE (log.open (folder.getFullPathName().toStdString(), why)) << why;
    }
    ~BridgeTest() override
    {
        bridge.reset();
        folder.deleteRecursively();
    }

    void start (Role role)
    {
        bridge = std::make_unique<Bridge> (
            amps, [this] (const Endpoint& to, const std::string& bytes) {
                auto d = readDatagram (bytes.data(), bytes.size());
                ASSERT_EQ (d.messages.size(), 1u) << d.error;
                sent.push_back ({ to, d.messages[0] });
            },
            log, Bridge::Options { role });
        bridge->clock = [this] { return clockMs; };
    }

    /** Sends one message from the peer, built by `write`. */
    void peerSends (const char* address, const std::function<void (osc::OutboundPacketStream&)>& write = {})
    {
        char buffer[512];
        osc::OutboundPacketStream s (buffer, sizeof (buffer));
        s << osc::BeginMessage (address);
        if (write)
            write (s);
        s << osc::EndMessage;
        bridge->receive (peer, s.Data(), s.Size());
    }

    /** The errors sent so far, as "ADDRESS: REASON". */
    std::vector<std::string> errors() const
    {
        std::vector<std::string> e;
        for (auto& [to, m] : sent)
            if (m.address == "/kr/error")
                e.push_back (std::get<std::string> (m.args[0]) + ": " + std::get<std::string> (m.args[1]));
        return e;
    }

    std::vector<Message> of (const std::string& address) const
    {
        std::vector<Message> found;
        for (auto& [to, m] : sent)
            if (m.address == address)
                found.push_back (m);
        return found;
    }

    ScriptedQuestions questions;
    std::array<RecordingSink, 2> sinks;
    std::vector<std::unique_ptr<AmpSession>> sessions;
    TestAmps amps;
    const juce::File folder = uniqueTempDirectory ("kr-bridge");
    RemoteLog log;
    std::unique_ptr<Bridge> bridge;
    std::vector<std::pair<Endpoint, Message>> sent;
    double clockMs = 1000.0;
    const Endpoint peer { 0x7f000001, 50000 };
};
} // namespace

TEST_F (BridgeTest, ARemoteWriteIsAStepOfItsAmplifierNamedAfterItsSource)
{
    start (Role::operate);
    peerSends ("/kr/2/channel/1/xover/gain", [] (auto& s) { s << -3.0f; });
    ASSERT_EQ (sinks[1].packets.size(), 1u);
    EXPECT_EQ (sinks[1].packets[0]->address(), "/channel/1/xover/gain");
    EXPECT_TRUE (sinks[0].packets.empty());
    EXPECT_EQ (sessions[1]->undoText(), "Undo OSC 127.0.0.1: Crossover A gain");
    EXPECT_TRUE (sessions[0]->undoText().isEmpty());

    // Undone in the editor, the amplifier hears of it as of any edit, and so does a subscriber.
    peerSends ("/kr/subscribe", [] (auto& s) { s << (osc::int32) 5; });
    sent.clear();
    clockMs += 100.0;
    ASSERT_TRUE (sessions[1]->undo());
    ASSERT_EQ (sinks[1].packets.size(), 2u);
    const auto told = of ("/kr/2/channel/1/xover/gain");
    ASSERT_EQ (told.size(), 1u);
    EXPECT_EQ (std::get<float> (told[0].args[0]), 0.0f);
}

TEST_F (BridgeTest, AFadersStreamFromOneSourceIsOneStepUntilSomethingComesBetween)
{
    start (Role::operate);
    auto& gain = *sessions[0]->tree().channel[0]->xover->gain->gain;
    for (int k = 1; k <= 20; ++k)
    {
        peerSends ("/kr/1/channel/1/xover/gain", [k] (auto& s) { s << -0.1f * (float) k; });
        clockMs += 20.0;
    }
    EXPECT_EQ (sinks[0].packets.size(), 20u);
    EXPECT_EQ (sessions[0]->history().stepsHeld(), 1);

    // An edit in the editor comes between: the stream goes on as a step of its own.
    auto& delay = *sessions[0]->tree().channel[0]->delay;
    sessions[0]->edits().setValue (delay, *delay.del, 1.0f);
    peerSends ("/kr/1/channel/1/xover/gain", [] (auto& s) { s << -2.5f; });
    clockMs += 20.0;
    // So do another source's writes, and a pause longer than a second.
    bridge->receive (Endpoint { 0x7f000001, 50002 }, Out ("/kr/1/channel/1/xover/gain").f (-2.6f).bytes().data(),
                     Out ("/kr/1/channel/1/xover/gain").f (-2.6f).bytes().size());
    clockMs += 1500.0;
    peerSends ("/kr/1/channel/1/xover/gain", [] (auto& s) { s << -2.7f; });
    EXPECT_EQ (sessions[0]->history().stepsHeld(), 5);

    ASSERT_TRUE (sessions[0]->undo());
    ASSERT_TRUE (sessions[0]->undo());
    ASSERT_TRUE (sessions[0]->undo());
    EXPECT_NEAR (gain.getValue(), -2.0f, 0.001f);
    ASSERT_TRUE (sessions[0]->undo()); // the delay
    ASSERT_TRUE (sessions[0]->undo()); // the whole stream
    EXPECT_EQ (gain.getValue(), 0.0f);
    EXPECT_FALSE (sessions[0]->history().canUndo());
}

TEST_F (BridgeTest, AnOperatorsCapsNeedTheStateTheyGuard)
{
    // The limiter as it stood when the bridge first saw the amplifier: 40 V.
    auto& tree = sessions[0]->tree();
    tree.channel[0]->limiter->thres->setValue (40.0f);
    tree.channel[0]->peq->band[0]->type->setIndex (0); // band 1 off, its gain +9 dB
    tree.channel[0]->peq->band[0]->gain->setValue (9.0f);
    start (Role::operate);

    struct Case
    {
        const char* address;
        std::function<void (osc::OutboundPacketStream&)> args;
        const char* refusal; // empty: taken
    };
    const Case cases[] = {
        { "/kr/1/channel/1/limiter", [] (auto& s) { s << 45.0f << 100.0f << 50.0f; }, "never raised" },
        { "/kr/1/channel/1/limiter", [] (auto& s) { s << 30.0f << 100.0f << 50.0f; }, "" },
        // Back up to where it started is no raise above it.
        { "/kr/1/channel/1/limiter", [] (auto& s) { s << 40.0f << 100.0f << 50.0f; }, "" },
        // Switching a band on brings in its gain.
        { "/kr/1/channel/1/peq/1", [] (auto& s) { s << "PEQ" << 1000.0f << 9.0f << 1.0f; }, "at most 6 dB" },
        { "/kr/1/channel/1/peq/1", [] (auto& s) { s << "PEQ" << 1000.0f << 5.0f << 1.0f; }, "" },
        { "/kr/1/channel/1/peq/1", [] (auto& s) { s << "OFF" << 1000.0f << 5.0f << 1.0f; }, "" },
        // At the top of the range a relative step goes no further, and says so.
        { "/kr/1/channel/1/xover/gain", [] (auto& s) { s << 6.0f; }, "" },
        { "/kr/1/channel/1/xover/gain/rel", [] (auto& s) { s << 6.0f; }, "" },
        { "/kr/1/channel/1/xover/gain/rel", [] (auto& s) { s << 0.5f; }, "outside -12 .. 12" },
        { "/kr/1/channel/1/xover/gain", [] (auto& s) { s << 12.04f; }, "" }, // within half a step
        { "/kr/1/channel/1/xover/gain", [] (auto& s) { s << std::numeric_limits<float>::quiet_NaN(); }, "outside" },
    };
    for (const auto& c : cases)
    {
        const auto before = sinks[0].packets.size();
        const auto errorsBefore = errors().size();
        peerSends (c.address, c.args);
        const bool refused = errors().size() > errorsBefore;
        EXPECT_EQ (refused, std::string (c.refusal) != "") << c.address << " " << (refused ? errors().back() : "");
        if (refused)
        {
            EXPECT_NE (errors().back().find (c.refusal), std::string::npos) << errors().back();
            EXPECT_EQ (sinks[0].packets.size(), before) << c.address;
        }
        else
            EXPECT_EQ (sinks[0].packets.size(), before + 1) << c.address;
    }
    EXPECT_FLOAT_EQ (tree.channel[0]->xover->gain->gain->getValue(), 12.0f);
    EXPECT_TRUE (sinks[1].packets.empty());
}

TEST_F (BridgeTest, InALinkedModeChannelOneIsWrittenForBothAndChannelTwoIsNotSent)
{
    sessions[0]->modes().choose (AmpMode::bridge);
    sinks[0].packets.clear();
    start (Role::operate);
    peerSends ("/kr/1/channel/1/delay", [] (auto& s) { s << 2.5f << (osc::int32) 180; });
    peerSends ("/kr/1/channel/2/delay", [] (auto& s) { s << 1.0f << (osc::int32) 0; });
    ASSERT_EQ (sinks[0].packets.size(), 1u);
    EXPECT_EQ (sinks[0].packets[0]->address(), "/channel/1/delay");
    auto& b = *sessions[0]->tree().channel[1]->delay;
    EXPECT_FLOAT_EQ (b.del->getValue(), 2.5f);
    EXPECT_EQ (b.pol->index, 180);
    ASSERT_EQ (errors().size(), 1u);
    EXPECT_EQ (errors()[0], "/kr/1/channel/2/delay: channel 2 follows channel 1 in Bridge mode: write channel 1");
}

TEST_F (BridgeTest, DatagramsThatAreNoMessageChangeNothing)
{
    start (Role::engineer);
    const auto write = [] (osc::OutboundPacketStream& s) {
        s << osc::BeginMessage ("/kr/1/channel/1/xover/gain") << -1.0f << osc::EndMessage;
    };
    const auto nested = [&] (int depth) {
        std::vector<char> buffer (4096);
        osc::OutboundPacketStream s (buffer.data(), buffer.size());
        for (int k = 0; k < depth; ++k)
            s << osc::BeginBundleImmediate;
        write (s);
        for (int k = 0; k < depth; ++k)
            s << osc::EndBundle;
        return std::string (s.Data(), s.Size());
    };
    const auto message = [] (const std::function<void (osc::OutboundPacketStream&)>& w) {
        char buffer[512];
        osc::OutboundPacketStream s (buffer, sizeof (buffer));
        w (s);
        return std::string (s.Data(), s.Size());
    };
    std::string many;
    {
        std::vector<char> buffer (8192);
        osc::OutboundPacketStream s (buffer.data(), buffer.size());
        s << osc::BeginBundleImmediate;
        for (std::size_t k = 0; k <= maxMessagesPerDatagram; ++k)
            write (s);
        s << osc::EndBundle;
        many.assign (s.Data(), s.Size());
    }
    std::string cut = nested (1);
    cut.resize (cut.size() - 4);
    // A bundle element whose size reads as negative, and a blob that runs past the message.
    std::string backwards = nested (1);
    std::memcpy (backwards.data() + 16, "\xff\xff\xff\xfc", 4);
    const std::string blob ("/kr/1/name\0\0,b\0\0\0\0\0\x40"
                            "abcd",
                            24);
    const std::pair<std::string, const char*> datagrams[] = {
        { "", "not an OSC packet" },
        { "/kr", "not an OSC packet" },
        { std::string ("/kr/1/channel/1/xover/gain\0\0,f\0\0\0\0", 32), "not an OSC packet" }, // the float cut off
        { cut, "not an OSC packet" },
        { backwards, "a bundle element of a wrong size" },
        { blob, "a blob longer than the message" },
        { nested (maxBundleDepth + 1), "nested too deep" },
        { message ([] (auto& s) { s << osc::BeginMessage ("/kr/1/name") << "\xd4\xd4" << osc::EndMessage; }),
          "not UTF-8 text" },
        { many, "too many messages" },
        { message ([] (auto& s) { s << osc::BeginMessage ("/kr/1/channel/1/xover/gain") << true << osc::EndMessage; }),
          "type 'T' is not taken" },
        { message ([] (auto& s) {
              s << osc::BeginMessage ("/kr/1/channel/1/xover/gain") << osc::Blob ("abcd", 4) << osc::EndMessage;
          }),
          "type 'b' is not taken" },
    };
    for (const auto& [bytes, reason] : datagrams)
    {
        const auto before = errors().size();
        bridge->receive (peer, bytes.data(), bytes.size());
        ASSERT_EQ (errors().size(), before + 1) << reason;
        EXPECT_NE (errors().back().find (reason), std::string::npos) << errors().back();
    }
    EXPECT_TRUE (sinks[0].packets.empty());
    EXPECT_EQ (sessions[0]->tree().channel[0]->xover->gain->gain->getValue(), 0.0f);

    // Nested within the limit, the message is taken.
    const auto ok = nested (maxBundleDepth);
    bridge->receive (peer, ok.data(), ok.size());
    EXPECT_EQ (sinks[0].packets.size(), 1u);
}

TEST_F (BridgeTest, DeliveriesKeepTheirRateAndTheLatestValueWins)
{
    start (Role::operate);
    const Endpoint subscriber { 0x7f000001, 50001 };
    const auto subscribe = [&] {
        char buffer[64];
        osc::OutboundPacketStream s (buffer, sizeof (buffer));
        s << osc::BeginMessage ("/kr/subscribe") << (osc::int32) 2 << osc::EndMessage;
        bridge->receive (subscriber, s.Data(), s.Size());
    };
    subscribe();
    clockMs += 1000.0;
    sent.clear();

    // 30 edits in 30 ms of the test's clock: the first goes at once, the rest wait their turn.
    auto& node = *sessions[0]->tree().channel[0]->xover->gain;
    for (int k = 1; k <= 30; ++k)
    {
        sessions[0]->edits().setValue (node, *node.gain, -0.1f * (float) k);
        clockMs += 1.0;
    }
    ASSERT_EQ (of ("/kr/1/channel/1/xover/gain").size(), 1u);
    EXPECT_NEAR (std::get<float> (of ("/kr/1/channel/1/xover/gain")[0].args[0]), -0.1f, 0.001f);
    // The bridge's timer looks when the next may go; by the test's clock its turn has come.
    clockMs += 10.0;
    runMessagesUntil ([&] { return of ("/kr/1/channel/1/xover/gain").size() == 2; }, std::chrono::milliseconds (2000));
    const auto told = of ("/kr/1/channel/1/xover/gain");
    ASSERT_EQ (told.size(), 2u);
    EXPECT_NEAR (std::get<float> (told[1].args[0]), -3.0f, 0.01f);
    for (auto& [to, m] : sent)
        EXPECT_EQ (to, subscriber);

    // Renewed, the lease goes on without a second snapshot; run out, nothing more is told.
    subscribe();
    EXPECT_EQ (of ("/kr/amp").size(), 0u);
    clockMs += 2500.0;
    runMessagesFor (std::chrono::milliseconds (60));
    sent.clear();
    sessions[0]->edits().setValue (node, *node.gain, 3.0f);
    runMessagesFor (std::chrono::milliseconds (60));
    EXPECT_TRUE (sent.empty());
    EXPECT_EQ (bridge->subscriberCount(), 0u);
}
