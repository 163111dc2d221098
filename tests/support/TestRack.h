#pragma once
// Sessions and racks of the test's own, made through the core's classes: every bus is given (no
// amplifier of the machine's is ever looked at), and a test may catch what a session's edit path
// sends with a recorder in place of its link.
#include "link/HidBus.h"
#include "session/AmpSession.h"
#include "session/Rack.h"

#include <functional>
#include <memory>

namespace kr::test
{
/** A bus without devices. */
struct NoDevices : HidBus
{
    std::vector<HidDeviceInfo> enumerate() override { return {}; }
    std::unique_ptr<HidDevice> open (const HidDeviceInfo&, int& error) override
    {
        error = ENOENT;
        return nullptr;
    }
};

/** What a test's sessions are made of: a bus for each link (none: no devices), a clock, a recorder. */
struct SessionParts
{
    std::function<std::unique_ptr<HidBus>()> bus;
    AmpSession::Clock clock;
    PacketSink* sink = nullptr;
};

inline std::unique_ptr<AmpSession> makeSession (SessionQuestions& questions, const SessionParts& parts,
                                                const std::string& path = {}, bool hold = false)
{
    return std::make_unique<AmpSession> (
        questions, AmpSession::Parts { parts.bus ? parts.bus() : std::make_unique<NoDevices>(), parts.clock, path, hold, parts.sink });
}

/** A rack whose list is kept from `listBus` (none: no devices) and whose sessions are made of
    `parts`; nothing is remembered. */
inline std::unique_ptr<Rack> makeRack (SessionQuestions& questions, SessionParts parts,
                                       std::unique_ptr<HidBus> listBus = nullptr)
{
    return std::make_unique<Rack> (
        [&questions, parts] (const std::string& path, bool hold) { return makeSession (questions, parts, path, hold); },
        listBus != nullptr ? std::move (listBus) : std::make_unique<NoDevices>(), RememberedAmplifier {}, nullptr);
}
} // namespace kr::test
