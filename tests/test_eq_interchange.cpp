// Filter settings of Equalizer APO, AutoEq and REW onto the PEQ bands and back, and measured
// responses under the PEQ curve. The sample files are in tests/data/eq/.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "graph/MeasuredCurve.h"
#include "graph/ResponseMath.h"
#include "model/Nodes.h"
#include "presets/EqImport.h"
#include "presets/InterchangeText.h"
#include "presets/MeasurementFile.h"
#include "support/RecordingSink.h"

#include <cmath>
#include <random>

using namespace kr;
using namespace kr::eq;

namespace
{
// A missing or unreadable sample comes back as an empty string, so it shows up later as a read
// failure with the reason "no Filter or Preamp line" and not as a file error. The text is decoded
// here; tests that depend on the byte-order mark or on undecoded bytes must use sampleBytes
// instead.
std::string sample (const std::string& name)
{
    return juce::File (KREDIT_TEST_DATA).getChildFile ("eq").getChildFile (name).loadFileAsString().toStdString();
}

/** Reads a sample file's bytes as they are (byte-order mark and CR LF included). */
std::string sampleBytes (const std::string& name)
{
    juce::MemoryBlock bytes;
    juce::File (KREDIT_TEST_DATA).getChildFile ("eq").getChildFile (name).loadFileAsData (bytes);
    // Pointer and length are both passed, so the copy doesn't stop at a zero byte. The result of
    // the load isn't checked: an absent file gives an empty string.
    return std::string ((const char*) bytes.getData(), bytes.getSize());
}

/** The plan of the file's only section. */
ImportPlan planOf (const std::string& text)
{
    const auto read = readFilterText (text);
    // EXPECT, not ASSERT: the function returns a value, and gtest's ASSERT macros work only in
    // functions returning void. After a failure the code therefore runs on, and the value_or below
    // keeps an empty section from being dereferenced.
    EXPECT_TRUE (read.ok) << read.line << ": " << read.reason;
    // std::nullopt means the caller names no section. The pick succeeds only where the file leaves
    // no choice to make; otherwise its reason is printed by the check below.
    const auto pick = pickSection (read.file, std::nullopt);
    EXPECT_TRUE (pick.section) << pick.reason;
    return planImport (read.file, pick.section.value_or (Section::all));
}
} // namespace

// ---- Numbers of other locales ---------------------------------------------------------------------

TEST (InterchangeNumbers, DecimalCommasAndThousandsSeparatorsAreReadWhereTheyCanBeTold)
{
    using interchange::DecimalMark;
    using interchange::LoneGroup;
    // One token with the two hints readNumber gets: the decimal mark the rest of the file has
    // shown, and how the field reads a lone separator when the file has shown none. An empty value
    // means the token must be refused, not read as 0.
    struct Case
    {
        const char* token;
        DecimalMark fileMark;
        LoneGroup lone;
        std::optional<double> value;
    };
    const auto dot = DecimalMark::dot, comma = DecimalMark::comma, unknown = DecimalMark::unknown;
    const auto dec = LoneGroup::decimal, thou = LoneGroup::thousands;
    // With two different separators the last is the decimal mark, and one that repeats can only
    // group. "0,250" and "1234,567" are decimals even where the field prefers thousands, since
    // neither has a valid group in front of the comma. The literals with a \x escape are split in
    // two because a hex escape takes in every hex digit that follows: "\xA0275" would be a single,
    // too large character.
    const Case cases[] = {
        { "1.5", unknown, dec, 1.5 },
        { "-3,2", unknown, dec, -3.2 },
        { "+7", unknown, dec, 7 },
        { "1,234.5", unknown, dec, 1234.5 },
        { "1.234,5", unknown, dec, 1234.5 },
        { "1,234,567", unknown, dec, 1234567 },
        { "12.500,5", unknown, thou, 12500.5 },
        { "0,250", unknown, thou, 0.25 },
        { "1234,567", unknown, thou, 1234.567 },
        { ".5", unknown, dec, 0.5 },
        { "5.", unknown, dec, 5 },
        // One separator before exactly three digits: the file's mark decides, else the field.
        { "12,500", unknown, thou, 12500 },
        { "12,500", unknown, dec, 12.5 },
        { "12,500", dot, dec, 12500 },
        { "12,500", comma, thou, 12.5 },
        { "1.250", comma, dec, 1250 },
        { "1.250", dot, thou, 1.25 },
        // A no-break space (the Windows code page's byte or UTF-8's U+00A0 and U+202F) or an
        // apostrophe groups thousands only: the "." or "," beside it is the decimal mark.
        { "1\xA0"
          "275",
          unknown, dec, 1275 },
        { "1\xC2\xA0"
          "275,5",
          dot, dec, 1275.5 },
        { "12\xE2\x80\xAF"
          "500.25",
          comma, thou, 12500.25 },
        { "1'234'567", unknown, dec, 1234567 },
        { "1\xE2\x80\x99"
          "250",
          unknown, dec, 1250 },
        { "1\xA0"
          "27",
          unknown, thou, std::nullopt },
        { "1\xA0"
          "275.000,5",
          unknown, dec, std::nullopt },
        { "\xA0"
          "275",
          unknown, dec, std::nullopt },
        // Not numbers.
        { "1,23,4", unknown, dec, std::nullopt },
        { "1.2.3", unknown, dec, std::nullopt },
        { "1,2.3,4", unknown, dec, std::nullopt },
        { "-", unknown, dec, std::nullopt },
        { "", unknown, dec, std::nullopt },
        { "1OO", unknown, dec, std::nullopt },
        { "--1", unknown, dec, std::nullopt },
        { "1e3", unknown, dec, std::nullopt },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.token);
        const auto v = interchange::readNumber (c.token, c.fileMark, c.lone);
        // Compared before the value is used: a fatal stop here keeps a refused token from being
        // dereferenced below, and also catches a token that was read although it should have been
        // refused.
        ASSERT_EQ (v.has_value(), c.value.has_value());
        if (v)
        {
            EXPECT_DOUBLE_EQ (*v, *c.value);
        }
    }

    // What a token tells about its file's decimal mark.
    EXPECT_EQ (interchange::decimalMarkOf ("-0,5"), comma);
    EXPECT_EQ (interchange::decimalMarkOf ("2.50"), dot);
    EXPECT_EQ (interchange::decimalMarkOf ("1.234,5"), comma);
    // The comma occurs twice, so it must group, and the mark is a dot although the token has none.
    // The date two lines further on gives comma by the same rule, its dots being the repeated
    // separator.
    EXPECT_EQ (interchange::decimalMarkOf ("1,234,567"), dot);
    // Could be 1250 or 1.25. A token like this must not vote, or it would settle the mark for
    // every other ambiguous number of its file.
    EXPECT_EQ (interchange::decimalMarkOf ("1,250"), unknown);
    EXPECT_EQ (interchange::decimalMarkOf ("63"), unknown);
    EXPECT_EQ (interchange::decimalMarkOf ("25.07.2025"), comma) << "a date would mislead: REW headers do not vote";
    EXPECT_EQ (interchange::decimalMarkOf ("1\xA0"
                                           "275,5"),
               comma);
    // The space groups the thousands, but with no "." or "," beside it there is nothing to tell
    // the decimal mark from.
    EXPECT_EQ (interchange::decimalMarkOf ("1\xA0"
                                           "275"),
               unknown);
}

// ---- Sample files: bands and report ---------------------------------------------------------------

namespace
{
// What the plan must hold for one filled band. The band counts from 0, while the reports and the
// filter numbers in the files count from 1.
struct ExpectedBand
{
    int band, type;
    double hz, db, q; // q 0: a shelf, its Q is not set
};

// A filter the plan leaves out: the line it stands on, counted from 1, and a part of the reason.
// The test searches for that part, so the rest of the wording may change.
struct ExpectedDrop
{
    int line;
    const char* reason;
};

// Everything one sample file must give. The largest difference between the file's filters and the
// bands must lie in the half-open range from maxDifferenceAtLeast to maxDifferenceBelow; a lower
// bound above 0 proves that a loss from clamping or snapping is really reported.
struct SampleCase
{
    const char* file;
    FilterFormat format;
    std::vector<ExpectedBand> bands;
    std::vector<ExpectedDrop> dropped;
    std::vector<int> ignoredLines;
    // Empty when the file has no Preamp line, which is not the same as a preamp of 0 dB.
    std::optional<double> preamp;
    // True when the bands follow the filter numbers of the file, false when they are filled in
    // file order.
    bool byNumber;
    double maxDifferenceAtLeast, maxDifferenceBelow;
};
} // namespace

TEST (EqImportSamples, EachSampleFileGivesItsBandsAndReport)
{
    const char* excess = "more than eight filters";
    // A shelf given by its centre moves to a corner further out. For a 6 dB shelf the factor is
    // 10^(gain/40): 80 Hz at +4 dB gives 80 / 1.259 = 63.5 Hz. For a 12 dB shelf it is
    // 10^(gain/80): 300 Hz at -2 dB gives 300 / 1.059 = 283.2 Hz, the size of the gain counting
    // and not its sign. In apo-beyond-ranges.txt the expected difference comes from +20.5 dB held
    // at +15 dB, 5.5 dB at the peak.
    const SampleCase cases[] = {
        { "autoeq-ParametricEQ.txt", FilterFormat::apo, { { 0, PEQ_BELL, 21, 6.5, 1.1 }, { 1, PEQ_BELL, 85, 7.0, 3.0 }, { 2, PEQ_BELL, 110, -2.5, 2.7 }, { 3, PEQ_BELL, 210, 6.0, 2.1 }, { 4, PEQ_BELL, 710, -1.0, 0.6 }, { 5, PEQ_BELL, 1600, 2.5, 2.7 }, { 6, PEQ_BELL, 4250, -5.0, 3.1 }, { 7, PEQ_BELL, 12650, -3.5, 0.8 } }, { { 8, excess }, { 10, excess } }, {}, -6.4, false, 0.25, 0.6 },
        { "apo-config.txt", FilterFormat::apo, { { 0, PEQ_BELL, 45, -7.5, 4.5 }, { 1, PEQ_BELL, 100, 1.0, 2.87 }, // BW 0.5 octaves: Q 2.871, kept as "2.87"
                                                 { 2, PEQ_BELL, 63, -4.0, 8.2 },                                  // REW's Modal: a peaking filter
                                                 { 3, PEQ_LS6, 63.5, 4.0, 0 },                                    // LSC 6 dB, centre 80 Hz
                                                 { 4, PEQ_HS12, 6530, -3.0, 0 },                                  // HSC Q 0.7071, centre 6 kHz
                                                 { 5, PEQ_LS12, 120, 2.0, 0 },
                                                 { 6, PEQ_HS6, 10000, 1.5, 0 } },
          { { 14, "switched OFF" }, { 15, "no high-pass" }, { 16, "no low-pass" }, { 17, "no notch" }, { 18, "no all-pass" }, { 19, "no band-pass" }, { 20, "IIR" }, { 21, "unknown filter type \"XYZ\"" } },
          { 2, 22 },
          -4.5,
          false,
          0.0,
          0.01 },
        { "apo-decimal-comma-crlf-bom.txt", FilterFormat::apo, { { 0, PEQ_BELL, 1250, -3.5, 1.41 }, { 1, PEQ_BELL, 12500, 2.0, 4.0 }, { 2, PEQ_LS12, 63.5, 4.5, 0 }, { 3, PEQ_BELL, 250, -6.0, 2.5 } }, {}, {}, -3.2, true, 0.0, 0.01 },
        { "apo-beyond-ranges.txt", FilterFormat::apo, { { 0, PEQ_BELL, 20, -3.0, 1.0 }, { 1, PEQ_BELL, 20000, -2.0, 1.0 }, { 2, PEQ_BELL, 1000, 15.0, 2.0 }, { 3, PEQ_BELL, 2000, -15.0, 10.0 }, { 4, PEQ_BELL, 300, -4.0, 0.1 }, { 5, PEQ_HS12, 16000, -15.0, 0 } }, {}, {}, std::nullopt, true, 4.5, 5.6 },
        { "rew-filter-settings.txt", FilterFormat::rew, { { 0, PEQ_BELL, 63, -5.0, 4.0 }, { 1, PEQ_BELL, 125, -3.5, 2.5 }, { 3, PEQ_LS12, 45, 3.0, 0 }, { 5, PEQ_LS12, 283.2, -2.0, 0 }, // LS with Q 0.707, centre 300 Hz
                                                          { 6, PEQ_HS6, 8000, -2.5, 0 },
                                                          { 7, PEQ_BELL, 1540, 1.5, 6.0 } },
          { { 12, "switched OFF" } },
          {},
          std::nullopt,
          true,
          0.0,
          0.01 },
        { "rew-decimal-comma.txt", FilterFormat::rew, { { 0, PEQ_BELL, 63, -5.0, 4.0 }, { 1, PEQ_BELL, 1250, 2.5, 1.0 }, { 2, PEQ_HS12, 10410, -1.5, 0 } }, // HS, centre 10 kHz
          {},
          {},
          std::nullopt,
          true,
          0.005,
          0.1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        // The bytes go in undecoded, so the reader itself has to cope with the byte-order mark and
        // the CR LF of the decimal-comma sample.
        const auto plan = planOf (sampleBytes (c.file));
        EXPECT_EQ (plan.format, c.format);
        // Fatal, because the loop below indexes both lists with the same i. The dropped filters
        // are guarded in the same way.
        ASSERT_EQ (plan.bands.size(), c.bands.size());
        for (size_t i = 0; i < c.bands.size(); ++i)
        {
            const auto& got = plan.bands[i];
            const auto& want = c.bands[i];
            SCOPED_TRACE (testing::Message() << "band " << want.band + 1);
            EXPECT_EQ (got.band, want.band);
            EXPECT_EQ (got.type, want.type);
            // A relative tolerance, since the frequencies span three decades: 1.2e-5 is 0.0002 Hz
            // at 20 Hz and 0.24 Hz at 20 kHz.
            EXPECT_NEAR (got.freqHz / want.hz, 1.0, 1.2e-5) << got.freqHz;
            // Exact equality works here because the gains in the table are multiples of 0.5 dB,
            // which a float holds without rounding.
            EXPECT_EQ (got.gainDb, (float) want.db);
            // A shelf must leave the Q unset, so that applying the plan doesn't overwrite the Q
            // the band already has. EqTreeTest checks that effect on the tree.
            EXPECT_EQ (got.setsQ, want.q > 0);
            if (want.q > 0)
            {
                EXPECT_NEAR (got.q / want.q, 1.0, 3e-5) << got.q;
            }
        }
        ASSERT_EQ (plan.dropped.size(), c.dropped.size());
        for (size_t i = 0; i < c.dropped.size(); ++i)
        {
            EXPECT_EQ (plan.dropped[i].filter.place.line, c.dropped[i].line);
            EXPECT_NE (plan.dropped[i].reason.find (c.dropped[i].reason), std::string::npos) << plan.dropped[i].reason;
        }
        std::vector<int> ignored;
        for (auto& i : plan.ignored)
            ignored.push_back (i.place.line);
        EXPECT_EQ (ignored, c.ignoredLines);
        // Presence is compared first; the values are compared only where both exist, so a missing
        // preamp fails here without dereferencing an empty optional.
        EXPECT_EQ (plan.preampDb.has_value(), c.preamp.has_value());
        if (plan.preampDb && c.preamp)
        {
            EXPECT_NEAR (*plan.preampDb, *c.preamp, 1e-9);
        }
        EXPECT_EQ (plan.placedByNumber, c.byNumber);
        EXPECT_GE (plan.maxDifferenceDb, c.maxDifferenceAtLeast);
        EXPECT_LT (plan.maxDifferenceDb, c.maxDifferenceBelow);
    }
}

TEST (EqImportSamples, TheReportSaysPerBandWhatWasAskedAndWhatTheAmplifierWillDo)
{
    // The whole text is compared, so any change of wording, order or rounding in the report has to
    // be made here too. The Q of band 2 comes from its bandwidth: sqrt(2^0.5) / (2^0.5 - 1) =
    // 1.189 / 0.414 = 2.871, which the band keeps as 2.87.
    EXPECT_EQ (planOf (sample ("apo-config.txt")).report(),
               "Equalizer APO configuration, the lines for L and for all channels: 7 filters for the PEQ bands, 8 not imported.\n"
               "Band 1: PK Fc 45 Hz Gain -7.5 dB Q 4.5 (line 7) -> PEQ 45.0 Hz -7.5 dB Q 4.50, differs by up to 0.00 dB.\n"
               "Band 2: PEQ Fc 100 Hz Gain +1 dB BW Oct 0.5 (line 8) -> PEQ 100.0 Hz +1.0 dB Q 2.87, differs by up to 0.00 dB; "
               "BW 0.5 octaves is Q 2.871.\n"
               "Band 3: Modal Fc 63 Hz Gain -4 dB Q 8.2 (line 9) -> PEQ 63.0 Hz -4.0 dB Q 8.20, differs by up to 0.00 dB; "
               "REW's modal filter is a peaking filter (its Q set by REW from the decay-time target).\n"
               "Band 4: LSC 6 dB Fc 80 Hz Gain +4 dB (line 10) -> LS6 63.5 Hz +4.0 dB, differs by up to 0.00 dB; "
               "centre 80 Hz is the corner 63.5 Hz.\n"
               "Band 5: HSC Fc 6000 Hz Gain -3 dB Q 0.7071 (line 11) -> HS12 6530.0 Hz -3.0 dB, differs by up to 0.00 dB; "
               "centre 6000 Hz is the corner 6530.0 Hz.\n"
               "Band 6: LS 12dB Fc 120 Hz Gain +2 dB (line 12) -> LS12 120.0 Hz +2.0 dB, differs by up to 0.00 dB.\n"
               "Band 7: HS 6dB Fc 10000 Hz Gain +1.5 dB (line 13) -> HS6 10000.0 Hz +1.5 dB, differs by up to 0.00 dB.\n"
               "Band 8: OFF\n"
               "The bands are filled in file order.\n"
               "Not imported: line 14, PK Fc 2000 Hz Gain +6 dB Q 1: switched OFF.\n"
               "Not imported: line 15, HP Fc 25 Hz: the PEQ bands have no high-pass (the crossover has one).\n"
               "Not imported: line 16, LPQ Fc 18000 Hz Q 0.5: the PEQ bands have no low-pass (the crossover has one).\n"
               "Not imported: line 17, NO Fc 50 Hz: the PEQ bands have no notch.\n"
               "Not imported: line 18, AP Fc 900 Hz Q 0.707: the PEQ bands have no all-pass.\n"
               "Not imported: line 19, BP Fc 1000 Hz Q 2: the PEQ bands have no band-pass.\n"
               "Not imported: line 20, IIR: the PEQ bands take no IIR coefficients.\n"
               "Not imported: line 21, XYZ: unknown filter type \"XYZ\".\n"
               "Ignored: line 2, \"Device: Speakers USB Audio Device\".\n"
               "Ignored: line 22, \"GraphicEQ: 25 6; 40 4.5; 63 3\".\n"
               "Preamp -4.5 dB not applied: the PEQ bands cannot carry it (the channel's crossover gain could).\n"
               "Largest difference between the file's filters for the PEQ bands and the bands, 20 Hz - 20 kHz: "
               "0.00 dB.\n");

    // Clamped values say so, band by band.
    const auto report = planOf (sample ("apo-beyond-ranges.txt")).report();
    // Each note is searched for by itself, so the order of the bands doesn't matter here. The last
    // entry is two literals joined into one: a full band line whose 5.50 dB is the 20.5 dB asked
    // for less the 15 dB given.
    for (const char* note : { "Fc 10 Hz is below the amplifier's 20 Hz", "Fc 25000 Hz is above the amplifier's 20000 Hz",
                              "Gain +20.5 dB is above the amplifier's +15 dB", "Gain -18 dB is below the amplifier's -15 dB",
                              "Q 20 is above the amplifier's 10", "Q 0.05 is below the amplifier's 0.1",
                              "Band 3: PK Fc 1000 Hz Gain +20.5 dB Q 2 (line 3) -> PEQ 1000.0 Hz +15.0 dB Q 2.00, "
                              "differs by up to 5.50 dB" })
        EXPECT_NE (report.find (note), std::string::npos) << note << "\n"
                                                          << report;
}

TEST (EqImportSamples, LinesThatCannotBeReadAreNamedWithTheirReason)
{
    struct Case
    {
        const char* text;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        { "Filter 1: ON PK Fc 100 Hz Gain -3 dB\n", 1, "the PK filter has no Q" },
        { "Preamp: -3 dB\nFilter 2: ON PK Gain -3 dB Q 1\n", 2, "the PK filter has no Fc" },
        { "Filter: ON LS 6dB Fc 50 Hz\n", 1, "the LS 6dB filter has no Gain" },
        { "Preamp: 1 dB\r\n\r\nFilter 1: ON PK Fc 1OO Hz Gain 3 dB Q 1\r\n", 3, "Fc \"1OO\" is not a number" },
        { "Filter 1 ON PK Fc 100 Hz Gain -3 dB Q 1\n", 1, "a Filter line without its colon" },
        { "Filter 1: MAYBE PK Fc 100 Hz\n", 1, "ON or OFF" },
        { "Filter 1: ON\n", 1, "no type" },
        { "Filter 1: ON LS 9dB Fc 100 Hz Gain 3 dB\n", 1, "LS takes 6dB or 12dB" },
        { "Filter 1: ON PK Fc 100 Hz Gain 3 dB Q 1 BW Oct 1\n", 1, "both Q and BW Oct" },
        { "Filter 1: ON PK Fc 0 Hz Gain 3 dB Q 1\n", 1, "Fc must be above 0 Hz" },
        { "Filter 1: ON PK Fc 100 Hz Gain 3 dB Q -1\n", 1, "Q must be above 0" },
        { "Filter 1: ON PK Fc 100 Hz Fc 200 Hz Gain 3 dB Q 1\n", 1, "Fc is given twice" },
        { "Filter 1: ON PK Fc 100 Hz Gain 3 dB Q 1 # boost\n", 1, "unexpected \"#\"" },
        { "Filter x: ON PK Fc 100 Hz Gain 3 dB Q 1\n", 1, "\"x\" is not a filter number" },
        { "Preamp: loud\n", 1, "Preamp \"loud\" is not a number" },
        { "", 0, "no Filter or Preamp line" },
        { "# nothing but a comment\nDevice: Speakers\n", 0, "no Filter or Preamp line" },
        { "* Measurement data measured by REW V5.20\n20.0, 70.1, 12.5\n", 0, "looks like a measurement" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto read = readFilterText (c.text);
        EXPECT_FALSE (read.ok);
        EXPECT_EQ (read.line, c.line);
        EXPECT_NE (read.reason.find (c.reason), std::string::npos) << read.reason;
        // A failed read hands out no filters, so a caller that overlooks ok has nothing to import.
        EXPECT_TRUE (read.file.filters.empty());
    }
}

TEST (EqImportSamples, CentreShelvesBecomeTheCornerShelvesWithTheSameMiddle)
{
    // The corner lies where the amplifier's own shelf, with the gain it gets, is half that gain
    // at Fc. A cookbook shelf of slope S = 0.5 is exactly a first-order shelf and S = 1
    // (Q = 1/sqrt 2) a Butterworth one: they then agree with LS6 ... HS12 up to the snapping.
    // Other slopes and Qs keep a difference, which the report shows.
    struct Case
    {
        // The filter without its "Filter 1: ON " prefix, which the loop adds. The difference the
        // plan reports must be at least atLeast and stay under below.
        const char* filter;
        int type;
        double atLeast, below;
    };
    const Case cases[] = {
        { "LSC 12 dB Fc 100 Hz Gain 9 dB", PEQ_LS12, 0.0, 0.05 },
        { "HSC 12 dB Fc 1000 Hz Gain -12 dB", PEQ_HS12, 0.0, 0.05 },
        // High up, where the bilinear transform bends the shelves: AutoEq's every profile ends
        // with "HSC Fc 10000 Hz".
        { "HSC 12 dB Fc 5000 Hz Gain -12 dB", PEQ_HS12, 0.0, 0.05 },
        { "HSC Fc 10000 Hz Gain -9.0 dB Q 0.7071", PEQ_HS12, 0.0, 0.02 },
        { "HSC Fc 10000 Hz Gain 6.0 dB Q 0.7071", PEQ_HS12, 0.0, 0.02 },
        { "LSC 6 dB Fc 200 Hz Gain -6 dB", PEQ_LS6, 0.0, 0.05 },
        { "HSC 6 dB Fc 2000 Hz Gain 10 dB", PEQ_HS6, 0.0, 0.05 },
        { "LSC Fc 60 Hz Gain 4.5 dB Q 0.7071", PEQ_LS12, 0.0, 0.05 },
        { "LSC Fc 105 Hz Gain 7.3 dB Q 0.7071", PEQ_LS12, 0.15, 0.25 }, // the gain's step: 7.5 dB
        { "HSC 4 dB Fc 1000 Hz Gain 8 dB", PEQ_HS6, 0.2, 3.0 },         // between the two slopes
        { "HS Fc 8000 Hz Gain 12 dB", PEQ_HS12, 0.1, 1.5 },             // S = 0.9
        { "LSC Fc 100 Hz Gain 9 dB Q 2", PEQ_LS12, 1.0, 8.0 },          // a resonant shelf
        { "LSC Fc 100 Hz Gain 9 dB BW Oct 1.9", PEQ_LS12, 0.0, 0.05 },  // BW 1.9 octaves: Q 0.7071
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.filter);
        const auto read = readFilterText (std::string ("Filter 1: ON ") + c.filter + "\n");
        ASSERT_TRUE (read.ok) << read.reason;
        const auto plan = planImport (read.file, Section::all);
        // Fatal, since the band is taken by index right after.
        ASSERT_EQ (plan.bands.size(), 1u);
        const auto& b = plan.bands[0];
        EXPECT_EQ (b.type, c.type);
        EXPECT_GE (plan.maxDifferenceDb, c.atLeast);
        EXPECT_LT (plan.maxDifferenceDb, c.below);
        EXPECT_NEAR (b.maxDifferenceDb, plan.maxDifferenceDb, 1e-9) << "one band: the same difference";
        // The plan sets no Q for a shelf, so a plain 1.0 goes in where the design function wants
        // one.
        const auto section = designPeqSection (b.type, b.freqHz, b.gainDb, 1.0f);
        // Checks the rule directly on the amplifier's own response: at the Fc the file gives, the
        // shelf must have half its gain, such as 4.5 dB at 100 Hz for the first case. The division
        // by 2 turns the result of sectionsResponse into dB.
        EXPECT_NEAR (sectionsResponse (&section, 1, (float) *read.file.filters[0].fcHz) / 2.0, b.gainDb / 2.0, 0.03)
            << "the middle of the transition at Fc, as near as the steps a preset keeps (10 Hz from 1 kHz up) allow";
    }
    // Without the bend of the bilinear transform the corner would be 10000 * 10^(9/80) = 12957 Hz.
    // The amplifier's shelf is compressed towards the top of the band, so its half-gain point
    // meets 10 kHz with a lower corner.
    EXPECT_NEAR (planOf ("Filter 1: ON HSC Fc 10000 Hz Gain -9.0 dB Q 0.7071\n").bands[0].freqHz, 12660.0f, 0.2f) << "\"12k66\"";

    // A middle so high that the corner would lie beyond 20 kHz: the corner stops there, and
    // the report says so.
    const auto high = planOf ("Filter 1: ON HSC Fc 16000 Hz Gain -14 dB Q 0.7071\n");
    ASSERT_EQ (high.bands.size(), 1u);
    EXPECT_EQ (high.bands[0].freqHz, 20000.0f);
    const auto report = high.report();
    // The search text stops after the first digit of the corner that was computed, so its exact
    // value beyond 20 kHz isn't pinned down.
    EXPECT_NE (report.find ("centre 16000 Hz is the corner 20000.0 Hz; the corner 2"), std::string::npos) << report;
    EXPECT_NE (report.find (" Hz is above the amplifier's 20000 Hz"), std::string::npos) << report;
}

TEST (EqImportSamples, BandsFollowTheFilterNumbersOnlyWhenTheyNameDistinctBands)
{
    struct Case
    {
        const char* text;
        std::vector<int> bands;
    };
    // The numbers count for all filters or for none. A 9 has no band, a 3 given twice names one
    // band for two filters, and a missing number names none; in each case both filters go to bands
    // 0 and 1. In the last case the high-pass gets no band, and the peak still goes to the band of
    // its number 5, index 4.
    const Case cases[] = {
        { "Filter 3: ON PK Fc 100 Hz Gain 3 dB Q 1\nFilter 8: ON PK Fc 200 Hz Gain 3 dB Q 1\n", { 2, 7 } },
        { "Filter 3: ON PK Fc 100 Hz Gain 3 dB Q 1\nFilter 9: ON PK Fc 200 Hz Gain 3 dB Q 1\n", { 0, 1 } },
        { "Filter 3: ON PK Fc 100 Hz Gain 3 dB Q 1\nFilter 3: ON PK Fc 200 Hz Gain 3 dB Q 1\n", { 0, 1 } },
        { "Filter: ON PK Fc 100 Hz Gain 3 dB Q 1\nFilter 2: ON PK Fc 200 Hz Gain 3 dB Q 1\n", { 0, 1 } },
        { "Filter 2: ON HP Fc 30 Hz\nFilter 5: ON PK Fc 200 Hz Gain 3 dB Q 1\n", { 4 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        std::vector<int> bands;
        for (auto& b : planOf (c.text).bands)
            bands.push_back (b.band);
        EXPECT_EQ (bands, c.bands);
    }
}

// ---- Applying and exporting ----------------------------------------------------------------------

namespace
{
// A parameter tree for the tests that apply and export. gtest builds a new fixture for each test,
// so whatever a test writes into the tree is gone in the next one.
struct EqTreeTest : ::testing::Test
{
    // The addresses have to be built before a test reads them: the check that an import stays
    // within one channel goes by the address of each node.
    EqTreeTest() { buildAddresses (root); }

    /** Every parameter index of the tree, in tree order. */
    std::vector<int> indexes()
    {
        std::vector<int> v;
        // Flattens the tree into one list whose positions depend only on the walk. Two snapshots
        // can be compared position by position as long as no node is added in between. The cast is
        // unchecked and relies on a parameter node having nothing but Cparam children.
        root.forEachParameterNode ([&] (Cnode& n) {
            for (auto* c = n.firstChildOrNull(); c != nullptr; c = n.nextSiblingOrNull (c))
                v.push_back (static_cast<Cparam*> (c)->index);
        });
        return v;
    }

    Croot root;
};

} // namespace

TEST_F (EqTreeTest, ApplyingWritesTheChannelsEightBands)
{
    // A fixed seed makes the run repeatable: the standard fixes the sequence of mt19937, so a
    // failure comes back with the same values on every platform.
    std::mt19937 random (7);
    root.forEachParameterNode ([&] (Cnode& n) {
        for (auto* c = n.firstChildOrNull(); c != nullptr; c = n.nextSiblingOrNull (c))
        {
            auto* p = static_cast<Cparam*> (c);
            // The + 1 brings the highest index into the draw. Filling the whole tree with
            // arbitrary values matters because a stray write of a default would go unnoticed in a
            // tree that holds defaults.
            p->index = (int) (random() % (unsigned) (p->maxIndex + 1));
        }
    });
    auto& bands = root.channel[1]->peq->band;
    // Set by hand so that the import really changes the type of this band from a bell to a shelf,
    // whatever the random fill gave.
    bands[3]->type->index = PEQ_BELL;
    const int shelfQ = bands[3]->qual->index;  // band 4 becomes a shelf: its Q stays
    const int offFreq = bands[4]->freq->index; // band 5 becomes OFF: its values stay
    // Taken after the line that sets band 4 to a bell; otherwise the test's own write would count
    // as a change made by the import.
    const auto before = indexes();

    applyImport (planOf (sample ("rew-filter-settings.txt")), root, 1);

    // Bands 3 and 5 (index 2 and 4) get no filter from the file and must end up OFF: an import
    // replaces the channel's whole EQ and leaves no earlier band sounding.
    const int types[8] = { PEQ_BELL, PEQ_BELL, PEQ_OFF, PEQ_LS12, PEQ_OFF, PEQ_LS12, PEQ_HS6, PEQ_BELL };
    for (int b = 0; b < 8; ++b)
        EXPECT_EQ (bands[b]->type->index, types[b]) << "band " << b + 1;
    EXPECT_NEAR (bands[0]->freq->getValue(), 63.0f, 0.001f);
    EXPECT_EQ (bands[0]->gain->getValue(), -5.0f);
    EXPECT_NEAR (bands[0]->qual->getValue(), 4.0f, 0.0001f);
    // The index is compared, not the value, so even a change too small to show in a rounded value
    // is caught.
    EXPECT_EQ (bands[3]->qual->index, shelfQ);
    EXPECT_EQ (bands[4]->freq->index, offFreq);

    // Nothing but channel B's PEQ bands changed.
    const auto after = indexes();
    // Runs along with the walk and must step for every parameter, changed or not, in the same
    // order as indexes(). That is why it is advanced in the head of the inner loop.
    int parameter = 0;
    root.forEachParameterNode ([&] (Cnode& n) {
        for (auto* c = n.firstChildOrNull(); c != nullptr; c = n.nextSiblingOrNull (c), ++parameter)
            if (after[(size_t) parameter] != before[(size_t) parameter])
            {
                // rfind with position 0 can match only at the very start, which makes it a test
                // for a prefix. Channel index 1 has the number 2 in the addresses.
                EXPECT_EQ (n.address.rfind ("/channel/2/peq/", 0), 0u) << n.address;
            }
    });
}

TEST_F (EqTreeTest, ExportThenImportGivesTheSameBands)
{
    // Bands of every type at any step a preset file holds, both formats, both channels.
    std::mt19937 random (2024);
    for (int round = 0; round < 60; ++round)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (auto* b : root.channel[ch]->peq->band)
            {
                b->type->index = (int) (random() % 6);
                b->freq->index = (int) (random() % 600001);
                b->gain->index = (int) (random() % 61);
                b->qual->index = (int) (random() % 100001);
                // The steps a preset file holds: what the import gives and a user saves.
                std::string values;
                // Writing the values as text and reading them back moves each index to one the
                // text can express. Without this, a random index between two such steps would be
                // rounded by the export and could not come back as the same index.
                b->formatValues (values);
                ASSERT_EQ (b->parseValues (values.c_str()), 0) << values;
            }
        for (auto format : { FilterFormat::apo, FilterFormat::rew })
            for (int ch = 0; ch < 2; ++ch)
            {
                const auto text = exportFilters (*root.channel[ch], format, { "round trip", "2025-03-03 18:42:10" });
                // Both the indices and the preamp must be taken before the bands are spoiled
                // below, as the preamp is worked out from the bands as they stand.
                const auto wanted = indexes();
                const double preamp = exportPreampDb (*root.channel[ch]);
                // Spoil what the file carries: every type; frequency and gain of the active
                // bands, Q of the PEQ ones. The rest stays as the tree has it.
                for (auto* b : root.channel[ch]->peq->band)
                {
                    const int type = b->type->index;
                    // Gives every band a type other than its own: HS12 becomes OFF and any other
                    // becomes HS12. An import that skipped a band could therefore not pass by
                    // luck.
                    b->type->index = type == PEQ_HS12 ? PEQ_OFF : PEQ_HS12;
                    // The file says nothing about the frequency and gain of a band that is off, so
                    // spoiling them would make the final comparison fail although the import is
                    // right. The same goes for the Q of a shelf.
                    if (type != PEQ_OFF)
                        b->freq->index = b->gain->index = 0;
                    if (type == PEQ_BELL)
                        b->qual->index = 0;
                }
                const auto read = readFilterText (text);
                ASSERT_TRUE (read.ok) << read.line << ": " << read.reason << "\n"
                                      << text;
                EXPECT_EQ (read.file.format, format);
                const auto plan = planImport (read.file, Section::all);
                // Equalizer APO's file lowers the level by what the bands boost.
                EXPECT_EQ (plan.preampDb.value_or (0.0), format == FilterFormat::apo ? preamp : 0.0) << text;
                EXPECT_TRUE (plan.dropped.empty()) << text;
                EXPECT_LT (plan.maxDifferenceDb, 1e-3) << text;
                applyImport (plan, root, ch);
                // Fatal also because the next pass relies on it: the tree is now as it was before
                // the spoiling, so the other channel and the other format start from the same
                // bands.
                ASSERT_EQ (indexes(), wanted) << text;
            }
    }
}

TEST_F (EqTreeTest, ImportThenExportGivesTheSameFiltersWhereTheBandsCanHoldThem)
{
    // Peaks and corner shelves within the ranges come back as they were written, up to the
    // steps of the preset file; the centre
    // shelf of the REW sample comes back as the corner shelf it became.
    for (auto [name, format] : { std::pair { "rew-filter-settings.txt", FilterFormat::rew },
                                 std::pair { "apo-decimal-comma-crlf-bom.txt", FilterFormat::apo } })
    {
        SCOPED_TRACE (name);
        const auto original = readFilterText (sampleBytes (name));
        ASSERT_TRUE (original.ok);
        applyImport (planImport (original.file, Section::all), root, 0);
        const auto again = readFilterText (exportFilters (*root.channel[0], format));
        ASSERT_TRUE (again.ok);
        // The lists point into original and again, which both live to the end of the loop body.
        // Filters that are off or of kind none are left out, because they have no counterpart
        // among the bands.
        std::vector<const Filter*> before, after;
        for (auto& f : original.file.filters)
            if (f.on && f.kind != FilterKind::none)
                before.push_back (&f);
        for (auto& f : again.file.filters)
            if (f.kind != FilterKind::none)
                after.push_back (&f);
        // Fatal, because the two lists are walked with one index from here on.
        ASSERT_EQ (after.size(), before.size());
        for (size_t i = 0; i < before.size(); ++i)
        {
            const Filter& a = *before[i];
            const Filter& b = *after[i];
            SCOPED_TRACE (a.place.line);
            // Both samples are placed by filter number and the export numbers its filters by band,
            // so each filter must return with its own number.
            EXPECT_EQ (b.number, a.number);
            EXPECT_EQ (b.gainDb, a.gainDb);
            // The shelf form matters only for shelves, hence the second condition. Frequency and Q
            // are not compared for such a filter, since they change by design: a centre of 300 Hz
            // returns as a corner of 283.2 Hz, without a Q.
            if (a.shelf == ShelfForm::centre && a.kind != FilterKind::peak)
            {
                EXPECT_EQ (b.typeWord, "LS 12dB");
                continue;
            }
            // "PEQ" and "PK" are two words for the same peaking filter, and the export writes "PK"
            // for both.
            EXPECT_EQ (b.typeWord, a.typeWord == "PEQ" ? "PK" : a.typeWord);
            // Within what a preset file keeps: 10 Hz from 1 kHz up, Q in two decimals.
            EXPECT_NEAR (*b.fcHz, *a.fcHz, *a.fcHz < 1000 ? 0.05 : 5.0);
            if (a.q)
            {
                EXPECT_NEAR (*b.q, *a.q, 0.005);
            }
        }
    }
}

TEST_F (EqTreeTest, EqualizerApoExportLowersTheLevelByTheLargestBoostOfTheSummedBands)
{
    struct Band
    {
        int type;
        float hz, db, q;
    };
    struct Case
    {
        const char* what;
        std::vector<Band> bands;
        // NAN switches off the check of the level, and 0 for boostHz the check of the frequency.
        double boostDb, boostHz; // the summed bands' highest level and where (0: cuts only)
        const char* preampLine;  // "" when none is written
    };
    // In the shelf and bell case the line -2.9 dB means that the summed boost lies above 2.8 dB
    // and at most at 2.9 dB. In the next to last case the two bells cancel: the boost is that of
    // the sum, not of the single band with +6 dB.
    const Case cases[] = {
        { "one bell", { { PEQ_BELL, 1000, 6, 1 } }, 6.0, 1000, "Preamp: -6.0 dB\n" },
        { "two bells that add up", { { PEQ_BELL, 1000, 3, 1 }, { PEQ_BELL, 1000, 3, 1 } }, 6.0, 1000, "Preamp: -6.0 dB\n" },
        // A narrow peak between the points of a coarse search.
        { "a narrow bell", { { PEQ_BELL, 1234, 4.5f, 10 } }, 4.5, 1234, "Preamp: -4.5 dB\n" },
        // A shelf's boost below its corner less a bell's tail there (a level the test does not
        // know): rounded up to the tenth.
        { "a shelf and a bell", { { PEQ_LS12, 45, 3, 1 }, { PEQ_BELL, 63, -5, 4 } }, NAN, 0, "Preamp: -2.9 dB\n" },
        { "cuts only", { { PEQ_BELL, 1000, -6, 1 }, { PEQ_HS12, 8000, -3, 1 } }, 0, 0, "" },
        { "a boost cut away again", { { PEQ_BELL, 500, 6, 2 }, { PEQ_BELL, 500, -6, 2 } }, 0, 0, "" },
        { "a band that is off", { { PEQ_OFF, 1000, 15, 1 }, { PEQ_BELL, 1000, -1, 1 } }, 0, 0, "" },
    };
    auto& channel = *root.channel[0];
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A case sets only its first bands, so those left over from the case before would
        // otherwise still add to the sum.
        for (auto* b : channel.peq->band)
            b->type->index = PEQ_OFF;
        for (size_t i = 0; i < c.bands.size(); ++i)
        {
            auto& b = *channel.peq->band[i];
            b.type->index = c.bands[i].type;
            b.freq->setValue (c.bands[i].hz);
            b.gain->setValue (c.bands[i].db);
            b.qual->setValue (c.bands[i].q);
        }
        const auto boost = largestBoost (channel);
        if (! std::isnan (c.boostDb))
        {
            EXPECT_NEAR (boost.db, c.boostDb, 0.001);
        }
        // Never less than the boost (but for a millionth of a dB), and less than a tenth more.
        const double preamp = exportPreampDb (channel);
        // A boost under 0.005 dB counts as none. Any other is rounded up to a tenth, so that the
        // lowered level can't pass 0 dB: 2.83 dB gives a preamp of -2.9 dB. The 1e-6 lets a
        // computed 6.0000001 dB stay at 6.0 instead of going up to 6.1.
        EXPECT_TRUE (boost.db < 0.005 ? preamp == 0.0 : -preamp >= boost.db - 1e-6 && -preamp < boost.db + 0.1) << preamp;
        if (c.boostHz > 0)
        {
            EXPECT_NEAR (boost.hz, c.boostHz, c.boostHz * 0.002);
        }
        const auto text = exportFilters (channel, FilterFormat::apo, { "Room" });
        // A match at position 0 fixes the order of title, preamp and first filter. With an empty
        // preampLine it also proves that no preamp line was written, because "Filter " must then
        // follow the title directly.
        EXPECT_EQ (text.rfind (std::string ("# Room\n") + c.preampLine + "Filter ", 0), 0u) << text;
        // Unless the user leaves it out; and never in REW's form, which has none.
        EXPECT_EQ (exportFilters (channel, FilterFormat::apo, { "Room", {}, false }).find ("Preamp"), std::string::npos);
        EXPECT_EQ (exportFilters (channel, FilterFormat::rew, { "Room" }).find ("Preamp"), std::string::npos);
    }
}

TEST_F (EqTreeTest, ExportWritesTheActiveBandsInEachFormatsLayout)
{
    auto& bands = root.channel[0]->peq->band;
    for (auto* b : bands)
        b->type->index = PEQ_OFF;
    auto set = [] (Cpeq& b, int type, float hz, float db, float q) {
        b.type->index = type;
        b.freq->setValue (hz);
        b.gain->setValue (db);
        b.qual->setValue (q);
    };
    // Bands 1, 3 and 8, with gaps on purpose: the filter numbers have to show the band. Equalizer
    // APO's form leaves the gaps out, and REW's fills them with "None" lines.
    set (*bands[0], PEQ_BELL, 63, -5, 4);
    set (*bands[2], PEQ_LS12, 45, 3, 1);
    set (*bands[7], PEQ_HS6, 10000, -2.5, 1);

    EXPECT_EQ (exportFilters (*root.channel[0], FilterFormat::apo, { "Club, left" }),
               "# Club, left\n"
               "Preamp: -2.9 dB\n"
               "Filter 1: ON PK Fc 63.0 Hz Gain -5.0 dB Q 4.00\n"
               "Filter 3: ON LS 12dB Fc 45.0 Hz Gain 3.0 dB\n"
               "Filter 8: ON HS 6dB Fc 10000.0 Hz Gain -2.5 dB\n");
    EXPECT_EQ (exportFilters (*root.channel[0], FilterFormat::rew, { "Club, left", "2025-03-03 18:42:10" }),
               "Filter Settings file\n\nKR Edit\nDated: 2025-03-03 18:42:10\n\nNotes: PEQ of channel A\n\n"
               "Equaliser: Generic\nClub, left\n"
               "Filter  1: ON  PK       Fc   63.0 Hz  Gain  -5.0 dB  Q  4.00\n"
               "Filter  2: ON  None\n"
               "Filter  3: ON  LS 12dB  Fc   45.0 Hz  Gain   3.0 dB\n"
               "Filter  4: ON  None\nFilter  5: ON  None\nFilter  6: ON  None\nFilter  7: ON  None\n"
               "Filter  8: ON  HS 6dB   Fc 10000.0 Hz  Gain  -2.5 dB\n");
    // The "Preamp: 0 dB" line is needed: a text with neither a Filter nor a Preamp line is refused
    // by readFilterText, so an empty export could not be imported again.
    EXPECT_EQ (exportFilters (*root.channel[1], FilterFormat::apo), "# KR Edit, PEQ of channel B\nPreamp: 0 dB\n")
        << "no active band: still a configuration that reads back";
    const auto empty = planOf (exportFilters (*root.channel[1], FilterFormat::apo));
    EXPECT_TRUE (empty.bands.empty());
    EXPECT_EQ (empty.report().find ("Preamp"), std::string::npos) << "a preamp of 0 dB needs no word";
}

// ---- Measurements ------------------------------------------------------------------------------------

TEST (MeasurementFiles, EveryFormReadsToTheSamePoints)
{
    struct Case
    {
        const char* name;
        std::string text;
        std::vector<double> hz, db, phase;
        bool rew;
    };
    // Shared by the forms that spell the same three points differently.
    const std::vector<double> hz3 { 20, 1000, 20000 }, db3 { 70.5, 80, 75.25 }, phase3 { -10, 0, 12.5 };
    // In the semicolon case the decimal commas of the level column settle the mark for the whole
    // file, so "1.000" is 1000 Hz and "20.000" is 20000 Hz. In the case with blanks the comma must
    // not be taken for a column separator.
    const Case cases[] = {
        { "REW, commas", "* Measurement data measured by REW V5.20\n* Freq(Hz), SPL(dB), Phase(degrees)\n"
                         "20.000000, 70.500, -10.0000\n1000.000000, 80.000, 0.0000\n20000.000000, 75.250, 12.5000\n",
          hz3, db3, phase3, true },
        { "REW, blanks", "* Freq(Hz) SPL(dB) Phase(degrees)\n20 70.5 -10\n1000 80 0\n20000 75.25 12.5\n", hz3, db3, phase3, true },
        { "CSV, header", "Frequency,SPL,Phase\n20,70.5,-10\n1000,80,0\n20000,75.25,12.5\n", hz3, db3, phase3, false },
        { "semicolons, decimal commas", "Hz;dB\n20;70,5\n1.000;80\n20.000;75,25\n", hz3, db3, {}, false },
        { "blanks, decimal commas", "20 70,5\n1000 80\n20000 75,25\n", hz3, db3, {}, false },
        { "tabs, CR LF, BOM", "\xEF\xBB\xBF"
                              "f\tdb\r\n20\t70.5\r\n1000\t80\r\n20000\t75.25\r\n",
          hz3,
          db3,
          {},
          false },
        { "measurement-semicolon.csv", sampleBytes ("measurement-semicolon.csv"), { 20, 31.5, 63, 125, 250, 500, 1000, 2000, 4000, 8000, 16000, 20000 }, { 71.5, 74.25, 78, 80.5, 79, 80, 81.5, 80.75, 79, 77.5, 74, 72.5 }, {}, false },
        { "measurement-tab.txt", sampleBytes ("measurement-tab.txt"), { 20, 200, 2000, 20000 }, { 68, 74.5, 80, 70 }, { -10.5, -45, -90.25, 170 }, false },
        { "measurement-plain.csv", sampleBytes ("measurement-plain.csv"), { 15, 100, 1000, 10000, 22000 }, { 60, 75, 85, 82, 70 }, {}, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto read = readMeasurementText (c.text);
        ASSERT_TRUE (read.ok) << read.line << ": " << read.reason;
        // The vectors are compared exactly, so a number must come out as the same double that the
        // compiler makes of the literal.
        EXPECT_EQ (read.measurement.hz, c.hz);
        EXPECT_EQ (read.measurement.db, c.db);
        EXPECT_EQ (read.measurement.phaseDeg, c.phase);
        EXPECT_EQ (read.rewExport, c.rew);
    }

    const auto room = readMeasurementText (sample ("room-measurement.txt"));
    ASSERT_TRUE (room.ok);
    EXPECT_EQ (room.measurement.hz.size(), 4000u);
    EXPECT_TRUE (room.rewExport);
}

TEST (MeasurementFiles, LinesThatCannotBeReadAreNamedWithTheirReason)
{
    struct Case
    {
        const char* text;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        { "20, 70\n100, 75\n100, 76\n", 3, "the frequencies must rise" },
        { "20, 70\n10, 75\n", 2, "the frequencies must rise" },
        { "Frequency, SPL\n20, 70\n1000, 7O\n", 3, "\"7O\" in column 2 is not a number" },
        { "20, 70\n1000, 75, 10\n", 2, "3 columns separated by commas where the first line has 2" },
        { "20;70\n1000\n", 2, "1 columns" },
        { "20,5,70,5\n1000,5,75,5\n", 2, "expected two or three numbers" }, // the first line taken for a header
        { "Frequency, SPL\nHz, dB\n20, 70\n", 2, "expected two or three numbers" },
        { "0, 70\n20, 75\n", 1, "above 0 Hz" },
        { "20, 70\n1000, 1e400\n", 2, "\"1e400\" in column 2 is not a number" },
        { "20, 70\n1000, 2222222222222222222222222222222222222222222222222\n", 2, "beyond +-1000 dB" },
        { "* REW\n* nothing measured\n", 0, "no measured points" },
        { "Frequency, SPL\n", 0, "no measured points" },
        { "1000, 70\n", 0, "fewer than two" },
        { "21000, 70\n24000, 60\n", 0, "does not reach into 20 Hz - 20 kHz" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto read = readMeasurementText (c.text);
        EXPECT_FALSE (read.ok);
        EXPECT_EQ (read.line, c.line);
        EXPECT_NE (read.reason.find (c.reason), std::string::npos) << read.reason;
    }
}

TEST (MeasuredCurveColumns, DensePointsAreAveragedSparseOnesInterpolatedAndNothingIsMadeUpOutside)
{
    // 12 points per column alternating +-1 dB around a slope of 6 dB per decade: the columns
    // show the slope, not the ripple.
    const int width = 100;
    Measurement dense;
    // 1201 points, evenly spaced in the logarithm from 20 Hz to 20 kHz, both ends included.
    for (int i = 0; i < 12 * width + 1; ++i)
    {
        const double hz = 20.0 * std::pow (1000.0, (double) i / (12 * width));
        dense.hz.push_back (hz);
        dense.db.push_back (6.0 * std::log10 (hz) + (i % 2 ? 1.0 : -1.0));
    }
    const auto columns = resampleToColumns (dense, width);
    // One more value than the width, because the columns run from 0 to width inclusive: column 0
    // is 20 Hz and the last one 20 kHz.
    ASSERT_EQ (columns.size(), (size_t) width + 1);
    // The first and last column are left out: they have points on one side only, so their mean is
    // not centred on them. In between, the ripple cancels but for an unpaired point; with 13
    // points that leaves 1/13 = 0.08 dB, within the tolerance.
    for (int px = 1; px < width; ++px)
        EXPECT_NEAR (columns[(size_t) px], 6.0 * std::log10 (columnFrequency (px, width)), 0.1) << px;

    // Two points a decade apart: interpolation over the logarithm of the frequency; beyond
    // them, no value.
    Measurement sparse { { 100, 1000 }, { 70, 80 }, {} };
    const auto lines = resampleToColumns (sparse, 300);
    for (int px = 0; px <= 300; ++px)
    {
        const double hz = columnFrequency (px, 300);
        // The small margin keeps rounding in columnFrequency from putting a column at the very
        // edge on the wrong side.
        if (hz < 100 - 1e-9 || hz > 1000 + 1e-9)
            EXPECT_TRUE (std::isnan (lines[(size_t) px])) << hz;
        else
            EXPECT_NEAR (lines[(size_t) px], 70 + 10 * std::log10 (hz / 100), 1e-4) << hz;
    }
    EXPECT_EQ (columnOf (columnFrequency (123, 660), 660), 123);
    // The float result can fall just short of the column's exact frequency. Cutting off the
    // fraction would then give 458, so columnOf has to round.
    EXPECT_EQ (columnOf ((float) (20.0 * std::pow (1000.0f, 459.0f / 660.0f)), 660), 459) << "the graph asks in floats";
    // Frequencies outside the graph are held at its first and last column.
    EXPECT_EQ (columnOf (5, 660), 0);
    EXPECT_EQ (columnOf (50000, 660), 660);
}

TEST (MeasuredCurveColumns, NormalisedToOneKilohertzOrAUserLevelAndPredictedWithTheChannel)
{
    MeasuredCurve curve ({ { 20, 500, 2000, 20000 }, { 60, 80, 90, 70 }, {} }, 660);
    // 1 kHz lies halfway (in log frequency) between 500 Hz and 2 kHz: 85 dB.
    EXPECT_DOUBLE_EQ (curve.referenceLevelDb(), 85.0);
    EXPECT_FALSE (curve.referenceIsUserLevel());
    const int at1k = columnOf (1000, 660);
    // The nearest column, 374, lies 0.23 of a column above 1 kHz. At 5 dB per octave and 0.0151
    // octaves per column that is about 0.017 dB, hence the tolerance of 0.02.
    EXPECT_NEAR (curve.measuredDb (at1k), 0.0, 0.02);
    EXPECT_NEAR (curve.measuredDb (0), 60 - 85, 1e-4);
    EXPECT_NEAR (curve.measuredDbAt (20000), 70 - 85, 1e-4);

    curve.setReferenceLevel (75.0);
    EXPECT_TRUE (curve.referenceIsUserLevel());
    EXPECT_NEAR (curve.measuredDb (0), 60 - 75, 1e-4);
    EXPECT_TRUE (std::isnan (curve.predictedDb (0))) << "not computed yet";

    // A response with a step at 1 kHz shows that it is asked for at each column's own frequency.
    // The columns checked below keep clear of the step, where rounding could decide the side.
    curve.setChannelResponse ([] (double hz) { return hz < 1000 ? 6.0 : -3.0; });
    for (int px : { 0, 100, at1k + 5, 660 })
        EXPECT_NEAR (curve.predictedDb (px), curve.measuredDb (px) + (columnFrequency (px, 660) < 1000 ? 6.0 : -3.0), 1e-4);
    // Clearing the user's level brings back the 85 dB worked out from the measurement: 60 - 85 + 6
    // = -19 dB at 20 Hz.
    curve.setReferenceLevel (std::nullopt);
    EXPECT_NEAR (curve.predictedDb (0), 60 - 85 + 6, 1e-4) << "the reference moves both curves";

    curve.setWidth (320);
    EXPECT_EQ (curve.width(), 320);
    // The measured columns are worked out anew from the points at once, and the reference level
    // stays.
    EXPECT_NEAR (curve.measuredDb (320), 70 - 85, 1e-4);
    EXPECT_TRUE (std::isnan (curve.predictedDb (10))) << "a new width needs the channel's response again";
    // Column 320 is the last at this width. A column beyond it gives NaN, not a read past the end.
    EXPECT_TRUE (std::isnan (curve.measuredDb (321)));

    // A measurement that stops below 1 kHz: the level at its highest frequency.
    MeasuredCurve low ({ { 20, 200 }, { 70, 74 }, {} });
    EXPECT_DOUBLE_EQ (low.referenceLevelDb(), 74.0);
    EXPECT_TRUE (std::isnan (low.measuredDbAt (1000)));
}

TEST (MeasuredCurveColumns, APhaseColumnIsBroughtToTheColumnsWithoutCuttingThroughItsWraps)
{
    // 1 ms of delay, measured 8 points per column and wrapped as REW writes it: each column
    // holds the delay's phase there, never the mean or a line across a wrap.
    const int width = 200;
    Measurement m;
    // A delay of 1 ms turns the phase by -360 * hz * 0.001 degrees. std::remainder brings that to
    // -180 ... 180: 1000 Hz gives 0, and 600 Hz gives -216, which becomes +144.
    auto delayPhase = [] (double hz) { return std::remainder (-0.36 * hz, 360.0); };
    for (int i = 0; i < 8 * width + 1; ++i)
    {
        const double hz = 20.0 * std::pow (1000.0, (double) i / (8 * width));
        m.hz.push_back (hz);
        m.db.push_back (80.0);
        m.phaseDeg.push_back (delayPhase (hz));
    }
    const MeasuredCurve curve (m, width);
    ASSERT_TRUE (curve.hasPhase());
    for (int px = 1; px < width; ++px)
    {
        const double expected = delayPhase (columnFrequency (px, width));
        // The difference is wrapped too: 179 against -179 degrees is 2 degrees apart, not 358.
        const double d = std::remainder (curve.measuredPhaseDeg (px) - expected, 360.0);
        // A column's points sit up to a sixteenth of it off its middle: 0.3 % of the phase.
        EXPECT_LT (std::abs (d), 0.003 * 0.36 * columnFrequency (px, width) + 0.5) << px;
        EXPECT_LE (std::abs (curve.measuredPhaseDeg (px)), 180.0f) << px;
    }
    // Without a phase column, or beyond the measurement: nothing.
    EXPECT_FALSE (MeasuredCurve ({ { 100, 1000 }, { 70, 80 }, {} }, width).hasPhase());
    // Column 100 of 200 is 632 Hz, well inside the measurement, so the NaN comes from the missing
    // phase and not from the range.
    EXPECT_TRUE (std::isnan (MeasuredCurve ({ { 100, 1000 }, { 70, 80 }, {} }, width).measuredPhaseDeg (100)));
    // Here there is a phase, but column 0 is 20 Hz and the measurement starts at 100 Hz.
    EXPECT_TRUE (std::isnan (MeasuredCurve ({ { 100, 1000 }, { 70, 80 }, { 10, 20 } }, width).measuredPhaseDeg (0)));
}

TEST (MeasuredCurveColumns, SmoothingWidensWithItsFractionAndSeveralMeasurementsArePowerAveraged)
{
    // A ripple of 6 dB peak to peak, 1/8 octave long, on a slope of 3 dB per octave: each
    // smoothing keeps the slope, and the wider the window the less of the ripple is left.
    Measurement m;
    // 200 points per octave give each period of the ripple 25 points, enough to show its crests
    // without smoothing.
    for (double f = 20.0; f <= 20000.0; f *= std::pow (2.0, 1.0 / 200.0))
    {
        m.hz.push_back (f);
        m.db.push_back (80.0 + 3.0 * std::log2 (f / 1000.0) + 3.0 * std::sin (2.0 * 3.14159265358979 * 8.0 * std::log2 (f)));
    }
    // Starts out of reach, so the first choice always passes. After that each one must leave less
    // than the one before, which requires smoothingChoices to run from the narrowest window to the
    // widest.
    double previous = 1e9;
    for (auto s : smoothingChoices)
    {
        SCOPED_TRACE (smoothingName (s));
        EXPECT_EQ (smoothingOf (smoothingName (s)), s);
        double worst = 0, slopeSum = 0;
        int n = 0;
        // Stays at least two octaves away from either end of the measurement, so that windows cut
        // short at the ends don't disturb the comparison.
        for (double f = 200.0; f <= 5000.0; f *= 1.01, ++n)
        {
            worst = std::max (worst, std::abs (smoothedLevel (m, f, s) - (80.0 + 3.0 * std::log2 (f / 1000.0))));
            // Summed with its sign, so the ripple cancels and what remains is a shift of the
            // slope; worst takes the absolute value to measure the ripple itself.
            slopeSum += smoothedLevel (m, f, s) - (80.0 + 3.0 * std::log2 (f / 1000.0));
        }
        EXPECT_NEAR (slopeSum / n, 0.0, 0.1) << "the slope is kept";
        EXPECT_LT (worst, previous) << "a wider window leaves less ripple";
        previous = worst;
        if (s == Smoothing::none)
            continue; // the columns' own rule
        MeasuredCurve curve (m, 660, "room.txt");
        curve.setSmoothing (s);
        const int at = columnOf (1500.0, 660);
        // The curve is relative to its reference level, which is added back to compare absolute
        // levels. The frequency is the column's own, as 1500 Hz needn't fall exactly on one.
        EXPECT_NEAR (curve.measuredDb (at) + curve.referenceLevelDb(), smoothedLevel (m, columnFrequency (at, 660), s), 1e-3);
    }
    const double crest = std::pow (2.0, 79.25 / 8.0); // sin (2 pi 8 log2 f) = 1
    // The crest is near 960 Hz. The limit is 2.9 dB rather than 3, because the nearest measured
    // point may lie beside it.
    EXPECT_GT (smoothedLevel (m, crest, Smoothing::none), 80.0 + 3.0 * std::log2 (crest / 1000.0) + 2.9) << "none: the crest";
    EXPECT_FALSE (smoothingOf ("1/5"));

    // Two measurements 10 dB apart over different ranges and points: the power average over
    // the range both cover, at the frequencies of either.
    const Measurement a { { 20, 100, 1000, 10000 }, { 80, 80, 80, 80 }, {} };
    const Measurement b { { 50, 300, 5000, 20000 }, { 70, 70, 70, 70 }, {} };
    const auto avg = powerAverage ({ a, b });
    // 20 Hz and 20 kHz are missing because only one of the two measurements reaches them; the
    // common range is 50 Hz to 10 kHz.
    EXPECT_EQ (avg.hz, (std::vector<double> { 50, 100, 300, 1000, 5000, 10000 }));
    for (double db : avg.db)
        EXPECT_NEAR (db, 10.0 * std::log10 ((1e8 + 1e7) / 2.0), 1e-9);
    EXPECT_TRUE (avg.phaseDeg.empty());
    EXPECT_TRUE (powerAverage ({ a, Measurement { { 15000, 20000 }, { 70, 70 }, {} } }).hz.empty()) << "nothing in common";

    MeasuredCurve curve (a, 660, "left.txt");
    EXPECT_EQ (curve.label(), "left.txt");
    ASSERT_TRUE (curve.addToAverage (b, "right.txt"));
    EXPECT_EQ (curve.count(), 2);
    EXPECT_EQ (curve.label(), "average of 2: left.txt, right.txt");
    EXPECT_NEAR (curve.referenceLevelDb(), 77.4036, 1e-3) << "the reference level is the average's";
    EXPECT_TRUE (std::isnan (curve.measuredDbAt (30.0))) << "only where both were measured";
    // This measurement starts at 15 kHz and the average ends at 10 kHz. The call must refuse it
    // and leave the curve as it was, which the count confirms.
    EXPECT_FALSE (curve.addToAverage ({ { 15000, 20000 }, { 70, 70 }, {} }, "far.txt"));
    EXPECT_EQ (curve.count(), 2);
}
