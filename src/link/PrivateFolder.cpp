/*
 * Decides whether a runtime folder and the process behind a local socket belong to the current
 * user, and writes messages to standard error. A path from runtimeFolder has not been checked, so
 * it goes through usePrivateFolder before use, where an empty result means success. The only state
 * kept is the set of texts already said, guarded by a mutex.
 */
#include "link/PrivateFolder.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kr::local
{
std::string usePrivateFolder (const std::string& path)
{
    if (path.empty() || path.front() != '/')
        return "the folder \"" + path + "\" is not an absolute path";
    // EEXIST is no failure here: whatever already has the name goes through the checks below.
    if (::mkdir (path.c_str(), 0700) != 0 && errno != EEXIST)
        return "cannot make the folder " + path + ": " + std::strerror (errno);

    // lstat looks at the link itself; stat would follow it, and the symbolic link test could never
    // be true.
    struct stat st = {};
    if (::lstat (path.c_str(), &st) != 0)
        return "cannot look at the folder " + path + ": " + std::strerror (errno);
    if (S_ISLNK (st.st_mode))
        return path + " is a symbolic link, not a folder of this user's";
    if (! S_ISDIR (st.st_mode))
        return path + " is not a folder";
    if (st.st_uid != ::geteuid())
        return "the folder " + path + " belongs to user " + std::to_string (st.st_uid) + ", not to this user ("
            + std::to_string (::geteuid()) + ")";
    // 077 covers the group and other bits: mode 0755 leaves 055 and is refused, 0700 leaves 0 and
    // passes.
    if ((st.st_mode & 077) != 0)
    {
        char mode[8];
        std::snprintf (mode, sizeof mode, "%04o", (unsigned) (st.st_mode & 07777));
        return "the folder " + path + " is open to other users (mode " + mode + ", not 0700)";
    }
    return {};
}

std::string runtimeFolder (const std::string& fallbackName)
{
    if (const char* runtime = std::getenv ("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
        return runtime;
    return "/tmp/" + fallbackName + "-" + std::to_string ((unsigned long) ::getuid());
}

long peerUserId (int socketFd)
{
    ucred credentials {};
    socklen_t size = sizeof credentials;
    if (::getsockopt (socketFd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0 || size != sizeof credentials)
        return -1;
    return (long) credentials.uid;
}

bool peerIsThisUser (int socketFd) { return peerUserId (socketFd) == (long) ::geteuid(); }

void say (const std::string& text)
{
    // One write, so that lines of several threads or processes do not mix.
    const std::string line = std::string (program_invocation_short_name) + ": " + text + "\n";
    [[maybe_unused]] const auto n = ::write (STDERR_FILENO, line.data(), line.size());
}

void sayOnce (const std::string& text)
{
    static std::mutex lock;
    static std::set<std::string> said;
    {
        const std::lock_guard<std::mutex> l (lock);
        // The lock ends before the write, so a slow standard error does not hold up other callers
        // here.
        if (! said.insert (text).second)
            return;
    }
    say (text);
}
} // namespace kr::local
