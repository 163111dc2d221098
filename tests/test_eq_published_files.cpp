// Filter settings as people publish them: REW exports of other locales and versions, Equalizer
// APO configurations with Channel sections, included files and text between the commands, and
// what the preset file finally holds of an import. The sample files are in tests/data/eq/.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "graph/ResponseMath.h"
#include "model/Nodes.h"
#include "model/PresetText.h"
#include "presets/EqImport.h"
#include "presets/InterchangeText.h"
#include "presets/PresetFile.h"
#include "support/UniqueDirectory.h"

#include <cmath>
#include <iostream>

using namespace kr;
using namespace kr::eq;

namespace
{
// The folder is set when the program starts, from a macro that the build has to define. juce::File
// wants an absolute path, so the macro has to hold one.
const juce::File samples = juce::File (KREDIT_TEST_DATA).getChildFile ("eq");

// Hands back the whole result, refusals included, so that a test can check ok itself and show the
// line and the reason.
FilterFileRead readSample (const char* name) { return readFilterFile (samples.getChildFile (name)); }

// Reads text that is expected to be valid. A refusal is recorded with EXPECT_TRUE, because
// ASSERT_TRUE cannot be used in a function that returns a value. The test therefore goes on with
// whatever the refused read left in file, and the first failure in the log is the one that counts.
FilterFile fileOf (const std::string& text)
{
    const auto read = readFilterText (text);
    EXPECT_TRUE (read.ok) << read.line << ": " << read.reason;
    return read.file;
}

// Plans just the lines that apply to all channels. For text with Channel lines, call planImport
// with the section itself.
ImportPlan planOf (const std::string& text) { return planImport (fileOf (text), Section::all); }

// An exact, case-sensitive search. Most messages are checked by a part of them, so wording around
// that part can change without breaking a test.
bool has (const std::string& text, const std::string& part) { return text.find (part) != std::string::npos; }

/** A folder of the test's own, removed at the end. */
struct TempFolder
{
    // Runs on every way out of a test, also when a failed ASSERT returns early, so no files are
    // left behind. The object must not be copied: the copy's destructor would delete the folder
    // while the first one still uses it.
    ~TempFolder() { dir.deleteRecursively(); }
    juce::File file (const std::string& name) const { return dir.getChildFile (name); }
    juce::File dir = test::uniqueTempDirectory ("kredit-eq-include");
};
} // namespace

// ---- Numbers and units of other locales and versions --------------------------------------------

TEST (PublishedFiles, ANoBreakSpaceGroupsThousandsInEitherEncoding)
{
    // REW in a French locale: "1 275" with a no-break space, as the byte 0xA0 of the Windows code
    // page or as U+00A0 (and U+202F) in UTF-8. Both files give the same bands.
    std::vector<std::vector<float>> bands[2];
    // Index into bands, one list for each encoding. It is raised at the end of the loop body; a
    // failed ASSERT leaves the whole test, so the index cannot get out of step with the file.
    int n = 0;
    for (const char* name : { "rew-nbsp-thousands-cp1252.txt", "rew-nbsp-thousands-utf8.txt" })
    {
        SCOPED_TRACE (name);
        const auto read = readSample (name);
        ASSERT_TRUE (read.ok) << read.line << ": " << read.reason;
        const auto& f = read.file.filters;
        // Has to be an ASSERT: the lines below index the filters and dereference their optional
        // fields, which is undefined for a missing filter.
        ASSERT_EQ (f.size(), 4u);
        // Compared without a tolerance: the reader has to give the same double as the compiler
        // does for the literal. Reading only up to the no-break space would give 1 instead of
        // 1275.
        EXPECT_EQ (*f[0].fcHz, 1275.0);
        EXPECT_EQ (*f[0].gainDb, -5.4);
        EXPECT_EQ (*f[0].q, 11.31);
        EXPECT_EQ (*f[1].fcHz, 63.5);
        EXPECT_EQ (*f[2].fcHz, 12500.0);
        // Each band is flattened to five floats, so the two lists can be compared with == without
        // an operator for the band type. The loop runs over a member of a temporary plan; binding
        // the range to that member keeps the whole plan alive until the loop ends. Going through a
        // function that returns a reference would not do so before C++23.
        for (auto& b : planImport (read.file, Section::all).bands)
            bands[n].push_back ({ (float) b.band, (float) b.type, b.freqHz, b.gainDb, b.q });
        ++n;
    }
    EXPECT_EQ (bands[0], bands[1]);
    // Four filters are read but only three become bands. The count also keeps the comparison above
    // from passing on two empty lists.
    EXPECT_EQ (bands[0].size(), 3u);
}

TEST (PublishedFiles, AUnitSplitLikeHzOrDbIsReadAndTheModalFilterBecomesAPeqBand)
{
    // Some REW versions write "100H z"; Equalizer APO takes it, and so does the import. REW's
    // Modal filter is a peaking filter with the Q REW chose for the decay time: a PEQ band.
    const auto read = readSample ("rew-modal-split-unit.txt");
    ASSERT_TRUE (read.ok) << read.line << ": " << read.reason;
    const auto plan = planImport (read.file, Section::all);
    ASSERT_EQ (plan.bands.size(), 3u);
    EXPECT_TRUE (plan.dropped.empty());
    EXPECT_EQ (plan.bands[0].asked.kind, FilterKind::modal);
    EXPECT_EQ (plan.bands[0].type, PEQ_BELL);
    EXPECT_NEAR (plan.bands[0].freqHz, 100.0f, 0.01f);
    EXPECT_EQ (plan.bands[0].gainDb, 3.0f);
    EXPECT_NEAR (plan.bands[0].q, 5.41f, 1e-4f);
    EXPECT_NEAR (plan.bands[1].freqHz, 250.0f, 0.01f);
    EXPECT_EQ (plan.bands[1].gainDb, -4.5f);
    EXPECT_NEAR (plan.bands[2].freqHz, 2000.0f, 0.5f);
    EXPECT_TRUE (has (plan.report(), "Band 1: Modal Fc 100 Hz Gain +3 dB Q 5.41 (line 10) -> PEQ 100.0 Hz +3.0 dB Q 5.41, "
                                     "differs by up to 0.00 dB; REW's modal filter is a peaking filter"))
        << plan.report();
    // A modal line without its Q has nothing for a band: dropped with that reason.
    const auto bare = planOf ("Filter Settings file\nFilter 1: ON Modal Fc 80 Hz Gain -3 dB\n");
    ASSERT_EQ (bare.dropped.size(), 1u);
    EXPECT_TRUE (has (bare.dropped[0].reason, "gives no Fc, Gain and Q")) << bare.dropped[0].reason;

    // Every way of writing the unit, and the ones that are not a unit.
    struct Case
    {
        const char* fields;
        std::optional<double> fc, gain;
        const char* reason;
    };
    const Case cases[] = {
        { "Fc 100Hz Gain -3dB", 100, -3, nullptr },
        { "Fc 100 Hz Gain -3 dB", 100, -3, nullptr },
        { "Fc 100H z Gain -3d B", 100, -3, nullptr },
        { "Fc 100 H z Gain -3 d B", 100, -3, nullptr },
        { "Fc 100 hz Gain -3 DB", 100, -3, nullptr },
        { "Fc 100 Gain -3", 100, -3, nullptr },
        { "Fc 100H Gain -3 dB", std::nullopt, std::nullopt, "Fc \"100H\" is not a number in Hz" },
        { "Fc 100 H Gain -3 dB", std::nullopt, std::nullopt, "unexpected \"H\"" },
        { "Fc 100Hzz Gain -3 dB", std::nullopt, std::nullopt, "Fc \"100Hzz\" is not a number" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.fields);
        const auto r = readFilterText (std::string ("Filter: ON PK ") + c.fields + " Q 1\n");
        EXPECT_EQ (r.ok, c.reason == nullptr) << r.reason;
        if (r.ok)
        {
            EXPECT_EQ (r.file.filters[0].fcHz, c.fc);
            EXPECT_EQ (r.file.filters[0].gainDb, c.gain);
        }
        else
            EXPECT_TRUE (has (r.reason, c.reason)) << r.reason;
    }
}

TEST (PublishedFiles, MessagesShowTheFilesBytesAsValidUtf8)
{
    struct Case
    {
        std::string in, shown;
        bool valid; // the input is well-formed UTF-8
    };
    // Some literals are written in two pieces because a hex escape takes every hex digit that
    // follows it. "\xA0275" in one piece would be a single escape, too large for a char; the same
    // goes for "\x01" before the letter b. The last row is cut: 100 characters are shown as the
    // first 80 and three dots.
    const Case cases[] = {
        { "Wohnzimmer \xE2\x80\x93 Messung", "Wohnzimmer \xE2\x80\x93 Messung", true }, // an en dash stays
        { "1\xA0"
          "275",
          "1\\xA0275", false },                                // the Windows code page's no-break space
        { "\xC0\x80", "\\xC0\\x80", false },                   // an overlong NUL
        { "\xED\xA0\x80", "\\xED\\xA0\\x80", false },          // a surrogate
        { "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80", false }, // beyond U+10FFFF
        { "\xE2\x80", "\\xE2\\x80", false },                   // cut short
        { "a\x01"
          "b\x7F",
          "a\\x01b\\x7F", true }, // control characters: valid, but not shown as they are
        { std::string (100, 'x'), std::string (80, 'x') + "...", true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        EXPECT_EQ (interchange::printable (c.in), c.shown);
        // Holds for the rows with broken input too: a bad byte is replaced by four ASCII
        // characters, a backslash, an x and two hex digits. The input is checked separately below,
        // since text can be valid and still be changed for display, as the control characters are.
        EXPECT_TRUE (interchange::isValidUtf8 (interchange::printable (c.in)));
        EXPECT_EQ (interchange::isValidUtf8 (c.in), c.valid);
    }

    // In reasons and reports: a bad byte in a number, a type word, a skipped line.
    const auto bad = readFilterText ("Filter 1: ON PK Fc 12\xFF"
                                     "5 Hz Gain -3 dB Q 1\n");
    // The bad byte stands between "12" and "5" and stays visible there. A number that cannot be
    // read refuses the whole text.
    EXPECT_EQ (bad.reason, "Fc \"12\\xFF5\" is not a number");
    // Neither line refuses the file: the first is no command and is skipped, the second has a type
    // the reader does not know, and its filter is dropped in the plan. Both therefore reach the
    // report, where their bytes have to be escaped.
    const auto plan = planOf ("Caf\xE9 au lait\nFilter 1: ON P\xC0K Fc 100 Hz\n");
    const auto report = plan.report();
    EXPECT_TRUE (interchange::isValidUtf8 (report)) << report;
    EXPECT_TRUE (has (report, "line 2, P\\xC0K: unknown filter type \"P\\xC0K\"")) << report;
    EXPECT_TRUE (has (report, "Skipped: line 1, \"Caf\\xE9 au lait\": not a command.")) << report;
}

// ---- Included files --------------------------------------------------------------------------------

TEST (PublishedFiles, IncludedFilesAreReadRelativeToTheFileThatIncludesThem)
{
    // Equalizer APO's config.txt only includes the file with the filters, which includes one more.
    const auto read = readFilterFile (samples.getChildFile ("include/config.txt"));
    ASSERT_TRUE (read.ok) << read.source << ":" << read.line << ": " << read.reason;
    const auto plan = planImport (read.file, Section::all);
    ASSERT_EQ (plan.bands.size(), 3u);
    EXPECT_EQ (plan.bands[0].type, PEQ_BELL);
    EXPECT_NEAR (plan.bands[0].freqHz, 48.0f, 0.01f);
    EXPECT_EQ (plan.bands[1].type, PEQ_LS12);
    EXPECT_NEAR (plan.bands[2].freqHz, 310.0f, 0.01f);
    EXPECT_TRUE (plan.placedByNumber);
    EXPECT_EQ (plan.preampDb, -7.0);
    const auto report = plan.report();
    // A place in the file that was opened is given by its line alone; a place in an included file
    // also names that file. Names are given relative to the folder of the file opened first, so
    // the file included from room.txt is listed as filters/shelf.txt.
    EXPECT_TRUE (has (report, "Included: filters/room.txt (line 3).\nIncluded: filters/shelf.txt (line 4 of filters/room.txt).\n"))
        << report;
    EXPECT_TRUE (has (report, "Band 2: LS 12dB Fc 90 Hz Gain +3 dB (line 1 of filters/shelf.txt) -> LS12 90.0 Hz +3.0 dB"))
        << report;

    // Channels chosen before an Include hold in it; its own Channel lines end with it.
    const auto scoped = readFilterFile (samples.getChildFile ("include/scoped.txt"));
    ASSERT_TRUE (scoped.ok) << scoped.reason;
    std::vector<std::string> channels;
    for (auto& f : scoped.file.filters)
        channels.push_back (f.channels.text());
    // Filters are listed in the order they are read. The last one would be L if the Channel line
    // of the included file were still in force after it.
    EXPECT_EQ (channels, (std::vector<std::string> { "R", "L", "R" }));
}

TEST (PublishedFiles, AnIncludeThatCannotBeReadIsRefusedAtItsLine)
{
    TempFolder dir;
    // A chain one file deeper than the reader follows.
    for (int i = 0; i <= maxIncludeDepth; ++i)
        dir.file ("deep" + std::to_string (i) + ".txt")
            .replaceWithText ("Filter 1: ON PK Fc 100 Hz Gain -3 dB Q 1\nInclude: deep" + std::to_string (i + 1) + ".txt\n");
    dir.file ("deep" + std::to_string (maxIncludeDepth + 1) + ".txt").replaceWithText ("Preamp: -1 dB\n");
    dir.file ("deep-ok.txt").replaceWithText ("Include: deep2.txt\n");

    struct Case
    {
        juce::File file;
        std::string source;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        { samples.getChildFile ("include/missing.txt"), "", 2, "cannot include \"nowhere.txt\": no such file" },
        { samples.getChildFile ("include/bad-inside.txt"), "filters/bad.txt", 2, "the PK filter has no Q" },
        { samples.getChildFile ("include/cycle-a.txt"), "cycle-b.txt", 2, "cannot include \"cycle-a.txt\": it includes the file that includes it" },
        { dir.file ("deep0.txt"), "deep16.txt", 2, "cannot include \"deep17.txt\": files are included more than 16 deep" },
        { samples.getChildFile ("include"), "", 0, "not a regular file" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        const auto read = readFilterFile (c.file);
        EXPECT_FALSE (read.ok);
        EXPECT_EQ (read.source, c.source);
        EXPECT_EQ (read.line, c.line);
        EXPECT_TRUE (has (read.reason, c.reason)) << read.reason;
        EXPECT_TRUE (read.file.filters.empty());
    }
    EXPECT_TRUE (readFilterFile (dir.file ("deep-ok.txt")).ok) << "sixteen deep is fine";

    // Text without a file has no folder to read from: refused, not read as if empty.
    const auto text = readFilterText ("Preamp: -3 dB\nInclude: room.txt\n");
    EXPECT_FALSE (text.ok);
    EXPECT_EQ (text.line, 2);
    EXPECT_TRUE (has (text.reason, "cannot include \"room.txt\"")) << text.reason;
}

// ---- Channel sections ------------------------------------------------------------------------------

TEST (PublishedFiles, AChannelSectionIsImportedWithTheLinesForAllChannels)
{
    const auto read = readSample ("apo-channel-sections.txt");
    ASSERT_TRUE (read.ok) << read.reason;
    const auto& file = read.file;
    EXPECT_EQ (sectionsOf (file), (std::vector<Section> { Section::all, Section::left, Section::right }));

    const auto none = pickSection (file, std::nullopt);
    EXPECT_FALSE (none.section);
    EXPECT_EQ (none.reason, "the file has lines for several channels: all channels (1 filter and a preamp from line 2), "
                            "L (2 filters and a preamp from line 6), R (2 filters from line 11)");

    struct Case
    {
        Section section;
        std::vector<double> bandsHz;
        double preamp;
        const char* first;
        const char* notImported;
    };
    const Case cases[] = {
        { Section::all, { 35 }, -6, "Equalizer APO configuration, the lines for all channels: 1 filter", "Not imported: the lines for L (2 filters and a preamp from line 6).\n"
                                                                                                         "Not imported: the lines for R (2 filters from line 11).\n"
                                                                                                         "Not imported: the lines for C (1 filter from line 15).\n" },
        { Section::left, { 35, 52, 180 }, -11, "Equalizer APO configuration, the lines for L and for all channels: 3 filters", "Not imported: the lines for R (2 filters from line 11).\nNot imported: the lines for C (1 filter from line 15).\n" },
        { Section::right, { 35, 61, 0 }, -6, "Equalizer APO configuration, the lines for R and for all channels: 3 filters", "Not imported: the lines for L (2 filters and a preamp from line 6).\nNot imported: the lines for C (1 filter from line 15).\n" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (sectionName (c.section));
        EXPECT_EQ (pickSection (file, c.section).section, c.section);
        const auto plan = planImport (file, c.section);
        ASSERT_EQ (plan.bands.size(), c.bandsHz.size());
        for (size_t i = 0; i < c.bandsHz.size(); ++i)
        {
            if (c.bandsHz[i] > 0)
            {
                EXPECT_NEAR (plan.bands[i].freqHz, c.bandsHz[i], 0.01);
            }
        }
        EXPECT_EQ (plan.preampDb, c.preamp);
        const auto report = plan.report();
        EXPECT_EQ (report.rfind (c.first, 0), 0u) << report;
        EXPECT_TRUE (has (report, c.notImported)) << report;
        EXPECT_TRUE (has (report, "Preamp " + std::to_string ((int) c.preamp) + " dB not applied")) << report;
    }

    // A file whose lines all apply to every channel asks nothing; one without lines for the
    // section asked is refused.
    const auto plain = fileOf ("Preamp: -2 dB\nFilter 1: ON PK Fc 100 Hz Gain -3 dB Q 1\n");
    EXPECT_EQ (sectionsOf (plain), (std::vector<Section> { Section::all }));
    EXPECT_EQ (pickSection (plain, std::nullopt).section, Section::all);
    EXPECT_EQ (pickSection (plain, Section::right).section, Section::right) << "the lines for all channels are R's too";
    const auto leftOnly = fileOf ("Channel: L\nFilter 1: ON PK Fc 100 Hz Gain -3 dB Q 1\n");
    EXPECT_EQ (pickSection (leftOnly, std::nullopt).section, Section::left) << "the only section";
    EXPECT_EQ (pickSection (leftOnly, Section::right).reason, "the file has no filter or preamp lines for R (nor for all channels)");
    const auto centre = fileOf ("Channel: C\nFilter 1: ON PK Fc 100 Hz Gain -3 dB Q 1\n");
    for (auto wanted : { std::optional<Section>(), std::optional<Section> (Section::left), std::optional<Section> (Section::all) })
    {
        const auto pick = pickSection (centre, wanted);
        EXPECT_EQ (pick.reason, "the file's filters apply only to channels other than L, R and all (C)");
        EXPECT_FALSE (pick.several) << "no section to choose";
    }
    EXPECT_EQ (pickSection (fileOf ("Channel: 1\nFilter: ON PK Fc 100 Hz Gain -3 dB Q 1\n"), Section::left).section, Section::left)
        << "channel 1 is L";
}

// ---- REW's formatted export ---------------------------------------------------------------------

TEST (PublishedFiles, RewsFormattedExportIsReadAsItsClassicExportIs)
{
    // The same filters as rew-filter-settings.txt, as REW's table: split by tabs (with empty
    // cells), and by blanks with decimal commas, "LS 12dB" and "HS 6 dB" as two cells and a
    // Modal filter in place of the peak of band 8.
    auto bandsOf = [] (const char* name) {
        const auto read = readSample (name);
        EXPECT_TRUE (read.ok) << name << ": " << read.line << ": " << read.reason;
        std::vector<std::vector<float>> bands;
        for (auto& b : planImport (read.file, Section::all).bands)
            bands.push_back ({ (float) b.band, (float) b.type, b.freqHz, b.gainDb, b.setsQ ? b.q : 0.0f });
        return bands;
    };
    const auto classic = bandsOf ("rew-filter-settings.txt");
    ASSERT_EQ (classic.size(), 6u);
    EXPECT_EQ (bandsOf ("rew-formatted-tabs.txt"), classic);
    EXPECT_EQ (bandsOf ("rew-formatted-blanks.txt"), classic);
    const auto plan = planImport (readSample ("rew-formatted-tabs.txt").file, Section::all);
    EXPECT_EQ (plan.format, FilterFormat::rew);
    EXPECT_TRUE (plan.placedByNumber);
    ASSERT_EQ (plan.dropped.size(), 1u);
    EXPECT_EQ (plan.dropped[0].reason, "switched OFF");
    EXPECT_EQ (plan.dropped[0].filter.place.line, 13);

    // Rows that cannot be read are refused at their line; a table ends at a line without a number.
    const std::string header = "Number,Enabled,Control,Type,Frequency(Hz),Gain(dB),Q,Bandwidth(Hz)\n";
    struct Case
    {
        std::string rows;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        { "1,Maybe,Auto,PK,63,-5,4,\n", 2, "\"Maybe\" in the Enabled column is neither True nor False" },
        { "1,True,Auto,PK,63,-5,\n", 2, "the PK filter has no Q (or BW Oct)" },
        { "1,True,Auto,PK,63,-5,4,15,9\n", 2, "the row has more cells than the table's header" },
        { "1,True,Auto,PK,sixty,-5,4,\n", 2, "Fc \"sixty\" is not a number" },
    };
    for (const auto& c : cases)
    {
        const auto read = readFilterText (header + c.rows);
        EXPECT_FALSE (read.ok) << c.rows;
        EXPECT_EQ (read.line, c.line) << c.rows;
        EXPECT_EQ (read.reason, c.reason) << c.rows;
    }
    const auto ended = fileOf (header + "1,True,Auto,PK,63,-5,4,15.8\nMeasured at the listening position\n");
    EXPECT_EQ (ended.filters.size(), 1u);
    EXPECT_EQ (ended.skipped.size(), 1u);
}

// ---- Lines that are not commands ------------------------------------------------------------------

TEST (PublishedFiles, TextThatIsNoCommandIsSkippedWithANoteUnlessNothingIsRecognised)
{
    const auto plan = planOf ("Living room, measured 12 May\nPreamp: -3 dB\nFilter 1: ON PK Fc 100 Hz Gain -3 dB Q 1\n"
                              "see the REW session for the rest\nFilter 2: ON PK Fc 200 Hz Gain -3 dB Q 1\n");
    EXPECT_EQ (plan.bands.size(), 2u);
    ASSERT_EQ (plan.skipped.size(), 2u);
    EXPECT_EQ (plan.skipped[1].place.line, 4);
    EXPECT_TRUE (has (plan.report(), "Skipped: line 1, \"Living room, measured 12 May\": not a command.\n")) << plan.report();

    const auto rew = readFilterText ("Filter Settings file\n\nRoom EQ V5.20\nFilter  1: ON  PK  Fc 63 Hz  Gain -5 dB  Q 4\n"
                                     "End of filters\n");
    ASSERT_TRUE (rew.ok) << rew.reason;
    EXPECT_EQ (rew.file.skipped.size(), 1u);

    // Many text lines: the first ten are named.
    std::string many = "Filter 1: ON PK Fc 100 Hz Gain -3 dB Q 1\n";
    for (int i = 0; i < 25; ++i)
        many += "note " + std::to_string (i) + "\n";
    EXPECT_TRUE (has (planOf (many).report(), "Skipped: line 11, \"note 9\": not a command.\nSkipped: 15 more lines that are not commands.\n"));

    // A file of which nothing is a filter setting says what it seems to be; a line that plainly
    // is a filter without its colon is refused, not skipped.
    struct Case
    {
        std::string text;
        int line;
        const char* reason;
    };
    const Case cases[] = {
        { "* Measurement data measured by REW V5.20\n* Freq(Hz), SPL(dB), Phase(degrees)\n20.0, 70.1, 12.5\n1000, 80, 0\n", 0,
          "no Filter or Preamp line: the file looks like a measurement" },
        { "Filter Settings file\n\nRoom EQ V5.40\n\nNumber Enabled Control Type Frequency Gain Q\n", 0,
          "the table of filters has no rows" },
        { "Filter Settings file\n\nRoom EQ V5.31\nNotes:\nEqualiser: Generic\n", 0, "the REW filter settings file lists no filters" },
        { "Club\nBEGIN_OSC_DATA\n/channel/1/peq/1 sfff PEQ  40.0 +0.0 1.0\nEND_OSC_DATA\n", 0, "looks like a KR Edit preset" },
        { "Device: Speakers\nGraphicEQ: 25 6; 40 4.5\n", 0, "the Equalizer APO configuration has no filters for the PEQ bands" },
        { "Dear customer,\nhere are the settings.\n", 0, "nothing in the file is an Equalizer APO or REW filter setting" },
        { "", 0, "nothing in the file is" },
        { "Preamp: -3 dB\nFilter 1 ON PK Fc 100 Hz Gain -3 dB Q 1\n", 2, "a Filter line without its colon" },
        { "Preamp -3 dB\nFilter 1: ON PK Fc 100 Hz Gain -3 dB Q 1\n", 1, "a Preamp line without its colon" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        const auto read = readFilterText (c.text);
        EXPECT_FALSE (read.ok);
        EXPECT_EQ (read.line, c.line);
        EXPECT_TRUE (has (read.reason, c.reason)) << read.reason;
    }
    EXPECT_TRUE (readFilterText ("Filter settings below, from the REW session\nFilter: ON PK Fc 100 Hz Gain -3 dB Q 1\n").ok)
        << "text that merely begins with the word Filter is text";
}

// ---- What the preset file holds -------------------------------------------------------------------

TEST (PublishedFiles, TheReportsDifferenceIsTheOneOfThePresetAsWritten)
{
    // The preset file writes 1 kHz and up in three digits and Q in two decimals: each value is
    // the nearest the file keeps, and the report's difference is the one of the preset read
    // back, against the file's own filters.
    const char* cases[] = {
        "Filter 1: ON PK Fc 1999 Hz Gain -10 dB Q 10\n",
        "Filter 1: ON PK Fc 8597 Hz Gain 6 dB Q 4.447\n",
        "Filter 1: ON PK Fc 19990 Hz Gain -8 dB Q 9.99\nFilter 2: ON PK Fc 1005 Hz Gain 3 dB Q 1.005\n",
        "Filter 1: ON HSC Fc 10000 Hz Gain -9.0 dB Q 0.7071\nFilter 2: ON LSC Fc 105 Hz Gain 4.1 dB Q 0.7071\n",
        "Filter 1: ON PK Fc 999.96 Hz Gain -4 dB Q 7.777\nFilter 2: ON LS 6dB Fc 2345 Hz Gain 2 dB\n",
        "Filter 1: ON PK Fc 45 Hz Gain 20 dB Q 0.05\nFilter 2: ON HS 12dB Fc 30000 Hz Gain -3 dB\n",
        "Filter 1: ON PEQ Fc 3333 Hz Gain -2.5 dB BW Oct 0.333\n",
    };
    for (const char* text : cases)
    {
        SCOPED_TRACE (text);
        const auto file = fileOf (text);
        const auto plan = planImport (file, Section::all);

        Croot tree;
        buildAddresses (tree);
        readPresetText (tree, INIT_DATA);
        applyImport (plan, tree, 1);
        Croot again;
        buildAddresses (again);
        ASSERT_TRUE (loadPresetText (again, presetFileText (tree, "imported")));

        double worst = 0;
        for (int i = 0; i <= 4000; ++i)
        {
            const double hz = 20.0 * std::pow (1000.0, i / 4000.0);
            double asked = 0, held = 0;
            for (auto& f : file.filters)
                asked += askedDb (f, hz).value_or (0.0);
            for (auto* b : again.channel[1]->peq->band)
                if (b->type->index != PEQ_OFF)
                {
                    const auto section = designPeqSection (b->type->index, b->freq->getValue(), b->gain->getValue(), b->qual->getValue());
                    held += sectionsResponse (&section, 1, (float) hz) / 2.0;
                }
            worst = std::max (worst, std::abs (asked - held));
        }
        EXPECT_NEAR (plan.maxDifferenceDb, worst, 0.01);
        std::cout << "largest difference (dB): report " << plan.maxDifferenceDb << ", preset as written " << worst << "\n";
        for (auto& b : plan.bands)
        {
            const auto& node = *again.channel[1]->peq->band[b.band];
            EXPECT_EQ (node.freq->index, b.freqIndex);
            EXPECT_EQ (node.gain->index, b.gainIndex);
            if (b.setsQ)
            {
                EXPECT_EQ (node.qual->index, b.qualIndex);
            }
        }
    }

    // 1999 Hz goes to "2k00", not to "1k99" (1990 Hz, 0.58 dB off at Q 10).
    const auto plan = planOf (cases[0]);
    EXPECT_NEAR (plan.bands[0].freqHz, 2000.0f, 0.1f);
    EXPECT_LT (plan.maxDifferenceDb, 0.1);
}
