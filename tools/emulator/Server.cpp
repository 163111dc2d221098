/*
 * Plays an amplifier as a device on a Unix socket, where each 64-byte datagram stands for one
 * report. A single thread runs everything: runServers asks each server for its due work and next
 * deadline, sleeps in ppoll, then hands back the events. Received reports pass through
 * handleReport to the Amplifier, and its answers wait in a queue per connection until flush sends
 * them after the set latency. Closed connections are only marked, and leave the list in prepare,
 * so the poll indexes stay valid in between. Options add faults on purpose: silence, malformed
 * reports and unplugging.
 */
#include "Server.h"

#include "Settings.h"

#include "link/PrivateFolder.h"

#include <oscpack/osc/OscReceivedElements.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace krv
{
namespace
{
// Byte 0 is zero, byte 1 the packet's length, and the OSC packet starts at byte 2, which leaves it
// 62 bytes. As OSC sizes are multiples of 4, the longest real packet has 60.
constexpr std::size_t reportSize = 64;
// Four bytes of magic, two each for vendor and product, and 24 for the string.
constexpr std::size_t descriptorSize = 32;
constexpr std::size_t maxConnections = 256;
constexpr std::size_t maxQueued = 4096; // replies waiting for a peer that does not read
constexpr int maxReadsPerWakeup = 64;   // so one busy peer cannot starve the others
// Counted from the first unsaved change and not pushed back by later ones, so a steady stream of
// changes is still saved.
constexpr std::chrono::milliseconds saveDelay { 100 };
constexpr std::chrono::milliseconds saveRetry { 1000 };

// Creates every missing directory along the path, from the top down. For "/run/kr" the loop tries
// "/run", then "/run/kr". New directories are open to their owner only; those already there keep
// their permissions.
bool makeDirectories (const std::string& dir, std::string& error)
{
    std::string path;
    std::size_t pos = 0;
    while (pos != std::string::npos)
    {
        pos = dir.find ('/', pos + 1);
        path = dir.substr (0, pos);
        // Reached only for an empty dir, which needs nothing created.
        if (path.empty())
            continue;
        if (::mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
        {
            error = "cannot create the directory " + path + ": " + std::strerror (errno);
            return false;
        }
    }
    return true;
}

// Returns false when the path does not fit with its terminating zero; a cut path would name
// another file.
bool makeAddress (const std::string& path, sockaddr_un& address)
{
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof (address.sun_path))
        return false;
    std::memcpy (address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

/** One message as a line of text: address, then its arguments. */
std::string describe (const char* data, std::size_t size)
{
    // The text is made before the amplifier has parsed the packet, so malformed data does arrive
    // here; oscpack reports it by throwing.
    try
    {
        osc::ReceivedMessage m (osc::ReceivedPacket (data, size));
        std::ostringstream text;
        text << m.AddressPattern();
        for (auto a = m.ArgumentsBegin(); a != m.ArgumentsEnd(); ++a)
        {
            text << ' ';
            // The unchecked getters rely on the type test just before each of them.
            if (a->IsInt32())
                text << a->AsInt32Unchecked();
            else if (a->IsFloat())
                text << a->AsFloatUnchecked();
            else if (a->IsString())
                text << '"' << a->AsStringUnchecked() << '"';
            else
                text << '<' << a->TypeTag() << '>';
        }
        return text.str();
    }
    catch (const osc::Exception& e)
    {
        return std::string ("malformed OSC (") + e.what() + ")";
    }
}

// An empty `a` means that timer is not running, and `b` stands.
Clock::time_point earlier (std::optional<Clock::time_point> a, Clock::time_point b)
{
    return a && *a < b ? *a : b;
}
} // namespace

// Sets the default ids first, so that an unset, empty or malformed variable leaves them in force.
// Only the malformed one fills in the warning.
void usbIds (std::uint16_t& vendor, std::uint16_t& product, std::string& warning)
{
    vendor = 0x1209;
    product = 0x4B52;
    const char* text = std::getenv ("KRSERIES_USB_ID");
    if (text == nullptr || *text == '\0')
        return;
    // Takes one to four hexadecimal digits, which cannot overflow 16 bits, and writes `out` only
    // on success. "4b" gives 4, then 4 * 16 + 11 = 75.
    auto hex = [] (const char* s, std::size_t n, std::uint16_t& out) {
        if (n < 1 || n > 4)
            return false;
        unsigned v = 0;
        for (std::size_t i = 0; i < n; ++i)
        {
            const char c = s[i];
            const int d = (c >= '0' && c <= '9') ? c - '0'
                : (c >= 'a' && c <= 'f')         ? c - 'a' + 10
                : (c >= 'A' && c <= 'F')         ? c - 'A' + 10
                                                 : -1;
            if (d < 0)
                return false;
            v = v * 16 + (unsigned) d;
        }
        out = (std::uint16_t) v;
        return true;
    };
    const char* colon = std::strchr (text, ':');
    // Both halves are read into temporaries, so a good vendor with a bad product does not change
    // just one of the two ids.
    std::uint16_t v = 0, p = 0;
    if (colon == nullptr || ! hex (text, (std::size_t) (colon - text), v) || ! hex (colon + 1, std::strlen (colon + 1), p))
    {
        warning = std::string ("KRSERIES_USB_ID \"") + text + "\" is not vvvv:pppp in hexadecimal; using 1209:4b52";
        return;
    }
    vendor = v;
    product = p;
}

//==============================================================================
Server::Server (Amplifier& a, ServerOptions o) : amp (a), options (std::move (o)) {}

// The two names are removed only while this server still listens. After unplug() they are gone
// already, and another device may have taken the path since.
Server::~Server()
{
    for (auto& c : connections)
        closeConnection (c);
    if (listenFd >= 0)
    {
        ::close (listenFd);
        ::unlink (options.socketPath.c_str());
        ::unlink (lockPath().c_str());
    }
}

// Claims the socket path in steps: make its folder, look at what is there, replace a dead socket,
// then listen. On failure `error` says why and listenFd is -1, so the destructor leaves the path
// alone.
bool Server::open (std::string& error)
{
    const auto slash = options.socketPath.rfind ('/');
    // A bare file name has no folder to create, and for "/name" the folder is the root.
    if (slash != std::string::npos && slash > 0 && ! makeDirectories (options.socketPath.substr (0, slash), error))
        return false;

    sockaddr_un address {};
    if (! makeAddress (options.socketPath, address))
    {
        error = "the socket path " + options.socketPath + " is too long";
        return false;
    }

    struct stat info = {};
    // lstat does not follow a symbolic link, so a link at this path is refused as not being a
    // socket, even if it points to one.
    if (::lstat (options.socketPath.c_str(), &info) == 0)
    {
        if (! S_ISSOCK (info.st_mode))
        {
            error = options.socketPath + " exists and is not a socket; not touching it";
            return false;
        }
        // A device that listens there is alive and stays; a socket nobody listens on
        // was left by a program that died, and is replaced.
        const int probe = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (probe < 0)
        {
            error = std::string ("cannot create a socket: ") + std::strerror (errno);
            return false;
        }
        const int rc = ::connect (probe, (const sockaddr*) &address, sizeof (address));
        // Kept at once, because close() may overwrite errno.
        const int connectError = errno;
        ::close (probe);
        // EAGAIN comes from a listener whose backlog is full, so it too proves that somebody is
        // there.
        if (rc == 0 || connectError == EAGAIN || connectError == EINPROGRESS)
        {
            error = "a device is already listening on " + options.socketPath
                + " (another krv-emulator?); choose another path with --socket";
            return false;
        }
        // ENOENT is fine: someone else removed the socket meanwhile, and a free name is all that
        // bind needs.
        if (::unlink (options.socketPath.c_str()) != 0 && errno != ENOENT)
        {
            error = "cannot remove the stale socket " + options.socketPath + ": " + std::strerror (errno);
            return false;
        }
        std::cerr << "krv-emulator: replaced the stale socket " << options.socketPath << "\n";
    }

    // SOCK_SEQPACKET keeps datagram borders, so one send is one report at the other end, and also
    // tells when the peer goes. Non-blocking mode lets acceptConnections loop until nothing is
    // pending.
    listenFd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd < 0)
    {
        error = std::string ("cannot create a socket: ") + std::strerror (errno);
        return false;
    }
    if (::bind (listenFd, (const sockaddr*) &address, sizeof (address)) != 0
        || ::listen (listenFd, 16) != 0)
    {
        error = "cannot listen on " + options.socketPath + ": " + std::strerror (errno);
        ::close (listenFd);
        listenFd = -1;
        return false;
    }
    // The file on which the programs that open the device take their advisory lock, as they
    // do on a hidraw node: it stands for the device while the device is there.
    const int lock = ::open (lockPath().c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
    // Only the file's existence matters, so the descriptor is closed right away, and failing to
    // create it does not stop the server.
    if (lock >= 0)
        ::close (lock);
    return true;
}

// Does all work that is due and returns when to call again, time_point::max() meaning that no
// timer runs. The order matters: packets made by tick can leave in the flush of the same pass, and
// closed connections are dropped before the deadline is worked out.
Clock::time_point Server::prepare (Clock::time_point now)
{
    // A hung amplifier stops ticking, so its meters fall silent too, but replies queued earlier
    // are still sent. A negative dropAfter turns this off.
    const bool hung = options.dropAfter >= 0 && messagesReceived >= options.dropAfter;

    if (unplugAt && now >= *unplugAt)
        unplug();
    std::vector<kr::OscPacket> packets;
    for (auto& c : connections)
    {
        if (hung)
            break;
        // A connection closed since the last pass is still in the list; queue() discards what is
        // made for it.
        packets.clear();
        amp.tick (sessionOf (c), now, packets);
        deliver (c, packets, now);
        if (options.shared)
            break; // one session, ticked once
    }
    for (auto& c : connections)
        flush (c, now);
    if (saveAt && now >= *saveAt)
        saveStateNow();
    // The only place that shortens the list. Elsewhere closeConnection just marks, so loops and
    // poll indexes stay valid.
    connections.erase (std::remove_if (connections.begin(), connections.end(),
                                       [] (const Connection& c) { return c.closed; }),
                       connections.end());

    auto deadline = Clock::time_point::max();
    deadline = earlier (unplugAt, deadline);
    deadline = earlier (saveAt, deadline);
    // A hung session is not ticked, so its event would stay in the past and turn the loop into a
    // busy one.
    if (options.shared && ! hung && ! connections.empty())
        deadline = earlier (amp.nextEvent (sharedSession), deadline);
    for (const auto& c : connections)
    {
        if (! hung && ! options.shared)
            deadline = earlier (amp.nextEvent (c.session), deadline);
        // Looking at the front is enough: each entry gets the same latency on top of a time that
        // only rises. A connection waiting to write is woken by POLLOUT instead.
        if (! c.waitingToWrite && ! c.out.empty())
            deadline = std::min (deadline, c.out.front().due);
    }
    return deadline;
}

// Appends the listening socket and then the connections in list order. handlePollFds finds them by
// position, so the list must not change between the two calls.
void Server::addPollFds (std::vector<pollfd>& fds)
{
    // Entry 0 is the stop descriptor. A first server with two connections therefore takes entries
    // 1 to 3, and the next one starts at 4.
    firstFd = fds.size();
    fds.push_back ({ listenFd, POLLIN, 0 }); // -1 after unplugging: ignored by poll
    for (const auto& c : connections)
        fds.push_back ({ c.fd, (short) (POLLIN | (c.waitingToWrite ? POLLOUT : 0)), 0 });
}

void Server::handlePollFds (const std::vector<pollfd>& fds, Clock::time_point woke)
{
    // The connections are those of addPollFds: accepting comes after reading, so none is new.
    for (std::size_t i = 0; i < connections.size(); ++i)
    {
        auto& c = connections[i];
        const short revents = fds[firstFd + 1 + i].revents;
        // Only lifts the block; the sending itself happens in flush during the next prepare.
        if (revents & POLLOUT)
            c.waitingToWrite = false;
        // A hang-up or error is also handled by reading: recv first yields the reports still
        // waiting, then the end, which closes the connection.
        if (revents & (POLLIN | POLLHUP | POLLERR))
            readFrom (c, woke);
    }
    if (fds[firstFd].revents & POLLIN)
        acceptConnections (woke);
}

// Saves at shutdown without waiting for the save delay, so changes of the last moments are kept.
void Server::finish()
{
    if (amp.dirty && ! options.statePath.empty())
        saveStateNow();
}

int Server::run (int stopFd) { return runServers ({ this }, stopFd); }

// Runs all servers on the calling thread until stopFd has an event, then lets each one finish.
// Returns 0 after a stop and 1 when polling fails.
int runServers (const std::vector<Server*>& servers, int stopFd)
{
    std::vector<pollfd> fds;
    const bool verbose = std::any_of (servers.begin(), servers.end(), [] (Server* s) { return s->verbose(); });
    for (;;)
    {
        auto deadline = Clock::time_point::max();
        for (auto* s : servers)
            deadline = std::min (deadline, s->prepare (Clock::now()));

        // Sleep until the next timer or event, to the nanosecond: a timeout in whole
        // milliseconds would hold a 1 ms reply for up to 2.
        timespec timeout {};
        // With no deadline this stays null, and ppoll sleeps until a descriptor wakes it.
        const timespec* until = nullptr;
        if (deadline != Clock::time_point::max())
        {
            // A deadline already past becomes zero, since ppoll rejects a negative time. The cap
            // of one hour is harmless: waking early only runs prepare again. A wait of 1.5 ms
            // becomes 0 s and 1500000 ns.
            const auto wait = std::max (std::chrono::nanoseconds::zero(),
                                        std::min<std::chrono::nanoseconds> (deadline - Clock::now(), std::chrono::hours (1)));
            timeout.tv_sec = (time_t) (wait.count() / 1000000000);
            timeout.tv_nsec = (long) (wait.count() % 1000000000);
            until = &timeout;
        }

        // Rebuilt on each round, as connections come and go and the wish for POLLOUT changes.
        fds.clear();
        fds.push_back ({ stopFd, POLLIN, 0 });
        for (auto* s : servers)
            s->addPollFds (fds);

        if (::ppoll (fds.data(), fds.size(), until, nullptr) < 0)
        {
            if (errno == EINTR)
                continue;
            std::cerr << "krv-emulator: poll failed: " << std::strerror (errno) << "\n";
            return 1;
        }

        // Any event on the stop descriptor ends the loop, even an error; the read only serves to
        // name the signal.
        if (fds[0].revents != 0)
        {
            signalfd_siginfo info {};
            if (::read (stopFd, &info, sizeof (info)) > 0 && verbose)
                std::cerr << "krv-emulator: " << strsignal ((int) info.ssi_signo) << ", stopping\n";
            break;
        }
        // Taken once, before any reading, so the time spent on earlier connections is not added to
        // a reply's latency.
        const auto woke = Clock::now();
        for (auto* s : servers)
            s->handlePollFds (fds, woke);
    }

    for (auto* s : servers)
        s->finish();
    return 0;
}

// Accepts everything that is pending. A connection joins the list only after passing the limit and
// the user check and receiving its descriptor.
void Server::acceptConnections (Clock::time_point now)
{
    for (;;)
    {
        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
        {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return; // EAGAIN, or out of descriptors: try again at the next wake-up
        }
        // Accepted and then closed, so that the peer sees an end and does not keep the listening
        // socket ready in poll.
        if (connections.size() >= maxConnections)
        {
            ::close (fd);
            continue;
        }
        // Only this user's programs talk to the amplifier, whatever the folder's permissions.
        if (const long uid = kr::local::peerUserId (fd); uid != (long) ::geteuid())
        {
            std::cerr << "krv-emulator: refused a connection from user " << uid << " (not this user)\n";
            ::close (fd);
            continue;
        }
        Connection c;
        c.fd = fd;
        c.id = nextId++;

        // The descriptor: magic, vendor and product (little endian), string number 4.
        std::array<char, descriptorSize> d {};
        std::memcpy (d.data(), "KRVH", 4);
        // Low byte first: vendor 0x1209 goes out as 09 12.
        d[4] = (char) (options.vendorId & 0xFF);
        d[5] = (char) (options.vendorId >> 8);
        d[6] = (char) (options.productId & 0xFF);
        d[7] = (char) (options.productId >> 8);
        // A shorter string is followed by zeros, a longer one is cut. One of 24 bytes or more has
        // no terminating zero.
        std::memcpy (d.data() + 8, options.usbString.data(), std::min<std::size_t> (options.usbString.size(), 24));
        // Sent directly, past the queue, so it is the first datagram the peer gets and is not held
        // back by the latency.
        if (::send (fd, d.data(), d.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != (ssize_t) d.size())
        {
            ::close (fd);
            continue;
        }
        if (options.verbose)
            std::cerr << tag (c) << "connected\n";
        connections.push_back (std::move (c));
        // The countdown starts with the first connection; later ones do not extend it.
        if (options.unplugAfterMs >= 0 && ! unplugAt)
            unplugAt = now + std::chrono::milliseconds (options.unplugAfterMs);
    }
}

// Reads until the socket is empty or the limit is reached. What is left makes the next poll return
// at once, after the other connections had their turn.
void Server::readFrom (Connection& c, Clock::time_point now)
{
    // A little more than a report, so longer datagrams are seen (and ignored) as such.
    char buffer[reportSize * 2];
    for (int n = 0; n < maxReadsPerWakeup && ! c.closed; ++n)
    {
        // With MSG_TRUNC `got` is the real length, which may exceed the buffer: 200 bytes give 200
        // with 128 stored. handleReport refuses any size but 64 before it looks at the contents.
        const ssize_t got = ::recv (c.fd, buffer, sizeof (buffer), MSG_DONTWAIT | MSG_TRUNC);
        if (got < 0)
        {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                closeConnection (c);
            return;
        }
        if (got == 0)
        {
            // The end of the connection, or an empty datagram: the peer tells which.
            pollfd p { c.fd, POLLRDHUP, 0 };
            if (::poll (&p, 1, 0) != 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR)))
            {
                closeConnection (c);
                return;
            }
            if (options.verbose)
                std::cerr << tag (c) << "ignored an empty datagram\n";
            continue;
        }
        handleReport (c, buffer, (std::size_t) got, now);
    }
}

// Checks the report's frame, lets the amplifier answer and queues the result. Only messages that
// parse are counted.
void Server::handleReport (Connection& c, const char* data, std::size_t size, Clock::time_point now)
{
    // A report carries one OSC packet: byte 1 its length, byte 2 its leading "/".
    const std::size_t length = size >= 2 ? (unsigned char) data[1] : 0;
    // The size is tested first, so data[2] is read only when it exists. Asking for "/" also turns
    // away OSC bundles, which begin with "#".
    if (size != reportSize || length == 0 || length >= 63 || length % 4 != 0 || data[2] != '/')
    {
        if (options.verbose)
            std::cerr << tag (c) << "ignored a " << size << "-byte datagram with length byte "
                      << length << "\n";
        return;
    }
    // With dropAfter 3 the first three messages are handled and the rest dropped. Dropped ones are
    // not counted, but the count never falls, so the silence lasts.
    if (options.dropAfter >= 0 && messagesReceived >= options.dropAfter)
    {
        if (options.verbose)
            std::cerr << tag (c) << "dropped " << describe (data + 2, length) << "\n";
        return;
    }
    log (c, "<-", data + 2, length);

    std::vector<kr::OscPacket> packets;
    const auto result = amp.handle (data + 2, length, sessionOf (c), now, packets);
    if (! result.parsed)
        return;
    ++messagesReceived;
    deliver (c, packets, now);
    if (result.replied)
    {
        // Counts answered messages, not packets. With garbageEvery 3, a malformed report follows
        // the answers to the 3rd, 6th and 9th, and goes to the asking connection only, even when
        // the session is shared.
        ++repliesSent;
        if (options.garbageEvery > 0 && repliesSent % options.garbageEvery == 0)
            queueGarbage (c, now);
    }
    // Without a state file there is nothing to save, so the flag is simply cleared. Otherwise it
    // stays set until a save succeeds, and a save already scheduled keeps its time.
    if (amp.dirty)
    {
        if (options.statePath.empty())
            amp.dirty = false;
        else if (! saveAt)
            saveAt = now + saveDelay;
    }
}

// Wraps a packet in a report and puts it in line; nothing is sent here. Since it may close the
// connection, callers must not assume that it is still open afterwards.
void Server::queue (Connection& c, const kr::OscPacket& packet, Clock::time_point now)
{
    if (c.closed)
        return;
    if (c.out.size() >= maxQueued)
    {
        std::cerr << tag (c) << "does not read its replies; closing it\n";
        closeConnection (c);
        return;
    }
    Pending p;
    p.due = now + std::chrono::milliseconds (options.latencyMs);
    p.bytes[0] = 0;
    p.bytes[1] = (char) packet.size;
    std::memcpy (p.bytes.data() + 2, packet.data.data(), std::min<std::size_t> (packet.size, reportSize - 2));
    p.size = reportSize;
    c.out.push_back (p);
}

// In shared mode every connection gets the answer, the asking one included, as all of them watch
// the same session.
void Server::deliver (Connection& from, const std::vector<kr::OscPacket>& packets, Clock::time_point now)
{
    if (! options.shared)
    {
        for (const auto& p : packets)
            queue (from, p, now);
        return;
    }
    for (auto& c : connections)
        for (const auto& p : packets)
            queue (c, p, now);
}

void Server::queueGarbage (Connection& c, Clock::time_point now)
{
    // Malformed reports of every kind the editor's transport and hub must survive.
    static const char* const body = "/garbage\0\0\0\0,i\0\0\0\0\0\x2a";
    Pending p;
    p.due = now + std::chrono::milliseconds (options.latencyMs);
    p.size = reportSize;
    // An explicit 20, because the text holds zeros inside: 12 bytes of padded address, 4 of type
    // tag and a 4-byte integer, 42.
    std::memcpy (p.bytes.data() + 2, body, 20);
    switch (garbageSent++ % 6)
    {
        case 0: p.bytes[1] = 63; break; // length beyond the report
        case 1: p.bytes[1] = 5; break;  // not a multiple of 4
        case 2:
            p.bytes[1] = 20;
            p.bytes[2] = 'g';
            break; // no leading "/"
        case 3:
            p.bytes[1] = 20;
            p.size = 17;
            break;                      // a datagram that is not a report
        case 4: p.bytes[1] = 8; break;  // "/garbage" with no end: malformed OSC
        default: p.bytes[1] = 0; break; // an empty packet
    }
    // A full queue just loses the malformed report; closing the peer is left to queue().
    if (! c.closed && c.out.size() < maxQueued)
        c.out.push_back (p);
}

// Sends due reports in order and stops at the first that is not due or does not fit. `p` refers
// into the queue, so it must not be used after closeConnection or pop_front.
void Server::flush (Connection& c, Clock::time_point now)
{
    while (! c.closed && ! c.waitingToWrite && ! c.out.empty() && c.out.front().due <= now)
    {
        const auto& p = c.out.front();
        const ssize_t sent = ::send (c.fd, p.bytes.data(), p.size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0)
        {
            if (errno == EINTR)
                continue;
            // The report stays at the front and is sent again after POLLOUT, so none is lost or
            // overtaken.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == ENOBUFS)
                c.waitingToWrite = true;
            else
                closeConnection (c); // the peer went away
            return;
        }
        // The length test keeps describe inside the report: at most 62 bytes after the first two.
        if (p.size == reportSize && p.bytes[1] > 0 && (unsigned char) p.bytes[1] < 63 && p.bytes[2] == '/')
            log (c, "->", p.bytes.data() + 2, (unsigned char) p.bytes[1]);
        else if (options.verbose)
            std::cerr << tag (c) << "-> a malformed report\n";
        c.out.pop_front();
    }
}

// May be called twice; the second call does nothing. The entry stays in the list until prepare
// removes it.
void Server::closeConnection (Connection& c)
{
    if (c.closed)
        return;
    ::close (c.fd);
    c.fd = -1;
    c.closed = true;
    c.out.clear();
    if (options.verbose)
        std::cerr << tag (c) << "closed\n";
}

void Server::unplug()
{
    // Off the bus first, so whoever sees a connection end finds no device to reopen.
    unplugAt.reset();
    // The value -1 makes poll skip the entry and tells the destructor that the names are already
    // removed.
    if (listenFd >= 0)
    {
        ::unlink (options.socketPath.c_str());
        ::unlink (lockPath().c_str());
        ::close (listenFd);
        listenFd = -1;
    }
    for (auto& c : connections)
        closeConnection (c);
    unplugged = true;
    std::cerr << "krv-emulator: unplugged " << options.socketPath << "\n";
}

// Clears the timer first and sets it again only on failure. The dirty flag then stays set, so
// finish() tries once more at shutdown.
void Server::saveStateNow()
{
    saveAt.reset();
    if (options.statePath.empty())
        return;
    std::string error;
    if (saveState (options.statePath, amp, error))
    {
        amp.dirty = false;
        saveWarned = false;
        return;
    }
    // Warns once per run of failures, not on every retry; a successful save arms the warning
    // again.
    if (! saveWarned)
        std::cerr << "krv-emulator: " << error << "\n";
    saveWarned = true;
    saveAt = Clock::now() + saveRetry;
}

// Builds the prefix of a log line: seconds since the start and the connection's id. 1000042
// microseconds print as 1.000042, the zeros coming from the padded field.
std::string Server::tag (const Connection& c) const
{
    const auto us = std::chrono::duration_cast<std::chrono::microseconds> (Clock::now() - started).count();
    char text[64];
    std::snprintf (text, sizeof text, "krv-emulator: %lld.%06lld [%d] ", (long long) (us / 1000000), (long long) (us % 1000000), c.id);
    return text;
}

// The packet is turned into text only in verbose mode, so ordinary runs do not pay for parsing it
// twice.
void Server::log (const Connection& c, const char* direction, const char* data, std::size_t size) const
{
    if (options.verbose)
        std::cerr << tag (c) << direction << " " << describe (data, size) << "\n";
}
} // namespace krv
