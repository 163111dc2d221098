// krv-emulator as a process: fault options, signals, its socket and its state file.
#include "test_emulator_client.h"

#include "model/Nodes.h"

#include <map>

#include <random>
#include <sys/stat.h>

using namespace krv::test;

namespace
{
/** An emulator with `args` and one connection to it. */
struct Session
{
    // The initializers run in member order: start the process, wait for its socket, then connect.
    // Connecting any earlier could fail, because the socket may not exist yet.
    explicit Session (std::vector<std::string> args, const std::string& dir)
        : emulator (dir, std::move (args)), ready (emulator.waitReady()), amp (emulator.socketPath)
    {
    }
    // Keep this member first. Members are destroyed in reverse order, so the connection closes
    // before the process is killed.
    Emulator emulator;
    // False when the emulator exited early or took longer than 5 s. `amp` is built even then, so a
    // test checks this before it uses the connection.
    bool ready;
    Client amp;
};

// A death by signal does not count as an exit. Neither does the -1 that waitExit gives on a
// timeout, since its low bits do not read as a normal exit.
bool exitedWith (int status, int code) { return WIFEXITED (status) && WEXITSTATUS (status) == code; }

// lstat does not follow links, so a dangling symlink still counts as existing. Any lstat error
// reads as "not there".
bool exists (const std::string& path)
{
    struct stat info
    {};
    return ::lstat (path.c_str(), &info) == 0;
}

/** Leaves a socket file that nobody listens on, as a crashed emulator does. */
void makeStaleSocket (const std::string& path)
{
    const int fd = ::socket (AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un a {};
    a.sun_family = AF_UNIX;
    std::strncpy (a.sun_path, path.c_str(), sizeof (a.sun_path) - 1);
    // bind creates the file and close leaves it behind. As listen is never called, a connect to it
    // is refused. ASSERT_EQ needs a void function and returns from this helper only, not from the
    // calling test.
    ASSERT_EQ (::bind (fd, (sockaddr*) &a, sizeof (a)), 0);
    ::close (fd);
}
} // namespace

TEST (EmulatorFaults, LatencyDelaysEachReplyWithoutHoldingUpOthers)
{
    TempDir dir;
    Session s ({ "--latency-ms", "300" }, dir.path);
    ASSERT_TRUE (s.ready) << s.emulator.errors();
    Client other (s.emulator.socketPath);

    // Taken before the first send, so the first reply cannot be seen sooner than the full delay
    // after it. The 290 ms bound leaves 10 ms for rounding.
    const auto start = Clock::now();
    for (int k = 0; k < 3; ++k)
    {
        s.amp.send (Osc ("/info"));
        other.send (Osc ("/info"));
    }
    for (int k = 0; k < 3; ++k)
    {
        ASSERT_TRUE (s.amp.next());
        ASSERT_TRUE (other.next());
        if (k == 0)
        {
            EXPECT_GE (Clock::now() - start, 290ms);
        }
    }
    // Six replies delayed one after the other would take 1.8 s; delayed side by side, 0.3 s.
    EXPECT_LT (Clock::now() - start, 1200ms);
}

TEST (EmulatorFaults, DropAfterAnswersTheFirstMessagesOnly)
{
    TempDir dir;
    // The count covers every message, whatever its address: "/meter" is the first, the delays 0
    // and 1 are the second and third, and the delays 2 and 3 get no answer.
    Session s ({ "--drop-after", "3" }, dir.path);
    ASSERT_TRUE (s.ready) << s.emulator.errors();
    s.amp.send (Osc ("/meter") << 10.0f);
    for (int k = 0; k < 4; ++k)
        s.amp.send (Osc ("/channel/1/delay") << (float) k << (osc::int32) 0);
    ASSERT_TRUE (s.amp.next (2000ms, true)); // the meter reply
    for (int k = 0; k < 2; ++k)
    {
        auto m = s.amp.next();
        ASSERT_TRUE (m);
        EXPECT_FLOAT_EQ (m->f (0), (float) k);
    }
    // Nothing more, not even the meter stream.
    while (s.amp.datagram (100ms)) {}
    EXPECT_FALSE (s.amp.datagram (300ms));
    // The limit belongs to the emulator, not to a connection: a new client still gets its
    // descriptor, which the constructor reads, but no reply to "/info".
    Client later (s.emulator.socketPath);
    EXPECT_EQ (later.descriptor.size(), 32u); // still on the bus
    later.send (Osc ("/info"));
    EXPECT_FALSE (later.datagram (300ms));
}

TEST (EmulatorFaults, UnplugAfterClosesTheDevice)
{
    TempDir dir;
    Session s ({ "--unplug-after-ms", "200" }, dir.path);
    ASSERT_TRUE (s.ready) << s.emulator.errors();
    EXPECT_EQ (s.amp.ask (Osc ("/info")).address, "/info");
    // datagram gives nullopt both on a timeout and at the end of the connection. The 3 s wait is
    // far longer than the 200 ms delay, and endOfConnection then tells which of the two it was.
    while (s.amp.datagram (3000ms)) {}
    EXPECT_TRUE (s.amp.endOfConnection);
    EXPECT_FALSE (exists (s.emulator.socketPath));
    EXPECT_FALSE (Emulator::canConnect (s.emulator.socketPath));
    EXPECT_TRUE (exitedWith (s.emulator.stop (SIGTERM), 0));
}

TEST (EmulatorFaults, PowerOffAfterOnline)
{
    TempDir dir;
    Session s ({ "--power-off-after-ms", "100" }, dir.path);
    ASSERT_TRUE (s.ready) << s.emulator.errors();
    s.amp.send (Osc ("/meter") << 10.0f);
    // Waits three times the power-off delay, which shows that the delay does not run from the
    // start of the process or from the first message.
    EXPECT_FALSE (s.amp.next (300ms)); // no "/online" yet: nothing but meters
    s.amp.send (Osc ("/online"));
    auto speaker = s.amp.next();
    ASSERT_TRUE (speaker);
    EXPECT_EQ (speaker->address, "/speaker");
    auto power = s.amp.next();
    ASSERT_TRUE (power);
    EXPECT_EQ (power->address, "/power");
    EXPECT_EQ (power->args, (decltype (power->args) { std::string ("OFF") }));
}

TEST (EmulatorFaults, GarbageEveryNthReply)
{
    TempDir dir;
    Session s ({ "--garbage-every", "2" }, dir.path);
    ASSERT_TRUE (s.ready) << s.emulator.errors();
    for (int k = 0; k < 12; ++k)
        s.amp.send (Osc ("/channel/1/delay") << (float) k << (osc::int32) 0);

    std::string pattern; // r: a reply the editor accepts, g: a report it must reject
    int replies = 0;
    while (auto d = s.amp.datagram (500ms))
    {
        if (auto m = acceptReport (*d))
        {
            // Only accepted replies advance the counter, so the values must run 0, 1, 2 up to 11.
            // A garbage report is thus an extra one and never takes the place of a reply.
            EXPECT_FLOAT_EQ (m->f (0), (float) replies++);
            pattern += 'r';
        }
        else
        {
            pattern += 'g';
        }
    }
    // Twelve replies with one garbage report after every second one: six groups of "rrg", 18
    // datagrams.
    EXPECT_EQ (pattern, "rrgrrgrrgrrgrrgrrg");
}

TEST (EmulatorProcess, StopSignalsEndCleanlyAndRemoveTheSocket)
{
    for (int signal : { SIGINT, SIGTERM })
    {
        TempDir dir;
        Session s ({}, dir.path);
        ASSERT_TRUE (s.ready) << s.emulator.errors();
        s.amp.send (Osc ("/meter") << 10.0f); // busy with a stream when the signal comes
        // Meters must be asked for here, as next skips them by default. Receiving one proves that
        // the stream is running before the signal is sent.
        ASSERT_TRUE (s.amp.next (2000ms, true));
        EXPECT_TRUE (exitedWith (s.emulator.stop (signal), 0)) << signal;
        EXPECT_FALSE (exists (s.emulator.socketPath)) << signal;
    }
}

TEST (EmulatorProcess, StaleSocketIsReplacedButALiveOneIsNot)
{
    TempDir dir;
    const std::string path = dir.path + "/amp0.sock";
    makeStaleSocket (path);
    Session first ({}, dir.path);
    ASSERT_TRUE (first.ready) << first.emulator.errors();

    // Uses the same socket path as `first`. waitReady would be misleading here, since `first`
    // accepts connections on that path, so the test waits for the exit instead.
    Emulator second (dir.path, {});
    EXPECT_TRUE (exitedWith (second.waitExit(), 2));
    EXPECT_NE (second.errors().find ("already listening"), std::string::npos) << second.errors();
    EXPECT_EQ (first.amp.ask (Osc ("/info")).address, "/info");

    // A file that is not a socket is never removed.
    const std::string file = dir.path + "/other.sock";
    {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the emulator starts.
        std::ofstream (file) << "keep me";
    }
    Emulator third (dir.path, { "--socket", file });
    EXPECT_TRUE (exitedWith (third.waitExit(), 2));
    EXPECT_EQ (readFile (file), "keep me");
}

TEST (EmulatorState, SettingsNameLockAndSlotsSurviveRestartsAndKills)
{
    TempDir dir;
    const std::string state = dir.path + "/amp.state";
    std::vector<std::string> nodes;
    {
        kr::Croot root;
        kr::buildAddresses (root);
        // Takes the addresses from the editor's own model, so a parameter added there is covered
        // here without a change to this test.
        root.forEachParameterNode ([&nodes] (kr::Cnode& n) { nodes.push_back (n.address); });
    }
    std::map<std::string, std::string> values;
    {
        Session s ({ "--state", state }, dir.path);
        ASSERT_TRUE (s.ready) << s.emulator.errors();
        s.amp.ask (Osc ("/channel/1/xover/hp") << "LR24" << 30.01f); // between the steps the text form writes
        s.amp.ask (Osc ("/channel/2/peq/8") << "HS12" << 12345.6f << -7.5f << 3.21f);
        s.amp.ask (Osc ("/channel/2/limiter") << 77.77f << 33.0f << 12.5f);
        // Must come before the delay is set below: slot 3 then holds a delay of 0, while the
        // current settings hold 12.34. The last session relies on that difference.
        s.amp.ask (Osc ("/preset/save") << (osc::int32) 3 << (osc::int32) 0 << "Stage left");
        s.amp.ask (Osc ("/channel/1/delay") << 12.34f << (osc::int32) 180);
        s.amp.ask (Osc ("/ampname") << "Renamed");
        // packCode puts the first character in the lowest byte: "1234" becomes 0x34333231.
        s.amp.ask (Osc ("/lock") << (osc::int32) packCode ("1234"));
        // A message without arguments asks for the current value. Keeping the raw reply makes the
        // later comparison exact to the bit, with no float tolerance.
        for (const auto& n : nodes)
            values[n] = s.amp.ask (Osc (n.c_str())).raw;
        EXPECT_TRUE (exitedWith (s.emulator.stop (SIGTERM), 0));
    }
    auto expectRestored = [&] (Client& amp, const char* name) {
        EXPECT_EQ (amp.ask (Osc ("/info")).s (0), name);
        for (const auto& n : nodes)
            EXPECT_EQ (amp.ask (Osc (n.c_str())).raw, values[n]) << n;
        // The reply carries the stored name in place of "DUMMY", which shows that it comes from
        // the slot and is not an echo.
        EXPECT_EQ (amp.ask (Osc ("/preset/name") << (osc::int32) 3 << (osc::int32) 0 << "DUMMY").s (2), "Stage left");
        // A wrong code is answered with "****", so the lock has survived. It also stays locked for
        // the next session's check.
        EXPECT_EQ (amp.ask (Osc ("/unlock") << (osc::int32) packCode ("9999")).i (0), packCode ("****"));
    };
    {
        Session s ({ "--state", state }, dir.path);
        ASSERT_TRUE (s.ready) << s.emulator.errors();
        expectRestored (s.amp, "Renamed");
        // A change reaches the file by itself; a kill then loses nothing.
        s.amp.ask (Osc ("/ampname") << "After-kill");
        // Polls the file for up to 5 s. SIGKILL leaves the process no chance to save on exit, so
        // the name has to be on disk before it is sent.
        const auto end = Clock::now() + 5s;
        while (readFile (state).find ("After-kill") == std::string::npos && Clock::now() < end)
            std::this_thread::sleep_for (10ms);
        s.emulator.stop (SIGKILL);
    }
    {
        Session s ({ "--state", state }, dir.path);
        ASSERT_TRUE (s.ready) << s.emulator.errors();
        expectRestored (s.amp, "After-kill");
        // Slot 3 holds what was current when it was stored.
        s.amp.send (Osc ("/preset/load") << (osc::int32) 3 << (osc::int32) 0 << "x");
        std::optional<Msg> m;
        // Loading a slot can bring other messages first, so they are skipped. The loop also ends
        // when no message comes in time, which the assertion below catches.
        while ((m = s.amp.next()) && m->address != "/channel/1/delay") {}
        ASSERT_TRUE (m);
        EXPECT_FLOAT_EQ (m->f (0), 0.0f);
    }
}

TEST (EmulatorState, StateFileIsWholeWhateverMomentTheKillComes)
{
    TempDir dir;
    const std::string state = dir.path + "/amp.state";
    // The fixed seed gives the same sequence of waits, 0 to 249 ms, on every run.
    std::mt19937 random (11);
    for (int round = 0; round < 8; ++round)
    {
        SCOPED_TRACE (round);
        Session s ({ "--state", state }, dir.path);
        ASSERT_TRUE (s.ready) << s.emulator.errors(); // the file left by the last kill loads
        EXPECT_EQ (s.amp.ask (Osc ("/info")).address, "/info");
        const std::string name = "round-" + std::to_string (round);
        for (int k = 0; k < 200; ++k)
        {
            s.amp.send (Osc ("/channel/1/peq/1") << "PEQ" << (float) (20 + k) << 0.0f << 1.0f);
            // Every 20th step also stores a slot: k = 0 goes to slot 2, k = 20 to slot 3, and k =
            // 180 to slot 11. The saved state thus grows and changes while the kill approaches.
            if (k % 20 == 0)
                s.amp.send (Osc ("/preset/save") << (osc::int32) (2 + k / 20) << (osc::int32) 0 << name.c_str());
        }
        s.amp.send (Osc ("/ampname") << name.c_str());
        std::this_thread::sleep_for (std::chrono::milliseconds (random() % 250));
        s.emulator.stop (SIGKILL);
    }
    // Each round checks the file left by the round before it, so the eighth kill needs this extra
    // start.
    Session s ({ "--state", state }, dir.path);
    ASSERT_TRUE (s.ready) << s.emulator.errors();
}

TEST (EmulatorState, UnreadableStateFileIsRefusedAndKept)
{
    TempDir dir;
    const std::string state = dir.path + "/amp.state";
    const std::string broken = "krv-emulator state 1\nname X\nlock 0\n[current]\nBEGIN_OSC_DATA\n/channel/9 f 1\nEND_OSC_DATA\n";
    {
        std::ofstream (state) << broken;
    }
    Emulator emulator (dir.path, { "--state", state });
    EXPECT_TRUE (exitedWith (emulator.waitExit(), 2));
    EXPECT_NE (emulator.errors().find (state), std::string::npos) << emulator.errors();
    // Compared byte for byte: a refused start must not rewrite the file, or the user's settings
    // would be lost.
    EXPECT_EQ (readFile (state), broken);
    EXPECT_FALSE (exists (emulator.socketPath));
}
