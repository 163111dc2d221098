// The reader of typed numbers: what people type, read whole or not at all.
#include <gtest/gtest.h>

#include "model/TypedNumber.h"

using namespace kr;

TEST (TypedNumber, ReadsWhatPeopleTypeAndRefusesTheRest)
{
    const TypedNumber hertz { true, { { "Hz", 1.0 }, { "kHz", 1000.0 } } };
    const TypedNumber plain {};
    struct Row
    {
        const TypedNumber& rules;
        const char* text;
        std::optional<double> value;
    };
    const Row rows[] = {
        { plain, "3,5", 3.5 },
        { plain, "3.5", 3.5 },
        { plain, "\xe2\x88\x92"
                 "3",
          -3.0 }, // U+2212
        { plain, "-2,5", -2.5 },
        { plain, "+1", 1.0 },
        { plain, "  4.5 ", 4.5 },
        { plain, "\xc2\xa0"
                 "7\xc2\xa0",
          7.0 }, // no-break spaces
        { plain, ".5", 0.5 },
        { plain, "5.", 5.0 },
        { plain, "99999", 99999.0 },
        { plain, "x", std::nullopt },
        { plain, "-", std::nullopt },
        { plain, "+", std::nullopt },
        { plain, ".", std::nullopt },
        { plain, ",", std::nullopt },
        { plain, "k", std::nullopt },
        { plain, "", std::nullopt },
        { plain, "   ", std::nullopt },
        { plain, "1e3", std::nullopt },
        { plain, "1.2.3", std::nullopt },
        { plain, "3 dB", std::nullopt }, // a unit the field does not take
        { plain, "2k5", std::nullopt },  // no thousands where the field shows none
        { hertz, "2k5", 2500.0 },
        { hertz, "2k05", 2050.0 },
        { hertz, "15k001", 15001.0 },
        { hertz, "2.5k", 2500.0 },
        { hertz, "1,5k Hz", 1500.0 },
        { hertz, "440 hz", 440.0 },
        { hertz, "2 kHz", 2000.0 },
        { hertz, "2kHz", 2000.0 },
        { hertz, "k", std::nullopt },
        { hertz, "k5", std::nullopt },
        { hertz, "2k5k", std::nullopt },
        { hertz, "440 Hzz", std::nullopt },
    };
    for (const auto& row : rows)
        EXPECT_EQ (row.rules.value (row.text), row.value) << "\"" << row.text << "\"";

    // The unit typed is told, so that a field of one unit can take another ("3.4 m" in ms).
    const TypedNumber delay { true, { { "ms", 1.0 }, { "m", 1.0 / 0.343 }, { "ft", 1.0 / 1.1253623 } } };
    const auto metres = delay.read ("3,4 M");
    ASSERT_TRUE (metres.has_value());
    EXPECT_EQ (metres->unit, 1);
    EXPECT_DOUBLE_EQ (metres->value, 3.4);
    EXPECT_EQ (delay.read ("12")->unit, -1);
    EXPECT_EQ (delay.value ("1k5"), 1500.0);
}
