// Two programs on one amplifier. A hidraw node is one device for every process that opens it,
// and each reads every report: krv-emulator --shared plays that on the virtual bus. The link in
// this process stands for the editor; kredit-cli runs beside it, and a raw connection (no program
// of the project) asks and parts on the same device.
#include "test_emulator_client.h"

#include "link/OscCom.h"
#include "link/VirtualHidBus.h"
#include "model/Nodes.h"
#include "support/CliRun.h"
#include "support/ScopedEnv.h"
#include "support/ScriptedView.h"

using krv::test::Client;
using krv::test::Emulator;
using krv::test::Osc;
using krv::test::TempDir;
using namespace kr;
using namespace kr::test;
using namespace std::chrono_literals;

namespace
{
struct SharedDevice : ::testing::Test
{
    SharedDevice() { buildAddresses (tree); }
    ~SharedDevice() override { hub.reset(); }

    /** The emulator (shared unless told otherwise) and this process's link, online with it. */
    void connect (std::vector<std::string> options = { "--shared" })
    {
        options.insert (options.end(), { "--socket", socket });
        emulator = std::make_unique<Emulator> (dir.path, options);
        ASSERT_TRUE (emulator->waitReady()) << emulator->errors();
        hub = std::make_unique<OscCom> (view, tree, &speaker, std::make_unique<VirtualHidBus> (dir.path));
        ASSERT_TRUE (pumpUntil ([&] { return hub->linkActive && hub->isIdle(); }, 5000));
    }

    /** Meters shown within `ms` from now. */
    bool metersWithin (int ms)
    {
        const auto shown = view.meters.size();
        return pumpUntil ([&] { return view.meters.size() > shown; }, ms);
    }

    TempDir dir;
    const std::string socket = dir.path + "/amp0.sock";
    std::unique_ptr<Emulator> emulator;
    Croot tree;
    Ciospeaker speaker;
    ScriptedView view;
    std::unique_ptr<OscCom> hub;
};

/** Runs kredit-cli on the bus of `dir` while the message loop of this process goes on. */
CliRun cliBeside (const std::string& dir, const std::vector<juce::String>& args)
{
    ScopedEnv bus ("KRSERIES_VHID_DIR", dir.c_str());
    CliRun run;
    std::atomic<bool> done { false };
    std::thread t ([&] {
        run = runCli (args);
        done = true;
        wakeMessageWaits();
    });
    pumpUntil ([&] { return done.load(); }, 30000);
    t.join();
    return run;
}
} // namespace

// The shared device: a reply goes to every connection, and they share one session.
TEST_F (SharedDevice, EveryConnectionReceivesEveryReport)
{
    emulator = std::make_unique<Emulator> (dir.path, std::vector<std::string> { "--shared", "--name", "SHARED" });
    ASSERT_TRUE (emulator->waitReady()) << emulator->errors();
    Client one (emulator->socketPath), two (emulator->socketPath);
    one.send (Osc ("/info"));
    for (auto* c : { &one, &two })
    {
        const auto m = c->next();
        ASSERT_TRUE (m.has_value());
        EXPECT_EQ (m->address, "/info");
        EXPECT_EQ (m->s (0), "SHARED");
    }
    // One "/offline" stops the one meter stream, for both.
    two.send (Osc ("/meter") << 10.0f);
    EXPECT_TRUE (one.next (1000ms, true).has_value());
    one.send (Osc ("/offline"));
    two.quiet (200ms);
    EXPECT_FALSE (two.next (300ms, true).has_value());
}

// Online with the amplifier, the link is not asked to connect again by another program's
// "/info", its meters go on after another program's "/offline", and kredit-cli is refused: the
// lock says who holds the amplifier.
TEST_F (SharedDevice, AnotherProgramNeitherAsksAgainNorStopsTheMetersAndKreditCliIsRefused)
{
    connect();
    ASSERT_EQ (view.questions, 1);
    ASSERT_TRUE (metersWithin (2000));

    const auto cli = cliBeside (dir.path, { "--timeout", "2", "amp", "info" });
    EXPECT_EQ (cli.exitCode, 4);
    EXPECT_EQ (cli.out, "");
    EXPECT_NE (cli.err.find ("is in use by"), std::string::npos) << cli.err;
    EXPECT_NE (cli.err.find ("(process " + std::to_string (::getpid()) + ")"), std::string::npos) << cli.err;
    // amp list names it without asking it who it is.
    const auto list = cliBeside (dir.path, { "--timeout", "1", "amp", "list" });
    EXPECT_EQ (list.exitCode, 0);
    EXPECT_EQ (list.out, "1\t?\t-\t?\t" + socket + "\n");
    EXPECT_NE (list.err.find (socket + " (virtual amp0.sock) is in use by"), std::string::npos) << list.err;
    // With several at work, it is the one not done.
    const auto dumps = cliBeside (dir.path, { "--timeout", "1", "amp", "dump", "--all", "-o", dir.path + "/dumps" });
    EXPECT_EQ (dumps.exitCode, 3);
    EXPECT_NE (dumps.out.find ("? (" + socket + "): in use by"), std::string::npos) << dumps.out;

    // A program that takes no lock asks who the amplifier is, then parts.
    Client other (socket);
    other.send (Osc ("/info"));
    other.send (Osc ("/offline"));
    ASSERT_TRUE (pumpUntil ([&] { return other.next (10ms).has_value(); }, 2000)); // the "/info" reply
    pumpFor (300);
    EXPECT_EQ (view.questions, 1);
    EXPECT_EQ (view.onlineModels.size(), 1u);
    EXPECT_TRUE (hub->linkActive);
    // The stream stopped for every connection; the link asks for it again within a few seconds.
    EXPECT_FALSE (metersWithin (1000));
    EXPECT_TRUE (metersWithin (MeterRenewal::stallMs + 2 * MeterRenewal::checkIntervalMs));
    EXPECT_TRUE (metersWithin (1000));

    // Parted, the lock goes with the device: kredit-cli gets the amplifier.
    hub.reset();
    const auto after = cliBeside (dir.path, { "--timeout", "2", "amp", "info" });
    EXPECT_EQ (after.exitCode, 0) << after.err;
    EXPECT_EQ (after.out.substr (0, 13), "name=KR-DEMO\n");
}
