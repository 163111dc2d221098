// The show-control bridge from arbitrary datagrams. The first byte of an input chooses the role
// (read, operate, engineer), the amplifier mode of the first amplifier and whether a subscriber
// is there; the rest is one datagram from a peer the allow-list let through. Two amplifiers are
// served, on sessions without a link whose edits a recorder catches; both start from the built-in
// default at every input, and the bridge is made anew, so every input gives the same result.
//
// Besides crashes and sanitizer reports it stops on a broken promise of the bridge:
//   - every datagram it sends is one OSC message;
//   - a datagram that is not OSC changes nothing and sends the amplifiers nothing;
//   - an amplifier is sent something only when a message of the datagram names it;
//   - in the role read nothing is sent to an amplifier; in operate, one message moves no gain by
//     more than 6 dB and never raises a limiter threshold; in a linked mode channel 2 is never sent
//     (until an amplifier mode change leaves it).
//
// KREDIT_WRITE_SEEDS=DIR writes a starting corpus (a message of every kind) and exits.
#include "bridge/Bridge.h"
#include "link/HidBus.h"
#include "model/AmpMode.h"
#include "model/EditPath.h"
#include "session/AmpSession.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using namespace kr;
using namespace kr::bridge;

struct NoDevices : HidBus
{
    std::vector<HidDeviceInfo> enumerate() override { return {}; }
    std::unique_ptr<HidDevice> open (const HidDeviceInfo&, int& error) override
    {
        error = ENOENT;
        return nullptr;
    }
};

struct Recorder : PacketSink
{
    bool sendPacket (PacketPtr p) override
    {
        packets.push_back (std::move (p));
        return true;
    }
    std::vector<PacketPtr> packets;
};

struct NoQuestions : SessionQuestions
{
    ConnectAnswer askConnect (const ConnectQuestion&) override { return ConnectAnswer::cancel; }
    bool confirmModeChange (const juce::String&) override { return true; }
    void showWarning (const juce::String&, const juce::String&) override {}
};

struct Amps : ServedAmps
{
    std::vector<ServedAmp> amplifiers() const override { return list; }
    std::vector<ServedAmp> list;
};

struct World
{
    World()
    {
        for (int i = 0; i < 2; ++i)
        {
            sessions.push_back (std::make_unique<AmpSession> (
                questions, AmpSession::Parts { std::make_unique<NoDevices>(), {}, {}, true, &sinks[(std::size_t) i] }));
            amps.list.push_back ({ "AMP-" + juce::String (i + 1), 1, true, sessions.back().get(), true });
        }
        defaults = sessions[0]->edits().snapshot();
    }

    juce::ScopedJuceInitialiser_GUI juce;
    NoQuestions questions;
    Recorder sinks[2];
    std::vector<std::unique_ptr<AmpSession>> sessions;
    Amps amps;
    RemoteLog log; // not opened: the lines go nowhere
    EditPath::Snapshot defaults;
};

// Made once and never destroyed: JUCE's statics go before a static of this file would.
World* fixture = nullptr;
World& world() { return *fixture; }

void fail (const char* what)
{
    std::fprintf (stderr, "broken promise: %s\n", what);
    std::abort();
}

/** Whether a message of the datagram names amplifier `index` (1 or 2). */
bool names (const Datagram& d, int index)
{
    const std::string byPosition = "/kr/" + std::to_string (index) + "/";
    const std::string byName = "/kr/AMP-" + std::to_string (index) + "/";
    for (const auto& m : d.messages)
        if (m.address.rfind (byPosition, 0) == 0 || m.address.rfind (byName, 0) == 0)
            return true;
    return false;
}

float gainOf (const Croot& tree, int channel) { return tree.channel[channel]->xover->gain->gain->getValue(); }

void writeSeeds (const char* dir)
{
    int n = 0;
    const auto seed = [&] (std::uint8_t first, const std::function<void (osc::OutboundPacketStream&)>& write) {
        char buffer[1024];
        osc::OutboundPacketStream s (buffer, sizeof (buffer));
        write (s);
        std::ofstream out (std::string (dir) + "/seed-" + std::to_string (n++), std::ios::binary);
        out.put ((char) first);
        out.write (s.Data(), (std::streamsize) s.Size());
    };
    const auto one = [&] (std::uint8_t first, const char* address, const std::function<void (osc::OutboundPacketStream&)>& args) {
        seed (first, [&] (auto& s) {
            s << osc::BeginMessage (address);
            if (args)
                args (s);
            s << osc::EndMessage;
        });
    };
    for (std::uint8_t role = 0; role < 3; ++role)
    {
        one (role, "/kr/1/channel/1/xover/gain", [] (auto& s) { s << -3.0f; });
        one (role, "/kr/2/channel/2/peq/3", [] (auto& s) { s << "PEQ" << 1000.0f << -3.0f << 1.0f; });
        one (role, "/kr/1/channel/1/delay", [] (auto& s) { s << 0.25f << (osc::int32) 180; });
        one (role, "/kr/1/channel/1/limiter", [] (auto& s) { s << 40.0f << 100.0f << 50.0f; });
        one (role, "/kr/AMP-2/ampmode", [] (auto& s) { s << "BIAMP1"
                                                         << "confirm"; });
        one (role, "/kr/1/channel/2/xover/gain/rel", [] (auto& s) { s << 1.5f; });
        one (role, "/kr/1/preset/load", [] (auto& s) { s << (osc::int32) 3; });
        one (role, "/kr/2/preset/store", [] (auto& s) { s << (osc::int32) 4 << "SHOW"; });
        one (role, "/kr/1/channel/1/deq/2/filt", [] (auto& s) { s << "BP" << 500.0f << 2.0f; });
        one ((std::uint8_t) (role | 4 | 8), "/kr/subscribe", [] (auto& s) { s << (osc::int32) 5 << (osc::int32) 9000; });
        one (role, "/kr/1/channel/1/xover/hp", {});
        one (role, "/kr/list", {});
    }
    seed (1 | 8, [] (auto& s) {
        s << osc::BeginBundleImmediate << osc::BeginMessage ("/kr/2/channel/1/xover/gain") << 2.0f << osc::EndMessage
          << osc::BeginBundleImmediate << osc::BeginMessage ("/kr/1/channel/2/delay") << 1.0f << (osc::int32) 0
          << osc::EndMessage << osc::EndBundle << osc::EndBundle;
    });
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    if (const char* dir = std::getenv ("KREDIT_WRITE_SEEDS"))
    {
        writeSeeds (dir);
        std::exit (0);
    }
    fixture = new World();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    auto& w = world();
    const auto role = (Role) std::min<int> (data[0] & 3, 2);
    const bool linked = (data[0] & 8) != 0;
    // The built-in default again (Stereo on the first amplifier when asked), no step kept: every
    // input starts from the same state and keeps nothing.
    for (std::size_t i = 0; i < w.sessions.size(); ++i)
    {
        auto settings = w.defaults;
        if (i == 0 && linked)
            settings[0][0] = (int) AmpMode::stereo; // "/ampmode" comes first in the tree
        auto& edits = w.sessions[i]->edits();
        edits.writeSnapshot (settings);
        w.sessions[i]->modes().applyTreeMode();
        // The amplifier plays that mode, as it says when a session connects: the order of what
        // a change of mode sends starts from it.
        char buffer[64];
        osc::OutboundPacketStream said (buffer, sizeof (buffer));
        said << osc::BeginMessage ("/ampmode") << ampModeWords[settings[0][0]] << osc::EndMessage;
        const osc::ReceivedMessage message (osc::ReceivedPacket (said.Data(), (osc::osc_bundle_element_size_t) said.Size()));
        auto args = message.ArgumentStream();
        edits.receive (*w.sessions[i]->tree().ampmode, args);
        w.sessions[i]->history().clear();
    }
    for (auto& s : w.sinks)
        s.packets.clear();

    const auto* packet = reinterpret_cast<const char*> (data + 1);
    const std::size_t length = size - 1;
    const auto before = w.sessions[0]->edits().snapshot();
    const auto otherBefore = w.sessions[1]->edits().snapshot();
    const float gainsBefore[2] = { gainOf (w.sessions[0]->tree(), 0), gainOf (w.sessions[0]->tree(), 1) };
    const int thresholdBefore = w.sessions[0]->tree().channel[0]->limiter->thres->index;

    {
        Bridge bridge (
            w.amps, [] (const Endpoint&, const std::string& bytes) {
                const auto d = readDatagram (bytes.data(), bytes.size());
                if (! d.error.empty() || d.messages.size() != 1)
                    fail ("the bridge sent a datagram that is not one OSC message");
            },
            w.log, Bridge::Options { role });
        const Endpoint peer { 0x7f000001, 50000 };
        if ((data[0] & 4) != 0)
        {
            char buffer[64];
            osc::OutboundPacketStream s (buffer, sizeof (buffer));
            s << osc::BeginMessage ("/kr/subscribe") << osc::EndMessage;
            bridge.receive (peer, s.Data(), s.Size());
        }
        bridge.receive (peer, packet, length);
    }

    const auto d = readDatagram (packet, length);
    if (! d.error.empty())
    {
        if (! w.sinks[0].packets.empty() || ! w.sinks[1].packets.empty() || w.sessions[0]->edits().snapshot() != before
            || w.sessions[1]->edits().snapshot() != otherBefore)
            fail ("a datagram that is not OSC changed something");
        return 0;
    }
    for (int i = 0; i < 2; ++i)
        if (! w.sinks[i].packets.empty() && ! names (d, i + 1))
            fail ("an amplifier no message named was sent something");
    if (role == Role::read && (! w.sinks[0].packets.empty() || ! w.sinks[1].packets.empty()))
        fail ("the role read sent an amplifier something");
    if (linked)
    {
        // Leaving the linked mode sends channel 2 (it plays what the tree holds for it again).
        AmpMode mode = AmpMode::stereo;
        for (auto& p : w.sinks[0].packets)
        {
            if (p->address() == "/ampmode")
            {
                const auto sent = readDatagram (p->bytes(), p->size);
                const auto* word = sent.messages.size() == 1 && sent.messages[0].args.size() == 1
                    ? std::get_if<std::string> (&sent.messages[0].args[0])
                    : nullptr;
                if (word == nullptr)
                    fail ("an amplifier mode was sent without its word");
                for (int k = 0; k < ampModeCount; ++k)
                    if (*word == ampModeWords[k])
                        mode = (AmpMode) k;
            }
            else if (p->address().rfind ("/channel/2/", 0) == 0 && linksChannels (mode))
                fail ("channel 2 was sent while the mode links the channels");
        }
    }
    if (role == Role::operate && d.messages.size() == 1)
    {
        const auto& tree = w.sessions[0]->tree();
        for (int c = 0; c < 2; ++c)
            if (std::abs (gainOf (tree, c) - gainsBefore[c]) > 6.01f)
                fail ("one message of an operator moved a gain by more than 6 dB");
        if (tree.channel[0]->limiter->thres->index > thresholdBefore)
            fail ("an operator raised a limiter threshold");
    }
    return 0;
}
