// The whole receive path from arbitrary input reports. The first byte of an input sets the
// link state (inactive, active and waiting, online); every following 64 bytes are one input
// report as the device delivers it. Each report goes through the transport's input checks
// into the one reused 68-byte block, and an accepted block reaches the hub's handleMessage
// as the transport posts it: decoding, dispatch, the nodes' receive, the connection logic.
//
// The hub is built once over a bus without devices and both its threads are stopped, so
// every input runs on this thread alone and gives the same result every time.
//
// Besides crashes and sanitizer reports it stops on a broken promise of the link:
//   - every parameter stays within its range;
//   - a message changes no parameter outside the node its address names (commands and
//     undecodable packets change none; "/speaker" only the speaker node);
//   - while the link is inactive nothing but "/info" is handled: no parameter changes;
//   - nothing received makes the hub queue more than the meter renewal.
//
// KREDIT_WRITE_SEEDS=DIR writes a starting corpus (one valid message of every dispatched
// address and of every parameter node, and a connection's worth of replies) and exits.
#include "link/MyMessage.h"
#include "link/OscCom.h"
#include "model/Nodes.h"
#include "model/PresetText.h"

#include <oscpack/osc/OscOutboundPacketStream.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace kr;

class NoBus : public HidBus
{
public:
    std::vector<HidDeviceInfo> enumerate() override { return {}; }
    std::unique_ptr<HidDevice> open (const HidDeviceInfo&, int& error) override
    {
        error = ENODEV;
        return nullptr;
    }
};

[[noreturn]] void broken (const char* promise, const std::string& detail = {})
{
    std::fprintf (stderr, "broken: %s %s\n", promise, detail.c_str());
    std::abort();
}

struct Param
{
    Cparam* param;
    Cnode* owner; // the node that holds it
};

struct Fixture
{
    Croot tree;
    Ciospeaker speaker;
    NullLinkView view; // answers "Connect" to every "/info"
    std::unique_ptr<OscCom> hub;
    std::vector<Param> params;
    std::vector<int> initial;

    Fixture()
    {
        juce::MessageManager::getInstance();
        buildAddresses (tree);
        readPresetText (tree, INIT_DATA);

        hub = std::make_unique<OscCom> (view, tree, &speaker, std::make_unique<NoBus>());
        hub->stopThread (2000);
        hub->transport().stopThread (UsbConnection::stopTimeoutMs);

        const auto add = [this] (Cnode& node) {
            for (auto* c = node.firstChildOrNull(); c != nullptr; c = node.nextSiblingOrNull (c))
                params.push_back ({ static_cast<Cparam*> (c), &node });
        };
        tree.forEachParameterNode (add);
        add (speaker);
        initial = indexes();
    }

    std::vector<int> indexes() const
    {
        std::vector<int> v;
        v.reserve (params.size());
        for (const auto& p : params)
            v.push_back (p.param->index);
        return v;
    }

    void reset (int state)
    {
        hub->online = 0;
        hub->goOffline(); // empties the queue, clears the meter count
        for (std::size_t i = 0; i < params.size(); ++i)
            params[i].param->index = initial[i];
        hub->linkActive = state > 0;
        hub->online = state > 1 ? 1 : 0;
    }
};

bool startsWith (const char* s, const char* prefix)
{
    return std::strncmp (s, prefix, std::strlen (prefix)) == 0;
}

/** The node whose parameters a message may change: null for none. Only the address is read
    here (up to its NUL, none: nothing may change); a packet that the hub cannot decode may
    change less, never more. */
const Cnode* addressedNode (const std::uint8_t* block, const Fixture& f)
{
    const char* address = reinterpret_cast<const char*> (block) + MyMessage::packetOffset;
    if (std::memchr (address, 0, MyMessage::blockSize - MyMessage::packetOffset) == nullptr)
        return nullptr;
    if (startsWith (address, "/speaker"))
        return &f.speaker;
    for (const char* command : { "/meter", "/peaklimit", "/gain", "/preset", "/lock", "/ampname", "/power" })
        if (startsWith (address, command))
            return nullptr;
    return f.tree.findNode (address + 1);
}

bool isWithin (const Cnode* node, const Cnode* ancestor)
{
    for (; node != nullptr; node = node->parent)
        if (node == ancestor)
            return true;
    return false;
}

//==============================================================================
std::vector<std::uint8_t> report (const char* bytes, std::size_t size)
{
    std::vector<std::uint8_t> r (hidReportSize, 0);
    r[1] = (std::uint8_t) size;
    std::memcpy (r.data() + 2, bytes, std::min<std::size_t> (size, hidReportSize - 2));
    return r;
}

std::vector<std::uint8_t> message (const char* address, const std::function<void (osc::OutboundPacketStream&)>& write = {})
{
    char buffer[hidReportSize];
    osc::OutboundPacketStream s (buffer, sizeof buffer);
    s << osc::BeginMessage (address);
    if (write)
        write (s);
    s << osc::EndMessage;
    return report (s.Data(), s.Size());
}

void writeSeed (const std::string& dir, const std::string& name, const std::vector<std::vector<std::uint8_t>>& reports)
{
    std::ofstream out (dir + "/" + name, std::ios::binary);
    out.put (2); // online
    for (const auto& r : reports)
        out.write (reinterpret_cast<const char*> (r.data()), (std::streamsize) r.size());
}

void writeSeeds (const std::string& dir, Fixture& f)
{
    using R = std::vector<std::vector<std::uint8_t>>;
    const auto i32 = [] (int v) { return (osc::int32) v; };
    const R commands[] = {
        { message ("/info", [&] (auto& s) { s << "KR-DEMO"
                                              << "1.0" << i32 (1); }) },
        { message ("/meter", [] (auto& s) { s << 0.1f << 0.2f << 0.3f << 0.4f; }) },
        { message ("/peaklimit", [&] (auto& s) { s << i32 (1) << i32 (0) << i32 (0) << i32 (1); }) },
        { message ("/gain", [&] (auto& s) { s << 0.5f << 0.25f << i32 (1) << i32 (2); }) },
        { message ("/preset/name", [&] (auto& s) { s << i32 (3) << i32 (0) << "EMPTY"; }) },
        { message ("/preset/load", [&] (auto& s) { s << i32 (2) << i32 (0) << "CLUB"; }) },
        { message ("/preset/save", [&] (auto& s) { s << i32 (2) << i32 (1) << "CLUB"; }) },
        { message ("/lock", [&] (auto& s) { s << i32 (0x34333231); }) },
        { message ("/speaker", [&] (auto& s) { s << i32 (4); }) },
        { message ("/ampname", [] (auto& s) { s << "STAGE LEFT"; }) },
        { message ("/power", [] (auto& s) { s << "OFF"; }) },
        { message ("/power", [] (auto& s) { s << "ON"; }) },
    };
    const char* const names[] = { "info", "meter", "peaklimit", "gain", "preset-name", "preset-load",
                                  "preset-save", "lock", "speaker", "ampname", "power-off", "power-on" };
    for (std::size_t i = 0; i < std::size (commands); ++i)
        writeSeed (dir, names[i], commands[i]);

    // Every parameter node with values other than the default, and all of them in a row as
    // the amplifier answers the queries after "/online".
    R sync = commands[0];
    f.tree.forEachParameterNode ([&] (Cnode& node) {
        auto& n = static_cast<CparamNode&> (node);
        for (int k = 0; k < n.paramCount(); ++k)
            n.param (k)->index = (n.param (k)->maxIndex * 2) / 3;
        const auto packet = n.makePacket (n.address);
        auto name = n.address.substr (1);
        std::replace (name.begin(), name.end(), '/', '-');
        writeSeed (dir, "node-" + name, { report (packet->bytes(), packet->size) });
        sync.push_back (report (packet->bytes(), packet->size));
    });
    for (int slot = 1; slot <= 20; ++slot)
        sync.push_back (message ("/preset/name", [&] (auto& s) { s << i32 (slot) << i32 (0) << "EMPTY"; }));
    sync.push_back (commands[1].front());
    writeSeed (dir, "connection", sync);
}

Fixture* fixture = nullptr;
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture = new Fixture();
    if (const char* dir = std::getenv ("KREDIT_WRITE_SEEDS"))
    {
        writeSeeds (dir, *fixture);
        std::exit (0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    Fixture* const f = fixture;
    if (size == 0)
        return 0;
    const int state = data[0] % 3;
    f->reset (state);
    ++data;
    --size;
    // Longer inputs add nothing that 32 reports in a row cannot show.
    size = std::min<std::size_t> (size, 32 * hidReportSize);

    std::uint8_t block[MyMessage::blockSize] = {};
    std::uint8_t input[hidReportSize];
    for (std::size_t at = 0; at < size; at += hidReportSize)
    {
        std::memset (input, 0, sizeof input);
        std::memcpy (input, data + at, std::min<std::size_t> (hidReportSize, size - at));
        const auto posted = UsbConnection::takeInputPacket (input, block);
        if (posted == 0)
            continue;

        const auto before = f->indexes();
        const Cnode* addressed = state > 0 ? addressedNode (block, *f) : nullptr;
        f->hub->handleMessage (MyMessage (MyMessage::packetKind, juce::MemoryBlock (block, posted)));

        for (std::size_t i = 0; i < f->params.size(); ++i)
        {
            const auto& p = *f->params[i].param;
            if (p.index < p.minIndex || p.index > p.maxIndex)
                broken ("a parameter left its range:", f->params[i].owner->address + " " + p.name);
            if (p.index != before[i] && ! isWithin (f->params[i].owner, addressed))
                broken (state == 0 ? "a message changed a parameter while the link was inactive:"
                                   : "a message changed a parameter of another node:",
                        f->params[i].owner->address + " " + p.name);
        }
        if (f->hub->queuedCount() > 1)
            broken ("a received message queued more than the meter renewal");
    }
    return 0;
}
