// kredit-cli given what a user should never give it but sometimes does: output that cannot be
// written (a full disk, a closed descriptor), files that are no regular files, files far larger
// than any real one, and numbers beyond any sense. Each must end soon with exit 1 and say why;
// nothing may block, and nothing may report success.
#include "support/CliRun.h"
#include "support/FullDisk.h"
#include "support/FileBytes.h"
#include "support/UniqueDirectory.h"
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace kr;
using kr::test::bytesOf;

namespace
{
// The sample files live in the source tree; each test copies what it needs from here, so that no
// command writes beside the originals.
const juce::File samples = juce::File (KREDIT_TEST_DATA).getChildFile ("eq");

// Every test gets a fresh directory with the same good files, a FIFO and a bi-amped preset. The
// commands run in it, so they name files without a path, and the messages can be compared word for
// word.
struct CliHostileInput : ::testing::Test
{
    CliHostileInput()
    {
        // The directory has to exist first: mkfifo creates no parent directories, and the copies
        // and put() go into it as well.
        dir.createDirectory();
        samples.getChildFile ("base-crossover.krp").copyFileTo (dir.getChildFile ("good.krp"));
        samples.getChildFile ("autoeq-ParametricEQ.txt").copyFileTo (dir.getChildFile ("filters.txt"));
        samples.getChildFile ("room-measurement.txt").copyFileTo (dir.getChildFile ("m.txt"));
        ::mkfifo (dir.getChildFile ("pipe").getFullPathName().toRawUTF8(), 0600);
        // Two ways of a bi-amped speaker, for xover align.
        put ("bi.krp", "Bi\nBEGIN_OSC_DATA\n/ampmode s BIAMP1\n/channel/1/xover/lp sf LR24 2k00\n"
                       "/channel/2/xover/hp sf LR24 2k00\nEND_OSC_DATA");
    }
    ~CliHostileInput() override { dir.deleteRecursively(); }

    // A void function of its own, because ASSERT_TRUE returns from where it stands and so cannot
    // be used directly in the constructor. A failure ends only put(), not the test that called it.
    void put (const char* name, const std::string& text) { ASSERT_TRUE (dir.getChildFile (name).replaceWithData (text.data(), text.size())); }

    juce::File dir = test::uniqueTempDirectory ("kredit-hostile");
};

// Commands that print their result, each as a shell command line.
const char* const printingCommands[] = {
    "\"$CLI\" --version",
    "\"$CLI\" preset default",
    "\"$CLI\" preset show good.krp",
    "\"$CLI\" response good.krp --points 1000000",
    "\"$CLI\" xover align bi.krp",
    "\"$CLI\" eq import filters.txt --channel A",
    "\"$CLI\" eq export good.krp --channel A",
    "\"$CLI\" eq curves good.krp --channel A --measurement m.txt",
};
} // namespace

TEST_F (CliHostileInput, OutputThatCannotBeWrittenIsAnErrorNeverSuccess)
{
    struct Redirection
    {
        // Appended to the command line as it stands.
        const char* shell;
        const char* reason;
    };
    // The leading space matters: "--points 1000000" directly followed by ">" would make the shell
    // take the number as a descriptor to redirect. /dev/full opens normally and fails on writing,
    // whereas ">&-" leaves the program without descriptor 1 from the start.
    const Redirection redirections[] = {
        { " >/dev/full", "kredit-cli: cannot write to standard output (the disk is full).\n" },
        { " >&-", "kredit-cli: cannot write to standard output (it is closed).\n" },
    };
    // Eight commands with two redirections each make 16 runs. Short outputs such as --version
    // count most here: they may sit in a buffer until the end, so that the error shows only when
    // it is flushed.
    for (const auto* command : printingCommands)
        for (const auto& r : redirections)
        {
            SCOPED_TRACE (std::string (command) + r.shell);
            const auto run = test::runShell (dir, command + std::string (r.shell));
            EXPECT_EQ (run.exitCode, 1);
            EXPECT_NE (run.err.find (r.reason), std::string::npos) << run.err;
        }
    // What prints nothing needs no standard output.
    const auto quiet = test::runShell (dir, "\"$CLI\" eq import filters.txt --channel A -o out.krp >&-");
    EXPECT_EQ (quiet.exitCode, 0) << quiet.err;
    // Exit 0 alone would not show that the result reached the file.
    EXPECT_TRUE (dir.getChildFile ("out.krp").existsAsFile());
}

TEST_F (CliHostileInput, AFullDiskKeepsTheOldFileAndFails)
{
    // The order is fixed: ask why() before using the disk, write the old file while there is room,
    // then fill the disk, and only then run the commands that try to replace it.
    test::FullDisk disk;
    if (! disk.why().empty())
        GTEST_SKIP() << disk.why();
    const auto old = disk.dir().getChildFile ("x.krp");
    const std::string oldBytes = bytesOf (dir.getChildFile ("good.krp"));
    ASSERT_TRUE (old.replaceWithData (oldBytes.data(), oldBytes.size()));
    ASSERT_TRUE (disk.fill());

    // An absolute path, since the commands run in the fixture's directory and not on the full
    // disk; quoted because it passes through the shell.
    const auto x = test::shellQuoted (old.getFullPathName());
    // The first two write over the old file through -o. The third meets the full disk on standard
    // output, through a second file that the shell opens.
    const std::string commands[] = {
        "\"$CLI\" eq import filters.txt --channel A -o " + x,
        "\"$CLI\" eq fit m.txt --channel A --bands 1 -o " + x,
        "\"$CLI\" preset default >" + test::shellQuoted (disk.dir().getChildFile ("y.krp").getFullPathName()),
    };
    for (const auto& command : commands)
    {
        SCOPED_TRACE (command);
        const auto run = test::runShell (dir, command, 30);
        EXPECT_EQ (run.exitCode, 1);
        // The comparison is case sensitive, and the reason may stand within a sentence or begin
        // one.
        EXPECT_TRUE (juce::String (run.err).contains ("the disk is full") || juce::String (run.err).contains ("The disk is full"))
            << run.err;
        // Checked after each command, so a file that was emptied or half written before the error
        // is caught at the command that did it.
        EXPECT_EQ (bytesOf (old), oldBytes);
    }
}

TEST_F (CliHostileInput, WhatIsNoRegularFileIsRefusedWithoutWaitingForIt)
{
    // The FIFO has no writer, or (for standard input) one that never writes: reading either would
    // wait for ever.
    put ("includes-pipe.txt", "Include: pipe\n");
    put ("includes-stdin.txt", "Include: /dev/stdin\n");
    struct Case
    {
        const char* command;
        const char* err;
    };
    // In the standard input case, "exec 3<>pipe" opens the FIFO for both reading and writing.
    // Without it the shell itself would block at "<pipe" until a writer came; with it, descriptor
    // 3 stays open as a writer that sends nothing, so a read would find neither data nor an end.
    const Case cases[] = {
        { "\"$CLI\" preset show pipe", "pipe: not a regular file.\n" },
        { "\"$CLI\" response pipe", "pipe: not a regular file.\n" },
        { "\"$CLI\" xover align pipe", "pipe: not a regular file.\n" },
        { "\"$CLI\" amp load pipe", "pipe: not a regular file.\n" },
        { "\"$CLI\" eq import pipe --channel A", "pipe: not a regular file.\n" },
        { "\"$CLI\" eq import filters.txt --channel A --base pipe", "pipe: not a regular file.\n" },
        { "\"$CLI\" eq curves good.krp --channel A --measurement pipe", "pipe: not a regular file.\n" },
        { "\"$CLI\" eq fit pipe --channel A", "pipe: not a regular file.\n" },
        { "\"$CLI\" measure analyse pipe --sweep pipe -o r.txt", "pipe: not a regular file.\n" },
        { "\"$CLI\" measure analyse pipe --sweep pipe -o r.txt --cal pipe", "pipe: not a regular file.\n" },
        { "\"$CLI\" eq import includes-pipe.txt --channel A", "includes-pipe.txt:1: cannot include \"pipe\": not a regular file.\n" },
        { "exec 3<>pipe; \"$CLI\" eq import includes-stdin.txt --channel A <pipe",
          "includes-stdin.txt:1: cannot include \"/dev/stdin\": not a regular file.\n" },
        { "\"$CLI\" preset show /dev/zero", "/dev/zero: not a regular file.\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        const auto run = test::runShell (dir, c.command);
        EXPECT_EQ (run.exitCode, 1) << "124: it waited until it was stopped";
        // Compared whole: where a command names the pipe two or three times, the first refusal
        // ends the run and gives the only message.
        EXPECT_EQ (run.err, c.err);
        EXPECT_EQ (run.out, "");
    }
}

TEST_F (CliHostileInput, FilesFarLargerThanAnyRealOneAreRefusedWithTheLimit)
{
    // A valid preset with a long comment before its data, one byte beyond the limit.
    const auto preset = bytesOf (dir.getChildFile ("good.krp"));
    // The new name takes the place of the preset's first line. "Huge" with its newline is 5 bytes
    // and the row of # is 1048572, together 1048577: one more than 1 MB, even before the preset's
    // own data follows.
    put ("huge.krp", "Huge\n" + std::string (1024 * 1024 - 4, '#') + "\n" + preset.substr (preset.find ('\n') + 1));
    std::string filters;
    for (int i = 0; i < 1001; ++i)
        filters += "Filter: ON PK Fc 1000 Hz Gain -1.0 dB Q 1.0\n";
    put ("many-filters.txt", filters);
    // Only two lines, so the limit on the number of filters plays no part and the size alone must
    // be what refuses it.
    put ("huge-filters.txt", std::string (4 * 1024 * 1024, '#') + "\nFilter: ON PK Fc 1000 Hz Gain -1.0 dB Q 1.0\n");
    std::string points;
    points.reserve (20 * 1100000);
    // The shift binds tighter than the comparison, so i runs from 0 to 1048576 and gives 1048577
    // lines, one above the limit. The frequencies rise from 20 to 10505.76 Hz; a line has at most
    // 16 characters, which the 20 reserved for each cover.
    for (int i = 0; i <= 1 << 20; ++i)
        points += std::to_string (20 + i * 0.01) + " 80\n";
    put ("many-points.txt", points);

    struct Case
    {
        const char* command;
        const char* err;
    };
    const Case cases[] = {
        { "\"$CLI\" preset show huge.krp", "huge.krp: the file is too large to be a preset (more than 1 MB).\n" },
        { "\"$CLI\" eq import many-filters.txt --channel A",
          "many-filters.txt:1001: more than 1000 Filter and Preamp lines, which no filter settings have.\n" },
        { "\"$CLI\" eq import huge-filters.txt --channel A",
          "huge-filters.txt: the file is too large to be filter settings (more than 4 MB).\n" },
        { "\"$CLI\" eq curves good.krp --channel A --measurement many-points.txt",
          "many-points.txt: the text has more than 1048576 lines, which no measurement has.\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.command);
        const auto run = test::runShell (dir, c.command, 60);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_EQ (run.err, c.err);
    }
}

// A preset's name is printed by several commands: an escape in it would recolour or retitle
// the terminal, a bell ring it.
TEST_F (CliHostileInput, APresetNameFromAFileReachesTheTerminalWithoutControlCharacters)
{
    const auto preset = bytesOf (dir.getChildFile ("good.krp"));
    // The name holds a sequence that sets the window title, ended by a bell, then a tab and a
    // switch to red text. The preset's data stays valid.
    put ("escapes.krp", "N\x1b]0;T\aX\tY\x1b[31m\n" + preset.substr (preset.find ('\n') + 1));
    for (const char* command : { "\"$CLI\" preset show escapes.krp", "\"$CLI\" eq import filters.txt --channel A --base escapes.krp",
                                 "\"$CLI\" eq export escapes.krp --channel A", "\"$CLI\" eq export escapes.krp --channel A --format rew" })
    {
        SCOPED_TRACE (command);
        const auto run = test::runShell (dir, command);
        // Such a name is no reason to refuse the file.
        EXPECT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (run.out.find_first_of ("\x1b\a"), std::string::npos) << run.out;
    }
    // Each control character, the tab included, becomes one question mark and the rest stays. The
    // 18 characters are the 15 of the name, the newline and the first two of the next line.
    EXPECT_EQ (test::runShell (dir, "\"$CLI\" preset show escapes.krp").out.substr (0, 18), "N?]0;T?X?Y?[31m\nBE");
}

TEST_F (CliHostileInput, NumbersBeyondAnySenseAreRefused)
{
    // 1e308 is still a finite double, -1001 lies just past the lower end, and nan compares false
    // with everything, so a check for "too low or too high" alone would let it through.
    for (const char* level : { "1e308", "-1001", "nan", "inf" })
    {
        SCOPED_TRACE (level);
        const auto run = test::runShell (dir, std::string ("\"$CLI\" eq curves good.krp --channel A --measurement m.txt --level ") + level);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_EQ (run.err, std::string ("kredit-cli: --level needs a level in dB from -1000 to 1000, not \"") + level + "\".\n");
        EXPECT_EQ (run.out, "");
    }
    // The ends of the range belong to it: -1000 is accepted where -1001 is not.
    const auto edge = test::runShell (dir, "\"$CLI\" eq curves good.krp --channel A --measurement m.txt --level -1000");
    EXPECT_EQ (edge.exitCode, 0) << edge.err;
}
