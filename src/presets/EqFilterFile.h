#pragma once
// Filter settings as other programs write them: Equalizer APO configuration text (AutoEq's
// ParametricEQ.txt is of this form) and REW's "Filter Settings file". Both write one filter
// a line in the same words:
//
//   Preamp: -6.2 dB
//   Filter 1: ON PK Fc 105 Hz Gain -3.0 dB Q 1.41
//   Filter: ON LSC 10.8 dB Fc 300 Hz Gain 5.0 dB
//   Filter  3: ON  LS 12dB   Fc  2000 Hz  Gain  -5.0 dB
//   Filter 12: ON  None
//
// A REW file starts with the line "Filter Settings file" and a header (program, date, notes,
// equaliser, measurement) up to its first filter line. REW's formatted export gives the same
// filters as a table instead, under a header line naming its columns
//
//   Number  Enabled  Control  Type  Frequency(Hz)  Gain(dB)  Q  Bandwidth(Hz)
//   1       True     Auto     PK    63.0           -5.0      4.00  15.8
//
// split by tabs, commas, semicolons or blanks (a type such as "LS 12dB" may then be two
// cells); each row is read as the filter line with that type and those values, up to a blank
// line or, with a Number column, a line that does not start with a number. This file only reads and writes the
// text; what the amplifier makes of the filters is EqImport's.
//
// Read as Equalizer APO reads a configuration:
// - "Channel: L", "Channel: 2 C", "Channel: all" choose the channels the lines after it apply
//   to, up to the next Channel line or the end of the file. Every line keeps the channels it
//   applies to; which of them are imported is EqImport's choice.
// - "Include: other.txt" reads that file in its place, the path relative to the including
//   file. It starts with the including file's channels, and the including file's channels
//   are in force again after it. Nesting is limited, a file that includes itself (at any
//   depth) is refused, and so is a file that cannot be read, at the Include line.
// - Lines that are not commands ("Name: ...") are skipped and listed; a line that plainly is
//   a filter or preamp without its colon is refused. Commands other than Filter, Preamp,
//   Channel and Include are listed as ignored.
// Units may be split as Equalizer APO allows ("Fc 100H z"). Messages show text of the file
// as valid UTF-8: other bytes are written "\xNN".
//
// Core library: no GUI.
#include <juce_core/juce_core.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kr::eq
{
enum class FilterFormat
{
    apo, ///< Equalizer APO configuration (and AutoEq's ParametricEQ.txt)
    rew  ///< REW's "Filter Settings file"
};

/** "Equalizer APO configuration" or "REW filter settings file". */
const char* formatName (FilterFormat format);

/** What a filter line asks for, by the kind of response. */
enum class FilterKind
{
    peak,      ///< PK, PEQ
    modal,     ///< REW's Modal (a room mode's decay correction)
    lowShelf,  ///< LS, LSC, LS 6dB, LS 12dB
    highShelf, ///< HS, HSC, HS 6dB, HS 12dB
    lowPass,   ///< LP, LPQ
    highPass,  ///< HP, HPQ
    bandPass,  ///< BP
    notch,     ///< NO
    allPass,   ///< AP
    iir,       ///< IIR with its own coefficients
    none,      ///< REW's empty slot
    unknown    ///< a type word neither program has
};

/** How a shelf gives its frequency and slope. */
enum class ShelfForm
{
    centre,  ///< LS, HS, LSC, HSC: Fc is the middle of the transition; Q, a slope in dB per octave or neither
    corner6, ///< LS 6dB, HS 6dB: first order, Fc is the corner at the shelf's side
    corner12 ///< LS 12dB, HS 12dB: second order (Butterworth), Fc is the corner at the shelf's side
};

/** Which channels of an Equalizer APO configuration a line applies to. */
struct Channels
{
    bool all = true;                ///< no Channel line yet, or "Channel: all"
    std::vector<std::string> names; ///< otherwise the channels as written, in upper case ("L", "2", "SUB")

    /** Applies to the left (L, 1) or right (R, 2) channel of a stereo device. */
    bool left() const;
    bool right() const;
    /** "all channels" or the names ("L", "2 C"). */
    std::string text() const;
    bool operator== (const Channels& other) const { return all == other.all && (all || names == other.names); }
};

/** Where a line is: the file (an index into FilterFile::sources) and the 1-based line. */
struct Place
{
    int source = 0;
    int line = 0;
    int order = 0; ///< the line's position among all lines read, includes included

    bool operator<(const Place& other) const { return order < other.order; }
};

/** "line 7", or "line 3 of eq/room.txt" for a line of a file other than the first of `sources`. */
std::string placeText (const std::vector<std::string>& sources, Place place);

struct Filter
{
    Place place;
    Channels channels;    ///< the channels it applies to
    int number = 0;       ///< the N of "Filter N:", 0 when the line has none
    bool on = true;       ///< ON or OFF
    std::string typeWord; ///< the type as written ("PK", "LSC", "LS 12dB", "HPQ", "XYZ"), printable
    FilterKind kind = FilterKind::unknown;
    ShelfForm shelf = ShelfForm::centre;
    std::optional<double> fcHz, gainDb, q, bandwidthOct, slopeDbPerOct;

    /** Q as given, or from the bandwidth in octaves: sqrt(2^N) / (2^N - 1). */
    std::optional<double> qOrFromBandwidth() const;
};

struct Preamp
{
    Place place;
    Channels channels;
    double db = 0;
};

/** A line read but not used for filters ("Device: ...", "GraphicEQ: ...", or text that is no
    command at all). */
struct IgnoredLine
{
    Place place;
    std::string text; ///< printable, cut when long
};

/** An Include line and the file it read. */
struct IncludeLine
{
    Place place;
    int included = 0; ///< the file it read: an index into FilterFile::sources
};

struct FilterFile
{
    FilterFormat format = FilterFormat::apo; ///< the format of the file read (not of those it includes)
    std::vector<std::string> sources { "" }; ///< the names of the files read, the file itself first
    std::vector<Filter> filters;             ///< every filter line in reading order, REW's empty slots included
    std::vector<Preamp> preamps;
    std::vector<IgnoredLine> ignored;  ///< commands other than Filter, Preamp, Channel and Include
    std::vector<IgnoredLine> skipped;  ///< lines that are not commands
    std::vector<IncludeLine> includes; ///< in reading order
    bool channelLines = false;         ///< the files have Channel lines
    std::string equaliser;             ///< REW's "Equaliser:" (empty for APO and when not given), printable

    /** "line 7", or "line 3 of eq/room.txt" for a line of an included file. */
    std::string where (Place place) const { return placeText (sources, place); }
};

/** A file read, or where and why it could not be. */
struct FilterFileRead
{
    bool ok = false;
    std::string source; ///< the included file the failing line is in (its name); empty: the file itself
    int line = 0;       ///< 1-based line that could not be read; 0 when the whole file is at fault
    std::string reason; ///< a sentence fragment ("the PK filter has no Q"), printable
    FilterFile file;

    explicit operator bool() const { return ok; }
};

/** Opens the file an Include line names: `path` as written (backslashes made slashes), from the
    file whose key is `includerKey`. Fills `key` (the same for the same file, to find cycles)
    and `text`; false with the reason ("no such file"). */
using IncludeOpener = std::function<bool (const std::string& includerKey, const std::string& path, std::string& key,
                                          std::string& text, std::string& reason)>;

/** Filter settings are read up to this size, the files included counted together: a long
    configuration is a few kilobytes. */
constexpr juce::int64 maxFilterFilesSize = 4 * 1024 * 1024;
/** At most this many Filter and Preamp lines are read in all: a configuration for eight channels
    with a graphic equaliser's worth of bands each has a few hundred (and planning an import takes
    a third of a second for a thousand, the square of that for more). */
constexpr std::size_t maxFilterLines = 1000;
/** Files included at most this deep (a file that includes itself is refused before). */
constexpr int maxIncludeDepth = 16;
/** At most this many Include lines are followed in all. */
constexpr int maxIncludes = 256;

/** Reads filter settings: REW when the first line that is not blank is "Filter Settings file",
    otherwise Equalizer APO. Accepts a byte-order mark, CR LF line ends, decimal commas and
    thousands separators; keywords in any case. `key` and `name` are the text's file for
    `opener` and for messages; without an opener an Include line is refused. */
FilterFileRead readFilterText (const std::string& text, const IncludeOpener& opener = {}, const std::string& key = {},
                               const std::string& name = {});

/** readFilterText of a file's text, its Include lines read from the file system; `name` is how
    messages name the file (default: its file name). An unreadable file gives line 0 and the
    reason. */
FilterFileRead readFilterFile (const juce::File& file, const std::string& name = {});

/** A filter line to write. The numbers are text already (the caller picks their digits). */
struct FilterLine
{
    int number = 0;              ///< the N of "Filter N:"
    std::string type;            ///< "PK", "LS 12dB", ... or "None" (REW's empty slot)
    std::string fcHz, gainDb, q; ///< empty: not written
};

/** One "Filter N: ..." line in the format's layout (REW aligns its columns). */
std::string filterLineText (const FilterLine& line, FilterFormat format);
} // namespace kr::eq
