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
// equaliser, measurement) up to its first filter line. This file only reads and writes the
// text; what the amplifier makes of the filters is EqImport's.
//
// Core library: no GUI.
#include <juce_core/juce_core.h>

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
    peak,      ///< PK, PEQ, Modal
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

struct Filter
{
    int line = 0;         ///< 1-based line of the file
    int number = 0;       ///< the N of "Filter N:", 0 when the line has none
    bool on = true;       ///< ON or OFF
    std::string typeWord; ///< the type as written ("PK", "LSC", "LS 12dB", "HPQ", "XYZ")
    FilterKind kind = FilterKind::unknown;
    ShelfForm shelf = ShelfForm::centre;
    std::optional<double> fcHz, gainDb, q, bandwidthOct, slopeDbPerOct;

    /** Q as given, or from the bandwidth in octaves: sqrt(2^N) / (2^N - 1). */
    std::optional<double> qOrFromBandwidth() const;
};

/** A line read but not used for filters ("Channel: L", "GraphicEQ: ..."). */
struct IgnoredLine
{
    int line = 0;
    std::string text;
};

struct FilterFile
{
    FilterFormat format = FilterFormat::apo;
    std::vector<Filter> filters;    ///< every filter line in file order, REW's empty slots included
    std::optional<double> preampDb; ///< the sum of the Preamp lines, when there are any
    std::vector<int> preampLines;
    std::vector<IgnoredLine> ignored;
    std::string equaliser; ///< REW's "Equaliser:" (empty for APO and when not given)
};

/** A file read, or where and why it could not be. */
struct FilterFileRead
{
    bool ok = false;
    int line = 0;       ///< 1-based line that could not be read; 0 when the whole file is at fault
    std::string reason; ///< a sentence fragment ("the PK filter has no Q")
    FilterFile file;

    explicit operator bool() const { return ok; }
};

/** Reads filter settings: REW when the first line that is not blank is "Filter Settings file",
    otherwise Equalizer APO. Accepts a byte-order mark, CR LF line ends, decimal commas and
    thousands separators; keywords in any case. */
FilterFileRead readFilterText (const std::string& text);

/** readFilterText of a file's text; an unreadable file gives line 0 and the reason. */
FilterFileRead readFilterFile (const juce::File& file);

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
