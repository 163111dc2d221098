#pragma once
// The bridge's UDP socket, served on the message thread by JUCE's event loop (no thread of its
// own): datagrams from sources the allow-list names are handed on, every other source is ignored
// and logged (once a minute each, with a count).
#include "bridge/Endpoint.h"
#include "bridge/RemoteLog.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace kr::bridge
{
class UdpServer
{
public:
    /** A datagram; `data` null when it was longer than maxDatagram (`size` bytes). */
    using Handler = std::function<void (const Endpoint& from, const char* data, std::size_t size)>;

    /** The largest datagram taken; a longer one is refused whole. */
    static constexpr std::size_t maxDatagram = 8192;

    UdpServer (AllowList allowed, RemoteLog& log, Handler handler);
    /** Stops listening. */
    ~UdpServer();
    UdpServer (const UdpServer&) = delete;
    UdpServer& operator= (const UdpServer&) = delete;

    /** Binds `at` (port 0: a free one) and listens. False, with the reason, when it cannot. */
    bool listen (const Endpoint& at, std::string& why);
    /** Where it listens (the port chosen, for port 0). */
    Endpoint local() const { return bound; }

    /** Sends one datagram; false when it could not be sent now (dropped). */
    bool sendTo (const Endpoint& to, const std::string& bytes);

    std::uint64_t received() const { return taken; }
    std::uint64_t ignoredCount() const { return ignored; }
    std::uint64_t dropped() const { return unsent; }

private:
    void readAll();
    void ignore (const Endpoint& from);

    AllowList allow;
    RemoteLog& log;
    Handler handler;
    int fd = -1;
    Endpoint bound;
    std::uint64_t taken = 0, ignored = 0, unsent = 0;
    struct Ignored
    {
        double loggedAt = -1.0e12;
        std::uint64_t since = 0;
    };
    std::map<std::uint32_t, Ignored> ignoredSources;
};
} // namespace kr::bridge
