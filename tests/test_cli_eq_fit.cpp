// kredit-cli eq fit, run as a program on the benchmark set's measurements (tests/data/autoeq).
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "graph/EqFit.h"
#include "graph/ResponseMath.h"
#include "model/AmpMode.h"
#include "model/Nodes.h"
#include "model/PresetText.h"
#include "presets/PresetFile.h"
#include "support/CliRun.h"
#include "support/UniqueDirectory.h"

using namespace kr;
using test::runCliIn;

namespace
{
// Fits measurements with the command line program and checks both of its results: the preset it
// writes, loaded back into a parameter tree and read as bands, and the report on standard error.
// Tests that need a base preset set nodes in a default tree, save it and name that file in the
// arguments. Programs run inside the fixture's temporary directory, so files made there have short
// names, while the shared measurements are passed by full path.
const juce::File data = juce::File (KREDIT_TEST_DATA).getChildFile ("autoeq");

struct CliFitTest : ::testing::Test
{
    ~CliFitTest() override { dir.deleteRecursively(); }

    juce::File file (const char* name, const std::string& content)
    {
        auto f = dir.getChildFile (name);
        f.replaceWithData (content.data(), content.size());
        return f;
    }

    // A full path, since a relative name would be looked up in the test's own directory.
    juce::String sample (const char* name) const { return data.getChildFile (name).getFullPathName(); }

    /** A tree holding the built-in default. */
    static std::unique_ptr<Croot> defaultTree()
    {
        // On the heap, so references taken into the tree, such as `*base->channel[0]`, stay valid
        // as long as the pointer is kept.
        auto root = std::make_unique<Croot>();
        buildAddresses (*root);
        readPresetText (*root, INIT_DATA);
        return root;
    }

    /** The tree of a preset file the command wrote. */
    static std::unique_ptr<Croot> load (const juce::File& preset)
    {
        // Starts from the default, so the file is loaded over a complete tree with its addresses
        // built.
        auto root = defaultTree();
        EXPECT_TRUE (loadPresetFile (*root, preset));
        return root;
    }

    juce::File dir = test::uniqueTempDirectory ("kredit-fit");
};
} // namespace

TEST_F (CliFitTest, WritesTheFitIntoTheChannelAndReportsIt)
{
    const auto run = runCliIn (dir, { "eq", "fit", sample ("room-b.csv"), "--channel", "B", "--range", "30:8000", "--types", "peq,shelf", "--max-boost", "6", "--max-total-boost", "6", "--bass-rise", "4", "--bass-corner", "100", "--tilt", "-1", "-o", "fitted.krp" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_TRUE (run.out.empty());
    // Each of these must appear somewhere in the report. The last one is the wording for a run
    // without --add-crossover.
    for (const char* words : { "Channel B:", "Band 1: ", "Band 8: ", "Residual error RMS over 30 - 8000 Hz: before ",
                               "Headroom: ", "taken as including the channel's crossover" })
        EXPECT_NE (run.err.find (words), std::string::npos) << words << " missing from\n"
                                                            << run.err;

    const auto root = load (dir.getChildFile ("fitted.krp"));
    const auto bands = fit::bandsOf (*root->channel[1]);
    // Channel A as the default has it, for the comparison at the end. The tree is gone after this
    // statement, the bands are not.
    const auto untouched = fit::bandsOf (*defaultTree()->channel[0]);
    int active = 0;
    for (int b = 0; b < fit::bandCount; ++b)
    {
        const auto& band = bands[(size_t) b];
        if (band.type == PEQ_OFF)
            continue;
        ++active;
        // --max-boost limits each band by itself, and no band may sit below the lower end of
        // --range.
        EXPECT_LE (band.gainDb, 6.0f);
        EXPECT_GE (band.freqHz, 30.0f);
        // The report names the band as the file holds it.
        char line[96];
        // For a bell the type is checked too, as in "Band 3: PEQ "; for a shelf only "Band 3: " is
        // looked for.
        std::snprintf (line, sizeof (line), "Band %d: %s", b + 1, band.type == PEQ_BELL ? "PEQ " : "");
        EXPECT_NE (run.err.find (line), std::string::npos) << line;
    }
    // The loop above skips bands that are off, so a fit that did nothing would pass it. This rules
    // that out.
    EXPECT_GE (active, 4);
    // Channel A is the default's.
    const auto a = fit::bandsOf (*root->channel[0]);
    for (int b = 0; b < fit::bandCount; ++b)
        EXPECT_TRUE (a[(size_t) b] == untouched[(size_t) b]);
}

TEST_F (CliFitTest, KeepsTheBandsBeyondNAndAddsTheCrossoverWhenAsked)
{
    // Base: channel A with a crossover and band 8 set by the user.
    auto base = defaultTree();
    auto& a = *base->channel[0];
    // Types are chosen by index, frequencies and gains by value. Band 8 is band[7], and its Q is
    // left at the default, which the report below shows as 1.00.
    a.xover->hp->type->index = XOVER_BUT12;
    a.xover->hp->freq->setValue (45.0f);
    a.xover->lp->type->index = XOVER_LR24;
    a.xover->lp->freq->setValue (2500.0f);
    a.peq->band[7]->type->index = PEQ_BELL;
    a.peq->band[7]->freq->setValue (6000.0f);
    a.peq->band[7]->gain->setValue (-4.5f);
    ASSERT_TRUE (savePresetFile (*base, "base", dir.getChildFile ("base.krp")).wasOk());
    // Read back from the file and not taken from `a`, so that both sides of the comparison have
    // been through the preset's text form with its rounding.
    const auto band8 = fit::bandsOf (*load (dir.getChildFile ("base.krp"))->channel[0])[7];

    // With --bands 4 the fit may use bands 1 to 4; bands 5 to 8 belong to the base.
    const auto run = runCliIn (dir, { "eq", "fit", sample ("speaker.csv"), "--channel", "A", "--range", "60:3000", "--bands", "4", "--add-crossover", "--base", "base.krp", "-o", "out.krp" });
    ASSERT_EQ (run.exitCode, 0) << run.err;
    EXPECT_NE (run.err.find ("crossover is added to the measurement"), std::string::npos) << run.err;
    EXPECT_NE (run.err.find ("Band 8: PEQ 6000 Hz -4.5 dB Q 1.00 (kept)"), std::string::npos) << run.err;
    const auto bands = fit::bandsOf (*load (dir.getChildFile ("out.krp"))->channel[0]);
    EXPECT_TRUE (bands[7] == band8);
    // Indexes 4 to 6 are bands 5 to 7, which are bells in the default. Had the fit cleared the
    // bands it does not use, they would be PEQ_OFF.
    for (int b = 4; b < 7; ++b)
        EXPECT_EQ (bands[(size_t) b].type, PEQ_BELL) << "band " << b + 1 << " is the base's, kept";
}

TEST_F (CliFitTest, WrongUsageAndUnreadableFilesExitOne)
{
    file ("bad.csv", "Frequency,SPL\n20,80\n40,eighty\n");
    file ("target.csv", "100,0\n50,0\n");
    struct Case
    {
        std::vector<juce::String> args;
        const char* message;
    };
    const juce::String room = sample ("room-a.txt");
    // Each case has one fault and is otherwise usable. Two kinds of wrong --range share a message,
    // the reversed "8000:40" and the "40" without an upper end, whereas --bands tells a number out
    // of range (9) from one that is not whole (2.5).
    const Case cases[] = {
        { { "eq", "fit", room }, "--channel A|B is needed" },
        { { "eq", "fit", room, "--channel", "C" }, "--channel needs A or B" },
        { { "eq", "fit", room, "--channel", "A", "--range", "8000:40" }, "--range needs LO:HI" },
        { { "eq", "fit", room, "--channel", "A", "--range", "40" }, "--range needs LO:HI" },
        { { "eq", "fit", room, "--channel", "A", "--bands", "9" }, "--bands needs a number of bands from 1 to 8" },
        { { "eq", "fit", room, "--channel", "A", "--bands", "2.5" }, "--bands needs a whole number" },
        { { "eq", "fit", room, "--channel", "A", "--types", "shelf" }, "--types needs peq or peq,shelf" },
        { { "eq", "fit", room, "--channel", "A", "--max-boost", "-3" }, "--max-boost needs a level in dB from 0 to 15" },
        { { "eq", "fit", room, "--channel", "A", "--bass-rise", "6" }, "--bass-rise DB and --bass-corner HZ go together" },
        { { "eq", "fit", room, "--channel", "A", "--tilt", "x" }, "--tilt needs dB per octave" },
        { { "eq", "fit", room, "--channel", "A", "--max-boost" }, "--max-boost needs a value" },
        { { "eq", "fit", "--channel", "A" }, "a MEASUREMENT file is missing" },
        { { "eq", "fit", "bad.csv", "--channel", "A" }, "bad.csv:3: \"eighty\" in column 2 is not a number." },
        { { "eq", "fit", room, "--channel", "A", "--target", "target.csv" }, "target.csv:2: the frequencies must rise" },
        { { "eq", "fit", "missing.csv", "--channel", "A" }, "missing.csv: " },
        { { "eq", "fit", room, "--channel", "A", "--base", "missing.krp" }, "missing.krp: " },
    };
    for (const auto& c : cases)
    {
        const auto run = runCliIn (dir, c.args);
        EXPECT_EQ (run.exitCode, 1) << c.message;
        // Only a part of standard error is compared, so other text may stand around the message.
        EXPECT_NE (run.err.find (c.message), std::string::npos) << "wanted \"" << c.message << "\" in\n"
                                                                << run.err;
        EXPECT_TRUE (run.out.empty());
    }
    EXPECT_FALSE (dir.getChildFile ("out.krp").exists());
}

TEST_F (CliFitTest, ABiAmpWayIsFittedOverItsPassBandAndSeveralMeasurementsAreAveraged)
{
    // Bi-Amp 1, channel A the LOW way: LR24 low-pass at 1.8 kHz.
    auto base = defaultTree();
    base->ampmode->mode->index = (int) AmpMode::biAmp1;
    auto& a = *base->channel[0];
    a.xover->lp->type->index = XOVER_LR24;
    a.xover->lp->freq->setValue (1800.0f);
    ASSERT_TRUE (savePresetFile (*base, "biamp", dir.getChildFile ("biamp.krp")).wasOk());
    // The expected range is worked out from the saved preset, the same file that the program gets
    // as its base, and printed in whole Hz like the report's.
    const auto [lo, hi] = fit::passBand (fit::crossoverOf (*load (dir.getChildFile ("biamp.krp"))->channel[0]));
    char range[64];
    std::snprintf (range, sizeof (range), "over %.0f - %.0f Hz", lo, hi);

    // No --range is given, which is what lets the way's pass band set the match range.
    const auto way = runCliIn (dir, { "eq", "fit", sample ("room-a.txt"), "--channel", "A", "--base", "biamp.krp", "-o", "way.krp" });
    ASSERT_EQ (way.exitCode, 0) << way.err;
    EXPECT_NE (way.err.find ("Match range: the way's pass band in Bi-Amp 1"), std::string::npos) << way.err;
    EXPECT_NE (way.err.find (range), std::string::npos) << range << " missing from\n"
                                                        << way.err;
    // The pass band must end well below the 1800 Hz corner of the low-pass, not at it.
    EXPECT_LT (hi, 1200.0);
    // --range is the user's, in any mode.
    const auto ranged = runCliIn (dir, { "eq", "fit", sample ("room-a.txt"), "--channel", "A", "--base", "biamp.krp", "--range", "40:8000" });
    EXPECT_NE (ranged.err.find ("over 40 - 8000 Hz"), std::string::npos) << ranged.err;
    // Once the range is given by hand, the report must not mention the pass band, though the base
    // is still in Bi-Amp 1.
    EXPECT_EQ (ranged.err.find ("pass band"), std::string::npos) << ranged.err;

    // Two measurements: their power average, smoothed as asked, named in the report.
    const auto averaged = runCliIn (dir, { "eq", "fit", sample ("room-a.txt"), sample ("room-b.csv"), "--channel", "B", "--smoothing", "1/3" });
    ASSERT_EQ (averaged.exitCode, 0) << averaged.err;
    EXPECT_NE (averaged.err.find ("Measurement: average of 2: "), std::string::npos) << averaged.err;
    // The files are named by full path, so only the end of the list is matched, together with the
    // smoothing.
    EXPECT_NE (averaged.err.find ("room-b.csv, 1/3 octave."), std::string::npos) << averaged.err;
    const auto one = runCliIn (dir, { "eq", "fit", sample ("room-a.txt"), "--channel", "B", "--smoothing", "1/3" });
    // Both runs have the same channel and smoothing and differ only in the second file, so equal
    // presets would mean that room-b.csv had no effect.
    EXPECT_NE (one.out, averaged.out) << "the average is not the first file";
    // A fraction of an octave, but not one of those offered: it must be refused and not replaced
    // by a near one.
    const auto wrong = runCliIn (dir, { "eq", "fit", sample ("room-a.txt"), "--channel", "B", "--smoothing", "1/5" });
    EXPECT_EQ (wrong.exitCode, 1);
    EXPECT_NE (wrong.err.find ("--smoothing needs none, 1/24, 1/12, 1/6 or 1/3"), std::string::npos) << wrong.err;
}
