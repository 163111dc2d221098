/*
 * Turns measured frequency responses into one value per pixel column of a logarithmic graph
 * spanning 20 Hz to 20 kHz. The free functions interpolate over log frequency, smooth, average and
 * resample; the class keeps their results, so drawing only reads stored columns. Columns stay at
 * the measurement's own level and the reference is subtracted on reading, so moving it needs no
 * resampling. A new width, smoothing or averaged measurement goes through setWidth, which rebuilds
 * the measured columns and blanks the prediction until setChannelResponse runs again.
 */
#include "graph/MeasuredCurve.h"

#include "graph/ResponseMath.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kr
{
namespace
{
const float noValue = std::numeric_limits<float>::quiet_NaN();
const double lnThousand = std::log (1000.0);

/** The level at `hz` by interpolation between the points on either side (hz within range). */
double interpolate (const Measurement& m, double hz)
{
    // Finds the first point not below hz, so the two neighbours are i - 1 and i. This relies on
    // rising frequencies and at least one point.
    const auto upper = std::lower_bound (m.hz.begin(), m.hz.end(), hz);
    const auto i = (size_t) (upper - m.hz.begin());
    if (i == 0)
        return m.db.front();
    if (i == m.hz.size())
        return m.db.back();
    if (m.hz[i] == hz)
        return m.db[i];
    // Halfway in log frequency is the geometric mean: between 100 Hz at 0 dB and 400 Hz at 6 dB,
    // 200 Hz gives t = 0.5 and 3 dB.
    const double t = std::log (hz / m.hz[i - 1]) / std::log (m.hz[i] / m.hz[i - 1]);
    return m.db[i - 1] + t * (m.db[i] - m.db[i - 1]);
}
} // namespace

double columnFrequency (int px, int width)
{
    // The cast keeps the division from truncating to whole numbers. With width 660, column 330
    // lies at about 632 Hz. The width must not be zero.
    return 20.0 * std::pow (1000.0, (double) px / (double) width);
}

int columnOf (double hz, int width)
{
    // Written as a negation so that NaN is turned away along with zero and negative frequencies,
    // before the logarithm.
    if (! (hz > 0.0) || width < 1)
        return 0;
    const double px = std::round (width * std::log (hz / 20.0) / lnThousand);
    // Clamped while still a double, because converting an out-of-range value to int is undefined.
    // At width 660, 1 kHz gives 373.8 and so column 374.
    return (int) std::clamp (px, 0.0, (double) width);
}

std::optional<double> levelAt (const Measurement& m, double hz)
{
    // The negated range test also rejects a NaN frequency.
    if (m.hz.empty() || ! (hz >= m.hz.front() && hz <= m.hz.back()))
        return std::nullopt;
    return interpolate (m, hz);
}

const char* smoothingName (Smoothing s)
{
    switch (s)
    {
        case Smoothing::octave24: return "1/24";
        case Smoothing::octave12: return "1/12";
        case Smoothing::octave6: return "1/6";
        case Smoothing::octave3: return "1/3";
        default: return "none";
    }
}

std::string smoothingText (Smoothing s)
{
    return s == Smoothing::none ? std::string ("No smoothing") : std::string (smoothingName (s)) + " octave";
}

std::optional<Smoothing> smoothingOf (const std::string& word)
{
    if (word == "0")
        return Smoothing::none;
    for (auto s : smoothingChoices)
        if (word == smoothingName (s))
            return s;
    return std::nullopt;
}

double smoothedLevel (const Measurement& m, double hz, Smoothing s)
{
    auto held = [&m] (double f) { return interpolate (m, std::clamp (f, m.hz.front(), m.hz.back())); };
    // Steps of 1/96 octave on each side of the centre: 4 each way span 8/96 = 1/12 octave and
    // average 9 samples.
    const int half = s == Smoothing::octave24 ? 2 : s == Smoothing::octave12 ? 4
        : s == Smoothing::octave6                                            ? 8
        : s == Smoothing::octave3                                            ? 16
                                                                             : 0;
    if (half == 0)
        return held (hz);
    double sum = 0;
    for (int k = -half; k <= half; ++k)
        sum += held (hz * std::pow (2.0, k / 96.0));
    return sum / (2 * half + 1);
}

Measurement powerAverage (const std::vector<Measurement>& measurements)
{
    Measurement out;
    if (measurements.empty())
        return out;
    // Narrows to the range all measurements share, so no interpolation below runs past an end.
    // Without an overlap lo exceeds hi, no frequency passes and the result is empty.
    double lo = 0.0, hi = std::numeric_limits<double>::infinity();
    for (auto& m : measurements)
    {
        if (m.hz.size() < 2)
            return out;
        lo = std::max (lo, m.hz.front());
        hi = std::min (hi, m.hz.back());
    }
    std::vector<double> hz;
    for (auto& m : measurements)
        for (double f : m.hz)
            if (f >= lo && f <= hi)
                hz.push_back (f);
    std::sort (hz.begin(), hz.end());
    // Only neighbouring duplicates are removed, hence the sort first; the output needs strictly
    // rising frequencies.
    hz.erase (std::unique (hz.begin(), hz.end()), hz.end());
    if (hz.size() < 2)
        return out;
    out.hz = hz;
    for (double f : hz)
    {
        double power = 0;
        for (auto& m : measurements)
            power += std::pow (10.0, interpolate (m, f) / 10.0);
        // Averaging power favours the louder level: 0 dB and 10 dB average to about 7.4 dB, not 5.
        out.db.push_back (10.0 * std::log10 (power / (double) measurements.size()));
    }
    return out;
}

std::vector<float> resampleToColumns (const Measurement& m, int width, Smoothing s)
{
    width = std::max (1, width);
    std::vector<float> columns ((size_t) width + 1, noValue);
    if (m.hz.empty())
        return columns;
    // Half a column as a frequency ratio; the clamp above keeps the division valid.
    const double halfColumn = std::pow (1000.0, 0.5 / width);
    for (int px = 0; px <= width; ++px)
    {
        const double f = columnFrequency (px, width);
        if (s != Smoothing::none)
        {
            // smoothedLevel would hold the end levels out here, so columns beyond the measured
            // range are skipped and stay NaN.
            if (f >= m.hz.front() && f <= m.hz.back())
                columns[(size_t) px] = (float) smoothedLevel (m, f, s);
            continue;
        }
        const auto first = std::lower_bound (m.hz.begin(), m.hz.end(), f / halfColumn);
        const auto last = std::lower_bound (first, m.hz.end(), f * halfColumn);
        // A lone point is not taken as the column's value, since it may lie off the centre;
        // interpolation gives the level at f itself.
        if (last - first >= 2)
        {
            double sum = 0.0;
            for (auto it = first; it != last; ++it)
                sum += m.db[(size_t) (it - m.hz.begin())];
            columns[(size_t) px] = (float) (sum / (double) (last - first));
        }
        else if (auto level = levelAt (m, f))
            columns[(size_t) px] = (float) *level;
    }
    return columns;
}

MeasuredCurve::MeasuredCurve (Measurement measurement, int width, std::string name) : measurement_ (std::move (measurement))
{
    // Copies the member, as the parameter has already been moved from.
    parts.push_back (measurement_);
    names_.push_back (std::move (name));
    setWidth (width);
    setReferenceLevel (std::nullopt);
}

bool MeasuredCurve::addToAverage (Measurement measurement, std::string name)
{
    // Works on a copy so that a failed average leaves the object unchanged. Averaging all the
    // parts afresh gives each the same weight, which averaging the old average with the newcomer
    // would not.
    auto more = parts;
    more.push_back (std::move (measurement));
    auto average = powerAverage (more);
    if (average.hz.size() < 2)
        return false;
    parts = std::move (more);
    names_.push_back (std::move (name));
    measurement_ = std::move (average);
    setWidth (width_);
    if (! userReference)
        setReferenceLevel (std::nullopt);
    return true;
}

std::string MeasuredCurve::label() const
{
    if (names_.size() <= 1)
        return names_.empty() ? std::string() : names_[0];
    std::string s = "average of " + std::to_string (names_.size()) + ":";
    for (size_t i = 0; i < names_.size(); ++i)
        s += (i == 0 ? " " : ", ") + names_[i];
    return s;
}

void MeasuredCurve::setSmoothing (Smoothing s)
{
    smoothing_ = s;
    setWidth (width_);
}

void MeasuredCurve::setWidth (int width)
{
    width_ = std::max (1, width);
    measured = resampleToColumns (measurement_, width_, smoothing_);
    // Kept the same size as the measured columns, which setChannelResponse relies on when it
    // indexes both.
    predicted.assign (measured.size(), noValue);
    phase.clear();
    if (hasPhase())
    {
        // Unwrapped before it is brought to the columns, so that a column's mean or an
        // interpolation never passes through a wrap.
        Measurement unwrapped { measurement_.hz, measurement_.phaseDeg, {} };
        // The phase sits in the level field so that the level resampling can serve it. Left
        // wrapped, 179 and -179 degrees would average to 0 instead of 180.
        unwrapPhaseDeg (unwrapped.db.data(), (int) unwrapped.db.size());
        // No smoothing is passed, so the phase stays unsmoothed whatever the level uses.
        phase = resampleToColumns (unwrapped, width_);
    }
}

float MeasuredCurve::measuredPhaseDeg (int px) const
{
    if (px < 0 || (size_t) px >= phase.size() || std::isnan (phase[(size_t) px]))
        return noValue;
    // Brings the unwrapped value back into range: 190 becomes -170.
    return (float) std::remainder ((double) phase[(size_t) px], 360.0);
}

void MeasuredCurve::setReferenceLevel (std::optional<double> levelDb)
{
    // Remembered so that addToAverage keeps a level the user set and only retakes the default one.
    userReference = levelDb.has_value();
    if (levelDb)
        referenceDb = *levelDb;
    else if (! empty())
        referenceDb = interpolate (measurement_, std::clamp (referenceHz, measurement_.hz.front(), measurement_.hz.back()));
    else
        referenceDb = 0.0;
}

float MeasuredCurve::normalised (const std::vector<float>& raw, int px) const
{
    if (px < 0 || (size_t) px >= raw.size())
        return noValue;
    return (float) (raw[(size_t) px] - referenceDb);
}

float MeasuredCurve::measuredDb (int px) const { return normalised (measured, px); }
float MeasuredCurve::predictedDb (int px) const { return normalised (predicted, px); }

void MeasuredCurve::setChannelResponse (const std::function<double (double hz)>& channelDb)
{
    // Adds the response to the stored level, already smoothed if smoothing is on, so the channel's
    // own curve is not smoothed.
    for (size_t px = 0; px < measured.size(); ++px)
        predicted[px] = std::isnan (measured[px]) ? noValue
                                                  : (float) (measured[px] + channelDb (columnFrequency ((int) px, width_)));
}
} // namespace kr
