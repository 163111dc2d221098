#include "Soak.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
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
    for (char** e = environ; *e != nullptr; ++e)
        if (std::strncmp (*e, "KRSERIES_", 9) != 0)
            envStore.emplace_back (*e);
    envStore.push_back ("KRSERIES_VHID_DIR=" + busDir);

    std::vector<char*> argv, envp;
    for (auto& a : argStore)
        argv.push_back (a.data());
    argv.push_back (nullptr);
    for (auto& e : envStore)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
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
    if (posix_spawn (&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawnattr_destroy (&attributes);
    posix_spawn_file_actions_destroy (&actions);
}

EmulatorProcess::~EmulatorProcess()
{
    if (running())
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, &status, 0);
    }
}

bool EmulatorProcess::running()
{
    if (pid <= 0 || reaped)
        return false;
    if (::waitpid (pid, &status, WNOHANG) == pid)
        reaped = true;
    return ! reaped;
}

bool EmulatorProcess::waitReady (std::chrono::milliseconds limit)
{
    const auto end = Clock::now() + limit;
    while (Clock::now() < end && running())
    {
        // Ready when the socket is there (connecting to find out would count as the
        // emulator's first connection, which starts --unplug-after-ms).
        struct stat info {};
        if (::stat (socketPath.c_str(), &info) == 0 && S_ISSOCK (info.st_mode))
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return false;
}

bool EmulatorProcess::stop (std::chrono::milliseconds limit, std::string& why)
{
    if (pid <= 0)
    {
        why = "the emulator did not start";
        return false;
    }
    if (running())
        ::kill (pid, SIGTERM);
    const auto end = Clock::now() + limit;
    while (running() && Clock::now() < end)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    if (running())
    {
        ::kill (pid, SIGKILL);
        ::waitpid (pid, &status, 0);
        reaped = true;
        why = "the emulator did not stop within " + std::to_string (limit.count()) + " ms of SIGTERM";
        return false;
    }
    if (! WIFEXITED (status) || WEXITSTATUS (status) != 0)
    {
        why = "the emulator ended with status " + std::to_string (status);
        return false;
    }
    return true;
}
} // namespace soak
