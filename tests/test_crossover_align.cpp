// Aligning the two ways of a bi-amped speaker: the response math's suggestion and
// kredit-cli xover align.
#include "support/UniqueDirectory.h"
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "graph/CrossoverAlign.h"
#include "model/Nodes.h"
#include "presets/PresetFile.h"
#include "support/CliRun.h"

#include <cmath>

using namespace kr;

namespace
{
struct Pair
{
    ChannelResponse low, high;
};

// Both halves share one filter type and corner. The low way keeps its default polarity and gain,
// so a case's polarity and padding apply to the high way alone.
Pair pairOf (int type, float hz, float lowMs, float highMs, int highPolarity, float highGainDb = 0.0f)
{
    Pair p;
    p.low.setCrossoverHalf (true, type, hz);
    p.high.setCrossoverHalf (false, type, hz);
    p.low.delayMs = lowMs;
    p.high.delayMs = highMs;
    p.high.polarity = highPolarity;
    p.high.crossoverGainDb = highGainDb;
    return p;
}
} // namespace

// Table-driven: the suggestion is computed for each case, compared with the expected values, then
// applied to a copy of the pair and measured again.
TEST (CrossoverAlign, SuggestsTheDelayOrPolarityThatFlattensTheSum)
{
    struct Case
    {
        const char* what;
        int type;
        float hz, lowMs, highMs;
        int polarity;
        // maxMs goes into AlignLimits as the longest delay the suggestion may use. At 300 it does
        // not bind in these cases; at 0.1 it rules out delaying the high way by 0.3 ms.
        float highGainDb, maxMs;
        // expected
        bool changes, invert, polarityIsTheFix;
        // Absolute delays after the suggestion, not amounts to add: a high way at 0.0 that must
        // follow a low way at 0.3 is expected at 0.3.
        float lowAfterMs, highAfterMs;
        double spreadAfterAtMostDb;
    };
    // The LR12 null: at the corner both halves are 6 dB down and 180 degrees apart, so in equal
    // polarity they cancel, and inverting one makes them add. LR24 halves are in phase there, so
    // equal delays are the answer however much the high way is padded.
    const Case cases[] = {
        { "LR24, high way 0.3 ms late", XOVER_LR24, 1000.0f, 0.0f, 0.3f, 0, 0.0f, 300.0f, true, false, false, 0.0f, 0.0f, 0.2 },
        { "LR24, low way 0.3 ms late: the high way follows", XOVER_LR24, 1000.0f, 0.3f, 0.0f, 0, 0.0f, 300.0f, true, false, false, 0.3f, 0.3f, 0.2 },
        { "LR24, the high way must lead: the low way moves", XOVER_LR24, 1000.0f, 0.3f, 0.0f, 0, 0.0f, 0.1f, true, false, false, 0.0f, 0.0f, 0.2 },
        { "LR48 at 100 Hz, high way 2 ms late", XOVER_LR48, 100.0f, 1.0f, 3.0f, 0, 0.0f, 300.0f, true, false, false, 1.0f, 1.0f, 0.2 },
        { "LR12 in equal polarity: a null that delay cannot fix", XOVER_LR12, 1000.0f, 0.0f, 0.0f, 0, 0.0f, 300.0f, true, true, true, 0.0f, 0.0f, 0.2 },
        { "LR12 inverted and aligned: nothing to do", XOVER_LR12, 1000.0f, 0.0f, 0.0f, 180, 0.0f, 300.0f, false, false, false, 0.0f, 0.0f, 0.01 },
        // A padded tweeter: the pad makes the sum a step, which is no reason to move the timing.
        { "LR24 at 1.8 kHz, tweeter -2 dB, woofer 0.20 ms late", XOVER_LR24, 1800.0f, 0.2f, 0.0f, 0, -2.0f, 300.0f, true, false, false, 0.2f, 0.2f, 0.01 },
        { "LR24 at 1.8 kHz, tweeter -4 dB, woofer 0.20 ms late", XOVER_LR24, 1800.0f, 0.2f, 0.0f, 0, -4.0f, 300.0f, true, false, false, 0.2f, 0.2f, 0.01 },
        { "LR24 at 1.8 kHz, tweeter -8 dB, woofer 0.20 ms late", XOVER_LR24, 1800.0f, 0.2f, 0.0f, 0, -8.0f, 300.0f, true, false, false, 0.2f, 0.2f, 0.01 },
        { "LR24 at 1.8 kHz, tweeter -4 dB, aligned: nothing to do", XOVER_LR24, 1800.0f, 0.2f, 0.2f, 0, -4.0f, 300.0f, false, false, false, 0.2f, 0.2f, 0.01 },
        { "LR24 at 1.8 kHz, tweeter +3 dB and inverted, aligned: polarity is the fix", XOVER_LR24, 1800.0f, 0.5f, 0.5f, 180, 3.0f, 300.0f, true, true, true, 0.5f, 0.5f, 0.01 },
        // Inverting would gain 0.04 dB over the best delay: the delay is the suggestion.
        { "BES24, woofer 0.20 ms late: a delay does as well as inverting", XOVER_BES24, 1800.0f, 0.2f, 0.0f, 0, 0.0f, 300.0f, true, false, false, 0.2f, 0.21f, 0.8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto p = pairOf (c.type, c.hz, c.lowMs, c.highMs, c.polarity, c.highGainDb);
        AlignLimits limits;
        limits.maxMs = c.maxMs;
        const auto s = suggestAlignment (p.low, p.high, c.hz, limits);
        EXPECT_EQ (s.changes, c.changes);
        EXPECT_EQ (s.invertHigh, c.invert);
        EXPECT_EQ (s.polarityIsTheFix, c.polarityIsTheFix);
        // The tolerance is tight enough to tell 0.20 from 0.21 ms, which the BES24 case needs: its
        // flattest sum is not at equal delays.
        EXPECT_NEAR (s.lowDelayMs, c.lowAfterMs, 1e-4);
        EXPECT_NEAR (s.highDelayMs, c.highAfterMs, 1e-4);
        EXPECT_LE (s.spreadAfterDb, c.spreadAfterAtMostDb);
        // The reported starting spread must be the figure alignmentSpreadDb gives for the
        // untouched pair, so before and after are on one scale.
        EXPECT_NEAR (s.spreadBeforeDb, alignmentSpreadDb (p.low, p.high, c.hz), 1e-9);
        // A case that expects a change must start clearly uneven, over 1 dB; otherwise a small
        // final spread would prove little.
        if (c.changes)
        {
            EXPECT_GT (s.spreadBeforeDb, 1.0);
        }

        // The suggestion, applied, gives the flatness it promised.
        auto applied = p;
        // The delays replace the old ones because they are absolute.
        applied.low.delayMs = s.lowDelayMs;
        applied.high.delayMs = s.highDelayMs;
        // invertHigh is relative to the present polarity, so it toggles: 0 becomes 180, and the
        // case that starts at 180 goes back to 0.
        if (s.invertHigh)
            applied.high.polarity = c.polarity >= 90 ? 0 : 180;
        EXPECT_NEAR (alignmentSpreadDb (applied.low, applied.high, c.hz), s.spreadAfterDb, 1e-6);
    }
}

namespace
{
struct CliXoverTest : ::testing::Test
{
    // Runs after a failed ASSERT too, so the preset files do not outlive the test.
    ~CliXoverTest() override { dir.deleteRecursively(); }

    // Writes a preset file made of the initial settings with the given lines on top, and returns
    // its full path for the command line.
    juce::String preset (const char* name, const std::vector<std::string>& lines)
    {
        dir.createDirectory();
        Croot root;
        buildAddresses (root);
        // The initial settings go in first; read after the lines, they would overwrite what the
        // test asked for.
        readPresetText (root, INIT_DATA);
        // parseLine returns 0 for a line it accepts, so a mistyped address fails here with its
        // text and not later as a puzzling suggestion.
        for (auto& l : lines)
            EXPECT_EQ (parseLine (root, l), 0) << l;
        const std::string text = presetFileText (root, name);
        auto f = dir.getChildFile (name);
        f.replaceWithData (text.data(), text.size());
        return f.getFullPathName();
    }

    juce::File dir = kr::test::uniqueTempDirectory ("kredit-xover");
};
} // namespace

TEST_F (CliXoverTest, AlignPrintsTheSuggestionAndTheFlatnessBeforeAndAfter)
{
    // 0.30 ms is 108 degrees at 1 kHz. Two equal LR24 halves that far apart sum to cos 54 = 0.59,
    // already about 4.6 dB down at the corner.
    auto run = test::runCli ({ "xover", "align",
                               preset ("late.krp", { "/ampmode s BIAMP1", "/channel/1/xover/lp sf LR24 1k00", "/channel/2/xover/hp sf LR24 1k00", "/channel/2/delay fi 0.30 0" }) });
    // ASSERT, since the text searched below means nothing if the command failed; its error output
    // is shown instead.
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_NE (run.out.find ("channel B delay 0.30 ms; sum flat within 5.37 dB"), std::string::npos) << run.out;
    EXPECT_NE (run.out.find ("suggested: channel B delay 0.00 ms; sum flat within 0.00 dB"), std::string::npos) << run.out;

    // A tweeter padded by 4 dB with the woofer 0.20 ms late: the tweeter follows, in its polarity;
    // once it does, the ways are aligned.
    const std::vector<std::string> padded { "/ampmode s BIAMP1", "/channel/1/xover/lp sf LR24 1k80", "/channel/2/xover/hp sf LR24 1k80",
                                            "/channel/2/xover/gain f -4.0", "/channel/1/delay fi 0.20 0" };
    run = test::runCli ({ "xover", "align", preset ("padded.krp", padded) });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    // The pad itself makes a 4 dB step in the sum, so the flatness is judged without it and can
    // still reach 0.00 dB.
    EXPECT_NE (run.out.find ("judged with the ways' gains (A +0.0 dB, B -4.0 dB) taken out"), std::string::npos) << run.out;
    EXPECT_NE (run.out.find ("suggested: channel B delay 0.20 ms; sum flat within 0.00 dB"), std::string::npos) << run.out;
    auto aligned = padded;
    // Applies the very delay the previous run suggested; a second run must then find nothing left
    // to change.
    aligned.push_back ("/channel/2/delay fi 0.20 0");
    run = test::runCli ({ "xover", "align", preset ("aligned.krp", aligned) });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_NE (run.out.find ("suggested: no change, the ways are already aligned"), std::string::npos) << run.out;

    run = test::runCli ({ "xover", "align",
                          preset ("null.krp", { "/ampmode s BIAMP2", "/channel/1/xover/lp sf LR12 1k00", "/channel/2/xover/hp sf LR12 1k00" }) });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_NE (run.out.find ("suggested: polarity, not delay, is the fix: set channel B's polarity to 180; sum flat within 0.00 dB"),
               std::string::npos)
        << run.out;
}

TEST_F (CliXoverTest, AlignRefusesWhatIsNotALinkedTwoWayPair)
{
    struct Case
    {
        std::vector<std::string> lines;
        const char* message;
    };
    // The first row has both filters but no bi-amp mode, the second lacks channel A's low-pass,
    // and the third has corners of 1 and 2 kHz.
    const Case cases[] = {
        { { "/channel/1/xover/lp sf LR24 1k00", "/channel/2/xover/hp sf LR24 1k00" }, "needs a bi-amp mode" },
        { { "/ampmode s BIAMP1", "/channel/2/xover/hp sf LR24 1k00" }, "switched on" },
        { { "/ampmode s BIAMP1", "/channel/1/xover/lp sf LR24 1k00", "/channel/2/xover/hp sf LR24 2k00" }, "differ" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        const auto run = test::runCli ({ "xover", "align", preset ("p.krp", c.lines) });
        // A refusal leaves standard output empty, so a caller reading it cannot mistake part of a
        // report for a result.
        EXPECT_EQ (run.exitCode, 1);
        EXPECT_TRUE (run.out.empty());
        EXPECT_NE (run.err.find (c.message), std::string::npos) << run.err;
    }
    // No subcommand, an unknown one, and align without a preset: each must fail with exit code 1.
    for (const auto& args : { std::vector<juce::String> { "xover" }, { "xover", "fit" }, { "xover", "align" } })
        EXPECT_EQ (test::runCli (args).exitCode, 1);
}
