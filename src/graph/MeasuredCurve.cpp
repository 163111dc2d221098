/*
 * Turns a measured response into one value per pixel column and keeps a predicted curve and an
 * unwrapped phase beside it. setWidth resamples levels and phase and empties the prediction, which
 * setChannelResponse then fills from the resampled levels. Stored columns stay in the
 * measurement's own level; the reference is subtracted only on reading, so changing it needs no
 * resampling. NaN marks a column without a value and passes through that subtraction.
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
    const auto upper = std::lower_bound (m.hz.begin(), m.hz.end(), hz);
    const auto i = (size_t) (upper - m.hz.begin());
    if (i == 0)
        return m.db.front();
    if (i == m.hz.size())
        return m.db.back();
    if (m.hz[i] == hz)
        return m.db[i];
    // The weight is a ratio of logarithms: between 0 dB at 100 Hz and 6 dB at 400 Hz, 200 Hz gives
    // t = 0.5 and 3 dB.
    const double t = std::log (hz / m.hz[i - 1]) / std::log (m.hz[i] / m.hz[i - 1]);
    return m.db[i - 1] + t * (m.db[i] - m.db[i - 1]);
}
} // namespace

double columnFrequency (int px, int width)
{
    return 20.0 * std::pow (1000.0, (double) px / (double) width);
}

int columnOf (double hz, int width)
{
    // Written as a negation so that NaN lands here too, along with zero and negative frequencies.
    if (! (hz > 0.0) || width < 1)
        return 0;
    // Inverse of columnFrequency: 1 kHz at width 660 gives 373.8, so column 374. Clamping before
    // the cast keeps an infinite value out of the int conversion.
    const double px = std::round (width * std::log (hz / 20.0) / lnThousand);
    return (int) std::clamp (px, 0.0, (double) width);
}

std::optional<double> levelAt (const Measurement& m, double hz)
{
    if (m.hz.empty() || ! (hz >= m.hz.front() && hz <= m.hz.back()))
        return std::nullopt;
    return interpolate (m, hz);
}

std::vector<float> resampleToColumns (const Measurement& m, int width)
{
    width = std::max (1, width);
    std::vector<float> columns ((size_t) width + 1, noValue);
    if (m.hz.empty())
        return columns;
    const double halfColumn = std::pow (1000.0, 0.5 / width);
    for (int px = 0; px <= width; ++px)
    {
        const double f = columnFrequency (px, width);
        // The range is half-open, so a point on the upper edge is left to the next column.
        const auto first = std::lower_bound (m.hz.begin(), m.hz.end(), f / halfColumn);
        const auto last = std::lower_bound (first, m.hz.end(), f * halfColumn);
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

MeasuredCurve::MeasuredCurve (Measurement measurement, int width) : measurement_ (std::move (measurement))
{
    setWidth (width);
    setReferenceLevel (std::nullopt);
}

void MeasuredCurve::setWidth (int width)
{
    width_ = std::max (1, width);
    measured = resampleToColumns (measurement_, width_);
    // Same size as measured, which lets setChannelResponse index both with one counter.
    predicted.assign (measured.size(), noValue);
    phase.clear();
    if (hasPhase())
    {
        // Unwrapped before it is brought to the columns, so that a column's mean or an
        // interpolation never passes through a wrap.
        Measurement unwrapped { measurement_.hz, measurement_.phaseDeg, {} };
        // The phase travels in the db member because resampleToColumns averages and interpolates
        // that one.
        unwrapPhaseDeg (unwrapped.db.data(), (int) unwrapped.db.size());
        phase = resampleToColumns (unwrapped, width_);
    }
}

float MeasuredCurve::measuredPhaseDeg (int px) const
{
    if (px < 0 || (size_t) px >= phase.size() || std::isnan (phase[(size_t) px]))
        return noValue;
    // Wraps the stored degrees again: 370 becomes 10 and 190 becomes -170.
    return (float) std::remainder ((double) phase[(size_t) px], 360.0);
}

void MeasuredCurve::setReferenceLevel (std::optional<double> levelDb)
{
    userReference = levelDb.has_value();
    // Without a user level the reference frequency is clamped into the measured range, as
    // interpolate requires; an empty measurement has no end points to clamp to.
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
    for (size_t px = 0; px < measured.size(); ++px)
        predicted[px] = std::isnan (measured[px]) ? noValue
                                                  : (float) (measured[px] + channelDb (columnFrequency ((int) px, width_)));
}
} // namespace kr
