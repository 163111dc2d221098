/*
 * Runs the emulator as a child process and tracks it until it has ended. The constructor spawns it
 * and opens a pidfd, which the waiting methods poll so that they wake as soon as the child ends.
 * They all go through running(), which collects the exit status without blocking and remembers
 * that it did, so that a process number already given back is not signalled or waited for again. A
 * failed start leaves `pid` at -1, which waitReady() and stop() report as failure.
 */
#include "Soak.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace soak
{
EmulatorProcess::EmulatorProcess (const std::string& path, const std::string& busDir, const std::string& logPath,
                                  std::vector<std::string> args)
    : socketPath (busDir + "/amp0.sock")
{
    std::vector<std::string> argStore { path };
    argStore.insert (argStore.end(), args.begin(), args.end());
    std::vector<std::string> envStore;
    // Drops the caller's own KRSERIES_ settings, such as the USB IDs, so that they cannot change a
    // run. The bus directory is then the one such variable the child sees.
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp (*e, "KRSERIES_", 9) != 0)
            envStore.emplace_back (*e);
    envStore.push_back ("KRSERIES_VHID_DIR=" + busDir);

    // These arrays point into the strings of the two stores, which must not grow from here on,
    // since that could move the text. posix_spawn needs the null pointer at the end of each.
    std::vector<char*> argv, envp;
    for (auto& a : argStore)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    for (auto& e : envStore)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // Appending keeps the output of earlier runs when several use the same log.
    posix_spawn_file_actions_addopen (&actions, 2, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_addopen (&actions, 1, "/dev/null", O_WRONLY, 0);
    // The emulator takes its signals as they come: none blocked or ignored.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t none, all;
    sigemptyset (&none);
    sigfillset (&all);
    posix_spawnattr_setsigmask (&attributes, &none);
    posix_spawnattr_setsigdefault (&attributes, &all);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // posix_spawn returns the error number itself, so 0 is success.
    if (posix_spawn (&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0)
        pid = -1;
    else if ((pidFd = (int) ::syscall (SYS_pidfd_open, pid, 0)) < 0)
    {
        // Without it, nothing would tell when the emulator ends (Linux 5.3 has it).
        ::kill (pid, SIGKILL);
        ::waitpid (pid, &status, 0);
        // The child is already killed and collected, so its number must not be used again.
        pid = -1;
    }
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
}

EmulatorProcess::~EmulatorProcess()
{
    // A child that has not been collected keeps its process number, so the kill cannot reach some
    // other process.
    if (running())
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, &status, 0);
    }
    if (pidFd >= 0)
        ::close (pidFd);
}

bool EmulatorProcess::running()
{
    // Also keeps kill from being called with -1, which would signal every process it may.
    if (pid <= 0 || reaped)
        return false;
    if (::waitpid (pid, &status, WNOHANG) == pid)
        reaped = true;
    return ! reaped;
}

// Looks at the process before the time, so one that has ended counts even when `end` has passed.
// The cast cuts off fractions: 7.6 ms left gives 7, and the added 1 keeps poll from waking just
// short of the end.
bool EmulatorProcess::waitForExit (Clock::time_point end)
{
    while (running())
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - Clock::now()).count();
        if (left <= 0)
            return false;
        pollfd p { pidFd, POLLIN, 0 }; // readable once the process has ended
        ::poll (&p, 1, (int) left + 1);
    }
    return true;
}

bool EmulatorProcess::waitReady (std::chrono::milliseconds limit)
{
    // Ready when the socket is there (connecting to find out would count as the emulator's
    // first connection, which starts --unplug-after-ms). Its directory is watched before the
    // first look, so that the socket cannot appear unseen in between.
    const auto end = Clock::now() + limit;
    const auto slash = socketPath.rfind ('/');
    // Non-blocking, so that the loop emptying it below stops when no events are left.
    const int watch = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || ::inotify_add_watch (watch, socketPath.substr (0, slash).c_str(), IN_CREATE | IN_MOVED_TO) < 0)
    {
        if (watch >= 0)
            ::close (watch);
        return false;
    }
    bool ready = false;
    while (running())
    {
        struct stat info = {};
        if (::stat (socketPath.c_str(), &info) == 0 && S_ISSOCK (info.st_mode))
        {
            ready = true;
            break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds> (end - Clock::now()).count();
        if (left <= 0)
            break;
        // Watching the process as well ends the wait early when the emulator exits without making
        // its socket.
        pollfd fds[2] = { { watch, POLLIN, 0 }, { pidFd, POLLIN, 0 } };
        if (::poll (fds, 2, (int) left + 1) > 0 && (fds[0].revents & POLLIN) != 0)
        {
            char events[4096];
            // What the events say does not matter, since stat looks again. Left unread, they would
            // make each later poll return at once.
            while (::read (watch, events, sizeof events) > 0) {}
        }
    }
    ::close (watch);
    return ready;
}

bool EmulatorProcess::stop (std::chrono::milliseconds limit, std::string& why)
{
    if (pid <= 0)
    {
        why = "the emulator did not start";
        return false;
    }
    // An emulator that ended earlier by itself gets no signal, but its status is still judged
    // below.
    if (running())
        ::kill (pid, SIGTERM);
    if (! waitForExit (Clock::now() + limit))
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, &status, 0);
        reaped = true;
        why = "the emulator did not stop within " + std::to_string (limit.count()) + " ms of SIGTERM";
        return false;
    }
    // `status` is the raw value from waitpid, and the message shows it that way: an exit with 2
    // appears as 512.
    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
    {
        why = "the emulator ended with status " + std::to_string (status);
        return false;
    }
    return true;
}
} // namespace soak
