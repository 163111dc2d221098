// What the programs trust on this machine: folders of the user's own, and at the other end of a
// local socket only the user's own processes. The test command runs as root, so a folder can be
// given to the user nobody and a process can run as nobody.
#include "test_emulator_client.h"

#include "link/PrivateFolder.h"
#include "link/VirtualHidBus.h"
#include "support/CliRun.h"
#include "support/OtherUser.h"
#include "support/ScopedEnv.h"

#include <cerrno>
#include <functional>

using krv::test::Emulator;
using krv::test::TempDir;
using namespace kr::test;

namespace
{

std::size_t count (const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find (part); at != std::string::npos; at = text.find (part, at + 1))
        ++n;
    return n;
}

uid_t ownerOf (const std::string& path)
{
    struct stat st = {};
    return ::lstat (path.c_str(), &st) == 0 ? st.st_uid : (uid_t) -1;
}

/** Connects to a virtual device as the user nobody: 1 when its descriptor arrived, 0 when the
    connection was closed without one, 2 when no connection could be made. */
int connectAsNobody (const std::string& socketPath)
{
    return runAsNobody ([&] {
        const int fd = ::socket (AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        std::strncpy (a.sun_path, socketPath.c_str(), sizeof (a.sun_path) - 1);
        if (::connect (fd, (sockaddr*) &a, sizeof a) != 0)
            return 2;
        pollfd p { fd, POLLIN, 0 };
        char buffer[64];
        if (::poll (&p, 1, 2000) != 1)
            return 3;
        return ::recv (fd, buffer, sizeof buffer, 0) == 32 ? 1 : 0;
    });
}
} // namespace

TEST (PrivateFolder, UsedOnlyWhenTheUsersOwnAndNeverRepaired)
{
    TempDir dir;
    struct Case
    {
        const char* what;
        std::function<void (const std::string&)> make;
        const char* refusal; // empty: used
        int modeAfter;       // -1: not looked at
        bool needsRoot = false;
    };
    const auto folder = [] (int mode) {
        return [mode] (const std::string& p) {
            ::mkdir (p.c_str(), 0700);
            ::chmod (p.c_str(), (mode_t) mode);
        };
    };
    const Case cases[] = {
        { "absent: made", [] (const std::string&) {}, "", 0700 },
        { "the user's, 0700", folder (0700), "", 0700 },
        { "open to everyone", folder (0777), "open to other users (mode 0777", 0777 },
        { "readable by the group", folder (0750), "open to other users (mode 0750", 0750 },
        { "a symbolic link to a folder of the user's",
          [] (const std::string& p) {
              ::mkdir ((p + "-target").c_str(), 0700);
              ::symlink ((p + "-target").c_str(), p.c_str());
          },
          "is a symbolic link", -1 },
        { "a file", [] (const std::string& p) { std::ofstream (p) << "x"; }, "is not a folder", -1 },
        { "nobody's",
          [folder] (const std::string& p) {
              folder (0700) (p);
              giveToNobody (p);
          },
          "belongs to user 65534", 0700, true },
    };
    int k = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.needsRoot && ! runningAsRoot())
            continue;
        const auto path = dir.path + "/f" + std::to_string (k++);
        c.make (path);
        const auto owner = ownerOf (path);
        const auto why = kr::local::usePrivateFolder (path);
        EXPECT_NE (why.find (c.refusal), std::string::npos) << why;
        EXPECT_EQ (why.empty(), *c.refusal == 0) << why;
        if (c.modeAfter >= 0)
        {
            EXPECT_EQ (modeOf (path), c.modeAfter);
        }
        if (*c.refusal != 0 && owner != (uid_t) -1)
        {
            EXPECT_EQ (ownerOf (path), owner); // never taken over
        }
    }
    EXPECT_NE (kr::local::usePrivateFolder (dir.path + "/missing/parent").find ("cannot make"), std::string::npos);
}

// The issue as it was found: with XDG_RUNTIME_DIR unset another user made the predictable bus
// folder first and served an amplifier of their own in it. Here XDG_RUNTIME_DIR stands for /tmp.
TEST (PrivateFolder, ABusFolderNotTheUsersOwnIsNotUsedAndTheProgramsSayWhyOnce)
{
    struct Case
    {
        const char* what;
        bool theirs;
        const char* reason;
    };
    const Case cases[] = {
        { "made by nobody, open to all, their amplifier in it", true, "belongs to user 65534" },
        { "the user's own, but open to all", false, "open to other users (mode 0777" },
        { "a symbolic link to a folder of the user's", false, "is a symbolic link" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.theirs && ! runningAsRoot())
            continue;
        TempDir runtime;
        ::chmod (runtime.path.c_str(), 0711); // nobody may pass through to the folder
        const auto folder = runtime.path + "/krseries-vhid";
        const auto served = std::string (std::strcmp (c.reason, "is a symbolic link") == 0 ? folder + "-target" : folder);
        ::mkdir (served.c_str(), 0700);
        ::chmod (served.c_str(), 0777);
        if (c.theirs)
            giveToNobody (served);
        if (served != folder)
        {
            ::chmod (served.c_str(), 0700);
            ::symlink (served.c_str(), folder.c_str());
        }
        Emulator amp (runtime.path, { "--socket", served + "/amp0.sock", "--name", "OTHER-USER" }, {}, c.theirs);
        ASSERT_TRUE (amp.waitReady()) << amp.errors();
        const int modeBefore = modeOf (served);

        ScopedEnv noBus ("KRSERIES_VHID_DIR", nullptr), runtimeDir ("XDG_RUNTIME_DIR", runtime.path.c_str());
        const auto info = runCli ({ "--timeout", "0.6", "amp", "info" });
        EXPECT_EQ (info.exitCode, 2);
        EXPECT_EQ (info.out, "");
        EXPECT_EQ (count (info.err, c.reason), 1u) << info.err; // said once, though searched again and again
        // The command-line tool still works without the bus.
        const auto preset = runCli ({ "preset", "default" });
        EXPECT_EQ (preset.exitCode, 0);
        EXPECT_NE (preset.out.find ("BEGIN_OSC_DATA"), std::string::npos);
        // The emulator does not serve in such a folder either.
        Emulator mine (runtime.path, {}, { "KRSERIES_VHID_DIR=" }); // the bus directory of XDG_RUNTIME_DIR
        EXPECT_EQ (mine.waitExit(), 2 << 8);
        EXPECT_NE (mine.errors().find (c.reason), std::string::npos) << mine.errors();
        EXPECT_EQ (modeOf (served), modeBefore);
        amp.stop();
    }
}

TEST (PeerCheck, AVirtualAmplifierOfAnotherUserIsNeverOpened)
{
    if (! runningAsRoot())
        GTEST_SKIP() << "runs a process as another user: needs root";
    // A folder named by the user (KRSERIES_VHID_DIR) but open to all: the sockets decide.
    TempDir dir;
    ::chmod (dir.path.c_str(), 0777);
    Emulator theirs (dir.path, { "--socket", dir.path + "/a-theirs.sock", "--name", "OTHER-USER" }, {}, true);
    Emulator mine (dir.path, { "--socket", dir.path + "/b-mine.sock", "--name", "MINE" });
    ASSERT_TRUE (theirs.waitReady()) << theirs.errors();
    ASSERT_TRUE (mine.waitReady()) << mine.errors();

    kr::VirtualHidBus bus (dir.path);
    const auto list = bus.enumerate();
    ASSERT_EQ (list.size(), 2u);
    int error = 0;
    EXPECT_EQ (bus.open (list[0], error), nullptr);
    EXPECT_EQ (error, EPERM);
    EXPECT_NE (bus.open (list[1], error), nullptr);

    ScopedEnv busDir ("KRSERIES_VHID_DIR", dir.path.c_str());
    const auto info = runCli ({ "amp", "info" });
    EXPECT_EQ (info.exitCode, 0) << info.err;
    EXPECT_EQ (info.out.substr (0, 10), "name=MINE\n");
    EXPECT_EQ (count (info.err, "refused the virtual device " + dir.path + "/a-theirs.sock: it runs as user 65534"), 1u)
        << info.err;
}

TEST (PeerCheck, TheEmulatorAnswersOnlyTheUsersOwnPrograms)
{
    if (! runningAsRoot())
        GTEST_SKIP() << "runs a process as another user: needs root";
    TempDir dir;
    ::chmod (dir.path.c_str(), 0777);
    const auto socket = dir.path + "/amp0.sock";
    Emulator amp (dir.path, { "--socket", socket });
    ASSERT_TRUE (amp.waitReady());
    ::chmod (socket.c_str(), 0777); // whatever the permissions of the socket and its folder

    EXPECT_EQ (connectAsNobody (socket), 0); // connected, and closed without a word
    EXPECT_EQ (count (amp.errors(), "refused a connection from user 65534"), 1u) << amp.errors();
    krv::test::Client client (socket);
    EXPECT_EQ (client.descriptor.size(), 32u);
    EXPECT_TRUE (amp.running());
}

TEST (PeerCheck, KreditCliHandsNoAmplifierCommandToAnotherUsersEditor)
{
    if (! runningAsRoot())
        GTEST_SKIP() << "runs a process as another user: needs root";
    TempDir dir;
    ::chmod (dir.path.c_str(), 0777);
    Emulator mine (dir.path, { "--socket", dir.path + "/amp0.sock", "--name", "MINE" });
    ASSERT_TRUE (mine.waitReady()) << mine.errors();
    // Where this user's editor would listen, a socket of nobody's.
    const auto runtime = dir.path + "/run";
    const auto socketPath = runtime + "/kredit.sock";
    ASSERT_EQ (::mkdir (runtime.c_str(), 0777), 0);
    ::chmod (runtime.c_str(), 0777);
    // The child tells 1 when it was sent an amplifier command, 0 when it was told "end" first.
    const pid_t theirs = startAsNobody ([&] {
        const int listener = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        std::strncpy (a.sun_path, socketPath.c_str(), sizeof (a.sun_path) - 1);
        if (::bind (listener, (sockaddr*) &a, sizeof a) != 0 || ::listen (listener, 4) != 0)
            return 3;
        for (;;)
        {
            pollfd p { listener, POLLIN, 0 };
            if (::poll (&p, 1, 20000) != 1)
                return 4;
            const int fd = ::accept (listener, nullptr, nullptr);
            std::string request;
            char buffer[256];
            for (ssize_t n; (n = ::read (fd, buffer, sizeof buffer)) > 0;)
                request.append (buffer, (std::size_t) n);
            ::close (fd);
            if (request.rfind ("amp", 0) == 0)
                return 1;
            if (request == "end")
                return 0;
        }
    });
    ASSERT_GT (theirs, 0);
    for (int k = 0; k < 200 && ::access (socketPath.c_str(), F_OK) != 0; ++k)
        ::usleep (10000);
    ASSERT_EQ (ownerOf (socketPath), nobodyUid);

    ScopedEnv busDir ("KRSERIES_VHID_DIR", dir.path.c_str());
    ScopedEnv runtimeDir ("XDG_RUNTIME_DIR", runtime.c_str());
    const auto info = runCli ({ "amp", "info" });

    // Their process is told nothing (it is waiting still, for "end"); the command is carried out
    // on the amplifier itself.
    int told = childResult (theirs, false);
    if (told == -1)
    {
        const int end = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        std::strncpy (a.sun_path, socketPath.c_str(), sizeof (a.sun_path) - 1);
        if (::connect (end, (sockaddr*) &a, sizeof a) == 0)
        {
            EXPECT_EQ (::write (end, "end", 3), 3);
        }
        ::close (end);
        told = childResult (theirs, true);
    }
    EXPECT_EQ (told, 0) << "the other user's socket was sent the command (1) or failed (other)";
    EXPECT_EQ (info.exitCode, 0) << info.err;
    EXPECT_EQ (info.out.substr (0, 10), "name=MINE\n");
    EXPECT_NE (info.err.find ("not talking to " + socketPath + ": it is served by user 65534"), std::string::npos) << info.err;
}
