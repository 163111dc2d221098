/*
 * Parses equaliser filter settings, written as lines ("Filter 1: ON PK Fc 63 Hz Gain -5 dB Q 4")
 * or as a table, into a FilterFile, and formats single filters as such lines. readFilterFile loads
 * the text and passes it, with an opener for Include lines, to readFilterText, which runs one
 * FileReader over the main file and, recursively, over what it includes. Each file takes two
 * passes: the first decides what each line is and collects votes on the decimal mark, the second
 * reads the values with a Reader holding that mark. Table rows are rewritten as filter text, so
 * both forms end in Reader::filter. Reader throws LineError for a bad line; FileReader turns it
 * into a place and a reason in the shared result, and the whole import is then dropped.
 */
#include "presets/EqFilterFile.h"

#include "presets/InterchangeText.h"
#include "presets/TextFile.h"
#include "presets/MeasurementFile.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace kr::eq
{
using namespace interchange;

namespace
{
// The filter types of both programs: the word, what it asks for, and what may follow it.
enum class After
{
    fields,      ///< Fc, Gain, Q, BW Oct as the kind needs
    cornerSlope, ///< LS, HS: "6dB" or "12dB" makes it a corner shelf, else a centre shelf
    slope,       ///< LSC, HSC: an optional "x dB" slope, then the fields
    nothing      ///< the rest of the line is not read (IIR coefficients, empty slots, unknown types)
};

// Ties a type word to its kind and to the way Reader::filter goes on after it. Several words may
// share a kind: "LS" and "LSC" are both low shelves but differ in what may follow the word.
struct TypeEntry
{
    const char* word;
    FilterKind kind;
    After after;
};

// Reader::filter compares whole words and keeps the last entry that matches, so the order is free
// as long as no word is listed twice. A new kind that needs values also needs a case in needsOf,
// or its filters are accepted without them.
constexpr TypeEntry typeTable[] = {
    { "PK", FilterKind::peak, After::fields },
    { "PEQ", FilterKind::peak, After::fields },
    { "Modal", FilterKind::modal, After::fields },
    { "LS", FilterKind::lowShelf, After::cornerSlope },
    { "HS", FilterKind::highShelf, After::cornerSlope },
    { "LSC", FilterKind::lowShelf, After::slope },
    { "HSC", FilterKind::highShelf, After::slope },
    { "LP", FilterKind::lowPass, After::fields },
    { "LPQ", FilterKind::lowPass, After::fields },
    { "HP", FilterKind::highPass, After::fields },
    { "HPQ", FilterKind::highPass, After::fields },
    { "BP", FilterKind::bandPass, After::fields },
    { "NO", FilterKind::notch, After::fields },
    { "AP", FilterKind::allPass, After::fields },
    { "IIR", FilterKind::iir, After::nothing },
    { "None", FilterKind::none, After::nothing },
};

// What each kind needs to be read: Fc, Gain, and a width (Q or BW Oct).
struct Needs
{
    // True means the filter is refused without that value. False does not forbid it: a Gain on a
    // low pass is still read and stored.
    bool fc, gain, width;
};

// Kinds that fall to the default, modal among them, need nothing, so a modal filter passes even
// without Fc. A shelf does not need a width, but a peak without Q or BW Oct is refused.
Needs needsOf (FilterKind kind)
{
    switch (kind)
    {
        case FilterKind::peak: return { true, true, true };
        case FilterKind::lowShelf:
        case FilterKind::highShelf: return { true, true, false };
        case FilterKind::lowPass:
        case FilterKind::highPass:
        case FilterKind::bandPass:
        case FilterKind::notch:
        case FilterKind::allPass: return { true, false, false };
        default: return { false, false, false };
    }
}

/** A number token that may carry its unit ("100Hz", "-3dB"): the number part. */
std::string_view withoutUnit (std::string_view token, std::string_view unit)
{
    // The token must be longer than the unit, so that a bare "dB" stays as it is instead of
    // becoming an empty number. "12dB" gives "12".
    if (token.size() > unit.size() && sameWord (token.substr (token.size() - unit.size()), unit))
        token.remove_suffix (unit.size());
    return token;
}

/** A word of the file as messages show it: printable, in quotes. */
std::string inQuotes (std::string_view word) { return "\"" + printable (word, 40) + "\""; }

// Thrown by Reader, which knows the words of a line but not where the line stands. FileReader
// catches it and adds the place, so it must not be let out of a call that lacks that catch.
struct LineError
{
    std::string reason;
};

// Turns the words of one line into values. It holds nothing but the decimal mark, so one Reader
// serves a whole file; an included file gets its own, because its mark is voted on separately.
struct Reader
{
    DecimalMark mark = DecimalMark::unknown;

    /** The number at w[i] and its unit, which may end the same word or follow it, whole or
        split as Equalizer APO allows ("100Hz", "100 Hz", "100H z"). */
    double number (const std::vector<std::string_view>& w, std::size_t& i, std::string_view what,
                   std::string_view unit, LoneGroup lone) const
    {
        // `i` is the caller's position in the words. It moves past the number and a complete unit,
        // so the caller goes on with the next key.
        if (i >= w.size())
            throw LineError { std::string (what) + " has no value" };
        const auto token = w[i++];
        auto digits = token;
        std::size_t unitInWord = 0; // how much of the unit ends the word
        // Tries the longest ending first and leaves at least one character for the number. With
        // the unit "Hz", "100Hz" matches two characters and "100H" one; both leave the digits
        // "100". An empty unit skips the loop.
        for (std::size_t n = std::min (unit.size(), token.size() - 1); n > 0; --n)
            if (sameWord (token.substr (token.size() - n), unit.substr (0, n)))
            {
                digits = token.substr (0, token.size() - n);
                unitInWord = n;
                break;
            }
        auto value = readNumber (digits, mark, lone);
        if (! value && unitInWord > 0)
        {
            // The ending looked like a unit but what precedes it is no number, so the whole word
            // gets a second try before the error is raised.
            value = readNumber (token, mark, lone); // not a unit after all
            unitInWord = 0;
        }
        if (! value)
            throw LineError { std::string (what) + " " + inQuotes (token) + " is not a number" };

        // The rest of the unit, in the next words.
        std::size_t done = unitInWord, j = i;
        // Collects the missing part of the unit from the following words without moving `i` yet.
        // For "100H z", `done` starts at 1, "z" matches the remaining character and `done` becomes
        // 2. A word longer than what is missing stops the search, which keeps a following key from
        // being taken for a unit.
        while (done < unit.size() && j < w.size() && w[j].size() <= unit.size() - done
               && sameWord (w[j], unit.substr (done, w[j].size())))
            done += w[j++].size();
        // Only a complete unit uses up the words looked at. With no unit at all, as in "Fc 100
        // Gain 3", `i` stays on "Gain" and the number is accepted. A unit begun inside the
        // number's word and never completed ("100H Gain") is an error.
        if (done == unit.size())
            i = j;
        else if (unitInWord > 0)
            throw LineError { std::string (what) + " " + inQuotes (token) + " is not a number in " + std::string (unit) };
        return *value;
    }

    double preamp (std::string_view rest) const
    {
        const auto w = words (rest);
        std::size_t i = 0;
        const double v = number (w, i, "Preamp", "dB", LoneGroup::decimal);
        // Words left over mean that the line was not understood in full, so it is refused rather
        // than read as the part that happened to fit.
        if (i != w.size())
            throw LineError { "unexpected " + inQuotes (w[i]) + " after the preamp" };
        return v;
    }

    Filter filter (std::string_view rest) const
    {
        const auto w = words (rest);
        Filter f;
        if (w.empty() || ! (sameWord (w[0], "ON") || sameWord (w[0], "OFF")))
            throw LineError { "ON or OFF expected after \"Filter:\"" };
        // The first word is known to be ON or OFF here, so anything other than ON means OFF. A
        // filter that is off is still read and checked in full.
        f.on = sameWord (w[0], "ON");
        if (w.size() < 2)
            throw LineError { "the filter has no type" };

        // Stays null for a type missing from the table. Such a filter is returned with its type
        // word and without values rather than refused, so the caller can still list it.
        const TypeEntry* entry = nullptr;
        for (auto& e : typeTable)
            if (sameWord (w[1], e.word))
                entry = &e;
        f.typeWord = printable (w[1], 40);
        if (entry == nullptr)
            return f; // an unknown type: the rest is not ours to read
        // The table's spelling replaces the file's, so later messages name the type in one way.
        f.typeWord = entry->word;
        f.kind = entry->kind;
        if (entry->after == After::nothing)
            return f;

        std::size_t i = 2;
        if (entry->after == After::cornerSlope && i < w.size())
        {
            const auto slopeWord = w[i];
            // The word after LS or HS is a slope only if it reads as a number; "LS Fc 100 Hz"
            // therefore falls through to the fields with the shelf form untouched. "LS 12dB" gives
            // 12 and the type word "LS 12dB", while "LS 9dB" is refused.
            const auto slope = readNumber (withoutUnit (slopeWord, "dB"), mark, LoneGroup::decimal);
            if (slope && (*slope == 6.0 || *slope == 12.0))
            {
                f.shelf = *slope == 6.0 ? ShelfForm::corner6 : ShelfForm::corner12;
                f.typeWord += *slope == 6.0 ? " 6dB" : " 12dB";
                f.slopeDbPerOct = *slope;
                // Steps over the slope, then over a "dB" written as its own word. Without the
                // second step, "LS 12 dB Fc 100 Hz" would fail on "dB" as an unexpected key.
                ++i;
                if (i < w.size() && sameWord (w[i], "dB"))
                    ++i;
            }
            else if (slope)
                throw LineError { f.typeWord + " takes 6dB or 12dB, not " + inQuotes (slopeWord) };
        }
        else if (entry->after == After::slope && i < w.size()
                 && readNumber (withoutUnit (w[i], "dB"), mark, LoneGroup::decimal))
        {
            // The condition above only looked ahead; this call reads the same word again, moves
            // `i` and takes a separate "dB" along. "LSC 10 dB Fc 100 Hz" leaves `i` on "Fc" with a
            // slope of 10.
            f.slopeDbPerOct = number (w, i, f.typeWord + " slope", "dB", LoneGroup::decimal);
            if (! (*f.slopeDbPerOct > 0.0))
                throw LineError { "the slope must be above 0 dB per octave" };
        }

        // Keys may come in any order, each followed by its value. An all-pass Order is read only
        // to step over its number, and T60 on a modal filter ends the loop, so fields written
        // after it are not seen. Any other unknown key refuses the line, because skipping it would
        // also leave its value without a meaning.
        while (i < w.size())
        {
            const auto key = w[i++];
            // An optional that is already filled shows a repeated key, which is refused because
            // neither value can be preferred. The number has been read by then, so a malformed
            // second value is reported as malformed rather than as a repeat.
            auto once = [&] (std::optional<double>& field, double v) {
                if (field)
                    throw LineError { printable (key, 40) + " is given twice" };
                field = v;
            };
            if (sameWord (key, "Fc"))
                once (f.fcHz, number (w, i, "Fc", "Hz", LoneGroup::thousands));
            else if (sameWord (key, "Gain"))
                once (f.gainDb, number (w, i, "Gain", "dB", LoneGroup::decimal));
            else if (sameWord (key, "Q"))
                once (f.q, number (w, i, "Q", "", LoneGroup::decimal));
            else if (sameWord (key, "BW"))
            {
                // "Oct" is optional: "BW Oct 0.5" and "BW 0.5" both give half an octave.
                if (i < w.size() && sameWord (w[i], "Oct"))
                    ++i;
                once (f.bandwidthOct, number (w, i, "BW Oct", "", LoneGroup::decimal));
            }
            else if (sameWord (key, "Order") && f.kind == FilterKind::allPass)
                number (w, i, "Order", "", LoneGroup::decimal);
            else if (sameWord (key, "T60") && f.kind == FilterKind::modal)
                break; // "T60 target 100 ms": REW's note on a modal filter
            else
                throw LineError { "unexpected " + inQuotes (key) };
        }

        // Presence is checked after the loop, since the order of the keys is free. Ranges come
        // last and apply to any kind that carries the value, needed or not.
        const Needs needs = needsOf (f.kind);
        if (needs.fc && ! f.fcHz)
            throw LineError { "the " + f.typeWord + " filter has no Fc" };
        if (needs.gain && ! f.gainDb)
            throw LineError { "the " + f.typeWord + " filter has no Gain" };
        if (needs.width && ! f.q && ! f.bandwidthOct)
            throw LineError { "the " + f.typeWord + " filter has no Q (or BW Oct)" };
        // Both describe the width and could contradict each other, so one of them has to be
        // absent. qOrFromBandwidth relies on this when it prefers Q.
        if (f.q && f.bandwidthOct)
            throw LineError { "the filter has both Q and BW Oct" };
        // Written as "not above 0" rather than "at most 0", so that a NaN, for which each
        // comparison is false, is refused too. The same form is used for Q, BW Oct and the slope.
        if (f.fcHz && ! (*f.fcHz > 0.0))
            throw LineError { "Fc must be above 0 Hz" };
        if (f.q && ! (*f.q > 0.0))
            throw LineError { "Q must be above 0" };
        // A bandwidth of 0 would make qOrFromBandwidth divide by zero, as 2 to the power of 0,
        // less 1, is 0.
        if (f.bandwidthOct && ! (*f.bandwidthOct > 0.0))
            throw LineError { "BW Oct must be above 0" };
        return f;
    }
};

// ---- REW's filters as a table ------------------------------------------------------------------
// REW's formatted export lists the filters as a table under a header line such as
//   Number  Enabled  Control  Type  Frequency(Hz)  Gain(dB)  Q  Bandwidth(Hz)
// its cells separated by tabs, commas, semicolons or blanks. Each row is read as the filter
// line with the same type and values would be.

/** The cells of a table line, split as its header is (`separator` 0: runs of blanks). */
std::vector<std::string_view> cellsOf (std::string_view line, char separator)
{
    if (separator == 0)
        return words (line);
    // Empty cells are kept, so the columns stay aligned with the header: "1,,PK" gives three
    // cells, the second empty. When splitting at blanks an empty cell cannot be seen, and later
    // values would move to the left.
    std::vector<std::string_view> cells;
    for (std::size_t start = 0;;)
    {
        const auto end = line.find (separator, start);
        cells.push_back (trimmed (line.substr (start, end == std::string_view::npos ? std::string_view::npos : end - start)));
        if (end == std::string_view::npos)
            return cells;
        start = end + 1;
    }
}

/** A header cell's name without its unit: "Frequency(Hz)" -> "Frequency". */
std::string_view columnName (std::string_view cell)
{
    const auto bracket = cell.find ('(');
    return trimmed (bracket == std::string_view::npos ? cell : cell.substr (0, bracket));
}

// Where the columns of interest stand, counted from 0, with -1 for a column the header lacks.
// `columns` counts the header's cells, including those without a use here, and is the upper limit
// for the cells of a row.
struct TableLayout
{
    char separator = 0;
    int number = -1, enabled = -1, type = -1, frequency = -1, gain = -1, q = -1;
    std::size_t columns = 0;
};

/** The table's layout when `line` is its header: a Type, a Frequency and a Gain column. */
std::optional<TableLayout> tableHeader (std::string_view line)
{
    TableLayout t;
    // The first separator found in the order tab, comma, semicolon decides. A tab wins even if
    // commas occur too, so a tab-separated table can hold decimal commas.
    t.separator = line.find ('\t') != std::string_view::npos ? '\t'
        : line.find (',') != std::string_view::npos          ? ','
        : line.find (';') != std::string_view::npos          ? ';'
                                                             : 0;
    const auto cells = cellsOf (line, t.separator);
    t.columns = cells.size();
    for (int i = 0; i < (int) cells.size(); ++i)
    {
        const auto name = columnName (cells[(std::size_t) i]);
        auto is = [name] (std::initializer_list<const char*> names) {
            return std::any_of (names.begin(), names.end(), [name] (const char* n) { return sameWord (name, n); });
        };
        int* column = is ({ "Number", "No", "#" }) ? &t.number
            : is ({ "Enabled", "On" })             ? &t.enabled
            : is ({ "Type" })                      ? &t.type
            : is ({ "Frequency", "Freq", "Fc" })   ? &t.frequency
            : is ({ "Gain" })                      ? &t.gain
            : is ({ "Q" })                         ? &t.q
                                                   : nullptr;
        // The first column of a given name wins and a later one of the same name is ignored. Names
        // that are not recognised, such as "Bandwidth(Hz)", still count in `columns`.
        if (column != nullptr && *column < 0)
            *column = i;
    }
    // These three columns are what tells a table header from ordinary text. Number, Enabled and Q
    // may be missing.
    if (t.type < 0 || t.frequency < 0 || t.gain < 0)
        return std::nullopt;
    return t;
}

/** A table row as the text after "Filter N:" of the classic export ("ON PK Fc 63 Hz Gain -5 dB
    Q 4"), and the row's number; the reason when the row cannot be one. */
struct TableRow
{
    std::string filterText;
    std::string_view number;
    std::string error;
};

// Rebuilds the row as filter text instead of filling a Filter, so that tables and filter lines
// share the checks in Reader::filter. `number` is a view into `line`, so the line must outlive the
// returned row.
TableRow tableRow (std::string_view line, const TableLayout& t)
{
    auto cells = cellsOf (line, t.separator);
    TableRow row;
    // Split by blanks, a shelf's slope is a cell of its own ("LS 12dB", "LS 12 dB"): joined again.
    if (t.separator == 0 && (std::size_t) t.type + 1 < cells.size())
    {
        auto slope = [] (std::string_view c) {
            return sameWord (c, "6dB") || sameWord (c, "12dB") || sameWord (c, "6") || sameWord (c, "12");
        };
        const auto at = (std::size_t) t.type;
        if (slope (cells[at + 1]))
        {
            std::size_t last = at + 1;
            if (! (sameWord (cells[at + 1], "6dB") || sameWord (cells[at + 1], "12dB")) && last + 1 < cells.size() && sameWord (cells[last + 1], "dB"))
                ++last;
            // The cells are views into `line`, so their addresses give the stretch to take, blanks
            // between them included. In "1 True Auto LS 12 dB 100 3.0 0.7" the cells "LS", "12"
            // and "dB" become "LS 12 dB", and the nine cells shrink to the seven of the header.
            const auto joined = line.substr ((std::size_t) (cells[at].data() - line.data()),
                                             (std::size_t) (cells[last].data() + cells[last].size() - cells[at].data()));
            cells.erase (cells.begin() + (long) at + 1, cells.begin() + (long) last + 1);
            cells[at] = joined;
        }
    }
    // Checked after the slope has been joined, since the split slope would otherwise count as
    // extra cells. A row with fewer cells than the header is allowed; its missing cells read as
    // empty.
    if (cells.size() > t.columns)
    {
        row.error = "the row has more cells than the table's header";
        return row;
    }
    // Gives an empty view both for a column the table lacks (-1) and for one beyond the end of a
    // short row, so the code below treats the two alike.
    auto cell = [&cells] (int i) { return i >= 0 && (std::size_t) i < cells.size() ? cells[(std::size_t) i] : std::string_view(); };
    // Without an Enabled column, or with its cell empty, the filter counts as on.
    bool on = true;
    if (const auto enabled = cell (t.enabled); ! enabled.empty())
    {
        if (sameWord (enabled, "True") || sameWord (enabled, "ON") || sameWord (enabled, "Yes") || enabled == "1")
            on = true;
        else if (sameWord (enabled, "False") || sameWord (enabled, "OFF") || sameWord (enabled, "No") || enabled == "0")
            on = false;
        else
        {
            row.error = "\"" + printable (enabled, 40) + "\" in the Enabled column is neither True nor False";
            return row;
        }
    }
    const auto type = cell (t.type);
    if (type.empty())
    {
        row.error = "the row has no filter type";
        return row;
    }
    row.number = cell (t.number);
    row.filterText = std::string (on ? "ON " : "OFF ") + std::string (type);
    // An empty cell adds nothing, so a missing value is reported by Reader::filter as if it were
    // absent from a filter line. With all three filled, the row becomes "ON PK Fc 63 Hz Gain -5 dB
    // Q 4".
    const std::pair<int, const char*> fields[] = { { t.frequency, " Fc %s Hz" }, { t.gain, " Gain %s dB" }, { t.q, " Q %s" } };
    for (const auto& [column, format] : fields)
        if (const auto value = cell (column); ! value.empty())
        {
            std::string text (format);
            text.replace (text.find ("%s"), 2, std::string (value));
            row.filterText += text;
        }
    return row;
}

/** "Command: rest" with the command's words; nothing when the line has no command form. */
struct Command
{
    std::vector<std::string_view> words;
    std::string_view rest;
};

std::optional<Command> commandOf (std::string_view line)
{
    // Only the first colon divides the line; later ones stay in `rest`, as in an Include path that
    // contains a colon.
    const auto colon = line.find (':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    Command c { words (line.substr (0, colon)), line.substr (colon + 1) };
    if (c.words.empty())
        return std::nullopt;
    // A first word holding anything but letters and digits is no command. This keeps comments such
    // as "# note: x" from being taken for one.
    for (char ch : c.words[0])
        if (! juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) (unsigned char) ch))
            return std::nullopt;
    return c;
}

// The name must stand alone before the colon. Filter is tested without this limit because a number
// may follow it, as in "Filter 3:".
bool isCommand (const Command& c, std::string_view name) { return sameWord (c.words[0], name) && c.words.size() == 1; }
bool isFilterCommand (const Command& c) { return sameWord (c.words[0], "Filter"); }
bool isPreampCommand (const Command& c) { return isCommand (c, "Preamp"); }

// Equalizer APO's other commands: known, but nothing the PEQ bands can take.
constexpr const char* otherApoCommands[] = { "Device", "GraphicEQ", "Copy", "Delay", "Convolution", "Stage", "If",
                                             "ElseIf", "Else", "EndIf", "Eval", "VSTPlugin", "LoudnessCorrection" };

/** A line without a colon that is plainly meant as a filter or preamp ("Filter 1 ON PK ...",
    "Preamp -3 dB"): refused rather than skipped, so that a typo does not lose a filter. */
std::optional<std::string> missingColon (std::string_view line, DecimalMark mark)
{
    const auto w = words (line);
    if (w.size() >= 2 && sameWord (w[0], "Filter"))
    {
        // Steps over a filter number if there is one: "Filter 1 ON PK" looks for ON at index 2,
        // "Filter ON PK" at index 1. Asking for more than two words first keeps index 2 within the
        // line.
        const std::size_t at = w.size() > 2 && readNumber (w[1], mark, LoneGroup::decimal) ? 2 : 1;
        if (sameWord (w[at], "ON") || sameWord (w[at], "OFF"))
            return std::string ("a Filter line without its colon (\"Filter N: ON ...\")");
    }
    if (w.size() >= 2 && sameWord (w[0], "Preamp") && readNumber (withoutUnit (w[1], "dB"), mark, LoneGroup::decimal))
        return std::string ("a Preamp line without its colon (\"Preamp: -3 dB\")");
    return std::nullopt;
}

// The size is written out in both messages, so they have to be changed together with
// maxFilterFilesSize, the limit they are shown for.
const std::string tooLarge = "the file is too large to be filter settings (more than 4 MB)";
const std::string tooLargeTogether = "the files are too large together to be filter settings (more than 4 MB)";

/** The name messages give a file that `includerName` includes as `path`. */
std::string includedName (const std::string& includerName, const std::string& path)
{
    // A relative path is shown from the includer's folder: "sub/a.txt" included by "eq/main.txt"
    // becomes "eq/sub/a.txt". This name is for messages only; the file itself is found by the
    // opener.
    if (path.empty() || path[0] == '/')
        return path;
    const auto slash = includerName.rfind ('/');
    return slash == std::string::npos ? path : includerName.substr (0, slash + 1) + path;
}

/** What a file without a single Filter or Preamp line seems to be, as the end of the reason. */
std::string seemsToBe (const std::string& text, const std::vector<std::string>& lines, bool rew, bool apoCommands)
{
    // The guesses run from the most specific to the most general, and the first that fits ends the
    // search. A table header is tried first because its reason is more exact than the one for a
    // settings file without filters.
    for (const auto& l : lines)
    {
        const auto w = words (l);
        auto has = [&w] (std::initializer_list<const char*> names) {
            return std::any_of (w.begin(), w.end(), [&names] (std::string_view word) {
                return std::any_of (names.begin(), names.end(), [word] (const char* n) { return sameWord (word, n); });
            });
        };
        if (has ({ "Type" }) && has ({ "Gain" }) && has ({ "Frequency", "Freq", "Fc" }))
            return "the table of filters has no rows";
    }
    if (rew)
        return "the REW filter settings file lists no filters";
    for (const auto& l : lines)
        if (sameWord (trimmed (l), "BEGIN_OSC_DATA"))
            return "the file looks like a KR Edit preset";
    const bool rewMeasurement = std::any_of (lines.begin(), lines.end(), [] (const std::string& l) {
        return l.rfind ("* Measurement data", 0) == 0 || l.rfind ("* Freq(Hz)", 0) == 0;
    });
    if (rewMeasurement || readMeasurementText (text))
        return "the file looks like a measurement (frequency and level), not filter settings";
    if (apoCommands)
        return "the Equalizer APO configuration has no filters for the PEQ bands";
    return "nothing in the file is an Equalizer APO or REW filter setting";
}

/** Reads a file and the files it includes into one FilterFile. */
class FileReader
{
public:
    // Keeps references to both arguments, so the result and the opener must outlive the reader.
    FileReader (FilterFileRead& r, const IncludeOpener& o) : result (r), opener (o) {}

    /** Reads `text`, the file `sources[source]`; false after fail(). */
    bool read (const std::string& text, int source, const std::string& key, Channels channels, int depth)
    {
        FilterFile& file = result.file;
        const auto lines = textLines (text);
        std::size_t first = 0;
        while (first < lines.size() && trimmed (lines[first]).empty())
            ++first;
        const bool rew = first < lines.size() && sameWord (trimmed (lines[first]), "Filter Settings file");
        if (depth == 0)
        {
            // Only the main file sets the format and the text that nothingToImport examines later.
            // The pointer is not a copy: the caller's text must still exist at that time.
            file.format = rew ? FilterFormat::rew : FilterFormat::apo;
            mainText = &text;
        }

        // What each line is; REW's header (up to its first filter or preamp) is no part of it.
        enum class Kind
        {
            blank,
            filterOrPreamp,
            channel,
            include,
            otherCommand,
            notCommand,
            tableHeader,
            tableRow
        };
        // Lines start as blank, and REW header lines stay so, which keeps them out of the skipped
        // and ignored lists.
        std::vector<Kind> kinds (lines.size(), Kind::blank);
        DecimalMarkVote vote;
        bool inHeader = rew;
        std::optional<TableLayout> table; // within a table of filters, after its header
        // One layout for each line, because `table` is reset when a table ends and the second pass
        // still has to split its rows.
        std::vector<TableLayout> layouts (lines.size());
        for (std::size_t n = 0; n < lines.size(); ++n)
        {
            const auto line = trimmed (lines[n]);
            auto command = commandOf (line);
            const bool carries = command && (isFilterCommand (*command) || isPreampCommand (*command));
            // A row of a table with a Number column starts with its number: any other line ends it.
            if (table && table->number == 0 && ! line.empty())
            {
                // A first cell that is not a number ends the table, and the line is then
                // classified like any other. Without a leading Number column there is no such
                // sign, and rows go on until a blank line, a "#" line or a Filter or Preamp line.
                const auto cells = cellsOf (line, table->separator);
                if (cells.empty() || ! readNumber (cells[0], DecimalMark::unknown, LoneGroup::decimal))
                    table.reset();
            }
            if (table && ! line.empty() && line[0] != '#' && ! carries)
            {
                kinds[n] = Kind::tableRow;
                layouts[n] = *table;
                // In a comma-separated table the commas divide cells and say nothing about the
                // decimal mark, so their words must not vote.
                if (table->separator != ',')
                    for (auto w : words (line))
                        vote.add (w);
                continue;
            }
            // Reached only by lines that are no table rows. The assignment in the next condition
            // starts a new table if this line is a header, and otherwise leaves `table` empty.
            table.reset();
            if (! carries && (table = tableHeader (line)))
            {
                kinds[n] = Kind::tableHeader;
                inHeader = false;
                continue;
            }
            if (inHeader && ! carries)
            {
                if (command && (isCommand (*command, "Equaliser") || isCommand (*command, "Equalizer")) && file.equaliser.empty())
                    file.equaliser = printable (trimmed (command->rest));
                continue;
            }
            inHeader = false;
            auto& kind = kinds[n];
            if (line.empty() || line[0] == '#')
                continue;
            if (! command)
                kind = Kind::notCommand;
            else if (carries)
            {
                kind = Kind::filterOrPreamp;
                for (auto w : words (command->rest))
                    vote.add (w);
            }
            else if (isCommand (*command, "Channel"))
                kind = Kind::channel;
            else if (isCommand (*command, "Include"))
                kind = Kind::include;
            else
            {
                kind = Kind::otherCommand;
                for (auto* name : otherApoCommands)
                    apoCommands = apoCommands || isCommand (*command, name);
            }
        }
        // The mark is known only once the whole file has voted, which is why no value is read in
        // the first pass.
        const Reader reader { vote.result() };

        for (std::size_t n = 0; n < lines.size(); ++n)
        {
            const int lineNo = (int) n + 1;
            const Place place { source, lineNo, ++lineCount };
            const auto kind = kinds[n];
            const auto command = kind == Kind::channel || kind == Kind::include || kind == Kind::filterOrPreamp
                ? commandOf (trimmed (lines[n]))
                : std::nullopt;
            switch (kind)
            {
                case Kind::blank:
                case Kind::tableHeader: break;
                case Kind::tableRow:
                {
                    const auto row = tableRow (trimmed (lines[n]), layouts[n]);
                    if (! row.error.empty())
                        return fail (place, row.error);
                    if (! addFilter (reader, place, row.number, row.filterText, channels))
                        return false;
                    break;
                }
                case Kind::notCommand:
                    // Checked before the line is put among the skipped ones, so a filter that only
                    // lacks its colon stops the import instead of vanishing from it.
                    if (const auto refused = missingColon (lines[n], reader.mark))
                        return fail (place, *refused);
                    file.skipped.push_back ({ place, printable (trimmed (lines[n])) });
                    break;
                case Kind::otherCommand: file.ignored.push_back ({ place, printable (trimmed (lines[n])) }); break;
                case Kind::channel:
                {
                    apoCommands = true;
                    file.channelLines = true;
                    const auto w = words (command->rest);
                    if (w.empty())
                        return fail (place, "Channel names no channel");
                    // A Channel line replaces the selection instead of adding to it. `channels` is
                    // this call's own copy: an included file starts with its includer's selection,
                    // and a Channel line inside it has no effect on the includer's later lines.
                    channels = {};
                    if (! std::any_of (w.begin(), w.end(), [] (std::string_view x) { return sameWord (x, "all"); }))
                    {
                        channels.all = false;
                        for (auto x : w)
                        {
                            std::string upper (x);
                            // Channels::left and Channels::right compare with capitals, so "l" has
                            // to be stored as "L".
                            for (auto& c : upper)
                                c = (char) std::toupper ((unsigned char) c);
                            channels.names.push_back (printable (upper, 20));
                        }
                    }
                    break;
                }
                case Kind::include:
                    apoCommands = true;
                    if (! include (place, std::string (trimmed (command->rest)), key, channels, depth))
                        return false;
                    break;
                case Kind::filterOrPreamp:
                    // Filters and preamps are counted together, and over the included files too,
                    // since they share one FilterFile.
                    if (file.filters.size() + file.preamps.size() >= maxFilterLines)
                        return fail (place, "more than " + std::to_string (maxFilterLines) + " Filter and Preamp lines, which no filter settings have");
                    try
                    {
                        if (isPreampCommand (*command))
                        {
                            file.preamps.push_back ({ place, channels, reader.preamp (command->rest) });
                            break;
                        }
                        const auto& w = command->words;
                        // "Filter: ON ..." and "Filter 3: ON ..." are accepted, but "Filter 3 4:
                        // ON ..." is refused.
                        if (w.size() > 2)
                            return fail (place, "\"Filter\" takes one number before the colon");
                        if (! addFilter (reader, place, w.size() == 2 ? w[1] : std::string_view(), command->rest, channels))
                            return false;
                    }
                    catch (const LineError& error)
                    {
                        return fail (place, error.reason);
                    }
                    break;
            }
        }
        return true;
    }

    /** A filter of `text` (what follows "Filter N:") with the number of `numberWord` (none:
        0); false after fail(). */
    bool addFilter (const Reader& reader, Place place, std::string_view numberWord, std::string_view text,
                    const Channels& channels)
    {
        int number = 0;
        if (! numberWord.empty())
        {
            const auto v = readNumber (numberWord, DecimalMark::unknown, LoneGroup::decimal);
            // Accepts whole numbers from 0 to 100000, which also keeps the cast to int within
            // range. A written 0 cannot be told from a missing number afterwards.
            if (! v || *v < 0 || *v != std::floor (*v) || *v > 100000)
                return fail (place, inQuotes (numberWord) + " is not a filter number");
            number = (int) *v;
        }
        try
        {
            // The place, channels and number are added only after the text has been read, so a
            // line that throws leaves no half-filled filter in the list.
            Filter f = reader.filter (text);
            f.place = place;
            f.channels = channels;
            f.number = number;
            result.file.filters.push_back (std::move (f));
        }
        catch (const LineError& error)
        {
            return fail (place, error.reason);
        }
        return true;
    }

    /** The reason for a read without a single Filter or Preamp line. */
    std::string nothingToImport() const
    {
        return "no Filter or Preamp line: "
            + seemsToBe (*mainText, textLines (*mainText), result.file.format == FilterFormat::rew, apoCommands);
    }

private:
    // Returns false so that callers can write "return fail (...)", and that false ends the reading
    // in each enclosing file. It looks up the source's name in result.file, so it has to run
    // before readFilterText clears the file. Source 0, the main file, is reported with an empty
    // name.
    bool fail (Place place, std::string reason)
    {
        result.ok = false;
        result.source = place.source == 0 ? std::string() : result.file.sources[(size_t) place.source];
        result.line = place.line;
        result.reason = std::move (reason);
        return false;
    }

    bool include (Place place, std::string path, const std::string& includerKey, const Channels& channels, int depth)
    {
        FilterFile& file = result.file;
        // Taken before the backslashes are replaced, so messages show the path as the file has it.
        const auto shown = inQuotes (path);
        if (path.empty())
            return fail (place, "Include names no file");
        std::replace (path.begin(), path.end(), '\\', '/');
        if (! opener)
            return fail (place, "cannot include " + shown + ": only a file's Include lines can be read");
        if (depth + 1 > maxIncludeDepth)
            return fail (place, "cannot include " + shown + ": files are included more than " + std::to_string (maxIncludeDepth) + " deep");
        // Counts includes over the whole read and is not lowered when a file ends. The depth limit
        // alone would not stop files that each include several others from multiplying.
        if (++includeCount > maxIncludes)
            return fail (place, "cannot include " + shown + ": more than " + std::to_string (maxIncludes) + " files are included in all");
        std::string key, text, reason;
        if (! opener (includerKey, path, key, text, reason))
            return fail (place, "cannot include " + shown + ": " + reason);
        // `keys` holds only the files still being read, so a file may be included twice in a row
        // but not from within itself. This works only if the opener gives the same key for the
        // same file.
        if (std::find (keys.begin(), keys.end(), key) != keys.end())
            return fail (place, "cannot include " + shown + ": it includes the file that includes it");
        // A file included twice counts twice, because its lines are also read twice. The main
        // file's size is already in the sum.
        bytes += (juce::int64) text.size();
        if (bytes > maxFilterFilesSize)
            return fail (place, "cannot include " + shown + ": " + tooLargeTogether);

        // The index is taken before the name is appended, so it is the new file's own. The name
        // must be in the list before read starts, as a failure inside that file looks it up.
        const int source = (int) file.sources.size();
        file.sources.push_back (printable (includedName (file.sources[(size_t) place.source], path), 200));
        file.includes.push_back ({ place, source });
        keys.push_back (key);
        const bool ok = read (text, source, key, channels, depth + 1);
        keys.pop_back();
        return ok;
    }

public:
    // Set by readFilterText before the first read. Without the main file's key, a file that
    // includes the main file would not be noticed at once.
    std::vector<std::string> keys; ///< the files being read, the outermost first
    juce::int64 bytes = 0;

private:
    FilterFileRead& result;
    const IncludeOpener& opener;
    int includeCount = 0;
    int lineCount = 0;
    bool apoCommands = false; // commands of Equalizer APO other than Filter and Preamp were seen
    const std::string* mainText = nullptr;
};
} // namespace

bool Channels::left() const
{
    // "L" and "1" both mean left, "R" and "2" right. A selection holding only other names gives
    // false for both sides.
    return all || std::find (names.begin(), names.end(), "L") != names.end() || std::find (names.begin(), names.end(), "1") != names.end();
}

bool Channels::right() const
{
    return all || std::find (names.begin(), names.end(), "R") != names.end() || std::find (names.begin(), names.end(), "2") != names.end();
}

std::string Channels::text() const
{
    if (all)
        return "all channels";
    std::string s;
    for (auto& n : names)
        s += (s.empty() ? "" : " ") + n;
    return s;
}

std::string placeText (const std::vector<std::string>& sources, Place place)
{
    std::string s = "line " + std::to_string (place.line);
    if (place.source > 0 && place.source < (int) sources.size())
        s += " of " + sources[(size_t) place.source];
    return s;
}

const char* formatName (FilterFormat format)
{
    return format == FilterFormat::rew ? "REW filter settings file" : "Equalizer APO configuration";
}

std::optional<double> Filter::qOrFromBandwidth() const
{
    if (q)
        return q;
    if (bandwidthOct)
    {
        // Converts a width in octaves by Q = sqrt (2^bw) / (2^bw - 1). One octave gives 1.414 / 1
        // = 1.414, two octaves give 2 / 3 = 0.667. The width must be above 0, which Reader::filter
        // has checked for filters read from text.
        const double r = std::pow (2.0, *bandwidthOct);
        return std::sqrt (r) / (r - 1.0);
    }
    return std::nullopt;
}

FilterFileRead readFilterText (const std::string& text, const IncludeOpener& opener, const std::string& key,
                               const std::string& name)
{
    FilterFileRead result;
    result.file.sources = { printable (name, 200) };
    FileReader reader (result, opener);
    // The key and the size of the main text go in before read, which adds to them only for
    // included files.
    reader.keys.push_back (key);
    reader.bytes = (juce::int64) text.size();
    const bool ok = reader.read (text, 0, key, {}, 0);
    if (ok && result.file.filters.empty() && result.file.preamps.empty())
    {
        result.line = 0;
        result.reason = reader.nothingToImport();
    }
    else
        result.ok = ok;
    // A caller never gets the filters read before an error: the file part of a failed result is
    // empty, and only the reason and its place remain.
    if (! result.ok)
        result.file = {};
    return result;
}

FilterFileRead readFilterFile (const juce::File& file, const std::string& name)
{
    std::string text, reason;
    if (! readWholeTextFile (file, text, reason, maxFilterFilesSize, tooLarge))
    {
        FilterFileRead result;
        result.reason = reason;
        return result;
    }
    const IncludeOpener fromDisk = [] (const std::string& includerKey, const std::string& path, std::string& key,
                                       std::string& included, std::string& why) {
        // The path is resolved from the folder of the file holding the Include line, not from the
        // main file's; an absolute path is taken as it is, as getChildFile does. The full path
        // becomes the key and so the starting point for includes further down.
        const auto target = juce::File (includerKey).getParentDirectory().getChildFile (path);
        key = target.getFullPathName().toStdString();
        return readWholeTextFile (target, included, why, maxFilterFilesSize, tooLarge);
    };
    return readFilterText (text, fromDisk, file.getFullPathName().toStdString(),
                           name.empty() ? file.getFileName().toStdString() : name);
}

std::string filterLineText (const FilterLine& line, FilterFormat format)
{
    char buffer[200];
    if (format == FilterFormat::rew)
    {
        // The comma operator runs snprintf and then yields the buffer for the string, so one
        // buffer can serve each piece in turn. A piece longer than the buffer is cut off, not
        // written past its end.
        std::string s = (std::snprintf (buffer, sizeof (buffer), "Filter %2d: ON  %-8s", line.number, line.type.c_str()), buffer);
        if (! line.fcHz.empty())
            s += (std::snprintf (buffer, sizeof (buffer), " Fc %6s Hz", line.fcHz.c_str()), buffer);
        if (! line.gainDb.empty())
            s += (std::snprintf (buffer, sizeof (buffer), "  Gain %5s dB", line.gainDb.c_str()), buffer);
        if (! line.q.empty())
            s += (std::snprintf (buffer, sizeof (buffer), "  Q %5s", line.q.c_str()), buffer);
        // The type is padded to eight characters, so a filter without values would end in blanks;
        // trimming removes them.
        return std::string (trimmed (s));
    }
    // The same values in the same order without padding: number 1, type PK, "63", "-5.0" and
    // "4.00" give "Filter 1: ON PK Fc 63 Hz Gain -5.0 dB Q 4.00". An empty value leaves out its
    // key and unit as well, and the line is written as ON in both formats.
    std::string s = "Filter " + std::to_string (line.number) + ": ON " + line.type;
    if (! line.fcHz.empty())
        s += " Fc " + line.fcHz + " Hz";
    if (! line.gainDb.empty())
        s += " Gain " + line.gainDb + " dB";
    if (! line.q.empty())
        s += " Q " + line.q;
    return s;
}
} // namespace kr::eq
