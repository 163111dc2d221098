#pragma once

// Value text: the editor's own formatter and number readers. Parameter values
// leave the tree as text (preset lines) and come back through these routines,
// so their output is part of the preset file format.
//
// The formatter is printf-like with a notation of its own: in a "%k" conversion
// a value of 1000 or more is written in thousands with "k" in place of the
// decimal point ("%k1f": 2000 -> "2k00", 1250 -> "1k25"). The readers accept
// "k" as a decimal point that multiplies by 1000 ("2k5" -> 2500).
//
// Conversions: "%d", "%x", "%c", "%s", "%n<char>", "%%", "%f"; flags "+" and
// "0", a width, and a precision after "." or "k". A width on "f" is a limit:
// the integer part is kept, and decimals are dropped to fit the field.

#include <cstdarg>
#include <cstddef>
#include <string>

namespace kr
{

// Writes at most destSize-1 characters and always a terminating NUL (when
// destSize > 0). Returns the number of characters written, not counting the
// NUL. Never writes past dest[destSize-1] whatever the format and values.
int formatText (char* dest, size_t destSize, const char* format, ...);
int vformatText (char* dest, size_t destSize, const char* format, va_list args);

// Same formatting into a string of any length.
std::string formatString (const char* format, ...);

// Read a signed decimal integer / number at the start of NUL-terminated text.
// Return the number of characters used (0 when the text does not start with a
// sign or a number; a lone sign uses 1) and always store the result.
// parseFloatText also takes "k" as a decimal point worth a factor of 1000.
int parseIntText (const char* text, int& result);
int parseFloatText (const char* text, float& result);

} // namespace kr
