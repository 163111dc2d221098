#include "app/InstanceChannel.h"

#include "app/RequestSocket.h"
#include "link/PrivateFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kr
{
juce::File InstanceChannel::directory() { return juce::File (local::runtimeFolder ("kredit")); }

InstanceChannel::InstanceChannel() = default;

InstanceChannel::~InstanceChannel()
{
    server.reset(); // removes the socket while the lock is still held
    if (lockFd >= 0)
        ::close (lockFd); // releases the lock
}

bool InstanceChannel::claim (const juce::StringArray& paths)
{
    const auto dir = directory();
    if (const auto why = local::usePrivateFolder (dir.getFullPathName().toStdString()); ! why.empty())
    {
        local::sayOnce ("running without the single-instance channel: " + why);
        return true;
    }

    lockFd = ::open (dir.getChildFile ("kredit.lock").getFullPathName().toRawUTF8(),
                     O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lockFd >= 0 && ::flock (lockFd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (lockFd);
        lockFd = -1;
        // Another editor runs. It may be starting still: give it a moment to listen.
        std::string request = "show\n";
        for (auto& p : paths)
            request += "open " + p.toStdString() + "\n";
        for (int attempt = 0; attempt < 20; ++attempt)
        {
            if (const int fd = RequestSocket::connectTo (socketFile()); fd >= 0)
            {
                RequestSocket::writeAll (fd, request.data(), request.size());
                ::shutdown (fd, SHUT_WR);
                RequestSocket::readAnswer (fd, 2000);
                ::close (fd);
                break;
            }
            juce::Thread::sleep (100);
        }
        return false;
    }
    // Holding the lock (or unable to make one: then run alone, unreachable): serve the socket.
    server = std::make_unique<RequestSocket> ([this] (const juce::String& request) { return answer (request); });
    if (juce::String why; ! server->listen (socketFile(), why))
    {
        local::sayOnce ("running without the single-instance channel: " + why.toStdString());
        server.reset();
    }
    return true;
}

juce::String InstanceChannel::answer (const juce::String& request)
{
    bool show = false;
    juce::StringArray files;
    for (auto& line : juce::StringArray::fromLines (request))
    {
        if (line == "show")
            show = true;
        else if (line.startsWith ("open ") && juce::File::isAbsolutePath (line.substring (5)))
            files.add (line.substring (5));
    }
    // Loading may show a box, whose loop serves this socket again: the window is shown and the
    // files are opened from a message of their own, after this descriptor callback has returned.
    if (show || ! files.isEmpty())
        juce::MessageManager::callAsync ([alive = std::weak_ptr<int> (lifetime), this, show, files] {
            if (show && ! alive.expired() && onShow)
                onShow();
            if (! files.isEmpty() && ! alive.expired() && onOpenFiles)
                onOpenFiles (files);
        });
    return "ok\n";
}

juce::String InstanceChannel::ask (const juce::File& socket, const juce::String& request, int timeoutMs)
{
    return RequestSocket::ask (socket, request, timeoutMs);
}
} // namespace kr
