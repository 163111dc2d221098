#include "support/VirtualDevice.h"

#include "link/VirtualHidBus.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kr::test
{
TempDir::TempDir()
{
    char name[] = "/tmp/krvh-XXXXXX";
    if (::mkdtemp (name) == nullptr)
        throw std::runtime_error ("mkdtemp failed");
    dir = name;
}

TempDir::~TempDir()
{
    std::error_code ec;
    std::filesystem::remove_all (dir, ec);
}

VirtualDevice::VirtualDevice (std::string dir, std::string name, Options o)
    : socketPath (dir + "/" + name + ".sock"), options (std::move (o))
{
    plug();
}

VirtualDevice::~VirtualDevice() { unplug(); }

void VirtualDevice::plug()
{
    if (thread.joinable())
        return;
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (socketPath.size() >= sizeof address.sun_path)
        throw std::runtime_error ("socket path too long: " + socketPath);
    std::memcpy (address.sun_path, socketPath.c_str(), socketPath.size() + 1);

    ::unlink (socketPath.c_str());
    listenFd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listenFd < 0 || ::bind (listenFd, reinterpret_cast<const sockaddr*> (&address), sizeof address) != 0
        || ::listen (listenFd, 16) != 0)
        throw std::runtime_error ("cannot listen on " + socketPath + ": " + std::strerror (errno));
    stopFd = ::eventfd (0, EFD_CLOEXEC | EFD_NONBLOCK);
    thread = std::thread ([this] { serve(); });
}

void VirtualDevice::unplug()
{
    if (! thread.joinable())
        return;
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write (stopFd, &one, sizeof one);
    thread.join();
    closeAll();
}

void VirtualDevice::closeAll()
{
    std::lock_guard<std::mutex> l (lock);
    for (int fd : clients)
        ::close (fd);
    clients.clear();
    ::close (listenFd);
    ::close (stopFd);
    listenFd = stopFd = -1;
    ::unlink (socketPath.c_str());
}

void VirtualDevice::sendRaw (const void* data, std::size_t size)
{
    std::lock_guard<std::mutex> l (lock);
    for (int fd : clients)
        ::send (fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

void VirtualDevice::sendPacket (const void* packet, int length)
{
    Report report {};
    report[1] = static_cast<std::uint8_t> (length);
    std::memcpy (report.data() + 2, packet, static_cast<std::size_t> (std::clamp (length, 0, 62)));
    send (report);
}

std::vector<VirtualDevice::Report> VirtualDevice::reports() const
{
    std::lock_guard<std::mutex> l (lock);
    return recorded;
}

int VirtualDevice::countPackets (std::string_view address) const
{
    std::lock_guard<std::mutex> l (lock);
    return static_cast<int> (std::count_if (recorded.begin(), recorded.end(), [address] (const Report& r) {
        const auto* packet = reinterpret_cast<const char*> (r.data() + 2);
        return r[1] > 0 && std::string_view (packet, strnlen (packet, r[1])) == address;
    }));
}

bool VirtualDevice::waitForReports (std::size_t count, int timeoutMs) const
{
    std::unique_lock<std::mutex> l (lock);
    return received.wait_for (l, std::chrono::milliseconds (timeoutMs), [&] { return recorded.size() >= count; });
}

int VirtualDevice::connectionCount() const
{
    std::lock_guard<std::mutex> l (lock);
    return accepted;
}

int VirtualDevice::openConnectionCount() const
{
    std::lock_guard<std::mutex> l (lock);
    return static_cast<int> (clients.size());
}

void VirtualDevice::serve()
{
    for (;;)
    {
        std::vector<pollfd> fds { { stopFd, POLLIN, 0 }, { listenFd, POLLIN, 0 } };
        {
            std::lock_guard<std::mutex> l (lock);
            for (int fd : clients)
                fds.push_back ({ fd, POLLIN, 0 });
        }
        if (::poll (fds.data(), fds.size(), -1) < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[0].revents != 0)
            return;

        if ((fds[1].revents & POLLIN) != 0)
        {
            const int fd = ::accept4 (listenFd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0)
            {
                if (options.firstDatagram)
                    ::send (fd, options.firstDatagram->data(), options.firstDatagram->size(), MSG_NOSIGNAL);
                else if (options.sendDescriptor)
                {
                    const auto d = vhid::makeDescriptor (options.vendorId, options.productId, options.string4);
                    ::send (fd, d.data(), d.size(), MSG_NOSIGNAL);
                }
                std::lock_guard<std::mutex> l (lock);
                clients.push_back (fd);
                ++accepted;
            }
        }

        for (std::size_t i = 2; i < fds.size(); ++i)
        {
            if (fds[i].revents == 0)
                continue;
            Report report {};
            std::uint8_t buffer[128];
            const ssize_t n = ::recv (fds[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n == static_cast<ssize_t> (report.size()))
            {
                std::memcpy (report.data(), buffer, report.size());
                {
                    std::lock_guard<std::mutex> l (lock);
                    recorded.push_back (report);
                }
                received.notify_all();
                if (onReport)
                    onReport (report);
            }
            else if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EINTR)))
                continue; // another length: ignored
            else if (n < 0 || (fds[i].revents & (POLLHUP | POLLERR)) != 0)
            {
                std::lock_guard<std::mutex> l (lock);
                clients.erase (std::remove (clients.begin(), clients.end(), fds[i].fd), clients.end());
                ::close (fds[i].fd);
            }
        }
    }
}
} // namespace kr::test
