#include "measure/Calibration.h"

#include "presets/InterchangeText.h"
#include "presets/TextFile.h"

#include <algorithm>
#include <cmath>
#include <regex>

namespace kr::measure
{
using namespace interchange;

namespace
{
constexpr std::size_t maxPoints = 100000;

std::vector<std::string_view> fieldsOf (std::string_view line)
{
    std::vector<std::string_view> out;
    std::size_t i = 0;
    auto isSeparator = [] (char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; };
    while (i < line.size())
    {
        while (i < line.size() && isSeparator (line[i]))
            ++i;
        const std::size_t start = i;
        while (i < line.size() && ! isSeparator (line[i]))
            ++i;
        if (i > start)
            out.push_back (line.substr (start, i - start));
    }
    return out;
}

std::optional<double> numberOf (std::string_view token) { return readNumber (token, DecimalMark::dot, LoneGroup::decimal); }

/** "Sens Factor =-1.378dB" anywhere in the line (any case, quotes around it or not). */
std::optional<double> sensFactorOf (std::string_view line, std::string& text)
{
    static const std::regex pattern (R"(sens\s*factor\s*=\s*([-+]?[0-9]*\.?[0-9]+)\s*db)", std::regex::icase);
    std::cmatch m;
    if (line.size() > 400 || ! std::regex_search (line.data(), line.data() + line.size(), m, pattern))
        return std::nullopt;
    const auto v = numberOf (std::string_view (m[1].first, (std::size_t) m[1].length()));
    if (v)
        text = std::string (m[0].first, (std::size_t) m[0].length());
    return v;
}

/** "*1000Hz -38.6" (a comment line giving the level at a frequency). */
std::optional<double> levelAtHeaderOf (std::string_view comment, std::string& text)
{
    const auto f = fieldsOf (comment);
    if (f.size() != 2 || f[0].size() < 3 || ! sameWord (f[0].substr (f[0].size() - 2), "hz"))
        return std::nullopt;
    const auto hz = numberOf (f[0].substr (0, f[0].size() - 2));
    const auto db = numberOf (f[1]);
    if (! hz || ! db || ! (*hz > 0.0) || std::abs (*db) > 200.0)
        return std::nullopt;
    text = std::string (f[0]) + " " + std::string (f[1]);
    return db;
}

double interpolated (const std::vector<double>& hz, const std::vector<double>& v, double f)
{
    if (v.empty())
        return 0.0;
    if (f <= hz.front())
        return v.front();
    if (f >= hz.back())
        return v.back();
    const auto it = std::upper_bound (hz.begin(), hz.end(), f);
    const auto i = (std::size_t) (it - hz.begin());
    const double t = std::log (f / hz[i - 1]) / std::log (hz[i] / hz[i - 1]);
    return v[i - 1] + t * (v[i] - v[i - 1]);
}
} // namespace

double Calibration::levelAt (double f) const { return interpolated (hz, db, f); }
double Calibration::phaseAt (double f) const { return interpolated (hz, phaseDeg, f); }

CalibrationRead readCalibrationText (const std::string& text)
{
    CalibrationRead r;
    auto fail = [&r] (int line, std::string reason) {
        r = {};
        r.line = line;
        r.reason = std::move (reason);
        return r;
    };
    Calibration& c = r.calibration;
    std::size_t columns = 0;
    const auto lines = textLines (text);
    for (std::size_t n = 0; n < lines.size(); ++n)
    {
        const int lineNumber = (int) n + 1;
        auto line = trimmed (lines[n]);
        if (line.empty())
            continue;
        std::string header;
        if (auto s = sensFactorOf (line, header))
        {
            if (! c.sensitivityDb)
            {
                c.sensitivityDb = s;
                c.sensitivityText = header;
            }
            continue;
        }
        if (line[0] == '*')
        {
            if (auto s = levelAtHeaderOf (line.substr (1), header); s && ! c.sensitivityDb)
            {
                c.sensitivityDb = s;
                c.sensitivityText = header;
            }
            continue;
        }
        if (line[0] == '"')
            continue; // a quoted header line
        const auto f = fieldsOf (line);
        const bool numeric = ! f.empty() && numberOf (f[0]).has_value();
        if (! numeric)
        {
            if (c.hz.empty())
                continue; // a column header ("Freq(Hz) dB")
            return fail (lineNumber, "\"" + printable (line, 40) + "\" is not a frequency, level and phase");
        }
        if (f.size() < 2 || f.size() > 3)
            return fail (lineNumber, "expected a frequency, a level and optionally a phase");
        if (columns == 0)
            columns = f.size();
        else if (f.size() != columns)
            return fail (lineNumber, std::to_string (f.size()) + " columns where the first line has " + std::to_string (columns));
        double v[3] {};
        for (std::size_t k = 0; k < f.size(); ++k)
        {
            const auto x = numberOf (f[k]);
            if (! x)
                return fail (lineNumber, "\"" + printable (f[k], 40) + "\" in column " + std::to_string (k + 1) + " is not a number");
            v[k] = *x;
        }
        if (! (v[0] > 0.0 && v[0] < 1e6))
            return fail (lineNumber, "the frequency must be above 0 Hz and below 1 MHz");
        if (! c.hz.empty() && ! (v[0] > c.hz.back()))
            return fail (lineNumber, "the frequencies must rise from line to line");
        if (! (std::abs (v[1]) <= 100.0))
            return fail (lineNumber, "a deviation beyond +-100 dB is no microphone's");
        if (columns == 3 && ! (std::abs (v[2]) <= 3600.0))
            return fail (lineNumber, "a phase beyond +-3600 degrees is no microphone's");
        if (c.hz.size() >= maxPoints)
            return fail (lineNumber, "more than 100000 points");
        c.hz.push_back (v[0]);
        c.db.push_back (v[1]);
        if (columns == 3)
            c.phaseDeg.push_back (v[2]);
    }
    if (c.hz.empty())
        return fail (0, "no calibration points (lines of frequency and level)");
    r.ok = true;
    return r;
}

CalibrationRead readCalibrationFile (const juce::File& file)
{
    std::string text, reason;
    if (! readWholeTextFile (file, text, reason, maxCalibrationFileSize, "the file is too large for a calibration file"))
    {
        CalibrationRead r;
        r.reason = reason;
        return r;
    }
    return readCalibrationText (text);
}
} // namespace kr::measure
