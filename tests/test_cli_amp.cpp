// kredit-cli amp ... against a real krv-emulator on a private virtual bus.
#include "test_emulator_client.h"

#include "support/FullDisk.h"
#include "support/VirtualDevice.h"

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

/** Runs kredit-cli with the bus directory `dir`; standard error goes to `errorFile` (dropped). */
Run cli (const std::string& dir, const std::string& args, const std::string& errorFile = "/dev/null")
{
    const std::string command = "KRSERIES_VHID_DIR='" + dir + "' '" KREDIT_CLI_PATH "' " + args + " 2>'" + errorFile + "'";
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
    replace ("/ampmode", "/ampmode s BIAMP1"); // a mode in which channel B plays its own settings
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

    // an invalid file changes nothing on the amplifier: a value that cannot be read, one with a
    // decimal comma, one far outside its range, even after valid lines
    for (const char* bad : { "/channel/1/peq/3 sfff PEQ zz", "/channel/1/peq/3 sfff PEQ 2k00  -3.0 1.00\n/channel/1/xover/lp sf LR24 1,8k",
                             "/ampmode s DUAL\n/channel/1/xover/lp sf LR24 -1800" })
    {
        std::ofstream (dir.path + "/bad.krp") << "X\nBEGIN_OSC_DATA\n"
                                              << bad << "\nEND_OSC_DATA";
        const auto refused = cli (bus(), "amp load '" + dir.path + "/bad.krp'");
        EXPECT_EQ (refused.exitCode, 1) << bad;
        EXPECT_EQ (withoutFirstLine (cli (bus(), "amp dump").out), withoutFirstLine (krv::test::readFile (dir.path + "/back.krp"))) << bad;
    }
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

namespace
{
/** kredit-cli on the bus `dir`, standard error kept in `err`. */
Run cliWithErrors (const std::string& dir, const std::string& args, std::string& err)
{
    const std::string errFile = dir + "/../cli-errors.txt";
    auto r = cli (dir, args, errFile);
    err = krv::test::readFile (errFile);
    return r;
}

/** Waits until a device listens at `path`. */
bool listening (const std::string& path)
{
    for (int i = 0; i < 200; ++i)
    {
        if (krv::test::Emulator::canConnect (path))
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    return false;
}

std::vector<std::string> lines (const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream in (text);
    for (std::string line; std::getline (in, line);)
        result.push_back (line);
    return result;
}

/** A preset of the default with a few changes all over the tree. */
std::string changedPreset (const std::string& bus, const std::string& peqGain)
{
    std::string preset = cli (bus, "preset default").out;
    for (auto [from, to] : { std::pair<std::string, std::string> { "/ampmode", "/ampmode s BIAMP1" },
                             { "/channel/1/peq/3", "/channel/1/peq/3 sfff PEQ 1k00  " + peqGain + " 2.00" },
                             { "/channel/2/delay", "/channel/2/delay fi  12.34 180" } })
    {
        const auto at = preset.find (from);
        preset.replace (at, preset.find ('\n', at) - at, to);
    }
    return preset;
}
} // namespace

TEST_F (CliAmp, ListAndTheChoiceOfOneAmplifierOfSeveral)
{
    auto rack = start ({ "--count", "3" });
    ASSERT_TRUE (listening (bus() + "/amp2.sock"));

    const auto list = cli (bus(), "amp list");
    EXPECT_EQ (list.exitCode, 0);
    EXPECT_EQ (list.out, "1\tKR-DEMO-1\tKRV400X\tEMU-1.0\t" + bus() + "/amp0.sock\n"
                                                                      "2\tKR-DEMO-2\tKRV400X\tEMU-1.0\t"
                   + bus() + "/amp1.sock\n"
                             "3\tKR-DEMO-3\tKRV400X\tEMU-1.0\t"
                   + bus() + "/amp2.sock\n");
    const auto json = cli (bus(), "amp list --json");
    EXPECT_EQ (json.exitCode, 0);
    EXPECT_NE (json.out.find ("{\"index\": 2, \"name\": \"KR-DEMO-2\", \"model\": \"KRV400X\", \"model_index\": 1, "
                              "\"firmware\": \"EMU-1.0\", \"path\": \""
                              + bus() + "/amp1.sock\", \"location\": \"virtual amp1.sock\"}"),
               std::string::npos)
        << json.out;

    // Several present and none chosen: nothing is done.
    std::string err;
    const auto unchosen = cliWithErrors (bus(), "amp info", err);
    EXPECT_EQ (unchosen.exitCode, 1);
    EXPECT_EQ (unchosen.out, "");
    EXPECT_NE (err.find ("2\tKR-DEMO-2\tKRV400X"), std::string::npos) << err;
    EXPECT_NE (err.find ("choose one with --device"), std::string::npos) << err;

    for (const std::string& selector : std::vector<std::string> { "KR-DEMO-2", "2", bus() + "/amp1.sock" })
    {
        const auto info = cli (bus(), "amp info --device '" + selector + "'");
        EXPECT_EQ (info.exitCode, 0) << selector;
        EXPECT_EQ (info.out.substr (0, 15), "name=KR-DEMO-2\n") << selector;
    }
    const auto none = cliWithErrors (bus(), "--timeout 0.4 amp info --device NOPE", err);
    EXPECT_EQ (none.exitCode, 2);
    EXPECT_NE (err.find ("no amplifier matches --device NOPE"), std::string::npos) << err;
}

TEST_F (CliAmp, ANameTwoShareIsRefusedThePathDecides)
{
    auto first = start ({ "--name", "SAME" });
    auto second = start ({ "--name", "SAME", "--socket", bus() + "/amp1.sock" });
    std::string err;
    const auto shared = cliWithErrors (bus(), "amp info --device SAME", err);
    EXPECT_EQ (shared.exitCode, 1);
    EXPECT_NE (err.find ("several amplifiers are named \"SAME\"; choose one by its path"), std::string::npos) << err;
    EXPECT_EQ (cli (bus(), "amp info --device " + bus() + "/amp1.sock").exitCode, 0);
}

TEST_F (CliAmp, LoadIntoSeveralSideBySideAndDumpEach)
{
    auto rack = start ({ "--count", "3" });
    ASSERT_TRUE (listening (bus() + "/amp2.sock"));
    const std::string file = dir.path + "/show.krp";
    std::ofstream (file) << changedPreset (bus(), "+6.0");

    const auto load = cli (bus(), "amp load '" + file + "' --all");
    EXPECT_EQ (load.exitCode, 0);
    EXPECT_EQ (lines (load.out), (std::vector<std::string> { "KR-DEMO-1 (" + bus() + "/amp0.sock): done", "KR-DEMO-2 (" + bus() + "/amp1.sock): done", "KR-DEMO-3 (" + bus() + "/amp2.sock): done" }));

    const auto dump = cli (bus(), "amp dump --all -o '" + dir.path + "/dumps'");
    EXPECT_EQ (dump.exitCode, 0) << dump.out;
    const auto expected = withoutFirstLine (cli (bus(), "preset show '" + file + "'").out);
    for (const char* name : { "KR-DEMO-1", "KR-DEMO-2", "KR-DEMO-3" })
    {
        const auto written = krv::test::readFile (dir.path + "/dumps/" + name + ".krp");
        EXPECT_EQ (written.substr (0, 10), std::string (name) + "\n");
        EXPECT_EQ (withoutFirstLine (written), expected) << name;
    }

    // Two of them by name and path; the third keeps what it had.
    const std::string other = dir.path + "/other.krp";
    std::ofstream (other) << changedPreset (bus(), "-3.0");
    const auto two = cli (bus(), "amp load '" + other + "' --device KR-DEMO-3 --device " + bus() + "/amp0.sock");
    EXPECT_EQ (two.exitCode, 0);
    EXPECT_EQ (lines (two.out).size(), 2u);
    EXPECT_EQ (withoutFirstLine (cli (bus(), "amp dump --device 1").out), withoutFirstLine (cli (bus(), "preset show '" + other + "'").out));
    EXPECT_EQ (withoutFirstLine (cli (bus(), "amp dump --device 2").out), expected);
}

// One amplifier's link failure says its cause in the words of the several-amplifier report.
TEST_F (CliAmp, ALinkFailureSaysWhetherTheAmplifierWasUnpluggedOrStoppedAnswering)
{
    struct Case
    {
        std::vector<std::string> options;
        const char* cause;
    };
    const Case cases[] = {
        { { "--latency-ms", "10", "--unplug-after-ms", "300" }, "the amplifier was unplugged" },
        { { "--drop-after", "10" }, "the amplifier stopped answering" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.cause);
        auto emulator = start (c.options);
        std::string err;
        const auto dump = cliWithErrors (bus(), "amp dump", err);
        EXPECT_EQ (dump.exitCode, 3);
        EXPECT_EQ (dump.out, "");
        EXPECT_NE (err.find (std::string ("kredit-cli: USB connection error! Device will be disconnected: link failure: ") + c.cause + ".\n"),
                   std::string::npos)
            << err;
        emulator->stop();
    }
}

TEST_F (CliAmp, OneAmplifierFailingDoesNotStopTheOthers)
{
    auto healthy = start ({ "--count", "2" });
    ASSERT_TRUE (listening (bus() + "/amp1.sock"));
    // One stops answering, one is unplugged while it loads (its timer starts when the command
    // first looks, which waits its second for the missing one; its slow replies make the load
    // last well beyond), one named on the command line is not there at all.
    auto mute = start ({ "--name", "MUTE", "--socket", bus() + "/amp7.sock", "--drop-after", "70" });
    auto pulled = start ({ "--name", "PULLED", "--socket", bus() + "/amp8.sock", "--latency-ms", "25", "--unplug-after-ms", "1700" });
    const std::string file = dir.path + "/show.krp";
    std::ofstream (file) << changedPreset (bus(), "+6.0");

    std::string err;
    const auto load = cliWithErrors (bus(), "--timeout 1 amp load '" + file + "' --device 1 --device 2 --device MUTE --device PULLED --device GONE", err);
    EXPECT_EQ (load.exitCode, 3);
    EXPECT_EQ (lines (load.out), (std::vector<std::string> {
                                     "KR-DEMO-1 (" + bus() + "/amp0.sock): done",
                                     "KR-DEMO-2 (" + bus() + "/amp1.sock): done",
                                     "MUTE (" + bus() + "/amp7.sock): link failure: the amplifier stopped answering",
                                     "PULLED (" + bus() + "/amp8.sock): link failure: the amplifier was unplugged",
                                     "--device GONE: no amplifier matches --device GONE within 1 seconds",
                                 }))
        << load.out << err;
    EXPECT_NE (err.find ("MUTE (" + bus() + "/amp7.sock): USB connection error!"), std::string::npos) << err;
    // What was on its way to it is named on a line of its own.
    EXPECT_NE (err.find ("\nkredit-cli: MUTE (" + bus() + "/amp7.sock): Not confirmed by MUTE: "), std::string::npos) << err;
    mute->stop();
    const auto expected = withoutFirstLine (cli (bus(), "preset show '" + file + "'").out);
    EXPECT_EQ (withoutFirstLine (cli (bus(), "amp dump --device KR-DEMO-1").out), expected);
    EXPECT_EQ (withoutFirstLine (cli (bus(), "amp dump --device KR-DEMO-2").out), expected);
}

// A preset loaded onto a bi-amped speaker never leaves the tweeter (channel B, the HIGH way of the
// bi-amp modes) without its high-pass: the high-pass goes before the mode that makes channel B the
// HIGH way, and a mode that takes it away goes before the high-pass is lowered. An amplifier that
// refuses channel B while the mode links the channels is sent channel B before that mode, never
// after it. Read from the emulator's own log of what it received.
TEST_F (CliAmp, ALoadSendsInTheOrderThatKeepsTheTweeterProtected)
{
    auto emulator = start ({ "--verbose", "--strict-linked" });
    const std::string defaults = cli (bus(), "preset default").out;
    auto preset = [&] (const std::string& mode, const std::string& highPass) {
        std::string text = defaults;
        auto replace = [&] (const std::string& from, const std::string& to) {
            const auto at = text.find (from);
            text.replace (at, text.find ('\n', at) - at, to);
        };
        replace ("/ampmode", "/ampmode s " + mode);
        replace ("/channel/2/xover/hp", "/channel/2/xover/hp sf " + highPass);
        replace ("/channel/1/xover/lp", "/channel/1/xover/lp sf LR24 1k80");
        return text;
    };
    /** The settings the emulator received (no queries) since `from` characters of its log. */
    auto received = [&] (std::size_t from) {
        std::vector<std::string> got;
        std::istringstream log (emulator->errors().substr (from));
        for (std::string line; std::getline (log, line);)
            if (const auto at = line.find ("<- /"); at != std::string::npos && line.find (' ', at + 3) != std::string::npos)
                got.push_back (line.substr (at + 3));
        return got;
    };
    auto position = [] (const std::vector<std::string>& got, const std::string& start) {
        return std::find_if (got.begin(), got.end(), [&] (const std::string& s) { return s.rfind (start, 0) == 0; }) - got.begin();
    };

    struct Step
    {
        const char* what;
        const char* mode;
        const char* highPass;
    };
    const Step steps[] = {
        { "Dual to Bi-Amp 1: the high-pass first", "BIAMP1", "LR24 1k80" },
        { "Bi-Amp 1 to Dual, the high-pass taken away: the mode first", "DUAL", "OFF 1k80" },
        { "Dual to Stereo: channel B before the mode", "STEREO", "OFF 1k80" },
        { "Stereo to Bi-Amp 2: the mode, then the high-pass before the rest of channel B", "BIAMP2", "LR24 1k80" },
        { "Bi-Amp 2 to Bridge: channel B but its high-pass before the mode", "BRIDGE", "OFF 1k80" },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const std::string file = dir.path + "/order.krp";
        std::ofstream (file) << preset (step.mode, step.highPass);
        const auto logged = emulator->errors().size();
        const auto load = cli (bus(), "amp load '" + file + "'");
        EXPECT_EQ (load.exitCode, 0);
        const auto got = received (logged);
        const auto mode = position (got, std::string ("/ampmode \"") + step.mode + "\"");
        const auto highPass = position (got, "/channel/2/xover/hp ");
        const auto firstB = position (got, "/channel/2/");
        ASSERT_LT (mode, (long) got.size());
        std::string all;
        for (auto& g : got)
            all += g + "\n";
        const std::string m = step.mode;
        if (m == "BIAMP1")
            EXPECT_LT (highPass, mode) << all;
        else if (m == "DUAL")
            EXPECT_LT (mode, highPass) << all;
        else if (m == "STEREO")
        {
            EXPECT_LT (firstB, mode) << all;
            EXPECT_EQ (position (std::vector<std::string> (got.begin() + mode, got.end()), "/channel/2/"), (long) (got.size() - mode))
                << all;
        }
        else if (m == "BIAMP2")
        {
            EXPECT_LT (mode, firstB) << all;
            EXPECT_EQ (highPass, firstB) << all;
        }
        else
        {
            EXPECT_LT (firstB, mode) << all;
            EXPECT_EQ (highPass, (long) got.size()) << "the high-pass is not taken away while channel B is the HIGH way\n"
                                                    << all;
        }
    }
    emulator->stop();
}

TEST_F (CliAmp, OutputThatCannotBeWrittenFailsAndTheOldFileStays)
{
    auto emulator = start();
    for (const char* command : { "amp info", "amp slots", "amp dump", "amp list" })
    {
        SCOPED_TRACE (command);
        std::string err;
        const auto run = cliWithErrors (bus(), std::string (command) + " >/dev/full", err);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_NE (err.find ("kredit-cli: cannot write to standard output (the disk is full).\n"), std::string::npos) << err;
    }

    kr::test::FullDisk disk;
    if (! disk.why().empty())
        GTEST_SKIP() << disk.why();
    const auto old = disk.dir().getChildFile ("x.krp");
    ASSERT_TRUE (old.replaceWithText ("the preset on the disk"));
    ASSERT_TRUE (disk.fill());
    const std::string x = old.getFullPathName().toStdString(), y = disk.dir().getChildFile ("y.krp").getFullPathName().toStdString();
    for (const std::string& command : { "amp dump -o '" + x + "'", "amp dump >'" + y + "'" })
    {
        SCOPED_TRACE (command);
        std::string err;
        const auto run = cliWithErrors (bus(), command, err);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_NE (juce::String (err).indexOfIgnoreCase ("the disk is full"), -1) << err;
        EXPECT_EQ (old.loadFileAsString(), "the preset on the disk");
    }
}

TEST_F (CliAmp, DumpingEveryAmplifierMakesTheFolderOnlyWithSomethingToPutInIt)
{
    std::filesystem::create_directory (bus());
    const std::string folder = dir.path + "/dumps/today";
    std::string err;
    const auto none = cliWithErrors (bus(), "--timeout 0.3 amp dump --all -o '" + folder + "'", err);
    EXPECT_EQ (none.exitCode, 2);
    EXPECT_FALSE (std::filesystem::exists (dir.path + "/dumps")) << "made for nothing";

    auto emulator = start();
    const auto one = cliWithErrors (bus(), "amp dump --all -o '" + folder + "'", err);
    EXPECT_EQ (one.exitCode, 0) << err;
    EXPECT_TRUE (std::filesystem::exists (folder + "/KR-DEMO.krp"));
}

// An amplifier whose "/info" carries terminal escapes, bell, tab and line breaks, and a model
// index of no known model.
TEST (CliAmpHostile, TheAmplifiersTextsReachTheTerminalWithoutControlCharacters)
{
    kr::test::TempDir bus;
    kr::test::VirtualDevice device (bus.path(), "amp0");
    device.unplug(); // its answer is set while its thread does not run
    device.onReport = [&device] (const kr::test::VirtualDevice::Report&) {
        krv::test::Osc reply ("/info");
        reply << "\x1b[31mR\a\tX\nY\r"
              << "\x1b]0;T\a" << (osc::int32) 7;
        const auto bytes = reply.bytes();
        device.sendPacket (bytes.data(), (int) bytes.size());
    };
    device.plug();
    const auto info = cli (bus.path(), "amp info");
    EXPECT_EQ (info.exitCode, 0);
    EXPECT_EQ (info.out, "name=?[31mR??X?Y?\nmodel=unknown\nmodel_index=4\n");
    const auto list = cli (bus.path(), "amp list");
    EXPECT_EQ (list.exitCode, 0);
    EXPECT_EQ (list.out, "1\t?[31mR??X?Y?\tunknown\t?]0;T?\t" + device.path() + "\n");
}
