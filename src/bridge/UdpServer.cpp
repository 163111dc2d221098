#include "bridge/UdpServer.h"

#include <juce_events/juce_events.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kr::bridge
{
namespace
{
sockaddr_in socketAddress (const Endpoint& e)
{
    sockaddr_in a {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl (e.address);
    a.sin_port = htons (e.port);
    return a;
}

/** How many datagrams one wake-up reads at most: a flood never holds the message thread. */
constexpr int readsPerWakeup = 256;
/** How many ignored sources are remembered for their log lines. */
constexpr std::size_t maxIgnoredSources = 1024;
} // namespace

UdpServer::UdpServer (AllowList allowed, RemoteLog& l, Handler h) : allow (std::move (allowed)), log (l), handler (std::move (h)) {}

UdpServer::~UdpServer()
{
    if (fd >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (fd);
        ::close (fd);
    }
}

bool UdpServer::listen (const Endpoint& at, std::string& why)
{
    fd = ::socket (AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
    {
        why = std::string ("cannot make a UDP socket: ") + std::strerror (errno);
        return false;
    }
    // Room for a fader's burst while the message thread is busy.
    const int buffer = 1 << 20;
    ::setsockopt (fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof (buffer));
    const auto address = socketAddress (at);
    if (::bind (fd, (const sockaddr*) &address, sizeof (address)) != 0)
    {
        why = "cannot listen on udp " + at.text() + ": " + std::strerror (errno);
        ::close (fd);
        fd = -1;
        return false;
    }
    sockaddr_in actual {};
    socklen_t length = sizeof (actual);
    ::getsockname (fd, (sockaddr*) &actual, &length);
    bound = { ntohl (actual.sin_addr.s_addr), ntohs (actual.sin_port) };
    juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { readAll(); });
    return true;
}

void UdpServer::readAll()
{
    char data[maxDatagram];
    for (int n = 0; n < readsPerWakeup; ++n)
    {
        sockaddr_in from {};
        socklen_t length = sizeof (from);
        const auto size = ::recvfrom (fd, data, sizeof (data), MSG_DONTWAIT | MSG_TRUNC, (sockaddr*) &from, &length);
        if (size < 0)
        {
            if (errno == EINTR)
                continue;
            return; // EAGAIN: all read (or an error the next datagram will tell)
        }
        const Endpoint source { ntohl (from.sin_addr.s_addr), ntohs (from.sin_port) };
        if (! allow.allows (source.address))
        {
            ignore (source);
            continue;
        }
        ++taken;
        if ((std::size_t) size > sizeof (data))
        {
            // Refused whole, as any message that cannot be taken (no data: too long).
            if (handler)
                handler (source, nullptr, (std::size_t) size);
            continue;
        }
        if (handler)
            handler (source, data, (std::size_t) size);
    }
}

void UdpServer::ignore (const Endpoint& from)
{
    ++ignored;
    if (ignoredSources.size() >= maxIgnoredSources && ignoredSources.count (from.address) == 0)
        ignoredSources.clear();
    auto& s = ignoredSources[from.address];
    ++s.since;
    const double now = juce::Time::getMillisecondCounterHiRes();
    if (now - s.loggedAt < 60000.0)
        return;
    log.line (from.text() + " ignored: not in the allow-list (" + allow.text() + "); " + std::to_string (s.since)
              + " datagram" + (s.since == 1 ? "" : "s") + " from " + from.host() + " since the last line");
    s.loggedAt = now;
    s.since = 0;
}

bool UdpServer::sendTo (const Endpoint& to, const std::string& bytes)
{
    if (fd < 0)
        return false;
    const auto address = socketAddress (to);
    for (;;)
    {
        const auto n = ::sendto (fd, bytes.data(), bytes.size(), MSG_DONTWAIT, (const sockaddr*) &address, sizeof (address));
        if (n >= 0)
            return true;
        if (errno == EINTR)
            continue;
        ++unsent;
        return false;
    }
}
} // namespace kr::bridge
