// kredit-cli eq import|export|curves, run as a program on the sample files of tests/data/eq/.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "model/Nodes.h"
#include "presets/EqImport.h"
#include "presets/PresetFile.h"
#include "support/CliRun.h"

#include <cmath>
#include <sstream>

using namespace kr;
using test::runCliIn;

namespace
{
// Starts the command line program in a chosen directory and checks its exit code, standard output
// and standard error. Most expectations for imports come from the same core called in-process: a
// filter file is read, a section picked and a plan made, whose report is the expected standard
// error and whose result, applied to a parameter tree, gives the expected preset text. Literal
// lines, tables of error messages and a stored table of curves check what that comparison cannot.
// Samples are only read; what a test writes goes into its fixture's temporary directory, so a run
// there can use short relative names.
const juce::File samples = juce::File (KREDIT_TEST_DATA).getChildFile ("eq");

/** The plan of a sample file's section (not given: its only one), as the core makes it. */
eq::ImportPlan planOf (const std::string& filterFile, std::optional<eq::Section> section = {})
{
    // The second argument is the name as the command line gives it, such as "include/config.txt",
    // not the full path, so that text made from it matches the program's.
    const auto read = eq::readFilterFile (samples.getChildFile (filterFile), filterFile);
    // EXPECT and not ASSERT, as a fatal assertion can only stand in a function returning void.
    // After a failure the code therefore runs on.
    EXPECT_TRUE (read.ok) << read.reason;
    const auto pick = eq::pickSection (read.file, section);
    EXPECT_TRUE (pick.section) << pick.reason;
    // With no section picked the test has failed above already; the fallback only gives planImport
    // a value to work with.
    return eq::planImport (read.file, pick.section.value_or (eq::Section::all));
}

/** The preset file kredit-cli should write: `base` (or the default) with `filterFile`
    imported onto `channel`, named `name`. */
std::string importedPreset (const std::string& filterFile, int channel, const std::string& base, const std::string& name)
{
    Croot root;
    // Preset lines name their parameters by address, so the addresses must be built before any
    // preset text is read.
    buildAddresses (root);
    std::string named;
    // The default goes in first and a base is loaded over it. `named` follows the same order: it
    // holds the default's name until the base replaces it.
    readPresetText (root, INIT_DATA, &named);
    if (! base.empty())
    {
        EXPECT_TRUE (loadPresetFile (root, samples.getChildFile (base), &named));
    }
    // No section is passed on, so this helper suits only filter files that have a single one.
    // `channel` counts from 0: 1 is channel B.
    eq::applyImport (planOf (filterFile), root, channel);
    // An empty `name` keeps the name read last. That is the base's, which an import with --base
    // must not change.
    if (! name.empty())
        named = name;
    return presetFileText (root, named);
}

std::string reportOf (const std::string& filterFile, std::optional<eq::Section> section = {})
{
    return planOf (filterFile, section).report();
}

struct CliEqTest : ::testing::Test
{
    // The member `dir` has its value before this body runs, but that is only a name so far.
    // Without this call the first write into it would find no directory.
    CliEqTest() { dir.createDirectory(); }
    ~CliEqTest() override { dir.deleteRecursively(); }

    juce::File file (const char* name, const std::string& content)
    {
        auto f = dir.getChildFile (name);
        // Writes the bytes as they are, so the line ends stay "\n" on each platform. A second call
        // with the same name replaces the content.
        f.replaceWithData (content.data(), content.size());
        return f;
    }

    juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("kredit-eq", "");
};
} // namespace

TEST_F (CliEqTest, ImportWritesThePresetAndTheReport)
{
    // Onto the built-in default, to standard output: the preset takes the filter file's name.
    const auto run = runCliIn (samples, { "eq", "import", "autoeq-ParametricEQ.txt", "--channel", "B" });
    EXPECT_EQ (run.exitCode, 0);
    // Byte for byte the same preset, for channel index 1, which the file itself writes as
    // /channel/2.
    EXPECT_EQ (run.out, importedPreset ("autoeq-ParametricEQ.txt", 1, "", "autoeq-ParametricEQ"));
    EXPECT_EQ (run.err, reportOf ("autoeq-ParametricEQ.txt"));
    // The comparison above would miss an error that the program and the in-process import share,
    // so two lines are also pinned as text. The "\n" at both ends makes it a match of the whole
    // line; 12k65 is 12.65 kHz.
    EXPECT_NE (run.out.find ("\n/channel/2/peq/8 sfff PEQ 12k65  -3.5 0.80\n"), std::string::npos);
    EXPECT_NE (run.out.find ("\n/channel/1/peq/8 sfff PEQ 10k00  +0.0 1.00\n"), std::string::npos) << "channel A untouched";

    // Onto a base preset, into a file: everything else of the base stays.
    const auto out = dir.getChildFile ("imported.krp");
    // The channel letter is in lower case here, which must work like "A".
    const auto toFile = runCliIn (samples, { "eq", "import", "rew-filter-settings.txt", "--channel", "a", "--base", "base-crossover.krp", "-o", out.getFullPathName() });
    EXPECT_EQ (toFile.exitCode, 0) << toFile.err;
    // With -o the preset goes to the file and standard output stays empty, while the report still
    // goes to standard error.
    EXPECT_EQ (toFile.out, "");
    EXPECT_EQ (toFile.err, reportOf ("rew-filter-settings.txt"));
    EXPECT_EQ (out.loadFileAsString().toStdString(), importedPreset ("rew-filter-settings.txt", 0, "base-crossover.krp", ""));
    // A preset file's first line is its name, here still the base's and not the filter file's.
    EXPECT_EQ (out.loadFileAsString().upToFirstOccurrenceOf ("\n", false, false), "Base with crossover");
    // One entry means that the output was written without leaving a temporary file beside it.
    // Hidden files are not counted.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles), 1);
}

TEST_F (CliEqTest, ImportReadsIncludedFilesAndAsksForASectionWhereThereAreSeveral)
{
    // A config.txt that only includes the file with the filters: the included filters, not
    // eight bands OFF.
    const auto included = runCliIn (samples, { "eq", "import", "include/config.txt", "--channel", "A" });
    EXPECT_EQ (included.exitCode, 0) << included.err;
    EXPECT_EQ (included.err, reportOf ("include/config.txt"));
    EXPECT_NE (included.out.find ("\n/channel/1/peq/1 sfff PEQ 48.0  -6.5 5.00\n"), std::string::npos) << included.out;
    // The text stops after the gain, so the shelf's last value is left open.
    EXPECT_NE (included.out.find ("\n/channel/1/peq/2 sfff LS12 90.0  +3.0 "), std::string::npos) << included.out;

    // Lines for several channels: one section, chosen.
    const auto left = runCliIn (samples, { "eq", "import", "apo-channel-sections.txt", "--channel", "B", "--section", "l" });
    EXPECT_EQ (left.exitCode, 0) << left.err;
    // The report must be the one for the left section alone. The run with "ALL" below uses the
    // same file and must give the other section's report, so an ignored --section would fail one
    // of the two.
    EXPECT_EQ (left.err, reportOf ("apo-channel-sections.txt", eq::Section::left));
    EXPECT_NE (left.out.find ("\n/channel/2/peq/2 sfff PEQ 52.0  -8.0 6.00\n"), std::string::npos) << left.out;
    const auto all = runCliIn (samples, { "eq", "import", "apo-channel-sections.txt", "--channel", "B", "--section", "ALL" });
    EXPECT_EQ (all.exitCode, 0) << all.err;
    EXPECT_EQ (all.err, reportOf ("apo-channel-sections.txt", eq::Section::all));

    struct Case
    {
        std::vector<juce::String> args;
        std::string err;
    };
    // A fault in a file is reported as name:line, one in the arguments after "kredit-cli:". With
    // includes, the name is that of the file holding the faulty line: the missing include is
    // blamed on the file that asks for it, the PK filter without Q on include/filters/bad.txt and
    // not on bad-inside.txt. The file for other channels is refused with --section L too, rather
    // than imported as no filters.
    const Case cases[] = {
        { { "eq", "import", "apo-channel-sections.txt", "--channel", "A" },
          "apo-channel-sections.txt: the file has lines for several channels: all channels (1 filter and a preamp from "
          "line 2), L (2 filters and a preamp from line 6), R (2 filters from line 11); choose one with --section L|R|ALL.\n" },
        { { "eq", "import", "apo-other-channels.txt", "--channel", "A" },
          "apo-other-channels.txt: the file's filters apply only to channels other than L, R and all (L2 R2).\n" },
        { { "eq", "import", "apo-other-channels.txt", "--channel", "A", "--section", "L" },
          "apo-other-channels.txt: the file's filters apply only to channels other than L, R and all (L2 R2).\n" },
        { { "eq", "import", "include/missing.txt", "--channel", "A" },
          "include/missing.txt:2: cannot include \"nowhere.txt\": no such file.\n" },
        { { "eq", "import", "include/bad-inside.txt", "--channel", "A" },
          "include/filters/bad.txt:2: the PK filter has no Q (or BW Oct).\n" },
        { { "eq", "import", "apo-channel-sections.txt", "--channel", "A", "--section", "C" },
          "kredit-cli: --section needs L, R or ALL, not \"C\"." },
    };
    for (const auto& c : cases)
    {
        // The third argument is the filter file, which tells in a failure message which case it
        // was.
        SCOPED_TRACE (c.args[2]);
        const auto run = runCliIn (samples, c.args);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_EQ (run.out, "");
        // Searching backwards from position 0 can only match at the very start, so 0 means that
        // standard error begins with the expected text. More may follow it.
        EXPECT_EQ (run.err.rfind (c.err, 0), 0u) << run.err;
    }
}

TEST_F (CliEqTest, ExportPrintsTheBandsAndReadsBackToTheSamePreset)
{
    const auto imported = dir.getChildFile ("live.krp");
    // ASSERT, because the rest of the test works on the preset written here.
    ASSERT_EQ (runCliIn (samples, { "eq", "import", "apo-config.txt", "--channel", "B", "--base", "base-crossover.krp", "-o", imported.getFullPathName() })
                   .exitCode,
               0);

    // What the import planned is what the preset file holds: band 4's corner is a step it keeps.
    // The shelves boost the bass: Equalizer APO's file lowers the level first, and says so.
    const auto apo = runCliIn (dir, { "eq", "export", "live.krp", "--channel", "B" });
    EXPECT_EQ (apo.exitCode, 0) << apo.err;
    // The start and the end of the note are matched separately, which leaves further decimals of
    // the peak open. A preamp of -5.7 dB covers a peak from 5.6 up to 5.7 dB.
    EXPECT_EQ (apo.err.rfind ("Preamp: -5.7 dB, as the bands boost by up to 5.6", 0), 0u) << apo.err;
    EXPECT_NE (apo.err.find (" dB (at 20 Hz); --no-preamp leaves it out.\n"), std::string::npos) << apo.err;
    // The preset's name becomes a comment line. Band 8 is off and has no line here, whereas the
    // REW format below lists it as "None".
    EXPECT_EQ (apo.out, "# Base with crossover\n"
                        "Preamp: -5.7 dB\n"
                        "Filter 1: ON PK Fc 45.0 Hz Gain -7.5 dB Q 4.50\n"
                        "Filter 2: ON PK Fc 100.0 Hz Gain 1.0 dB Q 2.87\n"
                        "Filter 3: ON PK Fc 63.0 Hz Gain -4.0 dB Q 8.20\n"
                        "Filter 4: ON LS 6dB Fc 63.5 Hz Gain 4.0 dB\n"
                        "Filter 5: ON HS 12dB Fc 6530.0 Hz Gain -3.0 dB\n"
                        "Filter 6: ON LS 12dB Fc 120.0 Hz Gain 2.0 dB\n"
                        "Filter 7: ON HS 6dB Fc 10000.0 Hz Gain 1.5 dB\n");

    const auto bare = runCliIn (dir, { "eq", "export", "live.krp", "--no-preamp", "--channel", "B" });
    EXPECT_EQ (bare.exitCode, 0) << bare.err;
    EXPECT_EQ (bare.err, "");
    // The expected text is the first export with its Preamp line cut out: everything before
    // "Preamp", then everything from "Filter 1" on. The filters themselves must not depend on the
    // option.
    EXPECT_EQ (bare.out, apo.out.substr (0, apo.out.find ("Preamp")) + apo.out.substr (apo.out.find ("Filter 1")));

    const auto rew = runCliIn (dir, { "eq", "export", "live.krp", "--channel", "B", "--format", "rew" });
    EXPECT_EQ (rew.exitCode, 0) << rew.err;
    // The match ends at "Dated: ", as what follows changes from run to run.
    EXPECT_EQ (rew.out.rfind ("Filter Settings file\n\nKR Edit\nDated: ", 0), 0u) << rew.out;
    EXPECT_NE (rew.out.find ("\nFilter  8: ON  None\n"), std::string::npos) << rew.out;

    // Each export read back onto the same preset gives it unchanged.
    const auto preset = imported.loadFileAsString().toStdString();
    for (const auto* text : { &apo.out, &rew.out })
    {
        file ("export.txt", *text);
        // Without -o the preset comes on standard output. The base is given, so it keeps its own
        // name instead of becoming "export".
        const auto back = runCliIn (dir, { "eq", "import", "export.txt", "--channel", "B", "--base", "live.krp" });
        EXPECT_EQ (back.exitCode, 0) << back.err;
        // Holds for the first text too, although it has a Preamp line: that line must change
        // nothing in the preset.
        EXPECT_EQ (back.out, preset) << *text;
    }
}

TEST_F (CliEqTest, BadInputExitsOneWithTheFileAndLineAndNothingOnStandardOutput)
{
    file ("missing-q.txt", "Preamp: -2 dB\nFilter 1: ON PK Fc 100 Hz Gain -3 dB\n");
    file ("bad.krp", "Bad\nBEGIN_OSC_DATA\n/channel/1/peq/9 sfff PEQ 1k +0.0 1.0\nEND_OSC_DATA");
    file ("good.txt", "Filter 1: ON PK Fc 100 Hz Gain -3 dB Q 1\n");
    file ("good.krp", importedPreset ("apo-config.txt", 0, "", "good"));
    file ("bad-measurement.csv", "Frequency, SPL\n20, 70\n20, 71\n");
    struct Case
    {
        std::vector<juce::String> args;
        std::string err; // the whole of standard error, or a part of it after "~"
    };
    // The --width and --level cases name the bad measurement file on purpose: the message must be
    // about the option, which shows that options are checked before the measurement is reported.
    const Case cases[] = {
        { { "eq", "import", "missing-q.txt", "--channel", "A" }, "missing-q.txt:2: the PK filter has no Q (or BW Oct).\n" },
        { { "eq", "import", "none.txt", "--channel", "A" }, "none.txt: no such file.\n" },
        { { "eq", "import", "good.txt", "--channel", "A", "--base", "bad.krp" }, "bad.krp:3: no parameter node at \"/channel/1/peq/9\".\n" },
        { { "eq", "import", "good.txt" }, "~--channel A|B is needed" },
        { { "eq", "import", "good.txt", "--channel", "C" }, "~--channel needs A or B" },
        { { "eq", "import", "good.txt", "--channel" }, "~--channel needs a value" },
        { { "eq", "import", "--channel", "A" }, "~a FILE is missing" },
        { { "eq", "import", "good.txt", "other.txt", "--channel", "A" }, "~unexpected \"other.txt\"" },
        { { "eq", "import", "good.txt", "--channel", "A", "-o", "nodir/x.krp" }, "nodir/x.krp: Couldn't write to the file. The folder does not exist.\n" },
        { { "eq", "export", "good.krp", "--channel", "A", "--format", "csv" }, "~--format needs apo or rew" },
        { { "eq", "export", "bad.krp", "--channel", "A" }, "bad.krp:3: no parameter node at \"/channel/1/peq/9\".\n" },
        { { "eq", "curves", "good.krp", "--channel", "A" }, "~--measurement FILE is needed" },
        { { "eq", "curves", "good.krp", "--channel", "A", "--measurement", "bad-measurement.csv" },
          "bad-measurement.csv:3: the frequencies must rise from line to line.\n" },
        { { "eq", "curves", "good.krp", "--channel", "A", "--measurement", "bad-measurement.csv", "--width", "0" }, "~--width" },
        { { "eq", "curves", "good.krp", "--channel", "A", "--measurement", "bad-measurement.csv", "--level", "loud" }, "~--level" },
        { { "eq", "bogus" }, "~eq needs \"import\", \"export\", \"curves\" or \"fit\"" },
        { { "eq" }, "~eq needs" },
    };
    for (const auto& c : cases)
    {
        // The last two cases have fewer than three arguments, so there is no third one to show.
        SCOPED_TRACE (c.args.size() > 2 ? c.args[2].toStdString() : "eq");
        const auto run = runCliIn (dir, c.args);
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_EQ (run.out, "");
        // Usage errors are searched for as a part of the output; messages about files must be the
        // whole of it, with nothing before or after.
        if (c.err[0] == '~')
            EXPECT_NE (run.err.find (c.err.substr (1)), std::string::npos) << run.err;
        else
            EXPECT_EQ (run.err, c.err);
    }
}

TEST_F (CliEqTest, TheGraphsCurvesForAnImportedFileAgreeWithTheReferenceScript)
{
    // scripts/response-reference.py read rew-filter-settings.txt, snapped it onto channel B of
    // base-crossover.krp and computed the PEQ graph's 660 columns with scipy for the room
    // measurement it wrote: the measurement normalised at 1 kHz, the channel's PEQ and
    // crossover response, and the predicted result of a measurement taken without the
    // crossover (--add-crossover).
    const auto preset = dir.getChildFile ("room.krp");
    const auto import = runCliIn (samples, { "eq", "import", "rew-filter-settings.txt", "--channel", "B", "--base", "base-crossover.krp", "-o", preset.getFullPathName() });
    // Without this preset the curves below would have nothing to work on, so the test stops here.
    ASSERT_EQ (import.exitCode, 0) << import.err;
    const auto run = runCliIn (samples, { "eq", "curves", preset.getFullPathName(), "--channel", "B", "--measurement", "room-measurement.txt", "--add-crossover" });
    ASSERT_EQ (run.exitCode, 0) << run.err;

    auto rows = [] (const std::string& csv) {
        std::vector<std::vector<std::string>> r;
        std::istringstream in (csv);
        for (std::string line; std::getline (in, line);)
        {
            std::vector<std::string> cells;
            std::stringstream s (line);
            for (std::string cell; std::getline (s, cell, ',');)
                cells.push_back (cell);
            // getline gives no cell for an empty one at the end of a line: "20,20.0,1.5,," yields
            // four cells. Filling up to five keeps the indexes 2 to 4 used below in range.
            while (cells.size() < 5)
                cells.emplace_back();
            r.push_back (cells);
        }
        return r;
    };
    const auto got = rows (run.out);
    const auto want = rows (samples.getChildFile ("curves_expected.csv").loadFileAsString().toStdString());
    // One header and 661 rows of values. Both sizes are fatal checks, as the loop indexes the two
    // tables with the same row number.
    ASSERT_EQ (got.size(), 662u);
    ASSERT_EQ (want.size(), got.size());
    EXPECT_EQ (got[0], want[0]);

    // The largest difference for each curve, in the order of the table's last three columns:
    // measured, eq, predicted.
    double worst[3] {};
    int compared = 0;
    for (size_t r = 1; r < got.size(); ++r)
    {
        // The first cell must match as text, the second as a number within 0.001, so that its last
        // digit may be rounded differently.
        ASSERT_EQ (got[r][0], want[r][0]);
        EXPECT_NEAR (std::stod (got[r][1]), std::stod (want[r][1]), 1e-3);
        for (int c = 0; c < 3; ++c)
        {
            const auto& g = got[r][(size_t) c + 2];
            const auto& w = want[r][(size_t) c + 2];
            // An empty cell means no value there, and both tables must agree on it. This is fatal
            // because std::stod throws on an empty string.
            ASSERT_EQ (g.empty(), w.empty()) << "column " << r - 1;
            if (w.empty())
                continue;
            const double d = std::abs (std::stod (g) - std::stod (w));
            worst[c] = std::max (worst[c], d);
            EXPECT_LE (d, 0.05) << got[0][(size_t) c + 2] << " at column " << r - 1;
            ++compared;
        }
    }
    // Cells empty in both tables are skipped above, so without this count the test could pass
    // having compared nothing. 3 curves of 661 values make 1983.
    EXPECT_EQ (compared, 3 * 661) << "the measurement covers the whole graph";
    std::cout << "largest deviation from the reference (dB): measured " << worst[0] << ", eq " << worst[1]
              << ", predicted " << worst[2] << "\n";
}
