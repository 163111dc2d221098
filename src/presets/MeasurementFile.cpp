#include "presets/MeasurementFile.h"

#include "presets/InterchangeText.h"
#include "presets/TextFile.h"

#include <algorithm>
#include <cmath>

namespace kr
{
using namespace interchange;

namespace
{
constexpr double maxLevelDb = MeasuredCurve::maxReferenceLevelDb;

/** How the columns of a line are told apart, in the order they are tried. */
enum class Separator
{
    tab,
    semicolon,
    comma,
    blanks
};
constexpr Separator separators[] = { Separator::tab, Separator::semicolon, Separator::comma, Separator::blanks };

const char* nameOf (Separator s)
{
    switch (s)
    {
        case Separator::tab: return "tabs";
        case Separator::semicolon: return "semicolons";
        case Separator::comma: return "commas";
        default: return "blanks";
    }
}

std::vector<std::string_view> fieldsOf (std::string_view line, Separator s)
{
    if (s == Separator::blanks)
        return words (line);
    const char c = s == Separator::tab ? '\t' : (s == Separator::semicolon ? ';' : ',');
    std::vector<std::string_view> fields;
    for (std::size_t start = 0;;)
    {
        const auto end = line.find (c, start);
        fields.push_back (trimmed (line.substr (start, end == std::string_view::npos ? std::string_view::npos : end - start)));
        if (end == std::string_view::npos)
            return fields;
        start = end + 1;
    }
}

bool looksNumeric (std::string_view field)
{
    return readNumber (field, DecimalMark::dot, LoneGroup::decimal) || readNumber (field, DecimalMark::comma, LoneGroup::decimal);
}

/** The separator that splits this line into two or three numbers, if one does. */
std::optional<Separator> separatorOf (std::string_view line)
{
    for (auto s : separators)
    {
        const auto f = fieldsOf (line, s);
        if ((f.size() == 2 || f.size() == 3) && std::all_of (f.begin(), f.end(), looksNumeric))
            return s;
    }
    return std::nullopt;
}

bool isComment (std::string_view line) { return line.empty() || line[0] == '*' || line[0] == '#'; }
} // namespace

MeasurementRead readMeasurementText (const std::string& text)
{
    MeasurementRead result;
    auto fail = [&result] (int line, std::string reason) {
        result = {};
        result.line = line;
        result.reason = std::move (reason);
        return result;
    };

    if (lineCount (text) > maxMeasurementLines)
        return fail (0, "the text has more than " + std::to_string (maxMeasurementLines) + " lines, which no measurement has");
    const auto lines = textLines (text);
    struct Data
    {
        int line;
        std::string_view text;
    };
    std::vector<Data> data;
    for (std::size_t n = 0; n < lines.size(); ++n)
    {
        const auto line = trimmed (lines[n]);
        if (! line.empty() && line[0] == '*')
            result.rewExport = true;
        if (! isComment (line))
            data.push_back ({ (int) n + 1, line });
    }
    if (data.empty())
        return fail (0, "no measured points");

    // A first line that is no numbers is the header ("Frequency;SPL").
    auto separator = separatorOf (data.front().text);
    if (! separator)
    {
        data.erase (data.begin());
        if (data.empty())
            return fail (0, "no measured points");
        separator = separatorOf (data.front().text);
        if (! separator)
            return fail (data.front().line, "expected two or three numbers (frequency, level, phase) separated by commas, "
                                            "semicolons, tabs or blanks");
    }
    const std::size_t columns = fieldsOf (data.front().text, *separator).size();

    DecimalMark mark = DecimalMark::dot; // a comma between the columns is not a decimal mark
    if (*separator != Separator::comma)
    {
        DecimalMarkVote vote;
        for (auto& d : data)
            for (auto f : fieldsOf (d.text, *separator))
                vote.add (f);
        mark = vote.result();
    }

    Measurement& m = result.measurement;
    for (auto& d : data)
    {
        const auto fields = fieldsOf (d.text, *separator);
        if (fields.size() != columns)
            return fail (d.line, std::to_string (fields.size()) + " columns separated by " + nameOf (*separator) + " where the first line has " + std::to_string (columns));
        double v[3] {};
        for (std::size_t c = 0; c < columns; ++c)
        {
            const auto n = readNumber (fields[c], mark, c == 0 ? LoneGroup::thousands : LoneGroup::decimal);
            if (! n)
                return fail (d.line, "\"" + interchange::printable (fields[c], 40) + "\" in column " + std::to_string (c + 1) + " is not a number");
            v[c] = *n;
        }
        if (! (v[0] > 0.0))
            return fail (d.line, "the frequency must be above 0 Hz");
        if (! m.hz.empty() && ! (v[0] > m.hz.back()))
            return fail (d.line, "the frequencies must rise from line to line");
        if (! (std::abs (v[1]) <= maxLevelDb))
            return fail (d.line, "a level beyond +-1000 dB is no measurement");
        m.hz.push_back (v[0]);
        m.db.push_back (v[1]);
        if (columns == 3)
            m.phaseDeg.push_back (v[2]);
    }
    if (m.hz.size() < 2)
        return fail (0, "fewer than two measured points");
    if (m.hz.back() < 20.0 || m.hz.front() > 20000.0)
        return fail (0, "the measurement does not reach into 20 Hz - 20 kHz");
    result.ok = true;
    return result;
}

MeasurementRead readMeasurementFile (const juce::File& file)
{
    std::string text, reason;
    if (! readWholeTextFile (file, text, reason, maxMeasurementFileSize, "the file is too large to be a measurement (more than 64 MB)"))
    {
        MeasurementRead result;
        result.reason = reason;
        return result;
    }
    return readMeasurementText (text);
}
} // namespace kr
