#include "bridge/RemoteLog.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace kr::bridge
{
namespace
{
/** Makes every missing folder of `path` (mode 0700); false with errno set when it cannot. */
bool makeFolders (const std::string& path)
{
    for (std::size_t at = 1; at <= path.size(); ++at)
    {
        if (at < path.size() && path[at] != '/')
            continue;
        const auto part = path.substr (0, at);
        if (::mkdir (part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st
    {};
    return ::stat (path.c_str(), &st) == 0 && S_ISDIR (st.st_mode);
}

std::string stamp (const char* format, bool millis)
{
    timeval now {};
    ::gettimeofday (&now, nullptr);
    tm local {};
    ::localtime_r (&now.tv_sec, &local);
    char text[64];
    std::strftime (text, sizeof (text), format, &local);
    std::string s = text;
    if (millis)
    {
        char ms[8];
        std::snprintf (ms, sizeof (ms), ".%03d", (int) (now.tv_usec / 1000));
        s += ms;
    }
    return s;
}
} // namespace

RemoteLog::~RemoteLog()
{
    if (fd >= 0)
        ::close (fd);
}

std::string RemoteLog::defaultFolder()
{
    const char* state = std::getenv ("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/')
        return std::string (state) + "/KR Edit";
    const char* home = std::getenv ("HOME");
    return std::string (home != nullptr && home[0] == '/' ? home : "/") + "/.local/state/KR Edit";
}

bool RemoteLog::open (const std::string& folder, std::string& why)
{
    if (! makeFolders (folder))
    {
        why = "cannot make the folder " + folder + ": " + std::strerror (errno);
        return false;
    }
    const auto name = folder + "/remote-" + stamp ("%Y%m%d-%H%M%S", false) + "-" + std::to_string (::getpid()) + ".log";
    fd = ::open (name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
    {
        why = "cannot make the log " + name + ": " + std::strerror (errno);
        return false;
    }
    file = name;
    return true;
}

void RemoteLog::line (const std::string& text)
{
    if (fd < 0 || full)
        return;
    std::string l = stamp ("%Y-%m-%d %H:%M:%S", true) + " ";
    for (const char c : text)
        l += (c == '\n' || c == '\r') ? ' ' : c; // one line, whatever a peer sent
    l += '\n';
    // One write a line (O_APPEND): lines of two writers never mix.
    if (::write (fd, l.data(), l.size()) != (ssize_t) l.size())
    {
        full = true; // a disk full, say: no more lines, so no more remote writes
        return;
    }
    written += (std::int64_t) l.size();
    if (written >= maxBytes)
    {
        // The line asked for is in; nothing after it.
        full = true;
        const auto notice = stamp ("%Y-%m-%d %H:%M:%S", true) + " the log is full: nothing more is written in this run\n";
        if (::write (fd, notice.data(), notice.size()) > 0)
            written += (std::int64_t) notice.size();
    }
}
} // namespace kr::bridge
