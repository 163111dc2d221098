#pragma once
// Another user of the machine for tests of what the programs trust: the test command runs as
// root, so a child process can become "nobody", and folders can be given to it.
#include <functional>
#include <string>

#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace kr::test
{
constexpr uid_t nobodyUid = 65534;
constexpr gid_t nobodyGid = 65534;

inline bool runningAsRoot() { return ::geteuid() == 0; }

/** In a child process: drops every privilege and becomes nobody. False when it cannot. */
inline bool becomeNobody()
{
    return ::setgroups (0, nullptr) == 0 && ::setgid (nobodyGid) == 0 && ::setuid (nobodyUid) == 0;
}

/** Runs `body` in a child process as nobody and returns its result (0..255), or -1 when the child
    could not become nobody or did not end normally. Only system calls belong in `body`: the
    parent may have threads. */
inline int runAsNobody (const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit (becomeNobody() ? body() : 255);
    int status = 0;
    if (pid < 0 || ::waitpid (pid, &status, 0) != pid || ! WIFEXITED (status) || WEXITSTATUS (status) == 255)
        return -1;
    return WEXITSTATUS (status);
}

/** Starts `body` in a child process as nobody and returns at once (the child's ID, or -1); see
    childResult. For a parent that must keep serving (its message loop) while the child talks. */
inline pid_t startAsNobody (const std::function<int()>& body)
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit (becomeNobody() ? body() : 255);
    return pid;
}

/** The result of a child of startAsNobody once it has ended (0..254), -1 while it runs (and
    `wait` is false), -2 when it failed to become nobody or did not end normally. */
inline int childResult (pid_t pid, bool wait)
{
    int status = 0;
    const pid_t r = ::waitpid (pid, &status, wait ? 0 : WNOHANG);
    if (r == 0)
        return -1;
    if (r != pid || ! WIFEXITED (status) || WEXITSTATUS (status) == 255)
        return -2;
    return WEXITSTATUS (status);
}

/** Gives `path` to nobody. */
inline bool giveToNobody (const std::string& path) { return ::chown (path.c_str(), nobodyUid, nobodyGid) == 0; }

/** The permission bits of `path` (not following a link), or -1. */
inline int modeOf (const std::string& path)
{
    struct stat st = {};
    return ::lstat (path.c_str(), &st) == 0 ? (int) (st.st_mode & 07777) : -1;
}
} // namespace kr::test
