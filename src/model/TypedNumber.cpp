#include "model/TypedNumber.h"

#include <cctype>
#include <cmath>

namespace kr
{
namespace
{
/** Skips blanks: spaces, tabs and the no-break space (U+00A0) of word processors. */
std::size_t skipBlanks (const std::string& s, std::size_t i)
{
    for (;;)
    {
        if (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
            ++i;
        else if (s.compare (i, 2, "\xc2\xa0") == 0)
            i += 2;
        else
            return i;
    }
}

bool isDigit (char c) { return c >= '0' && c <= '9'; }

bool sameIgnoringCase (const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower ((unsigned char) a[i]) != std::tolower ((unsigned char) b[i]))
            return false;
    return true;
}
} // namespace

std::optional<TypedNumber::Reading> TypedNumber::read (const std::string& s) const
{
    std::size_t i = skipBlanks (s, 0);

    double sign = 1.0;
    if (i < s.size() && (s[i] == '-' || s[i] == '+'))
        sign = s[i++] == '-' ? -1.0 : 1.0;
    else if (s.compare (i, 3, "\xe2\x88\x92") == 0) // U+2212 minus sign
    {
        sign = -1.0;
        i += 3;
    }

    // Digits, then at most one separator ("." or ",", or "k" worth a thousand) and digits.
    std::string digits;
    int whole = 0, fraction = 0;
    bool separator = false, thousands = false;
    for (; i < s.size(); ++i)
    {
        const char c = s[i];
        if (isDigit (c))
        {
            digits += c;
            ++(separator ? fraction : whole);
        }
        else if (! separator && (c == '.' || c == ','))
        {
            separator = true;
            digits += '.';
        }
        else if (! separator && kilo && (c == 'k' || c == 'K') && whole > 0)
        {
            separator = thousands = true;
            digits += '.';
        }
        else
            break;
    }
    if (whole + fraction == 0)
        return std::nullopt; // "-", ".", "k", "x" or nothing: no number
    // "2.5k": thousands after a decimal number.
    if (kilo && ! thousands && i < s.size() && (s[i] == 'k' || s[i] == 'K'))
    {
        // ... unless it begins a unit word ("kHz").
        bool unitWord = false;
        for (const auto& u : units)
            unitWord = unitWord || sameIgnoringCase (s.substr (i, u.word.size()), u.word);
        if (! unitWord)
        {
            thousands = true;
            ++i;
        }
    }

    Reading reading { sign * std::strtod (digits.c_str(), nullptr) * (thousands ? 1000.0 : 1.0) };
    if (! std::isfinite (reading.value))
        return std::nullopt;

    i = skipBlanks (s, i);
    std::size_t end = s.size();
    while (end > i && (s[end - 1] == ' ' || s[end - 1] == '\t' || (end - i >= 2 && s.compare (end - 2, 2, "\xc2\xa0") == 0)))
        end -= s[end - 1] == ' ' || s[end - 1] == '\t' ? 1 : 2;
    if (i < end)
    {
        const std::string rest = s.substr (i, end - i);
        for (std::size_t u = 0; u < units.size() && reading.unit < 0; ++u)
            if (sameIgnoringCase (rest, units[u].word))
                reading.unit = (int) u;
        if (reading.unit < 0)
            return std::nullopt; // something else follows the number
    }
    return reading;
}

std::optional<double> TypedNumber::value (const std::string& utf8) const
{
    if (const auto r = read (utf8))
        return r->inFieldUnit (units);
    return std::nullopt;
}
} // namespace kr
