#include "link/DeviceLock.h"

#include <cerrno>
#include <fstream>
#include <sstream>
#include <vector>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

namespace kr
{
namespace
{
struct LockEntry
{
    long pid = 0;
    bool exclusive = false;
};

/** The flock locks that /proc/locks lists on the file behind `fd`, waiters left out; `known`
    is false when /proc/locks cannot tell. */
std::vector<LockEntry> flocksOn (int fd, bool& known)
{
    std::vector<LockEntry> found;
    known = false;
    struct stat st = {};
    if (::fstat (fd, &st) != 0)
        return found;
    // "1: FLOCK  ADVISORY  WRITE 1234 00:05:678 0 EOF": the file as MAJOR:MINOR:INODE of its
    // file system, in hexadecimal and decimal.
    char file[64];
    std::snprintf (file, sizeof file, "%02x:%02x:%lu", major (st.st_dev), minor (st.st_dev), (unsigned long) st.st_ino);
    std::ifstream in ("/proc/locks");
    known = in.is_open();
    std::string line;
    while (std::getline (in, line))
    {
        std::istringstream words (line);
        std::string number, kind, advisory, mode, where;
        long pid = 0;
        words >> number >> kind;
        if (kind == "->") // waiting for the lock, not holding it
            continue;
        words >> advisory >> mode >> pid >> where;
        if (words && kind == "FLOCK" && where == file)
            found.push_back ({ pid, mode == "WRITE" });
    }
    return found;
}

std::string readFirstArgument (long pid)
{
    std::ifstream in ("/proc/" + std::to_string (pid) + "/cmdline", std::ios::binary);
    std::string argument;
    std::getline (in, argument, '\0');
    const auto slash = argument.rfind ('/');
    return slash == std::string::npos ? argument : argument.substr (slash + 1);
}
} // namespace

std::string describeProcess (long pid)
{
    if (pid <= 0)
        return "another program";
    auto name = readFirstArgument (pid);
    if (name.empty())
    {
        std::ifstream comm ("/proc/" + std::to_string (pid) + "/comm");
        std::getline (comm, name);
    }
    const auto process = "process " + std::to_string (pid);
    if (name == "kredit")
        return "the editor (kredit, " + process + ")";
    return name.empty() ? process : name + " (" + process + ")";
}

std::string lockHolder (int fd)
{
    bool known = false;
    for (const auto& e : flocksOn (fd, known))
        if (e.exclusive)
            return describeProcess (e.pid);
    return "another program";
}

DeviceLockResult lockDevice (HidDevice& device, bool exclusive, std::string* holder)
{
    const int fd = device.lockFd();
    if (fd < 0)
        return DeviceLockResult::taken;
    int rc;
    do
        rc = ::flock (fd, (exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB);
    while (rc != 0 && errno == EINTR);
    if (rc == 0)
        return DeviceLockResult::taken;
    if (errno != EWOULDBLOCK)
        return DeviceLockResult::taken; // a file that takes no locks: nothing to keep apart
    // A shared lock is refused only for an exclusive holder. An exclusive one is refused for
    // shared holders too, which only look for a moment: then it is tried again. A holder gone
    // meanwhile is tried again too; with /proc/locks unreadable the device is taken to be held.
    bool known = false;
    bool held = false;
    for (const auto& e : flocksOn (fd, known))
        held = held || e.exclusive;
    if (exclusive && known && ! held)
        return DeviceLockResult::lookedAt;
    if (holder != nullptr)
        *holder = lockHolder (fd);
    return DeviceLockResult::inUse;
}
} // namespace kr
