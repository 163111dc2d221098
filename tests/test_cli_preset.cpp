// kredit-cli preset default|show, run as a program.
#include "support/UniqueDirectory.h"
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "model/Nodes.h"
#include "presets/PresetFile.h"
#include "support/CliRun.h"

using namespace kr;

namespace
{
using test::runCli;

/** The preset file of a fresh tree with the default applied and then `lines` read. */
std::string expectedFile (const std::string& name, const std::vector<std::string>& lines)
{
    // The addresses come first because a preset line finds its node by address; the default comes
    // before the extra lines so that these win.
    Croot root;
    buildAddresses (root);
    readPresetText (root, INIT_DATA);
    // EXPECT and not ASSERT, which cannot return from a function that has a result. parseLine
    // gives 0 for a line it took.
    for (auto& l : lines)
        EXPECT_EQ (parseLine (root, l), 0) << l;
    // This uses the library's own writer, so a comparison with it tests what the program does with
    // a preset, not the file format itself.
    return presetFileText (root, name);
}

struct CliPresetTest : ::testing::Test
{
    CliPresetTest() { dir.createDirectory(); }
    ~CliPresetTest() override { dir.deleteRecursively(); }

    juce::File file (const char* name, const std::string& content)
    {
        // Written byte for byte, so that the line ends a test chooses, LF or CRLF, reach the
        // program unchanged.
        auto f = dir.getChildFile (name);
        f.replaceWithData (content.data(), content.size());
        return f;
    }

    juce::File dir = kr::test::uniqueTempDirectory ("kredit-cli");
};
} // namespace

TEST_F (CliPresetTest, DefaultIsThePresetFileOfTheStartUpTree)
{
    const auto run = runCli ({ "preset", "default" });
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (run.err, "");
    EXPECT_EQ (run.out, expectedFile ("BEGIN_OSC_DATA", {}));
    // The first line is the preset's name, which here reads just like the marker on the second.
    // Searching backwards from position 0 can only match at the start, which makes this a prefix
    // test.
    EXPECT_EQ (run.out.rfind ("BEGIN_OSC_DATA\nBEGIN_OSC_DATA\n/ampmode s DUAL\n", 0), 0u);
    // A fixed count, because the expected file above is built from the same tree and would change
    // along with it.
    EXPECT_EQ (splitPresetLines (run.out).size(), 42u);

    // What it prints is a preset file that shows unchanged.
    const auto again = runCli ({ "preset", "show", file ("default.krp", run.out).getFullPathName() });
    EXPECT_EQ (again.exitCode, 0);
    EXPECT_EQ (again.out, run.out);
}

TEST_F (CliPresetTest, ShowReadsTheFileOntoTheDefault)
{
    // CRLF line ends and a marker in small letters must both be read. The expected text is built
    // without them, so a carriage return left on the name or on a value would show.
    const auto f = file ("club.krp", "Club\r\nbegin_osc_data\r\n/channel/1/peq/1 sfff HS6 2k5\r\n/ampmode s BRIDGE\r\nEND_OSC_DATA\r\n");
    const auto run = runCli ({ "preset", "show", f.getFullPathName() });
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (run.err, "");
    EXPECT_EQ (run.out, expectedFile ("Club", { "/channel/1/peq/1 sfff HS6 2k5", "/ampmode s BRIDGE" }));
}

TEST_F (CliPresetTest, BadInputExitsOneWithNothingOnStandardOutput)
{
    file ("bad.krp", "Club\nBEGIN_OSC_DATA\n/ampmode s BRIDGE\n/channel/1/peq/9 sfff PEQ 1k +0.0 1.0\nEND_OSC_DATA");
    file ("plain.krp", "Club\n/ampmode s BRIDGE");
    file ("comma.krp", "Club\nBEGIN_OSC_DATA\n/ampmode s BIAMP1\n/channel/1/xover/lp sf LR24 1,8k\nEND_OSC_DATA");
    file ("range.krp", "Club\nBEGIN_OSC_DATA\n/channel/2/xover/gain f -400.0\nEND_OSC_DATA");
    struct Case
    {
        std::vector<juce::String> args;
        // Empty stands for a usage error: some message must come, but its wording is left open.
        std::string err;
    };
    const Case cases[] = {
        { { "preset", "show", "bad.krp" }, "bad.krp:4: no parameter node at \"/channel/1/peq/9\".\n" },
        { { "preset", "show", "plain.krp" }, "plain.krp:2: no BEGIN_OSC_DATA line.\n" },
        { { "preset", "show", "comma.krp" }, "comma.krp:4: cannot read the freq value of \"/channel/1/xover/lp\" from \"1,8k\".\n" },
        { { "preset", "show", "range.krp" },
          "range.krp:3: the gain value of \"/channel/2/xover/gain\", -400.0, lies outside its range, -12.0 to +12.0.\n" },
        { { "preset", "show", "none.krp" }, "none.krp: no such file.\n" },
        { { "preset", "show" }, "" },
        { { "preset", "show", "bad.krp", "extra" }, "" },
        { { "preset", "bogus" }, "" },
        { { "preset" }, "" },
    };
    for (const auto& c : cases)
    {
        // Every case needs at least one argument, as back() of an empty vector is undefined.
        SCOPED_TRACE (c.args.back().toStdString());
        // Run in the directory of the files, so the messages name them as given.
        const auto run = test::runCliIn (dir, c.args);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_EQ (run.out, "");
        if (c.err.empty())
            EXPECT_NE (run.err, "");
        else
            EXPECT_EQ (run.err, c.err);
    }
}
