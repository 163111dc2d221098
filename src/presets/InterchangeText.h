#pragma once
// Text of the files other programs write for us to read: filter settings (Equalizer APO,
// REW, AutoEq) and measurements (REW's text export, CSV). They come from Windows and
// from any locale, so lines may end in CR LF, a UTF-8 byte-order mark may lead, and
// numbers may be written "1.234,5" as well as "1,234.5", or with a no-break space between
// the thousands ("1 234,5", in UTF-8 or as the single byte of the Windows code page).
//
// Core library: no GUI.
#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kr::interchange
{
/** The number of lines of a text as textLines splits it, without splitting it. */
std::size_t lineCount (std::string_view text);

/** The lines of a text: a leading byte-order mark is dropped; "\n", "\r" and "\r\n" end a line. */
std::vector<std::string> textLines (std::string_view text);

/** The text without blanks (spaces, tabs) at either end. */
std::string_view trimmed (std::string_view s);

/** Splits at runs of blanks. */
std::vector<std::string_view> words (std::string_view s);

/** Case-insensitive ASCII comparison. */
bool sameWord (std::string_view a, std::string_view b);

/** `text` as it may be shown to a person: valid UTF-8 stays, every other byte and every control
    character becomes "\xNN"; beyond `limit` bytes the text is cut (at a character) and "..."
    added. */
std::string printable (std::string_view text, std::size_t limit = 80);

/** Whether `text` is well-formed UTF-8: no stray continuation bytes, overlong forms, surrogates
    or code points beyond U+10FFFF. */
bool isValidUtf8 (std::string_view text);

/** Which character a file uses as its decimal mark, where its numbers tell. */
enum class DecimalMark
{
    unknown,
    dot,
    comma
};

/** The decimal mark a number token shows beyond doubt ("1,5" comma; "1.234,5" comma; "2.50"
    dot; "1,234,567" dot), or unknown ("12", "1,250", "1.250", not a number). */
DecimalMark decimalMarkOf (std::string_view token);

/** Collects the marks of many tokens: the file's mark when all that tell agree. */
class DecimalMarkVote
{
public:
    void add (std::string_view token);
    DecimalMark result() const;

private:
    bool dot = false, comma = false;
};

/** How to read a token whose only separator is followed by exactly three digits after one to
    three leading digits ("1,250", "1.250"), when the file's mark does not settle it. */
enum class LoneGroup
{
    decimal,  ///< a decimal mark: Q 1,250 is 1.25
    thousands ///< a thousands separator: Fc 1,250 Hz is 1250 Hz
};

/** Reads a whole token as a number: an optional sign, digits with "." or "," as the decimal
    mark and the other one, or the same one used more than once, grouping thousands in threes.
    A no-break space (U+00A0 in UTF-8 or byte 0xA0, U+202F) or an apostrophe (' or U+2019)
    only ever groups thousands; the one "." or "," beside it is the decimal mark.
    A separator that could be either is read by the file's mark, else as `lone` says. Nothing
    when the token is not such a number (letters, "1,23,4", "--1", an empty text). */
std::optional<double> readNumber (std::string_view token, DecimalMark fileMark, LoneGroup lone);
} // namespace kr::interchange
