#include "presets/EqFilterFile.h"

#include "presets/InterchangeText.h"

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

struct TypeEntry
{
    const char* word;
    FilterKind kind;
    After after;
};

constexpr TypeEntry typeTable[] = {
    { "PK", FilterKind::peak, After::fields },
    { "PEQ", FilterKind::peak, After::fields },
    { "Modal", FilterKind::peak, After::fields },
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
    bool fc, gain, width;
};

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
    if (token.size() > unit.size() && sameWord (token.substr (token.size() - unit.size()), unit))
        token.remove_suffix (unit.size());
    return token;
}

struct LineError
{
    std::string reason;
};

struct Reader
{
    DecimalMark mark = DecimalMark::unknown;

    double number (const std::vector<std::string_view>& w, std::size_t& i, std::string_view what,
                   std::string_view unit, LoneGroup lone) const
    {
        if (i >= w.size())
            throw LineError { std::string (what) + " has no value" };
        const auto token = w[i++];
        const auto value = readNumber (unit.empty() ? token : withoutUnit (token, unit), mark, lone);
        if (! value)
            throw LineError { std::string (what) + " \"" + std::string (token) + "\" is not a number" };
        if (! unit.empty() && i < w.size() && sameWord (w[i], unit))
            ++i;
        return *value;
    }

    double preamp (std::string_view rest) const
    {
        const auto w = words (rest);
        std::size_t i = 0;
        const double v = number (w, i, "Preamp", "dB", LoneGroup::decimal);
        if (i != w.size())
            throw LineError { "unexpected \"" + std::string (w[i]) + "\" after the preamp" };
        return v;
    }

    Filter filter (std::string_view rest) const
    {
        const auto w = words (rest);
        Filter f;
        if (w.empty() || ! (sameWord (w[0], "ON") || sameWord (w[0], "OFF")))
            throw LineError { "ON or OFF expected after \"Filter:\"" };
        f.on = sameWord (w[0], "ON");
        if (w.size() < 2)
            throw LineError { "the filter has no type" };

        const TypeEntry* entry = nullptr;
        for (auto& e : typeTable)
            if (sameWord (w[1], e.word))
                entry = &e;
        f.typeWord = std::string (w[1]);
        if (entry == nullptr)
            return f; // an unknown type: the rest is not ours to read
        f.typeWord = entry->word;
        f.kind = entry->kind;
        if (entry->after == After::nothing)
            return f;

        std::size_t i = 2;
        if (entry->after == After::cornerSlope && i < w.size())
        {
            const auto slopeWord = w[i];
            const auto slope = readNumber (withoutUnit (slopeWord, "dB"), mark, LoneGroup::decimal);
            if (slope && (*slope == 6.0 || *slope == 12.0))
            {
                f.shelf = *slope == 6.0 ? ShelfForm::corner6 : ShelfForm::corner12;
                f.typeWord += *slope == 6.0 ? " 6dB" : " 12dB";
                f.slopeDbPerOct = *slope;
                ++i;
                if (i < w.size() && sameWord (w[i], "dB"))
                    ++i;
            }
            else if (slope)
                throw LineError { f.typeWord + " takes 6dB or 12dB, not \"" + std::string (slopeWord) + "\"" };
        }
        else if (entry->after == After::slope && i < w.size()
                 && readNumber (withoutUnit (w[i], "dB"), mark, LoneGroup::decimal))
        {
            f.slopeDbPerOct = number (w, i, f.typeWord + " slope", "dB", LoneGroup::decimal);
            if (! (*f.slopeDbPerOct > 0.0))
                throw LineError { "the slope must be above 0 dB per octave" };
        }

        while (i < w.size())
        {
            const auto key = w[i++];
            auto once = [&] (std::optional<double>& field, double v) {
                if (field)
                    throw LineError { std::string (key) + " is given twice" };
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
                if (i < w.size() && sameWord (w[i], "Oct"))
                    ++i;
                once (f.bandwidthOct, number (w, i, "BW Oct", "", LoneGroup::decimal));
            }
            else if (sameWord (key, "Order") && f.kind == FilterKind::allPass)
                number (w, i, "Order", "", LoneGroup::decimal);
            else if (sameWord (key, "T60") && f.typeWord == "Modal")
                break; // "T60 target 100 ms": REW's note on a modal filter
            else
                throw LineError { "unexpected \"" + std::string (key) + "\"" };
        }

        const Needs needs = needsOf (f.kind);
        if (needs.fc && ! f.fcHz)
            throw LineError { "the " + f.typeWord + " filter has no Fc" };
        if (needs.gain && ! f.gainDb)
            throw LineError { "the " + f.typeWord + " filter has no Gain" };
        if (needs.width && ! f.q && ! f.bandwidthOct)
            throw LineError { "the " + f.typeWord + " filter has no Q (or BW Oct)" };
        if (f.q && f.bandwidthOct)
            throw LineError { "the filter has both Q and BW Oct" };
        if (f.fcHz && ! (*f.fcHz > 0.0))
            throw LineError { "Fc must be above 0 Hz" };
        if (f.q && ! (*f.q > 0.0))
            throw LineError { "Q must be above 0" };
        if (f.bandwidthOct && ! (*f.bandwidthOct > 0.0))
            throw LineError { "BW Oct must be above 0" };
        return f;
    }
};

/** "Command: rest" with the command's words; nothing when the line has no command form. */
struct Command
{
    std::vector<std::string_view> words;
    std::string_view rest;
};

std::optional<Command> commandOf (std::string_view line)
{
    const auto colon = line.find (':');
    if (colon == std::string_view::npos)
        return std::nullopt;
    Command c { words (line.substr (0, colon)), line.substr (colon + 1) };
    if (c.words.empty())
        return std::nullopt;
    for (char ch : c.words[0])
        if (! juce::CharacterFunctions::isLetterOrDigit ((juce::juce_wchar) (unsigned char) ch))
            return std::nullopt;
    return c;
}

bool isFilterCommand (const Command& c) { return sameWord (c.words[0], "Filter"); }
bool isPreampCommand (const Command& c) { return sameWord (c.words[0], "Preamp") && c.words.size() == 1; }
} // namespace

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
        const double r = std::pow (2.0, *bandwidthOct);
        return std::sqrt (r) / (r - 1.0);
    }
    return std::nullopt;
}

FilterFileRead readFilterText (const std::string& text)
{
    FilterFileRead result;
    auto fail = [&result] (int line, std::string reason) {
        result.ok = false;
        result.line = line;
        result.reason = std::move (reason);
        result.file = {};
        return result;
    };

    const auto lines = textLines (text);
    FilterFile& file = result.file;

    std::size_t first = 0;
    while (first < lines.size() && trimmed (lines[first]).empty())
        ++first;
    if (first < lines.size() && sameWord (trimmed (lines[first]), "Filter Settings file"))
        file.format = FilterFormat::rew;

    // The lines that carry filters and preamps, with their command; REW's header before them.
    struct Body
    {
        int line;
        Command command;
    };
    std::vector<Body> body;
    bool inHeader = file.format == FilterFormat::rew;
    for (std::size_t n = 0; n < lines.size(); ++n)
    {
        const int lineNo = (int) n + 1;
        const auto line = trimmed (lines[n]);
        const auto command = commandOf (line);
        if (inHeader)
        {
            if (! (command && (isFilterCommand (*command) || isPreampCommand (*command))))
            {
                if (command && (sameWord (command->words[0], "Equaliser") || sameWord (command->words[0], "Equalizer")))
                    file.equaliser = std::string (trimmed (command->rest));
                continue;
            }
            inHeader = false;
        }
        if (line.empty() || line[0] == '#')
            continue;
        if (! command)
            return fail (lineNo, file.format == FilterFormat::rew ? "not a filter line" : "not an Equalizer APO command (\"Name: ...\")");
        if (isFilterCommand (*command) || isPreampCommand (*command))
            body.push_back ({ lineNo, *command });
        else
            file.ignored.push_back ({ lineNo, std::string (line) });
    }
    if (body.empty())
        return fail (0, "no Filter or Preamp line: not an Equalizer APO or REW filter file");

    // The file's numbers tell its decimal mark where they can.
    DecimalMarkVote vote;
    for (auto& b : body)
        for (auto w : words (b.command.rest))
            vote.add (w);
    Reader reader { vote.result() };

    for (auto& b : body)
    {
        try
        {
            if (isPreampCommand (b.command))
            {
                file.preampDb = file.preampDb.value_or (0.0) + reader.preamp (b.command.rest);
                file.preampLines.push_back (b.line);
                continue;
            }
            const auto& w = b.command.words;
            int number = 0;
            if (w.size() > 2)
                return fail (b.line, "\"Filter\" takes one number before the colon");
            if (w.size() == 2)
            {
                const auto n = readNumber (w[1], DecimalMark::unknown, LoneGroup::decimal);
                if (! n || *n < 0 || *n != std::floor (*n) || *n > 100000)
                    return fail (b.line, "\"" + std::string (w[1]) + "\" is not a filter number");
                number = (int) *n;
            }
            Filter f = reader.filter (b.command.rest);
            f.line = b.line;
            f.number = number;
            file.filters.push_back (std::move (f));
        }
        catch (const LineError& e)
        {
            return fail (b.line, e.reason);
        }
    }
    result.ok = true;
    return result;
}

FilterFileRead readFilterFile (const juce::File& file)
{
    std::string text, reason;
    if (! readTextFile (file, text, reason))
    {
        FilterFileRead result;
        result.reason = reason;
        return result;
    }
    return readFilterText (text);
}

std::string filterLineText (const FilterLine& line, FilterFormat format)
{
    char buffer[200];
    if (format == FilterFormat::rew)
    {
        std::string s = (std::snprintf (buffer, sizeof (buffer), "Filter %2d: ON  %-8s", line.number, line.type.c_str()), buffer);
        if (! line.fcHz.empty())
            s += (std::snprintf (buffer, sizeof (buffer), " Fc %6s Hz", line.fcHz.c_str()), buffer);
        if (! line.gainDb.empty())
            s += (std::snprintf (buffer, sizeof (buffer), "  Gain %5s dB", line.gainDb.c_str()), buffer);
        if (! line.q.empty())
            s += (std::snprintf (buffer, sizeof (buffer), "  Q %5s", line.q.c_str()), buffer);
        return std::string (trimmed (s));
    }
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
