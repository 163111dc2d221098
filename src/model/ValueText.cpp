#include "model/ValueText.h"

#include <cfloat>
#include <climits>
#include <cmath>

namespace kr
{
namespace
{

// Widths and precisions are capped here, so that a width such as "%999999999d"
// neither overflows the accumulator nor builds a gigantic string; every field
// the editor uses is a few characters wide. A larger number counts as this.
constexpr int kMaxField = 4096;

// A finite float has at most 39 integer digits (FLT_MAX is about 3.4e38); the
// integer digit count of "f" stops there, which also ends the count for an
// infinite value.
constexpr int kMaxIntDigits = 39;

// 10^n as float for n = 0 .. kMaxIntDigits - 1.
constexpr float kPow10[kMaxIntDigits] = {
    1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f,
    1e10f, 1e11f, 1e12f, 1e13f, 1e14f, 1e15f, 1e16f, 1e17f, 1e18f, 1e19f,
    1e20f, 1e21f, 1e22f, 1e23f, 1e24f, 1e25f, 1e26f, 1e27f, 1e28f, 1e29f,
    1e30f, 1e31f, 1e32f, 1e33f, 1e34f, 1e35f, 1e36f, 1e37f, 1e38f
};

// Destination of the formatter: a fixed buffer (excess characters dropped) or
// a growing string.
class TextSink
{
public:
    TextSink (char* buffer, size_t bufferSize)
        : dest (buffer), limit (bufferSize > 0 ? bufferSize - 1 : 0) {}

    explicit TextSink (std::string& s) : str (&s) {}

    void put (char c)
    {
        if (str != nullptr)
        {
            str->push_back (c);
            ++count;
        }
        else if (count < limit)
        {
            dest[count++] = c;
        }
    }

    void put (char c, int times)
    {
        for (int i = 0; i < times; ++i)
            put (c);
    }

    size_t written() const { return count; }

private:
    char* dest = nullptr;
    size_t limit = 0;
    std::string* str = nullptr;
    size_t count = 0;
};

struct ConversionSpec
{
    char pad = ' ';
    int width = 0;
    bool widthGiven = false;
    int precision = 0;
    bool pointGiven = false; // "." or "k" seen
    bool kNotation = false;  // "k" seen
    bool signFlag = false;   // "+" seen
};

// "d" and "x": magnitude in the given base, an optional sign, padded to width.
void putInteger (TextSink& out, unsigned magnitude, unsigned base, char sign, const ConversionSpec& spec)
{
    static const char digitChars[] = "0123456789abcdef";
    char digits[32];
    int numDigits = 0;

    do
    {
        digits[numDigits++] = digitChars[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);

    bool signWritten = false;

    if (sign != 0 && spec.pad == '0')
    {
        out.put (sign);
        signWritten = true;
    }

    out.put (spec.pad, spec.width - numDigits - (sign != 0 ? 1 : 0));

    if (sign != 0 && ! signWritten)
        out.put (sign);

    while (numDigits > 0)
        out.put (digits[--numDigits]);
}

// Integer part of a digit quotient. Float error can push a quotient to 10 (or
// a remainder slightly below 0); a NaN or an infinite value gives no digit at
// all. Those come back as 10 (written as an overflow mark by the caller) and
// negatives as 0, so the conversion to int is always in range.
int digitOf (float quotient)
{
    if (quotient >= 0.0f && quotient < 100.0f)
        return static_cast<int> (quotient);

    return quotient < 0.0f ? 0 : 10;
}

// Doubles beyond the float range become an infinity of the same sign (the
// conversion of such a double to float is otherwise undefined).
float toFloat (double value)
{
    if (std::isfinite (value) && std::fabs (value) > static_cast<double> (FLT_MAX))
        return value < 0.0 ? -INFINITY : INFINITY;

    return static_cast<float> (value);
}

// "f": fixed point in single precision. The width is a limit: decimals are
// dropped until the integer part fits, and a pad character stands in for a
// decimal point that no longer fits. With the k notation the value is written
// in thousands after the rounding offset of the given precision has been
// added, so the digits after "k" are cut, not rounded.
//
// Non-finite values: NaN has one integer digit and infinity has kMaxIntDigits;
// every integer digit of them is written as "#" and every decimal as "9", the
// marks the digit rules use for a digit that overflows.
void putFixed (TextSink& out, double argument, const ConversionSpec& spec)
{
    float value = toFloat (argument);
    char sign = 0;

    if (value < 0.0f)
    {
        value = -value;
        sign = '-';
    }
    else if (spec.signFlag)
    {
        sign = '+';
    }

    int precision = spec.precision;

    static const float roundingOffsets[] = { 0.5f, 0.05f, 0.005f, 0.0005f };
    if (precision < 4)
        value += roundingOffsets[precision];

    bool kOn = spec.kNotation;
    if (kOn && value >= 1000.0f)
    {
        ++precision;
        value /= 1000.0f;
    }
    else
    {
        kOn = false;
    }

    int intDigits = 1;
    while (intDigits < kMaxIntDigits && value >= kPow10[intDigits])
        ++intDigits;

    int room = spec.width - (sign != 0 ? 1 : 0) - (spec.pointGiven ? 1 : 0) - intDigits;
    bool signWritten = false;

    if (sign != 0 && spec.pad == '0')
    {
        out.put (sign);
        signWritten = true;
    }

    if (room == 0 && spec.pointGiven && ! kOn)
        out.put (spec.pad);

    if (room > precision)
    {
        out.put (spec.pad, room - precision);
        room = precision;
    }

    if (sign != 0 && ! signWritten)
        out.put (sign);

    for (int i = intDigits - 1; i >= 0; --i)
    {
        const float place = kPow10[i];
        const int digit = digitOf (value / place);
        out.put (digit > 9 ? '#' : static_cast<char> ('0' + digit));
        value -= static_cast<float> (digit) * place;
    }

    const int decimals = spec.widthGiven ? room : precision;
    if (decimals > 0)
    {
        out.put (kOn ? 'k' : '.');

        for (int i = 0; i < decimals; ++i)
        {
            value *= 10.0f;
            const int digit = digitOf (value);
            out.put (digit > 9 ? '9' : static_cast<char> ('0' + digit));
            value -= static_cast<float> (digit);
        }
    }
}

void putText (TextSink& out, const char* text, const ConversionSpec& spec)
{
    if (text == nullptr)
        text = "";

    if (spec.width > 0)
    {
        // exactly width characters, left-aligned, cut or padded with blanks
        int i = 0;
        for (; i < spec.width && text[i] != 0; ++i)
            out.put (text[i]);
        out.put (' ', spec.width - i);
    }
    else
    {
        while (*text != 0)
            out.put (*text++);
    }
}

int addDigit (int number, char digit)
{
    const int n = number * 10 + (digit - '0');
    return n < kMaxField ? n : kMaxField;
}

// A format that ends inside a conversion specification (a lone "%" at the end,
// "%5", "%n") writes nothing for it.
void formatInto (TextSink& out, const char* format, va_list args)
{
    if (format == nullptr)
        return;

    const char* p = format;

    while (*p != 0)
    {
        const char c = *p++;

        if (c != '%')
        {
            out.put (c);
            continue;
        }

        ConversionSpec spec;
        bool inSpec = true;

        while (inSpec)
        {
            const char s = *p;
            if (s == 0)
                return;
            ++p;

            switch (s)
            {
                case '+':
                    spec.signFlag = true;
                    break;

                case '.':
                case 'k':
                    spec.pointGiven = true;
                    if (s == 'k')
                        spec.kNotation = true;
                    break;

                case '0':
                case '1':
                case '2':
                case '3':
                case '4':
                case '5':
                case '6':
                case '7':
                case '8':
                case '9':
                    if (s == '0' && ! spec.widthGiven && ! spec.pointGiven)
                        spec.pad = '0';

                    if (spec.pointGiven)
                    {
                        spec.precision = addDigit (spec.precision, s);
                    }
                    else
                    {
                        spec.width = addDigit (spec.width, s);
                        spec.widthGiven = true;
                    }
                    break;

                case '%':
                    out.put ('%');
                    inSpec = false;
                    break;

                case 'c':
                    out.put (static_cast<char> (va_arg (args, int)));
                    inSpec = false;
                    break;

                case 'd':
                {
                    const int v = va_arg (args, int);
                    char sign = spec.signFlag ? '+' : 0;
                    unsigned magnitude = static_cast<unsigned> (v);
                    if (v < 0)
                    {
                        magnitude = 0u - magnitude; // also right for INT_MIN
                        sign = '-';
                    }
                    putInteger (out, magnitude, 10, sign, spec);
                    inSpec = false;
                    break;
                }

                case 'x':
                    putInteger (out, static_cast<unsigned> (va_arg (args, int)), 16,
                                spec.signFlag ? '+' : 0, spec);
                    inSpec = false;
                    break;

                case 's':
                    putText (out, va_arg (args, const char*), spec);
                    inSpec = false;
                    break;

                case 'n':
                    // the character after "n", width times; with width 0 that
                    // character stays in the format as ordinary text
                    if (spec.width > 0)
                    {
                        if (*p == 0)
                            return;
                        out.put (*p++, spec.width);
                    }
                    inSpec = false;
                    break;

                case 'f':
                    putFixed (out, va_arg (args, double), spec);
                    inSpec = false;
                    break;

                default:
                    out.put ('?');
                    inSpec = false;
                    break;
            }
        }
    }
}

int clampCount (size_t n)
{
    return n > static_cast<size_t> (INT_MAX) ? INT_MAX : static_cast<int> (n);
}

} // namespace

int vformatText (char* dest, size_t destSize, const char* format, va_list args)
{
    if (dest == nullptr || destSize == 0)
        return 0;

    TextSink out (dest, destSize);
    formatInto (out, format, args);
    dest[out.written()] = 0;
    return clampCount (out.written());
}

int formatText (char* dest, size_t destSize, const char* format, ...)
{
    va_list args;
    va_start (args, format);
    const int n = vformatText (dest, destSize, format, args);
    va_end (args);
    return n;
}

std::string formatString (const char* format, ...)
{
    std::string result;
    TextSink out (result);

    va_list args;
    va_start (args, format);
    formatInto (out, format, args);
    va_end (args);

    return result;
}

// Digits beyond the int range saturate at INT_MAX (INT_MIN with "-"); they
// are still counted as used.
int parseIntText (const char* text, int& result)
{
    result = 0;
    if (text == nullptr)
        return 0;

    size_t used = 0;
    bool negative = false;

    if (text[0] == '-' || text[0] == '+')
    {
        negative = text[0] == '-';
        ++used;
    }

    const long long limit = negative ? -static_cast<long long> (INT_MIN) : INT_MAX;
    long long magnitude = 0;

    while (text[used] >= '0' && text[used] <= '9')
    {
        magnitude = magnitude * 10 + (text[used] - '0');
        if (magnitude > limit)
            magnitude = limit;
        ++used;
    }

    result = static_cast<int> (negative ? -magnitude : magnitude);
    return clampCount (used);
}

// Single-precision throughout, like the formatter: "." and "k" end the integer
// part, "k" multiplying it by 1000 and making the next digits hundreds, tens,
// units and then tenths. A second "." or "k" ends the number. A digit string
// too long for a float reads as infinity.
int parseFloatText (const char* text, float& result)
{
    result = 0.0f;
    if (text == nullptr)
        return 0;

    size_t used = 0;
    bool negative = false;

    if (text[0] == '-' || text[0] == '+')
    {
        negative = text[0] == '-';
        ++used;
    }

    float value = 0.0f;
    float weight = 0.1f;
    bool fraction = false;

    for (;; ++used)
    {
        const char c = text[used];

        if (c >= '0' && c <= '9')
        {
            const float digit = static_cast<float> (c - '0');
            if (fraction)
            {
                value += digit * weight;
                weight /= 10.0f;
            }
            else
            {
                value = value * 10.0f + digit;
            }
        }
        else if (c == '.' && ! fraction)
        {
            fraction = true;
        }
        else if (c == 'k' && ! fraction)
        {
            fraction = true;
            value *= 1000.0f;
            weight = 100.0f;
        }
        else
        {
            break;
        }
    }

    result = negative ? -value : value;
    return clampCount (used);
}

} // namespace kr
