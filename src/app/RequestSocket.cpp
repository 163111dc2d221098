/*
 * Answers one request per connection on a Unix stream socket from JUCE's Linux event loop, and
 * provides the client side as well. accept() admits connections of the same user, readFrom()
 * gathers bytes until the peer ends its sending side, and finish() runs the handler, writes the
 * answer and closes. A single timer, set by schedule(), serves both the idle limit of connections
 * and the pause in listening after descriptors run out. Between callbacks, a descriptor in
 * `clients` is open and registered with the event loop. ask() runs the client's half in order:
 * connect, send, half-close, read to the end.
 */
#include "app/RequestSocket.h"

#include "link/PrivateFolder.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kr
{
namespace
{
// Compared after each read is appended: exactly 65536 bytes still pass, one more drops the
// connection without an answer.
constexpr std::size_t maxRequestBytes = 64 * 1024;

// False when the path does not fit. The byte count leaves out the terminating zero, so `>=` keeps
// room for it: with Linux's 108-byte sun_path, 107 bytes is the longest path.
bool socketAddress (sockaddr_un& address, const juce::File& socket)
{
    const auto path = socket.getFullPathName();
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    if ((size_t) path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
        return false;
    std::strcpy (address.sun_path, path.toRawUTF8());
    return true;
}
} // namespace

RequestSocket::RequestSocket (Handler h) : handler (std::move (h)) {}

RequestSocket::~RequestSocket()
{
    // The timer and the descriptor callbacks use this object, so they are stopped before the
    // descriptors they work on are closed.
    stopTimer();
    for (auto& [fd, client] : clients)
    {
        juce::LinuxEventLoop::unregisterFdCallback (fd);
        ::close (fd);
    }
    if (listenFd >= 0)
    {
        listenAgain (false);
        ::close (listenFd);
        // Not File::deleteFile: JUCE takes a socket for a folder (its mode has S_IFDIR's bit).
        ::unlink (socketFile.getFullPathName().toRawUTF8());
    }
}

// On failure `why` holds the reason and listenFd is -1 again, so the destructor leaves the path
// alone. The old file has to go first because bind() fails on an existing path. The message is
// built before ::close, which could change errno.
bool RequestSocket::listen (const juce::File& socket, juce::String& why)
{
    sockaddr_un address;
    if (! socketAddress (address, socket))
    {
        why = "the path " + socket.getFullPathName() + " is too long for a socket";
        return false;
    }
    // A socket file left by a program that died is stale; the caller holds what makes this socket
    // its own (the folder is the user's, and for the editor the lock).
    ::unlink (address.sun_path);
    listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd < 0 || ::bind (listenFd, (const sockaddr*) &address, sizeof (address)) != 0 || ::listen (listenFd, 8) != 0)
    {
        why = "cannot listen on " + socket.getFullPathName() + ": " + juce::String (std::strerror (errno));
        if (listenFd >= 0)
            ::close (listenFd);
        listenFd = -1;
        return false;
    }
    ::chmod (address.sun_path, 0600);
    socketFile = socket;
    listenAgain (true);
    return true;
}

// Registers or unregisters the listening descriptor while leaving it open, so during a pause new
// connections wait in the kernel's queue. `listening` makes repeated calls harmless.
void RequestSocket::listenAgain (bool on)
{
    if (on == listening)
        return;
    listening = on;
    if (on)
        juce::LinuxEventLoop::registerFdCallback (listenFd, [this] (int) { accept(); });
    else
        juce::LinuxEventLoop::unregisterFdCallback (listenFd);
}

void RequestSocket::accept()
{
    // One wake-up may stand for several waiting connections, so they are taken until accept4
    // fails; on this non-blocking socket an empty queue is such a failure and simply returns.
    for (;;)
    {
        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
        {
            if (errno == EINTR)
                continue;
            if (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)
            {
                // No descriptor for the connection: the socket stays readable, and taking it at
                // once again would spin. A moment's rest, with the idlest connection's descriptor
                // given back.
                dropIdlest();
                listenAgain (false);
                resumeAt = juce::Time::getMillisecondCounter() + (juce::uint32) backOffMs;
                schedule();
            }
            return;
        }
        if (const long uid = local::peerUserId (fd); uid != (long) ::geteuid())
        {
            local::say ("refused a connection to " + socketFile.getFileName().toStdString() + " from user "
                        + std::to_string (uid) + " (not this user)");
            ::close (fd);
            continue;
        }
        // Room is made before the new entry is added, so the newcomer is not itself a candidate
        // for dropping.
        if (clients.size() >= maxClients)
            dropIdlest();
        clients[fd] = { {}, juce::Time::getMillisecondCounter() };
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int f) { readFrom (f); });
        schedule();
    }
}

// Erases the map entry, so iterators and references to this client are invalid afterwards.
// Unregistering precedes closing because the system may hand the same number to the next
// descriptor opened.
void RequestSocket::drop (int fd)
{
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    ::close (fd);
    clients.erase (fd);
}

bool RequestSocket::dropIdlest()
{
    if (clients.empty())
        return false;
    auto idlest = clients.begin();
    // The signed difference keeps the order right when the 32-bit millisecond counter wraps:
    // 0xFFFFFFF0 against 0x00000010 gives -32, so the first is older. It holds while the times lie
    // less than about 24 days apart.
    for (auto it = clients.begin(); it != clients.end(); ++it)
        if ((juce::int32) (it->second.lastHeard - idlest->second.lastHeard) < 0)
            idlest = it;
    drop (idlest->first);
    return true;
}

// Sets the timer to the earliest deadline: each client's idle limit and, during a pause, resumeAt.
// With neither it stops. A deadline already past gives a negative wait, raised to 1 ms: next 990
// at now 1000 gives -10, so 1.
void RequestSocket::schedule()
{
    const auto now = juce::Time::getMillisecondCounter();
    std::optional<juce::uint32> next;
    const auto sooner = [&next] (juce::uint32 at) {
        if (! next || (juce::int32) (at - *next) < 0)
            next = at;
    };
    for (auto& [fd, client] : clients)
        sooner (client.lastHeard + (juce::uint32) idleLimitMs);
    if (! listening && listenFd >= 0)
        sooner (resumeAt);
    if (! next)
    {
        stopTimer();
        return;
    }
    startTimer (std::max (1, (int) (juce::int32) (*next - now)));
}

void RequestSocket::timerCallback()
{
    // Idle is what has sent nothing for the limit: what waits unread (this thread may have been
    // busy meanwhile) is read first.
    const auto now = juce::Time::getMillisecondCounter();
    // The descriptors are collected first because readFrom() and drop() erase from `clients`,
    // which would break a loop over it.
    std::vector<int> idle;
    for (auto& [fd, client] : clients)
        if ((juce::int32) (now - client.lastHeard) >= idleLimitMs)
            idle.push_back (fd);
    for (const int fd : idle)
    {
        readFrom (fd);
        // Looked up again, since readFrom() may have finished or dropped the client. If bytes
        // arrived, lastHeard is now at or after `now`, the difference is zero or negative, and the
        // client stays.
        if (auto it = clients.find (fd); it != clients.end() && (juce::int32) (now - it->second.lastHeard) >= idleLimitMs)
            drop (fd);
    }
    if (! listening && listenFd >= 0 && (juce::int32) (now - resumeAt) >= 0)
    {
        // Listening is switched on before accept() so that, if descriptors are still short,
        // accept() can switch it off again and set a new resumeAt.
        listenAgain (true);
        accept(); // what waited meanwhile
    }
    schedule();
}

// Reads until nothing is waiting, and keeps the partial request in the client's entry for the next
// call. The end of the stream marks the end of a request; a newline does not.
void RequestSocket::readFrom (int fd)
{
    auto it = clients.find (fd);
    if (it == clients.end())
        return;
    char buffer[4096];
    for (;;)
    {
        const auto n = ::read (fd, buffer, sizeof (buffer));
        if (n > 0)
        {
            it->second.request.append (buffer, (std::size_t) n);
            it->second.lastHeard = juce::Time::getMillisecondCounter();
            if (it->second.request.size() > maxRequestBytes)
                break; // no request is this long: drop the connection
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return; // more to come
        if (n < 0 && errno == EINTR)
            continue;
        finish (fd); // the whole request has arrived
        return;
    }
    drop (fd);
}

void RequestSocket::finish (int fd)
{
    // The text is copied out before the entry is erased. From then on only this function holds the
    // descriptor, so a handler that lets the event loop or timer run cannot have it read or
    // dropped midway.
    const auto request = juce::String::fromUTF8 (clients[fd].request.data(), (int) clients[fd].request.size());
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    clients.erase (fd);
    schedule();

    // Without a handler the answer is empty, and the peer just sees the connection close.
    const auto answer = handler ? handler (request) : juce::String();
    // Answered blocking, but never for more than a second.
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    timeval limit { 1, 0 };
    ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof (limit));
    writeAll (fd, answer.toRawUTF8(), answer.getNumBytesAsUTF8());
    ::close (fd);
}

// Returns a connected descriptor that the caller must close, or -1. The time-out is split into
// seconds and microseconds: 1500 ms becomes 1 s and 500000 us. Zero would mean no limit. It stays
// on the socket and so bounds later sends too.
int RequestSocket::connectTo (const juce::File& socket, int timeoutMs)
{
    sockaddr_un address;
    if (! socketAddress (address, socket))
        return -1;
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    // A connection waits while the server's queue is full; on a Unix socket the send time-out
    // bounds that wait.
    timeval limit { timeoutMs / 1000, (timeoutMs % 1000) * 1000 };
    ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof (limit));
    if (::connect (fd, (const sockaddr*) &address, sizeof (address)) != 0)
    {
        ::close (fd);
        return -1;
    }
    // Nothing (a file to open, a request) goes to another user's process.
    if (const long uid = local::peerUserId (fd); uid != (long) ::geteuid())
    {
        local::sayOnce ("not talking to " + socket.getFullPathName().toStdString() + ": it is served by user "
                        + std::to_string (uid) + ", not by this user");
        ::close (fd);
        return -1;
    }
    return fd;
}

// send() may take only part of the data, so the rest is offered again. MSG_NOSIGNAL turns a peer
// that has gone into a false result instead of a SIGPIPE that would end the process.
bool RequestSocket::writeAll (int fd, const char* data, std::size_t size)
{
    while (size > 0)
    {
        const auto n = ::send (fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= (std::size_t) n;
    }
    return true;
}

// timeoutMs covers the whole answer, not each read: with 500 ms allowed and 200 gone, poll() gets
// 300. On time-out or error, what has arrived so far is returned. Decoding waits until the end, so
// a UTF-8 character split between two reads stays whole.
juce::String RequestSocket::readAnswer (int fd, int timeoutMs)
{
    std::string answer;
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        const auto now = juce::Time::getMillisecondCounter();
        if (now >= end)
            break;
        pollfd p { fd, POLLIN, 0 };
        if (::poll (&p, 1, (int) (end - now)) <= 0)
            break;
        char buffer[4096];
        const auto n = ::read (fd, buffer, sizeof (buffer));
        if (n <= 0)
            break;
        answer.append (buffer, (std::size_t) n);
    }
    return juce::String::fromUTF8 (answer.data(), (int) answer.size());
}

// Shutting down the sending side is what tells the server the request is complete; without it both
// ends would wait until a time limit. The added newline is part of the text the handler receives.
// An empty result can mean no connection, no answer in time or an empty answer.
juce::String RequestSocket::ask (const juce::File& socket, const juce::String& request, int timeoutMs)
{
    const int fd = connectTo (socket);
    if (fd < 0)
        return {};
    const auto text = request + "\n";
    writeAll (fd, text.toRawUTF8(), text.getNumBytesAsUTF8());
    ::shutdown (fd, SHUT_WR);
    auto answer = readAnswer (fd, timeoutMs);
    ::close (fd);
    return answer;
}
} // namespace kr
