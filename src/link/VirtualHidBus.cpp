#include "link/VirtualHidBus.h"

#include "link/PrivateFolder.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kr
{
namespace vhid
{
static const char magic[4] = { 'K', 'R', 'V', 'H' };

std::string directory()
{
    if (const char* dir = std::getenv ("KRSERIES_VHID_DIR"); dir != nullptr && *dir != 0)
        return dir;
    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime != 0)
        return std::string (runtime) + "/krseries-vhid";
    return "/tmp/krseries-vhid-" + std::to_string (static_cast<unsigned long> (getuid()));
}

std::string usableDirectory (bool make)
{
    if (const char* dir = std::getenv ("KRSERIES_VHID_DIR"); dir != nullptr && *dir != 0)
        return dir;
    const auto dir = directory();
    if (struct stat st = {}; ! make && ::lstat (dir.c_str(), &st) != 0 && errno == ENOENT)
        return {};
    if (const auto why = local::usePrivateFolder (dir); ! why.empty())
    {
        local::sayOnce ("no virtual amplifiers: " + why);
        return {};
    }
    return dir;
}

Descriptor makeDescriptor (std::uint16_t vendorId, std::uint16_t productId, const std::string& string4)
{
    Descriptor d {};
    std::memcpy (d.data(), magic, 4);
    d[4] = static_cast<std::uint8_t> (vendorId & 0xff);
    d[5] = static_cast<std::uint8_t> (vendorId >> 8);
    d[6] = static_cast<std::uint8_t> (productId & 0xff);
    d[7] = static_cast<std::uint8_t> (productId >> 8);
    std::memcpy (d.data() + 8, string4.data(), std::min (string4.size(), string4Size));
    return d;
}

bool parseDescriptor (const std::uint8_t* data, std::size_t size,
                      std::uint16_t& vendorId, std::uint16_t& productId, std::string& string4)
{
    if (size != descriptorSize || std::memcmp (data, magic, 4) != 0)
        return false;
    vendorId = static_cast<std::uint16_t> (data[4] | (data[5] << 8));
    productId = static_cast<std::uint16_t> (data[6] | (data[7] << 8));
    const char* s = reinterpret_cast<const char*> (data + 8);
    string4.assign (s, strnlen (s, string4Size));
    return true;
}
} // namespace vhid

namespace
{
int pollOne (int fd, short events, int timeoutMs, short& revents)
{
    pollfd p { fd, events, 0 };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        const int r = ::poll (&p, 1, static_cast<int> (std::max<long long> (0, left)));
        if (r >= 0 || errno != EINTR)
        {
            revents = p.revents;
            return r;
        }
    }
}

/** The lock file the device keeps beside its socket ("amp0.sock.lock"), when it is a file of this
    user's; -1 otherwise (a device without one is not kept from other programs). */
int openLockFile (const std::string& socketPath)
{
    const int fd = ::open ((socketPath + ".lock").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    struct stat st = {};
    if (fd >= 0 && (::fstat (fd, &st) != 0 || ! S_ISREG (st.st_mode) || st.st_uid != ::geteuid()))
    {
        ::close (fd);
        return -1;
    }
    return fd;
}

class VirtualDevice final : public HidDevice
{
public:
    VirtualDevice (int socketFd, int lockFileFd, std::uint16_t vid, std::uint16_t pid, std::string s4)
        : fd (socketFd), lock (lockFileFd), vendor (vid), product (pid), string (std::move (s4)) {}
    ~VirtualDevice() override
    {
        ::close (fd);
        if (lock >= 0)
            ::close (lock);
    }

    int lockFd() const override { return lock; }

    std::uint16_t vendorId() const override { return vendor; }
    std::uint16_t productId() const override { return product; }
    std::string string4() override { return string; }
    int pollFd() const override { return fd; }

    HidReadResult read (std::uint8_t* report) override
    {
        if (gone)
            return HidReadResult::gone;
        std::uint8_t buffer[hidReportSize * 2];
        const ssize_t n = ::recv (fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n == hidReportSize)
        {
            std::memcpy (report, buffer, hidReportSize);
            return HidReadResult::report;
        }
        if (n > 0)
            return HidReadResult::none; // a datagram of another length is ignored
        if (n == 0)
        {
            // End of stream or an empty datagram: only a hang-up tells them apart.
            short revents = 0;
            if (pollOne (fd, POLLIN | POLLRDHUP, 0, revents) >= 0 && (revents & (POLLHUP | POLLRDHUP | POLLERR)) == 0)
                return HidReadResult::none;
        }
        else if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
            return HidReadResult::none;
        gone = true;
        return HidReadResult::gone;
    }

    HidWriteResult write (const std::uint8_t* report, int timeoutMs) override
    {
        if (gone)
            return HidWriteResult::gone;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
        for (;;)
        {
            const ssize_t n = ::send (fd, report, hidReportSize, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n == hidReportSize)
                return HidWriteResult::written;
            if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
            {
                gone = true;
                return HidWriteResult::gone;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0)
                return HidWriteResult::timedOut;
            short revents = 0;
            if (pollOne (fd, POLLOUT, static_cast<int> (left), revents) == 0)
                return HidWriteResult::timedOut;
        }
    }

private:
    int fd, lock;
    std::uint16_t vendor, product;
    std::string string;
    bool gone = false;
};
} // namespace

VirtualHidBus::VirtualHidBus (std::string dir) : fixedDir (std::move (dir)) {}

std::vector<HidDeviceInfo> VirtualHidBus::enumerate()
{
    const std::string dir = fixedDir.empty() ? vhid::usableDirectory (false) : fixedDir;
    std::vector<std::string> names;
    if (dir.empty())
        return {};
    if (DIR* d = ::opendir (dir.c_str()))
    {
        while (const dirent* e = ::readdir (d))
        {
            const std::size_t len = std::strlen (e->d_name);
            if (len >= 5 && std::strcmp (e->d_name + len - 5, ".sock") == 0)
                names.emplace_back (e->d_name);
        }
        ::closedir (d);
    }
    std::sort (names.begin(), names.end()); // std::string compares bytes as unsigned char

    std::vector<HidDeviceInfo> list;
    for (auto& name : names)
        list.push_back ({ dir + "/" + name });
    return list;
}

std::unique_ptr<HidDevice> VirtualHidBus::open (const HidDeviceInfo& info, int& error)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    if (info.path.size() >= sizeof address.sun_path)
    {
        error = ENAMETOOLONG;
        return nullptr;
    }
    std::memcpy (address.sun_path, info.path.c_str(), info.path.size() + 1);

    const int fd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
    {
        error = errno;
        return nullptr;
    }
    auto fail = [fd, &error] (int e) -> std::unique_ptr<HidDevice> {
        ::close (fd);
        error = e;
        return nullptr;
    };

    if (::connect (fd, reinterpret_cast<const sockaddr*> (&address), sizeof address) != 0)
        return fail (errno); // nobody listens (ECONNREFUSED), no such file, no permission, ...
    // Whatever the folder's permissions: a device of another user's is never talked to.
    if (const long uid = local::peerUserId (fd); uid != (long) ::geteuid())
    {
        local::sayOnce ("refused the virtual device " + info.path + ": it runs as user " + std::to_string (uid)
                        + ", not as this user");
        return fail (EPERM);
    }

    std::uint8_t buffer[hidReportSize * 2];
    short revents = 0;
    if (pollOne (fd, POLLIN, vhid::descriptorTimeoutMs, revents) <= 0 || (revents & POLLIN) == 0)
        return fail (ETIMEDOUT);
    const ssize_t n = ::recv (fd, buffer, sizeof buffer, MSG_DONTWAIT);
    std::uint16_t vid = 0, pid = 0;
    std::string s4;
    if (n < 0 || ! vhid::parseDescriptor (buffer, static_cast<std::size_t> (n), vid, pid, s4))
        return fail (EPROTO);
    return std::make_unique<VirtualDevice> (fd, openLockFile (info.path), vid, pid, std::move (s4));
}
} // namespace kr
