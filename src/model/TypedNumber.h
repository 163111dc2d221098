#pragma once
// The one reader of numbers a person types into a field or a knob's box. It reads
// what people type in practice: a decimal point or a decimal comma, a hyphen or the
// minus sign (U+2212) pasted from a document, blanks around the number, the field's
// unit after it, and where the field shows it "k" for thousands ("2k5", "2.5k").
//
// It reads the whole text or nothing: text that holds no number, or anything after
// the number but blanks and one of the field's units, is no number at all, so that
// a typo never moves a value somebody is listening to.
#include <optional>
#include <string>
#include <vector>

namespace kr
{
struct TypedNumber
{
    /** A unit word the field takes after the number (compared ignoring case), and what one of
        it is in the field's own unit ("kHz" in a field of hertz: 1000). */
    struct Unit
    {
        std::string word;
        double factor = 1.0;
    };

    /** "k" for thousands (frequencies, and delays as the k notation writes them). */
    bool kilo = false;
    std::vector<Unit> units;

    struct Reading
    {
        double value;  ///< in the unit typed (as typed when none was)
        int unit = -1; ///< the position of the unit typed in `units`, or -1
        /** The value in the field's own unit. */
        double inFieldUnit (const std::vector<Unit>& u) const
        {
            return unit >= 0 && unit < (int) u.size() ? value * u[(std::size_t) unit].factor : value;
        }
    };

    /** The number in `utf8`, or nothing. */
    std::optional<Reading> read (const std::string& utf8) const;
    /** The number in the field's own unit, or nothing. */
    std::optional<double> value (const std::string& utf8) const;
};
} // namespace kr
