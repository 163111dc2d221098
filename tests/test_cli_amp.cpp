// kredit-cli amp ... against a real krv-emulator on a private virtual bus.
#include "test_emulator_client.h"

#include <cstdio>

namespace
{
using krv::test::Emulator;
using krv::test::TempDir;

struct Run
{
    int exitCode = -1;
    std::string out;
    double seconds = 0;
};

/** Runs kredit-cli with the bus directory `dir`; standard error is dropped. */
Run cli (const std::string& dir, const std::string& args)
{
    const std::string command = "KRSERIES_VHID_DIR='" + dir + "' '" KREDIT_CLI_PATH "' " + args + " 2>/dev/null";
    Run r;
    const auto start = std::chrono::steady_clock::now();
    FILE* p = ::popen (command.c_str(), "r");
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread (buffer, 1, sizeof (buffer), p)) > 0)
        r.out.append (buffer, n);
    const int status = ::pclose (p);
    r.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    r.seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    return r;
}

std::string withoutFirstLine (const std::string& text) { return text.substr (text.find ('\n') + 1); }

struct CliAmp : ::testing::Test
{
    TempDir dir;
    std::string bus() const { return dir.path + "/bus"; }
    std::unique_ptr<Emulator> start (std::vector<std::string> args = {})
    {
        std::filesystem::create_directory (bus());
        auto e = std::make_unique<Emulator> (dir.path, std::move (args), std::vector<std::string> { "KRSERIES_VHID_DIR=" + bus() });
        EXPECT_TRUE (e->waitReady());
        return e;
    }
};
} // namespace

TEST_F (CliAmp, InfoAndSlots)
{
    auto emulator = start ({ "--model", "2", "--name", "STAGE-L" });
    auto info = cli (bus(), "amp info");
    EXPECT_EQ (info.exitCode, 0);
    EXPECT_EQ (info.out, "name=STAGE-L\nmodel=KRV800X\nmodel_index=2\n");

    auto slots = cli (bus(), "amp slots");
    EXPECT_EQ (slots.exitCode, 0);
    EXPECT_EQ (slots.out.substr (0, 12), "1\tINIT_DATA\n");
    EXPECT_EQ (std::count (slots.out.begin(), slots.out.end(), '\n'), 20);
    EXPECT_NE (slots.out.find ("20\tEMPTY\n"), std::string::npos);
}

TEST_F (CliAmp, DumpLoadDumpGivesThePresetBack)
{
    auto emulator = start();
    auto dump = cli (bus(), "amp dump");
    ASSERT_EQ (dump.exitCode, 0);
    EXPECT_EQ (dump.out.substr (0, 8), "KR-DEMO\n");
    EXPECT_EQ (withoutFirstLine (dump.out), withoutFirstLine (cli (bus(), "preset default").out));

    // a preset with changes all over the tree
    std::string preset = cli (bus(), "preset default").out;
    auto replace = [&] (const std::string& from, const std::string& to) {
        auto at = preset.find (from);
        ASSERT_NE (at, std::string::npos) << from;
        preset.replace (at, preset.find ('\n', at) - at, to);
    };
    replace ("/ampmode", "/ampmode s STEREO");
    replace ("/channel/1/peq/3", "/channel/1/peq/3 sfff PEQ 1k00  +6.0 2.00");
    replace ("/channel/2/xover/hp", "/channel/2/xover/hp sf LR24 80.0");
    replace ("/channel/2/delay", "/channel/2/delay fi  12.34 180");
    const std::string file = dir.path + "/show.krp";
    std::ofstream (file) << preset;

    auto load = cli (bus(), "amp load '" + file + "'");
    ASSERT_EQ (load.exitCode, 0);
    auto back = cli (bus(), "amp dump -o '" + dir.path + "/back.krp'");
    ASSERT_EQ (back.exitCode, 0);
    EXPECT_EQ (withoutFirstLine (krv::test::readFile (dir.path + "/back.krp")),
               withoutFirstLine (cli (bus(), "preset show '" + file + "'").out));

    // an invalid file changes nothing on the amplifier
    std::ofstream (dir.path + "/bad.krp") << "X\nBEGIN_OSC_DATA\n/channel/1/peq/3 sfff PEQ zz\nEND_OSC_DATA";
    EXPECT_EQ (cli (bus(), "amp load '" + dir.path + "/bad.krp'").exitCode, 1);
    EXPECT_EQ (withoutFirstLine (cli (bus(), "amp dump").out), withoutFirstLine (krv::test::readFile (dir.path + "/back.krp")));
}

TEST_F (CliAmp, ExitCodesForNoAmplifierAndLinkFailure)
{
    std::filesystem::create_directory (bus());
    auto none = cli (bus(), "--timeout 0.5 amp info");
    EXPECT_EQ (none.exitCode, 2);
    EXPECT_TRUE (none.out.empty());

    auto emulator = start ({ "--drop-after", "10" });
    auto dropped = cli (bus(), "amp dump");
    EXPECT_EQ (dropped.exitCode, 3);
    EXPECT_TRUE (dropped.out.empty());
    EXPECT_GT (dropped.seconds, 1.4); // four transmissions 500 ms apart
}
