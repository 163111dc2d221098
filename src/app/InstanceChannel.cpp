#include "app/InstanceChannel.h"

#include "ui/EQGraph.h"
#include "model/Nodes.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kr
{
namespace
{
constexpr std::size_t maxRequestBytes = 64 * 1024;

bool testHooks() { return testHooksOn(); }

bool socketAddress (sockaddr_un& address, const juce::File& socket = InstanceChannel::socketFile())
{
    const auto path = socket.getFullPathName();
    std::memset (&address, 0, sizeof (address));
    address.sun_family = AF_UNIX;
    if ((size_t) path.getNumBytesAsUTF8() >= sizeof (address.sun_path))
        return false;
    std::strcpy (address.sun_path, path.toRawUTF8());
    return true;
}

int connectToRunning (const juce::File& socket = InstanceChannel::socketFile())
{
    sockaddr_un address;
    if (! socketAddress (address, socket))
        return -1;
    const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (::connect (fd, (const sockaddr*) &address, sizeof (address)) != 0)
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

bool writeAll (int fd, const char* data, std::size_t size)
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

juce::String readAnswer (int fd, int timeoutMs)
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

const char* kindOf (juce::Component& c)
{
    if (c.getParentComponent() == nullptr)
        return "window";
    if (dynamic_cast<juce::ToggleButton*> (&c) != nullptr)
        return "toggle";
    if (dynamic_cast<juce::Button*> (&c) != nullptr)
        return "button";
    if (dynamic_cast<juce::TextEditor*> (&c) != nullptr)
        return "field";
    if (dynamic_cast<juce::Label*> (&c) != nullptr)
        return "label";
    return "other";
}

juce::String oneLine (juce::String s) { return s.replaceCharacters ("\n\r|", "  /"); }

void describe (juce::Component& c, int depth, juce::String& out)
{
    if (! c.isShowing())
        return;
    juce::String text;
    if (auto* b = dynamic_cast<juce::Button*> (&c))
        text = b->getButtonText();
    else if (auto* e = dynamic_cast<juce::TextEditor*> (&c))
        text = e->getText();
    else if (auto* l = dynamic_cast<juce::Label*> (&c))
        text = l->getText();

    juce::String flags;
    if (c.isEnabled())
        flags << "e";
    if (auto* b = dynamic_cast<juce::Button*> (&c); b != nullptr && b->getToggleState())
        flags << "o";
    if (c.hasKeyboardFocus (false))
        flags << "f";
    if (c.isCurrentlyModal (false))
        flags << "m";
    if (flags.isEmpty())
        flags = "-";

    const auto r = c.getScreenBounds();
    out << depth << " " << kindOf (c) << " " << r.getX() << " " << r.getY() << " " << r.getWidth() << " "
        << r.getHeight() << " " << flags << " | " << oneLine (c.getParentComponent() != nullptr && c.getTitle().isNotEmpty() ? c.getTitle() : c.getName())
        << " | " << oneLine (text) << "\n";
    for (auto* child : c.getChildren())
        describe (*child, depth + 1, out);
}
} // namespace

bool testHooksOn()
{
    const char* v = std::getenv ("KREDIT_TEST_HOOKS");
    return v != nullptr && std::strcmp (v, "1") == 0;
}

juce::String describeValues (const Croot& tree)
{
    juce::String out;
    tree.forEachParameterNode ([&out] (const Cnode& node) {
        out << juce::String (node.address);
        for (auto* p = node.firstChildOrNull(); p != nullptr; p = node.nextSiblingOrNull (p))
            if (auto* param = dynamic_cast<const Cparam*> (p))
                out << " " << param->index;
        out << "\n";
    });
    return out;
}

juce::String describePaints()
{
    const auto stats = EQGraph::takePaintStats();
    return juce::String (stats.paints) + " " + juce::String (stats.longestGapMs, 1) + "\n";
}

juce::String describeWindows()
{
    juce::String out;
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* window = desktop.getComponent (i))
            describe (*window, 0, out);
    return out;
}

juce::File InstanceChannel::directory()
{
    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && juce::File::isAbsolutePath (runtime))
        return juce::File (juce::String::fromUTF8 (runtime));
    return juce::File ("/tmp/kredit-" + juce::String ((int) ::getuid()));
}

InstanceChannel::InstanceChannel() = default;

InstanceChannel::~InstanceChannel()
{
    for (auto& [fd, request] : clients)
    {
        juce::LinuxEventLoop::unregisterFdCallback (fd);
        ::close (fd);
    }
    if (listenFd >= 0)
    {
        juce::LinuxEventLoop::unregisterFdCallback (listenFd);
        ::close (listenFd);
        socketFile().deleteFile();
    }
    if (lockFd >= 0)
        ::close (lockFd); // releases the lock
}

bool InstanceChannel::claim (const juce::StringArray& paths)
{
    const auto dir = directory();
    if (! dir.isDirectory())
        ::mkdir (dir.getFullPathName().toRawUTF8(), 0700);

    lockFd = ::open (dir.getChildFile ("kredit.lock").getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (lockFd >= 0 && ::flock (lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (lockFd);
        lockFd = -1;
        // Another editor runs. It may be starting still: give it a moment to listen.
        std::string request;
        for (auto& p : paths)
            request += "open " + p.toStdString() + "\n";
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            if (const int fd = connectToRunning(); fd >= 0)
            {
                writeAll (fd, request.data(), request.size());
                ::shutdown (fd, SHUT_WR);
                readAnswer (fd, 2000);
                ::close (fd);
                break;
            }
            juce::Thread::sleep (100);
        }
        return false;
    }
    // Holding the lock (or unable to make one: then run alone, unreachable): serve the socket.
    // A socket file left by an editor that died is stale; nobody else can be listening on it.
    sockaddr_un address;
    if (! socketAddress (address))
        return true;
    ::unlink (address.sun_path);
    listenFd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (listenFd < 0)
        return true;
    if (::bind (listenFd, (const sockaddr*) &address, sizeof (address)) != 0 || ::listen (listenFd, 8) != 0)
    {
        ::close (listenFd);
        listenFd = -1;
        return true;
    }
    ::chmod (address.sun_path, 0600);
    juce::LinuxEventLoop::registerFdCallback (listenFd, [this] (int) { accept(); });
    return true;
}

void InstanceChannel::accept()
{
    for (;;)
    {
        const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        clients[fd] = {};
        juce::LinuxEventLoop::registerFdCallback (fd, [this] (int f) { readFrom (f); });
    }
}

void InstanceChannel::readFrom (int fd)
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
            it->second.append (buffer, (std::size_t) n);
            if (it->second.size() > maxRequestBytes)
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
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    ::close (fd);
    clients.erase (fd);
}

void InstanceChannel::finish (int fd)
{
    const auto request = juce::String::fromUTF8 (clients[fd].data(), (int) clients[fd].size());
    juce::LinuxEventLoop::unregisterFdCallback (fd);
    clients.erase (fd);

    juce::StringArray files;
    juce::String answer = "ok\n";
    for (auto& line : juce::StringArray::fromLines (request))
    {
        if (line.startsWith ("open ") && juce::File::isAbsolutePath (line.substring (5)))
            files.add (line.substring (5));
        else if (line == "inspect" && testHooks())
            answer = describeWindows();
        else if (line == "values" && testHooks())
            answer = rootNode != nullptr ? describeValues (*rootNode) : juce::String();
        else if (line == "paints" && testHooks())
            answer = describePaints();
    }
    // Answered blocking, but never for more than a second.
    ::fcntl (fd, F_SETFL, ::fcntl (fd, F_GETFL) & ~O_NONBLOCK);
    timeval limit { 1, 0 };
    ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof (limit));
    writeAll (fd, answer.toRawUTF8(), answer.getNumBytesAsUTF8());
    ::close (fd);
    // Loading may show a box, whose loop serves this socket again: the files are opened from a
    // message of their own, after this descriptor callback has returned.
    if (! files.isEmpty())
        juce::MessageManager::callAsync ([alive = std::weak_ptr<int> (lifetime), this, files] {
            if (! alive.expired() && onOpenFiles)
                onOpenFiles (files);
        });
}

juce::String InstanceChannel::ask (const juce::File& socket, const juce::String& request, int timeoutMs)
{
    const int fd = connectToRunning (socket);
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
