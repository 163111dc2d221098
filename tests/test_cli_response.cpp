// kredit-cli response, run as a program.
#include "support/UniqueDirectory.h"
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "model/Nodes.h"
#include "presets/PresetFile.h"
#include "support/CliRun.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <regex>
#include <sstream>

using namespace kr;

namespace
{
using test::runCli;

// The fields stand in the order of the CSV columns, which parseCsv relies on when it fills them.
struct Row
{
    double hz, peq, xover, total, phase, groupDelay;
};

/** Parses the CSV; checks the header and that every row has six numbers. */
std::vector<Row> parseCsv (const std::string& out)
{
    std::istringstream in (out);
    std::string line;
    std::getline (in, line);
    EXPECT_EQ (line, "freq_hz,peq_db,xover_db,total_db,phase_deg,group_delay_ms");
    std::vector<Row> rows;
    while (std::getline (in, line))
    {
        // One number and exactly five more, each with at least four decimals. Exponents, "nan" and
        // "inf" do not match, so a value that went wrong in the calculation fails here. Static, so
        // the pattern is compiled only once.
        static const std::regex fourDecimals (R"(-?\d+\.\d{4,}(,-?\d+\.\d{4,}){5})");
        EXPECT_TRUE (std::regex_match (line, fourDecimals)) << line;
        // Zeroed, so that a line that fails to parse still leaves defined values: the checks here
        // report and carry on.
        Row r {};
        EXPECT_EQ (std::sscanf (line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &r.hz, &r.peq, &r.xover, &r.total, &r.phase,
                                &r.groupDelay),
                   6)
            << line;
        rows.push_back (r);
    }
    return rows;
}

struct CliResponseTest : ::testing::Test
{
    CliResponseTest() { dir.createDirectory(); }
    ~CliResponseTest() override { dir.deleteRecursively(); }

    /** A preset file: the default with `lines` applied on top. */
    juce::String preset (const char* name, const std::vector<std::string>& lines)
    {
        // The same order as for any preset: addresses, then the default, then the lines that
        // change it.
        Croot root;
        buildAddresses (root);
        readPresetText (root, INIT_DATA);
        for (auto& l : lines)
            EXPECT_EQ (parseLine (root, l), 0) << l;
        // The file name serves as the preset's name too. The full path is returned because these
        // tests run the program without choosing its directory.
        const std::string text = presetFileText (root, name);
        auto f = dir.getChildFile (name);
        f.replaceWithData (text.data(), text.size());
        return f.getFullPathName();
    }

    juce::File dir = kr::test::uniqueTempDirectory ("kredit-response");
};
} // namespace

TEST_F (CliResponseTest, DefaultPresetIsFlatOnBothChannels)
{
    const auto file = preset ("default.krp", {});
    for (const char* channel : { "A", "B" })
    {
        const auto run = runCli ({ "response", file, "--channel", channel });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        EXPECT_EQ (run.err, "");
        const auto rows = parseCsv (run.out);
        // 200 rows is what the command gives without --points.
        ASSERT_EQ (rows.size(), 200u);
        EXPECT_EQ (rows.front().hz, 20.0);
        EXPECT_EQ (rows.back().hz, 20000.0);
        for (size_t i = 0; i < rows.size(); ++i)
        {
            // Equal steps on a logarithmic scale over three decades: row 0 is 20 Hz, row 1 about
            // 20.706 Hz and row 199 is 20000 Hz. The tolerance leaves room for the rounding to
            // four decimals.
            EXPECT_NEAR (rows[i].hz, 20.0 * std::pow (1000.0, i / 199.0), 0.0001) << i;
            // Exact comparison works because the printed text is parsed: a flat response reads as
            // 0.0000, and a negative zero would compare equal too.
            EXPECT_EQ (rows[i].peq, 0.0) << rows[i].hz;
            EXPECT_EQ (rows[i].xover, 0.0) << rows[i].hz;
            EXPECT_EQ (rows[i].total, 0.0) << rows[i].hz;
        }
    }
}

TEST_F (CliResponseTest, BellAndCrossoverOfTheChosenChannel)
{
    // Channel B: a +6 dB bell at 1 kHz, a 200 Hz LR24 high-pass and -3 dB crossover gain.
    // 601 rows: ten per 1/20 decade, so 200 Hz is a row.
    const auto file = preset ("bell.krp", { "/channel/2/peq/5 sfff PEQ 1k00 +6.0 1.00", "/channel/2/xover/hp sf LR24 200.0", "/channel/2/xover/gain f -3.0" });
    const auto runB = runCli ({ "response", file, "--channel", "B", "--points", "601" });
    ASSERT_EQ (runB.exitCode, 0) << runB.err;
    const auto rows = parseCsv (runB.out);
    ASSERT_EQ (rows.size(), 601u);

    // Starts at the first row and moves only to a strictly higher one, so the pointer is valid
    // even if the curve is flat.
    const Row* peak = &rows[0];
    for (auto& r : rows)
    {
        if (r.peq > peak->peq)
            peak = &r;
        // Three values rounded to four decimals can be off by 0.00005 each, 0.00015 together,
        // which stays below the tolerance.
        EXPECT_NEAR (r.total, r.peq + r.xover, 0.0002) << r.hz;
    }
    EXPECT_NEAR (peak->peq, 6.0, 0.005);
    // 1 kHz falls between two rows; the nearest, row 340, lies at about 1002.4 Hz. Hence the wide
    // tolerance here and the small one on the gain.
    EXPECT_NEAR (peak->hz, 1000.0, 10.0);
    // At 20 kHz the 200 Hz high-pass has no effect left, so only the crossover gain remains.
    EXPECT_NEAR (rows.back().xover, -3.0, 0.01);
    const auto at200 = std::find_if (rows.begin(), rows.end(), [] (const Row& r) { return std::abs (r.hz - 200.0) < 0.01; });
    // Must stop the test if the row is missing, since the next check dereferences the iterator.
    ASSERT_NE (at200, rows.end());
    // An LR24 is two equal Butterworth filters in series, each 3.01 dB down at its frequency; with
    // the gain of -3 dB the row reads about -9.02 dB.
    EXPECT_NEAR (at200->xover, -6.02 - 3.0, 0.01) << "LR24 at its frequency";

    // Channel A of the same file (the default channel) is untouched.
    const auto runA = runCli ({ "response", file, "--points", "50" });
    ASSERT_EQ (runA.exitCode, 0) << runA.err;
    for (auto& r : parseCsv (runA.out))
        EXPECT_EQ (r.total, 0.0) << r.hz;
}

TEST_F (CliResponseTest, BadUsageAndBadFilesExitOneWithAMessageAndNoOutput)
{
    const auto good = preset ("good.krp", {});
    auto bad = dir.getChildFile ("bad.krp");
    bad.replaceWithText ("name\nBEGIN_OSC_DATA\n/channel/1/peq/9 sfff PEQ 1k00 +6.0 1.00\nEND_OSC_DATA");

    struct Case
    {
        std::vector<juce::String> args;
        // Only a part of the message, since the paths in it change from run to run.
        const char* errorPart;
    };
    // One point cannot span a range from 20 Hz to 20 kHz, and "12x" checks that the whole argument
    // has to be a number, not just its beginning.
    const Case cases[] = {
        { { "response" }, "FILE" },
        { { "response", dir.getChildFile ("missing.krp").getFullPathName() }, "missing.krp" },
        { { "response", bad.getFullPathName() }, "bad.krp:3:" },
        { { "response", good, "--channel", "C" }, "--channel" },
        { { "response", good, "--channel" }, "--channel" },
        { { "response", good, "--points", "1" }, "--points" },
        { { "response", good, "--points", "12x" }, "--points" },
        { { "response", good, good }, "one FILE" },
    };
    for (const auto& c : cases)
    {
        const auto run = runCli (c.args);
        SCOPED_TRACE (c.args.back());
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_EQ (run.out, "");
        EXPECT_NE (run.err.find (c.errorPart), std::string::npos) << run.err;
    }
}

TEST_F (CliResponseTest, SumAddsBothChannelsCrossoversAsOneMoreColumn)
{
    // A two-way pair at 2 kHz (row 400 of 601): LR12 in equal polarity cancels there; with
    // channel B's polarity inverted (its delay node) the pair sums flat.
    struct Case
    {
        // The last value is the polarity in degrees: 0 or 180.
        const char* delayLine;
        bool flat;
    };
    for (const auto& c : { Case { "/channel/2/delay fi 0.00 0", false }, Case { "/channel/2/delay fi 0.00 180", true } })
    {
        SCOPED_TRACE (c.delayLine);
        const auto file = preset ("pair.krp", { "/channel/1/xover/lp sf LR12 2k00", "/channel/2/xover/hp sf LR12 2k00", c.delayLine });
        const auto run = runCli ({ "response", file, "--points", "601", "--sum" });
        ASSERT_EQ (run.exitCode, 0) << run.err;
        std::istringstream in (run.out);
        std::string line;
        std::getline (in, line);
        EXPECT_EQ (line, "freq_hz,peq_db,xover_db,total_db,phase_deg,group_delay_ms,xover_sum_db,xover_sum_phase_deg,"
                         "xover_sum_group_delay_ms");
        // Indices 0 to 5 are the columns of Row; 6, 7 and 8 are the level, phase and group delay
        // of the summed crossovers.
        std::vector<std::array<double, 9>> rows;
        while (std::getline (in, line))
        {
            std::array<double, 9> r {};
            ASSERT_EQ (std::sscanf (line.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf,%lf", &r[0], &r[1], &r[2], &r[3], &r[4],
                                    &r[5], &r[6], &r[7], &r[8]),
                       9)
                << line;
            rows.push_back (r);
        }
        ASSERT_EQ (rows.size(), 601u);
        // 601 rows give 200 steps per decade, so row 400 is two decades above 20 Hz. The checks
        // below all depend on that.
        ASSERT_NEAR (rows[400][0], 2000.0, 0.01);
        EXPECT_NEAR (rows[400][2], -6.02, 0.01) << "channel A's own crossover column is unchanged";
        // At the crossover the low way lags a quarter turn; with the high way inverted the two
        // agree there and so does their sum.
        EXPECT_NEAR (rows[400][4], -90.0, 0.01);
        // The low-pass phase is -2 atan(f / 2000 Hz), whose group delay at 2 kHz is 1 / (2 pi
        // 2000) s, about 0.08 ms.
        EXPECT_GT (rows[400][5], 0.05);
        if (c.flat)
        {
            EXPECT_NEAR (rows[400][7], -90.0, 0.01);
            // With one way inverted, the sum of the two LR12 filters is an all-pass: its phase
            // turns but its level stays at 0 dB on every row.
            for (auto& r : rows)
                EXPECT_NEAR (r[6], 0.0, 0.1) << r[0];
        }
        else
            EXPECT_LT (rows[400][6], -40.0);
    }
}
