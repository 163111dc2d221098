#include "presets/InterchangeText.h"

#include "model/PresetText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace kr::interchange
{
namespace
{
bool isBlank (char c) { return c == ' ' || c == '\t'; }
bool isDigit (char c) { return c >= '0' && c <= '9'; }
DecimalMark markOf (char separator) { return separator == '.' ? DecimalMark::dot : DecimalMark::comma; }
char otherSeparator (char separator) { return separator == '.' ? ',' : '.'; }

// Characters that only ever group thousands, as the bytes files write them. The byte 0xA0
// alone is the no-break space of the Windows code page; in UTF-8 it follows 0xC2.
constexpr char groupMark = '\'';
constexpr std::string_view groupOnlySeparators[] = { "\xC2\xA0", "\xE2\x80\xAF", "\xE2\x80\x99", "\xA0", "'" };

/** The token with every thousands-only separator written as groupMark, in `storage` when
    there is one to rewrite. */
std::string_view withGroupMarks (std::string_view token, std::string& storage)
{
    if (std::none_of (token.begin(), token.end(), [] (char c) { return (unsigned char) c >= 0x80 || c == groupMark; }))
        return token;
    std::string& out = storage;
    out.clear();
    out.reserve (token.size());
    for (std::size_t i = 0; i < token.size();)
    {
        bool matched = false;
        for (auto sep : groupOnlySeparators)
            if (token.substr (i, sep.size()) == sep)
            {
                out += groupMark;
                i += sep.size();
                matched = true;
                break;
            }
        if (! matched)
            out += token[i++];
    }
    return out;
}

/** A token split into its sign and a body of digits and separators; nothing for anything else. */
struct NumberShape
{
    bool negative = false;
    std::string_view body;
    int dots = 0, commas = 0, groups = 0;

    int count (char separator) const { return separator == '.' ? dots : commas; }
    char lastSeparator() const
    {
        const auto p = body.find_last_of (".,");
        return p == std::string_view::npos ? '\0' : body[p];
    }
};

std::optional<NumberShape> shapeOf (std::string_view token)
{
    NumberShape shape;
    if (! token.empty() && (token[0] == '-' || token[0] == '+'))
    {
        shape.negative = token[0] == '-';
        token.remove_prefix (1);
    }
    bool digit = false;
    for (char c : token)
    {
        if (isDigit (c))
            digit = true;
        else if (c == '.')
            ++shape.dots;
        else if (c == ',')
            ++shape.commas;
        else if (c == groupMark)
            ++shape.groups;
        else
            return std::nullopt;
    }
    if (! digit)
        return std::nullopt;
    shape.body = token;
    return shape;
}

/** One separator in the body: whether it can only be a decimal mark, as no thousands group
    looks like that ("1,5", "0,250", "1234,567", ",5"). */
bool loneSeparatorIsDecimal (std::string_view body, std::size_t at)
{
    const auto integer = body.substr (0, at);
    const auto fraction = body.substr (at + 1);
    return fraction.size() != 3 || integer.empty() || integer.size() > 3 || integer[0] == '0';
}

/** Digits grouped in threes by `group`: "1", "12,345", "1,234,567"; no group: any digits. */
bool validGrouping (std::string_view digits, char group)
{
    if (group == '\0' || digits.find (group) == std::string_view::npos)
        return std::all_of (digits.begin(), digits.end(), isDigit);
    std::size_t start = 0;
    bool first = true;
    for (;;)
    {
        const auto end = digits.find (group, start);
        const auto part = digits.substr (start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (! std::all_of (part.begin(), part.end(), isDigit))
            return false;
        if (first ? (part.empty() || part.size() > 3) : part.size() != 3)
            return false;
        if (end == std::string_view::npos)
            return true;
        first = false;
        start = end + 1;
    }
}
} // namespace

std::size_t lineCount (std::string_view text)
{
    std::size_t ends = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] != '\n')))
            ++ends;
    return ends + 1;
}

std::vector<std::string> textLines (std::string_view text)
{
    if (text.substr (0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix (3);
    return splitPresetLines (std::string (text));
}

std::string_view trimmed (std::string_view s)
{
    while (! s.empty() && isBlank (s.front()))
        s.remove_prefix (1);
    while (! s.empty() && isBlank (s.back()))
        s.remove_suffix (1);
    return s;
}

std::vector<std::string_view> words (std::string_view s)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < s.size())
    {
        while (i < s.size() && isBlank (s[i]))
            ++i;
        const auto start = i;
        while (i < s.size() && ! isBlank (s[i]))
            ++i;
        if (i > start)
            out.push_back (s.substr (start, i - start));
    }
    return out;
}

bool sameWord (std::string_view a, std::string_view b)
{
    return a.size() == b.size()
        && std::equal (a.begin(), a.end(), b.begin(), [] (char x, char y) { return juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) x)
                                                                                == juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) y); });
}

namespace
{
/** The length of the well-formed UTF-8 character at `at`, or 0. */
std::size_t utf8Length (std::string_view s, std::size_t at)
{
    const auto byte = [&s] (std::size_t i) { return (unsigned char) s[i]; };
    const unsigned c = byte (at);
    if (c < 0x80)
        return 1;
    std::size_t n = 0;
    unsigned low = 0x80, high = 0xBF; // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF)
    {
        n = 3;
        low = c == 0xE0 ? 0xA0 : 0x80;  // no overlong forms
        high = c == 0xED ? 0x9F : 0xBF; // no surrogates
    }
    else if (c >= 0xF0 && c <= 0xF4)
    {
        n = 4;
        low = c == 0xF0 ? 0x90 : 0x80;
        high = c == 0xF4 ? 0x8F : 0xBF; // nothing beyond U+10FFFF
    }
    else
        return 0;
    if (at + n > s.size() || byte (at + 1) < low || byte (at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (byte (at + i) < 0x80 || byte (at + i) > 0xBF)
            return 0;
    return n;
}
} // namespace

std::string printable (std::string_view text, std::size_t limit)
{
    std::string out;
    std::size_t i = 0;
    while (i < text.size() && i < limit)
    {
        const auto n = utf8Length (text, i);
        const auto c = (unsigned char) text[i];
        if (n == 0 || (n == 1 && (c < 0x20 || c == 0x7F)))
        {
            char hex[8];
            std::snprintf (hex, sizeof (hex), "\\x%02X", c);
            out += hex;
            ++i;
            continue;
        }
        out.append (text, i, n);
        i += n;
    }
    if (i < text.size())
        out += "...";
    return out;
}

bool isValidUtf8 (std::string_view text)
{
    for (std::size_t i = 0; i < text.size();)
    {
        const auto n = utf8Length (text, i);
        if (n == 0)
            return false;
        i += n;
    }
    return true;
}

DecimalMark decimalMarkOf (std::string_view token)
{
    std::string storage;
    const auto shape = shapeOf (withGroupMarks (token, storage));
    if (! shape)
        return DecimalMark::unknown;
    const char last = shape->lastSeparator();
    if (last == '\0')
        return DecimalMark::unknown;
    if (shape->groups > 0) // thousands grouped otherwise: a "." or "," is the decimal mark
        return shape->dots + shape->commas == 1 ? markOf (last) : DecimalMark::unknown;
    if (shape->dots > 0 && shape->commas > 0)
        return shape->count (last) == 1 ? markOf (last) : DecimalMark::unknown;
    if (shape->count (last) > 1)
        return markOf (otherSeparator (last)); // the same separator twice groups thousands
    return loneSeparatorIsDecimal (shape->body, shape->body.find (last)) ? markOf (last) : DecimalMark::unknown;
}

void DecimalMarkVote::add (std::string_view token)
{
    switch (decimalMarkOf (token))
    {
        case DecimalMark::dot: dot = true; break;
        case DecimalMark::comma: comma = true; break;
        case DecimalMark::unknown: break;
    }
}

DecimalMark DecimalMarkVote::result() const
{
    if (dot == comma)
        return DecimalMark::unknown; // none told, or they disagree
    return dot ? DecimalMark::dot : DecimalMark::comma;
}

std::optional<double> readNumber (std::string_view token, DecimalMark fileMark, LoneGroup lone)
{
    std::string storage;
    const auto shape = shapeOf (withGroupMarks (token, storage));
    if (! shape)
        return std::nullopt;
    const auto body = shape->body;

    char decimal = '\0', group = '\0';
    const char last = shape->lastSeparator();
    if (shape->groups > 0)
    {
        if (shape->dots + shape->commas > 1)
            return std::nullopt;
        decimal = last;
        group = groupMark;
    }
    else if (shape->dots > 0 && shape->commas > 0)
    {
        if (shape->count (last) != 1)
            return std::nullopt;
        decimal = last;
        group = otherSeparator (last);
    }
    else if (last != '\0' && shape->count (last) > 1)
        group = last;
    else if (last != '\0')
    {
        const bool isDecimal = loneSeparatorIsDecimal (body, body.find (last))
            || (fileMark != DecimalMark::unknown ? markOf (last) == fileMark
                                                 : lone == LoneGroup::decimal);
        (isDecimal ? decimal : group) = last;
    }

    const auto point = decimal == '\0' ? std::string_view::npos : body.find (decimal);
    const auto integer = body.substr (0, point);
    const auto fraction = point == std::string_view::npos ? std::string_view {} : body.substr (point + 1);
    if (! validGrouping (integer, group) || ! std::all_of (fraction.begin(), fraction.end(), isDigit))
        return std::nullopt;
    if (integer.empty() && fraction.empty())
        return std::nullopt;

    std::string plain = shape->negative ? "-" : "";
    for (char c : integer)
        if (isDigit (c))
            plain += c;
    if (plain.empty() || plain == "-")
        plain += '0';
    if (! fraction.empty())
        plain += "." + std::string (fraction);

    double value = 0.0;
    const auto [end, error] = std::from_chars (plain.data(), plain.data() + plain.size(), value);
    if (error != std::errc() || end != plain.data() + plain.size() || ! std::isfinite (value))
        return std::nullopt;
    return value;
}
} // namespace kr::interchange
