// The editor's sockets (single instance, test hooks) under a flood of the user's own connections
// that say nothing: a few descriptors at most, the idle ones dropped, no spinning when the
// descriptors run out, and a real request still answered.
#include <gtest/gtest.h>

#include "app/RequestSocket.h"
#include "link/MessageWait.h"
#include "support/UniqueDirectory.h"

#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace kr;

namespace
{
/** A child process that opens `count` connections to `socket` and holds them, sending nothing,
    until the test ends it. It first closes the descriptors the test filled its table with. The
    constructor serves the message loop (the server's) until the child has connected. */
struct IdleClients
{
    IdleClients (const juce::File& socket, int count, int closeFrom = -1, int closeTo = -1)
    {
        int ready[2];
        if (::pipe2 (ready, O_NONBLOCK) != 0)
            return;
        pid = ::fork();
        if (pid == 0)
        {
            ::close (ready[0]);
            for (int fd = closeFrom; fd >= 0 && fd < closeTo; ++fd)
                if (fd != ready[1])
                    ::close (fd);
            rlimit limit {};
            ::getrlimit (RLIMIT_NOFILE, &limit);
            limit.rlim_cur = limit.rlim_max;
            ::setrlimit (RLIMIT_NOFILE, &limit);
            int opened = 0;
            for (int i = 0; i < count; ++i)
                opened += connectTo (socket) >= 0 ? 1 : 0;
            [[maybe_unused]] const auto w = ::write (ready[1], &opened, sizeof opened);
            ::pause(); // until killed
            ::_exit (0);
        }
        ::close (ready[1]);
        runMessagesUntil ([&] { return ::read (ready[0], &connected, sizeof connected) == (ssize_t) sizeof connected; },
                          std::chrono::seconds (30));
        ::close (ready[0]);
    }
    ~IdleClients()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }

    static int connectTo (const juce::File& socket)
    {
        const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        std::strncpy (a.sun_path, socket.getFullPathName().toRawUTF8(), sizeof (a.sun_path) - 1);
        timeval limit { 2, 0 };
        ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        return ::connect (fd, (sockaddr*) &a, sizeof a) == 0 ? fd : -1;
    }

    pid_t pid = -1;
    int connected = 0;
};

/** In a child process (this one may have no descriptor to spare): sends "ping" to `socket`
    and exits 0 when the answer is "pong". Returns its ID; see answered(). */
pid_t askInChild (const juce::File& socket, int closeFrom = -1, int closeTo = -1)
{
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        for (int fd = closeFrom; fd >= 0 && fd < closeTo; ++fd)
            ::close (fd);
        const int fd = IdleClients::connectTo (socket);
        if (fd < 0)
            ::_exit (2);
        [[maybe_unused]] const auto w = ::write (fd, "ping", 4);
        ::shutdown (fd, SHUT_WR);
        timeval limit { 10, 0 };
        ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char answer[8] = {};
        const auto n = ::read (fd, answer, sizeof answer - 1);
        ::_exit (n == 4 && std::strcmp (answer, "pong") == 0 ? 0 : 1);
    }
    return pid;
}

/** Serves the message loop until the child of askInChild ends (at most ten seconds); whether it
    got its answer. */
bool answered (pid_t child)
{
    int status = -1;
    runMessagesUntil ([&] { return ::waitpid (child, &status, WNOHANG) == child; }, std::chrono::seconds (10));
    if (status == -1)
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, nullptr, 0);
        return false;
    }
    return WIFEXITED (status) && WEXITSTATUS (status) == 0;
}

/** The sockets this process holds open. */
int openSockets()
{
    int sockets = 0;
    for (const auto& entry : juce::File ("/proc/self/fd").findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
    {
        char target[64] = {};
        if (::readlink (entry.getFullPathName().toRawUTF8(), target, sizeof target - 1) > 0 && std::strncmp (target, "socket:", 7) == 0)
            ++sockets;
    }
    return sockets;
}

double cpuSeconds()
{
    rusage use {};
    ::getrusage (RUSAGE_SELF, &use);
    return (double) use.ru_utime.tv_sec + use.ru_utime.tv_usec / 1e6 + (double) use.ru_stime.tv_sec + use.ru_stime.tv_usec / 1e6;
}

/** A folder of the test's own, removed once everything in it (the server's socket) is gone. */
struct Folder
{
    ~Folder() { dir.deleteRecursively(); }
    juce::File dir = test::uniqueTempDirectory ("kredit-flood");
};

struct RequestSocketFlood : ::testing::Test
{
    RequestSocketFlood()
    {
        juce::String why;
        EXPECT_TRUE (server.listen (socket, why)) << why;
    }

    Folder folder; // first: removed last
    juce::File socket = folder.dir.getChildFile ("s.sock");
    RequestSocket server { [] (const juce::String& request) { return request == "ping" ? juce::String ("pong") : juce::String(); } };
};
} // namespace

TEST_F (RequestSocketFlood, IdleConnectionsAreCappedThenDroppedAndARequestIsStillAnswered)
{
    const int before = openSockets();
    IdleClients idle (socket, 60);
    ASSERT_EQ (idle.connected, 60);
    runMessagesFor (std::chrono::milliseconds (200));
    EXPECT_LE (openSockets() - before, (int) RequestSocket::maxClients);
    EXPECT_TRUE (answered (askInChild (socket)));

    runMessagesFor (std::chrono::milliseconds (RequestSocket::idleLimitMs + 500));
    EXPECT_EQ (openSockets(), before) << "idle connections are let go";
}

TEST_F (RequestSocketFlood, RunningOutOfDescriptorsRestsInsteadOfSpinning)
{
    // This process's descriptor table made full but for a few, then those taken by idle
    // connections: the next connection finds no descriptor to be accepted with.
    rlimit saved {};
    ::getrlimit (RLIMIT_NOFILE, &saved);
    const int first = ::dup (0);
    ASSERT_GE (first, 0);
    ::close (first);
    rlimit low = saved;
    low.rlim_cur = (rlim_t) first + 40;
    ASSERT_EQ (::setrlimit (RLIMIT_NOFILE, &low), 0);
    int last = first;
    while (::dup (0) >= 0)
        ++last;
    for (int fd = last - 6; fd < last; ++fd) // room for the pipe to the idle clients and four connections
        ::close (fd);

    {
        IdleClients idle (socket, 12, first, last);
        EXPECT_EQ (idle.connected, 12);
        const double before = cpuSeconds();
        runMessagesFor (std::chrono::milliseconds (1000));
        const double used = cpuSeconds() - before;
        EXPECT_LT (used, 0.3) << "the message loop spun on the socket for " << used << " s of 1 s";
        EXPECT_TRUE (answered (askInChild (socket, first, last))) << "a request finds a descriptor";
    }
    for (int fd = first; fd < last; ++fd)
        ::close (fd);
    ::setrlimit (RLIMIT_NOFILE, &saved);
}
