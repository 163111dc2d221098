#pragma once
// Filter settings of other programs onto a channel's eight PEQ bands, and back.
//
// Importing is two steps, so that the user sees what will happen before anything changes:
// planImport maps a read filter file onto bands (types, snapped and clamped values, what is
// dropped, the response difference) without touching a tree; applyImport then writes the
// plan into a channel's band nodes. Nothing is sent: the caller sends the bands through its
// edit path.
//
// Mapping:
// - PK (PEQ) becomes a PEQ band; its design is the amplifier's own, so only the snapping of
//   frequency, gain and Q to the parameter steps (and their ranges) shows.
// - "LS 6dB", "LS 12dB", "HS 6dB", "HS 12dB" give their corner frequency, like the
//   amplifier's LS6, LS12, HS6 and HS12: they map one to one.
// - LS, HS, LSC and HSC are shelves with a centre frequency (the middle of the transition)
//   and a Q, a slope in dB per octave (S = slope / 12) or neither (S = 0.9, 10.8 dB per
//   octave). A slope below 9 dB per octave becomes LS6/HS6, anything else LS12/HS12, at the
//   corner frequency where the amplifier's shelf, with the gain it gets, is half its gain at
//   the centre frequency. S = 0.5 (6 dB per octave) is exactly a first-order shelf and S = 1
//   (12 dB per octave, Q 0.7071) exactly a Butterworth one; what another Q or slope did shows
//   in the response difference. The asked response is the cookbook shelf (R. Bristow-Johnson)
//   at the amplifier's 96 kHz.
// - High- and low-pass, band-pass, notch, all-pass, REW's modal filter, IIR and unknown types
//   are dropped, with the reason; so are filters switched OFF. REW's empty slots ("None") are
//   no filters.
// - With more than eight usable filters, the eight that together come closest to the
//   response of all of them are kept: one by one, the filter whose loss changes that
//   response least is dropped.
// - The kept filters go to the bands their "Filter N" numbers name when all have distinct
//   numbers from 1 to 8, otherwise to bands 1, 2, ... in file order. The channel's other
//   bands become OFF. A shelf band keeps the Q it had (shelves have none).
// - Every value is the step nearest the asked one among the steps a preset file keeps: the
//   preset form writes frequencies from 1 kHz up in three digits ("8k59") and Q in two
//   decimals, and what is imported is meant to be saved. The report describes those steps.
// - The preamp cannot be carried by PEQ bands; the report says so and nothing else changes.
// - A configuration with Channel lines is imported by section: the lines for all channels,
//   or those for L (channel 1) or R (channel 2) together with the lines for all channels,
//   as Equalizer APO applies them. The preamps of those lines add up.
//
// Responses are compared in dB (not the graph's display units) at 1000 frequencies spaced
// evenly on a logarithmic scale from 20 Hz to 20 kHz.
//
// Core library: no GUI. Runs on the message thread when it touches a tree.
#include "presets/EqFilterFile.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kr
{
class Croot;
class Cchannel;
} // namespace kr

namespace kr::eq
{
constexpr int bandCount = 8;

/** Which lines of a configuration are imported. */
enum class Section
{
    all,  ///< the lines for all channels
    left, ///< the lines for L (channel 1) and those for all channels
    right ///< the lines for R (channel 2) and those for all channels
};

/** "all channels", "L" or "R". */
const char* sectionName (Section section);

/** The words of a button that chooses the section: "All channels", "L" or "R". */
const char* sectionButton (Section section);

/** "ALL", "L" or "R" in any case; nothing for another word. */
std::optional<Section> sectionOf (const std::string& word);

/** Whether a line for `channels` is imported with `section`. */
bool appliesTo (const Channels& channels, Section section);

/** The sections a user can choose among, in the order all, L, R: those with filter or preamp
    lines, each importing other lines than the ones before it. One or none: nothing to ask. */
std::vector<Section> sectionsOf (const FilterFile& file);

/** The section to import, or why there is none. */
struct SectionPick
{
    std::optional<Section> section;
    std::string reason;   ///< a sentence fragment, when there is no section
    bool several = false; ///< no section because the file has several: choosing one is the way on
};

/** `wanted` when it has filter or preamp lines; not given, the file's only section. A file
    with several gives none, the reason listing them ("the file has lines for several
    channels: all channels (a preamp, line 1), L (7 filters from line 4), R (...)"). A file
    whose lines are all for other channels (an Equalizer APO configuration for L2 and R2) has
    no section to choose, whatever is wanted: "the file's filters apply only to channels other
    than L, R and all (L2 R2)". */
SectionPick pickSection (const FilterFile& file, std::optional<Section> wanted);

/** The response in dB at `hz` that a filter of the file asks for; nothing for the kinds that
    have no band (and for filters switched OFF). */
std::optional<double> askedDb (const Filter& filter, double hz);

/** One band as the import sets it. */
struct PlannedBand
{
    int band = 0;                                    ///< 0-7 (band 1-8)
    Filter asked;                                    ///< the filter line it comes from
    int type = 0;                                    ///< PEQ type code 1-5 (PEQ, LS6, LS12, HS6, HS12)
    int freqIndex = 0, gainIndex = 0, qualIndex = 0; ///< the step indexes the parameters get
    bool setsQ = true;                               ///< false for shelves: the band's Q stays as it is
    float freqHz = 0, gainDb = 0, q = 0;             ///< the values of those steps
    std::vector<std::string> notes;                  ///< clamps and conversions, one sentence fragment each
    double maxDifferenceDb = 0;                      ///< |asked - band| at its worst over 20 Hz - 20 kHz
};

/** A filter line that does not become a band. */
struct DroppedFilter
{
    Filter filter;
    std::string reason;
};

/** Filter and preamp lines for channels that the section does not import. */
struct OtherChannelLines
{
    Channels channels;
    Place first;
    int filters = 0, preamps = 0;
};

struct ImportPlan
{
    FilterFormat format = FilterFormat::apo;
    std::string equaliser;                 ///< REW's equaliser, when given
    Section section = Section::all;        ///< the lines imported
    bool channelLines = false;             ///< the file has Channel lines: the report names the section
    std::vector<std::string> sources;      ///< the files read, as FilterFile has them
    std::vector<IncludeLine> includes;     ///< the files included
    std::vector<PlannedBand> bands;        ///< in band order; the bands not listed become OFF
    std::vector<DroppedFilter> dropped;    ///< in reading order
    std::vector<IgnoredLine> ignored;      ///< other commands of the file
    std::vector<IgnoredLine> skipped;      ///< lines that are not commands
    std::vector<OtherChannelLines> others; ///< lines of other sections, not imported
    std::optional<double> preampDb;        ///< the sum of the section's preamps; not applied (see the report)
    bool placedByNumber = false;           ///< bands chosen by the filters' numbers
    int usableFilters = 0;                 ///< filters that map onto a band type (kept or not)
    double maxDifferenceDb = 0;            ///< usable filters against the bands, at the worst frequency
    double maxDifferenceHz = 0;

    /** The report for the user: per band what was asked and what the amplifier will do, what is
        dropped and why, the preamp, the largest difference. Lines end with "\n". */
    std::string report() const;

    /** "line 7", or "line 3 of eq/room.txt" for a line of an included file. */
    std::string where (Place place) const;
};

/** Maps the lines of `section` of a read file onto bands. Touches no tree. */
ImportPlan planImport (const FilterFile& file, Section section);

/** Writes the plan into channel `channel` (0 A, 1 B) of `root`: the planned bands, every other
    band type OFF. Each band node broadcasts its change; nothing is sent. */
void applyImport (const ImportPlan& plan, Croot& root, int channel);

/** What the export writes above the filters. */
struct ExportHeader
{
    std::string title; ///< a line of its own (REW: the measurement line; APO: a comment)
    std::string dated; ///< REW's "Dated:" line; empty: not written
    /** Equalizer APO: the line "Preamp: -X dB" of exportPreampDb, when the bands boost. */
    bool preamp = true;
};

/** The largest level of the channel's active bands summed (as the amplifier computes them) over
    20 Hz - 20 kHz, and where; 0 dB when they only cut. */
struct Boost
{
    double db = 0;
    double hz = 0;
};
Boost largestBoost (const Cchannel& channel);

/** The preamp that keeps Equalizer APO from clipping with the channel's bands: minus their
    largest boost, rounded up to 0.1 dB; 0 when they only cut (by less than 0.005 dB). */
double exportPreampDb (const Cchannel& channel);

/** The channel's active bands (type not OFF) as filter lines: "Filter N" is the band number,
    the numbers are the parameters' values in the fewest digits that read back to the same steps.
    REW's form lists all eight slots, the inactive ones as "None". Equalizer APO's form starts
    with "Preamp: -X dB" (exportPreampDb) when the bands boost and the header asks for it; that
    of a channel without active bands is "Preamp: 0 dB". Reading the text back with
    readFilterText and planImport gives the same bands. */
std::string exportFilters (const Cchannel& channel, FilterFormat format, const ExportHeader& header = {});
} // namespace kr::eq
