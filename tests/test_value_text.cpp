/*
 * Pins down the exact text the formatter writes and the characters the number parsers use up. The
 * format tests compare whole strings and returned lengths, first for ordinary values and then for
 * cut-off formats, exact-size buffers, absurd widths and non-finite numbers. The parse tests check
 * two results together, the value stored and the count of characters used, because a caller needs
 * the count to go on in the text. The round trip at the end ties both halves together over the
 * frequency range, so a change to rounding on one side shows up there.
 */
#include "model/ValueText.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace
{

using kr::formatString;
using kr::formatText;
using kr::parseFloatText;
using kr::parseIntText;

// One row of the format table. The expected text is compared character by character, padding
// included, and its length must match the returned count.
struct FixedCase
{
    const char* format;
    double value;
    const char* expected;
};

// Every format the parameters write, with the values that decide the field
// limits, the rounding and the k notation.
TEST (ValueTextFormat, ParameterFormats)
{
    // Rounding happens before the k notation is chosen: 999.94 stays "999.9", while 999.96 reaches
    // 1000 and becomes "1k00". Above that the digits are cut, not rounded, so 1999 gives "1k99".
    // With a width, decimals give way to the integer part: under "%4.2f" 9.99 keeps two decimals,
    // 10 keeps one.
    const FixedCase cases[] = {
        { "%k1f", 20, "20.0" },
        { "%k1f", 40, "40.0" },
        { "%k1f", 999.9, "999.9" },
        { "%k1f", 999.94, "999.9" },
        { "%k1f", 999.96, "1k00" },
        { "%k1f", 1000, "1k00" },
        { "%k1f", 1250, "1k25" },
        { "%k1f", 1999, "1k99" },
        { "%k1f", 2000, "2k00" },
        { "%k1f", 15001, "15k00" },
        { "%k1f", 20000, "20k00" },
        { "%+5.1f", 0, " +0.0" },
        { "%+5.1f", 1.5, " +1.5" },
        { "%+5.1f", -0.4, " -0.4" },
        { "%+5.1f", 12, "+12.0" },
        { "%+5.1f", -15, "-15.0" },
        { "%5.1f", 0, "  0.0" },
        { "%5.1f", -30, "-30.0" },
        { "%5.1f", 50, " 50.0" },
        { "%5.1f", 100, "100.0" },
        { "%5.1f", 999.9, "999.9" },
        { "%5.1f", 1000, " 1000" },
        { "%5.1f", 4000, " 4000" },
        { "%4.1f", 0.5, " 0.5" },
        { "%4.1f", 50, "50.0" },
        { "%4.1f", 99.9, "99.9" },
        { "%4.1f", 100, " 100" },
        { "%4.1f", 160, " 160" },
        { "%4.1f", 200, " 200" },
        { "%4.2f", 0.1, "0.10" },
        { "%4.2f", 1.0, "1.00" },
        { "%4.2f", 9.99, "9.99" },
        { "%4.2f", 10, "10.0" },
        { "%3.1f", 2, "2.0" },
        { "%3.1f", 10, " 10" },
        { "%3.1f", 100, "100" },
        { "%6.2f", 0, "  0.00" },
        { "%6.2f", 12.34, " 12.34" },
        { "%6.2f", 300, "300.00" },
        // an integer part wider than the field overflows it
        { "%3.1f", 12345, "12345" },
        // zero padding puts the sign first
        { "%05.1f", -3, "-03.0" },
        // the k notation with a width: the digits after "k" fill the field
        { "%6k1f", 2000, "  2k00" },
        // without a width the precision decides; precision 4 adds no offset
        { "%.0f", 2.5, "3" },
        { "%.4f", 0.00019, "0.0001" },
    };

    for (const auto& c : cases)
    {
        // Must stay larger than the longest expected text, or a row would fail by truncation
        // instead of by its format.
        char buf[64];
        const int n = formatText (buf, sizeof buf, c.format, c.value);
        EXPECT_STREQ (buf, c.expected) << c.format << " with " << c.value;
        EXPECT_EQ (n, static_cast<int> (std::strlen (c.expected))) << c.format << " with " << c.value;
    }
}

TEST (ValueTextFormat, IntegerConversions)
{
    EXPECT_EQ (formatString ("%d", 0), "0");
    EXPECT_EQ (formatString ("%d", 180), "180");
    // The sign counts towards the width, so -42 gets two spaces in a field of five; with zero
    // padding the sign moves in front of the zeros.
    EXPECT_EQ (formatString ("%5d", -42), "  -42");
    EXPECT_EQ (formatString ("%05d", -42), "-0042");
    EXPECT_EQ (formatString ("%05d", 42), "00042");
    EXPECT_EQ (formatString ("%+d", 7), "+7");
    EXPECT_EQ (formatString ("%+d", 0), "+0");
    EXPECT_EQ (formatString ("%2d", 12345), "12345");
    // INT_MIN has no positive counterpart in int, so a formatter that simply negates negative
    // values would overflow here.
    EXPECT_EQ (formatString ("%d", INT_MIN), "-2147483648");
    EXPECT_EQ (formatString ("%d", INT_MAX), "2147483647");
    EXPECT_EQ (formatString ("%x", 255), "ff");
    EXPECT_EQ (formatString ("%04x", 0xab), "00ab");
    EXPECT_EQ (formatString ("%x", -1), "ffffffff");
}

TEST (ValueTextFormat, TextAndCharacterConversions)
{
    // Unlike printf, the width of a string is an exact field: shorter text is padded on the right
    // and longer text is cut. Without a width the whole text is written.
    EXPECT_EQ (formatString ("%4s", "ab"), "ab  ");
    EXPECT_EQ (formatString ("%2s", "abcdef"), "ab");
    EXPECT_EQ (formatString ("[%s]", "whole text"), "[whole text]");
    EXPECT_EQ (formatString ("%3s|", ""), "   |");
    EXPECT_EQ (formatString ("%c%c", 'o', 'k'), "ok");
    // Also unlike printf, "n" stores nothing and takes no argument: it repeats the character after
    // it as often as the width says, three times here.
    EXPECT_EQ (formatString ("%3n-"), "---");
    EXPECT_EQ (formatString ("%n-x"), "-x"); // width 0: the "-" is plain text
    EXPECT_EQ (formatString ("100%%"), "100%");
    EXPECT_EQ (formatString ("%y"), "?");
    EXPECT_EQ (formatString ("%ld", 5), "?d"); // unknown ends the conversion, takes no argument
    EXPECT_EQ (formatString ("/channel/%d/peq/%d", 1, 8), "/channel/1/peq/8");
    EXPECT_EQ (formatString ("%s %k1f %+5.1f %d", "PEQ", 250.0, -3.5, 180), "PEQ 250.0  -3.5 180");
}

TEST (ValueTextFormat, FormatEndingInsideAConversion)
{
    // A conversion the format breaks off writes nothing and reads no argument; the text before it
    // is kept and counted.
    char buf[16];
    EXPECT_EQ (formatText (buf, sizeof buf, "abc%"), 3);
    EXPECT_STREQ (buf, "abc");
    EXPECT_EQ (formatString ("x%5"), "x");
    EXPECT_EQ (formatString ("x%+5.1"), "x");
    EXPECT_EQ (formatString ("x%3n"), "x");
}

// An exact-size heap buffer, so any write past destSize is a sanitizer report.
struct ExactBuffer
{
    // The fill character makes sure no zero byte is there by chance, so a string comparison passes
    // only if the formatter wrote the terminator itself.
    explicit ExactBuffer (size_t n) : size (n), data (new char[n])
    {
        std::memset (data.get(), '@', n);
    }
    size_t size;
    std::unique_ptr<char[]> data;
};

TEST (ValueTextFormat, NeverWritesPastTheBuffer)
{
    {
        // "1k25 Hz" needs seven characters; five bytes hold four and the terminator. The result
        // counts the characters stored, not those wanted as snprintf would report.
        ExactBuffer b (5);
        EXPECT_EQ (formatText (b.data.get(), b.size, "%k1f Hz", 1250.0), 4);
        EXPECT_STREQ (b.data.get(), "1k25");
    }
    {
        ExactBuffer b (4);
        EXPECT_EQ (formatText (b.data.get(), b.size, "%+5.1f", -15.0), 3);
        EXPECT_STREQ (b.data.get(), "-15");
    }
    {
        // One byte has room for the terminator alone, so the text is empty but still ended.
        ExactBuffer b (1);
        EXPECT_EQ (formatText (b.data.get(), b.size, "%d", 12345), 0);
        EXPECT_EQ (b.data[0], '\0');
    }
    {
        // Size 0 leaves no room even for the terminator, so the byte pointed to must stay as it
        // was.
        char canary = '@';
        EXPECT_EQ (formatText (&canary, 0, "%d", 12345), 0);
        EXPECT_EQ (canary, '@');
    }
    {
        ExactBuffer b (16);
        EXPECT_EQ (formatText (b.data.get(), b.size, "%999999d", 1), 15);
        EXPECT_EQ (std::string (b.data.get()), std::string (15, ' '));
    }
    {
        // Both the width and the precision are too long for an int. The padding after "a" fills
        // the seven usable characters, so the rest of the format never shows.
        ExactBuffer b (8);
        EXPECT_EQ (formatText (b.data.get(), b.size, "%99999999999999999999s|%.99999999999f", "a", 1.0), 7);
        EXPECT_EQ (std::string (b.data.get()), "a      ");
    }
}

TEST (ValueTextFormat, AbsurdWidthsStayBounded)
{
    // The limit of 5000 is a loose ceiling, not the exact clamp. The final '7' shows that the
    // clamped field is still written to its end and not cut off in the padding.
    const std::string wide = formatString ("%99999999999999999999d", 7);
    EXPECT_LE (wide.size(), 5000u);
    EXPECT_EQ (wide.back(), '7');

    const std::string precise = formatString ("%.99999999999f", 0.5);
    EXPECT_LE (precise.size(), 5000u);
    EXPECT_EQ (precise.substr (0, 4), "0.50");
}

TEST (ValueTextFormat, NonFiniteAndHugeValuesAreMarkedAsOverflow)
{
    // NaN gets no word of its own: it still fills the five columns, with '#' in the integer part.
    EXPECT_EQ (formatString ("%5.1f", std::nan ("")), "  #.9");

    const std::string inf = formatString ("%k1f", HUGE_VAL);
    EXPECT_EQ (inf.substr (0, 3), "###");
    EXPECT_LT (inf.size(), 60u);

    // The search starts at 1 to skip the sign; after it nothing but '#' may follow.
    const std::string negInf = formatString ("%5.1f", -HUGE_VAL);
    EXPECT_EQ (negInf[0], '-');
    EXPECT_EQ (negInf.find_first_not_of ("#", 1), std::string::npos);

    // beyond the float range: treated as infinity, not converted undefined
    EXPECT_EQ (formatString ("%5.1f", 1e300), formatString ("%5.1f", HUGE_VAL));

    // the largest float is written with its 39 digits
    const std::string big = formatString ("%.0f", static_cast<double> (FLT_MAX));
    // FLT_MAX is about 3.4028e38, hence 39 integer digits. Only the leading five are compared,
    // well within a float's precision.
    EXPECT_EQ (big.size(), 39u);
    EXPECT_EQ (big.substr (0, 5), "34028");
}

// `used` is how far the parser got, 0 when the text does not begin like a number. A lone sign
// counts as used, so a count above 0 does not prove that a digit was read.
struct FloatParseCase
{
    const char* text;
    float value;
    int used;
};

TEST (ValueTextParse, Numbers)
{
    // Digits after "k" are decimals of a thousand: "2k05" is 2.05 thousand, 2050, and "2k5" is
    // 2500. Only one k is taken, so "1k2k" stops after three characters at 1200. After a decimal
    // point k is not taken at all: "12.5k" reads 12.5 and leaves the k.
    const FloatParseCase cases[] = {
        { "30.01", 30.01f, 5 },
        { "2k00", 2000.0f, 4 },
        { "1.2.3", 1.2f, 3 },
        { "-0.5x", -0.5f, 4 },
        { "PEQ", 0.0f, 0 },
        { "", 0.0f, 0 },
        { "-", 0.0f, 1 },
        { "+3", 3.0f, 2 },
        { "2k5", 2500.0f, 3 },
        { "2k05", 2050.0f, 4 },
        { "15k001", 15001.0f, 6 },
        { "1k", 1000.0f, 2 },
        { "1k2k", 1200.0f, 3 },
        { "12.5k", 12.5f, 4 },
        { " 1", 0.0f, 0 },
        { "1k25.5", 1250.0f, 4 },
    };

    for (const auto& c : cases)
    {
        // Starting from 99 shows that the parser stores 0 even when it uses no characters, rather
        // than leaving the variable alone.
        float value = 99.0f;
        EXPECT_EQ (parseFloatText (c.text, value), c.used) << '"' << c.text << '"';
        EXPECT_FLOAT_EQ (value, c.value) << '"' << c.text << '"';
    }
}

TEST (ValueTextParse, Integers)
{
    const struct
    {
        const char* text;
        int value;
        int used;
    } cases[] = {
        { "180 ", 180, 3 },
        { "-", 0, 1 },
        { "", 0, 0 },
        { "x1", 0, 0 },
        { "+12", 12, 3 },
        { "-42abc", -42, 3 },
        { "7.5", 7, 1 },
        { "2147483647", INT_MAX, 10 },
        { "-2147483648", INT_MIN, 11 },
        // too many digits saturate but are still used
        { "99999999999", INT_MAX, 11 },
        { "-99999999999", INT_MIN, 12 },
    };

    for (const auto& c : cases)
    {
        int value = 99;
        EXPECT_EQ (parseIntText (c.text, value), c.used) << '"' << c.text << '"';
        EXPECT_EQ (value, c.value) << '"' << c.text << '"';
    }
}

TEST (ValueTextParse, VeryLongDigitStringsDoNotTrap)
{
    // Far beyond the float range, so the value becomes infinity, yet all 400 digits must be used
    // or the next field would start in the middle of the number.
    const std::string digits (400, '9');
    float f = 0.0f;
    EXPECT_EQ (parseFloatText (digits.c_str(), f), 400);
    EXPECT_TRUE (std::isinf (f));

    const std::string fraction = "1." + std::string (400, '1');
    EXPECT_EQ (parseFloatText (fraction.c_str(), f), 402);
    EXPECT_NEAR (f, 1.1111111f, 1e-6f);
}

// Frequencies are written with "%k1f" and read back from preset lines: the text
// must give the value back to the precision written (0.1 Hz rounded below
// 1 kHz, 10 Hz cut above), and writing the value read must give the same text.
TEST (ValueTextRoundTrip, FrequencyStepsThroughKNotation)
{
    // The index runs over a logarithmic scale from 20 Hz at 0 to 20 kHz at 600000; halfway, at
    // 300000, lies about 632 Hz. The stride of 97 visits 6186 of these steps.
    const int maxIndex = 600000;
    const double step = std::log (1000.0) / maxIndex;

    for (int index = 0; index <= maxIndex; index += 97)
    {
        const float hz = static_cast<float> (20.0 * std::exp (index * step));
        const std::string text = formatString ("%k1f", static_cast<double> (hz));

        float back = 0.0f;
        ASSERT_EQ (parseFloatText (text.c_str(), back), static_cast<int> (text.size())) << text;

        if (text.find ('k') != std::string::npos)
        {
            // Cutting loses less than 10 Hz, but the value read can also lie slightly above:
            // 999.96 is written "1k00" and reads back as 1000, which is 0.04 more.
            EXPECT_LE (back, hz + 0.06f) << text;
            EXPECT_GT (back, hz - 10.0f) << text;
        }
        else
        {
            // Half of the 0.1 Hz step, plus a little for float error.
            EXPECT_NEAR (back, hz, 0.051f) << text;
        }

        // Writing the value just read must not drift, or a preset saved again and again would
        // creep downwards.
        EXPECT_EQ (formatString ("%k1f", static_cast<double> (back)), text) << hz;
    }
}

} // namespace
