#pragma once
// A measured response drawn under the PEQ curve, and the result the channel's filters predict
// for it (the measurement plus the channel's PEQ and crossover response).
//
// A measurement may hold thousands of points. It is brought to the graph's pixel columns once,
// when it is set (and again only when the graph's width changes); a repaint then reads one
// stored value per column and curve. The graph of width W asks for column px (0 .. W) at
// f = 20 * 1000^(px / W) Hz.
//
// Column values: where at least two measured points fall within the column (the frequencies
// that round to it, from f * 1000^(-0.5 / W) up to f * 1000^(0.5 / W)), the mean of their
// levels in dB; otherwise the level interpolated linearly over the logarithm of the frequency
// between the measured points on either side. Columns outside the measured range have no
// value (NaN) and are not drawn.
//
// Everything here is in dB, not in the response graph's display units (which are twice the dB,
// see ResponseMath.h): a graph curve function returns 2 * these values.
//
// Core library: no GUI. Runs on the message thread.
#include <functional>
#include <optional>
#include <vector>

namespace kr
{
/** A measured frequency response: levels in dB at strictly rising frequencies in Hz. */
struct Measurement
{
    std::vector<double> hz;
    std::vector<double> db;
    std::vector<double> phaseDeg; ///< empty when the file had no phase column
};

/** The frequency at column px of a graph `width` pixels wide: 20 * 1000^(px / width). */
double columnFrequency (int px, int width);

/** The column of a graph `width` pixels wide nearest to `hz`, within 0 .. width. */
int columnOf (double hz, int width);

/** The measurement at the columns 0 .. width (width + 1 values), by the rule above; NaN where
    the measurement does not reach. */
std::vector<float> resampleToColumns (const Measurement& m, int width);

/** The level at `hz`, interpolated over the logarithm of the frequency; nothing outside the
    measured range. */
std::optional<double> levelAt (const Measurement& m, double hz);

/** The measurement as the PEQ graph shows it, normalised so that its reference level lies on
    the graph's 0 dB line: by default its level at 1 kHz (at the measured frequency nearest to
    1 kHz when it does not reach there), or a level the user sets. */
class MeasuredCurve
{
public:
    static constexpr int peqGraphWidth = 660;
    static constexpr double referenceHz = 1000.0;

    MeasuredCurve() = default;
    MeasuredCurve (Measurement measurement, int width = peqGraphWidth);

    bool empty() const { return measurement_.hz.empty(); }
    const Measurement& measurement() const { return measurement_; }
    int width() const { return width_; }

    /** Resamples for a graph of another width (on resize only); the predicted curve is cleared
        until setChannelResponse runs again. */
    void setWidth (int width);

    /** A reference level is within +-this (as a measured level is). */
    static constexpr double maxReferenceLevelDb = 1000.0;

    /** The level (dB) that is drawn at 0 dB: nothing for the measurement's level at 1 kHz. */
    void setReferenceLevel (std::optional<double> levelDb);
    double referenceLevelDb() const { return referenceDb; }
    bool referenceIsUserLevel() const { return userReference; }

    /** The normalised measured level at column px (0 .. width), NaN where not measured. */
    float measuredDb (int px) const;
    /** The same for the column nearest to `hz`: what a graph's curve function is asked. */
    float measuredDbAt (double hz) const { return measuredDb (columnOf (hz, width_)); }

    /** Recomputes the predicted curve: the measurement plus `channelDb` (the channel's PEQ and
        crossover response in dB, gain included) at each column. Call it when the bands or the
        crossover change, not for every repaint. */
    void setChannelResponse (const std::function<double (double hz)>& channelDb);

    /** The normalised predicted level at column px, NaN where not measured or not computed. */
    float predictedDb (int px) const;
    float predictedDbAt (double hz) const { return predictedDb (columnOf (hz, width_)); }

    /** The file had a phase column (as many values as frequencies). */
    bool hasPhase() const { return ! empty() && measurement_.phaseDeg.size() == measurement_.hz.size(); }
    /** The measured phase at column px, in degrees wrapped to +/-180; NaN where not measured
        or without a phase column. */
    float measuredPhaseDeg (int px) const;
    float measuredPhaseDegAt (double hz) const { return measuredPhaseDeg (columnOf (hz, width_)); }

private:
    float normalised (const std::vector<float>& raw, int px) const;

    Measurement measurement_;
    int width_ = peqGraphWidth;
    std::vector<float> measured, predicted; // in the measurement's own level, width + 1 each
    std::vector<float> phase;               // unwrapped degrees, width + 1 (none without a phase column)
    double referenceDb = 0.0;
    bool userReference = false;
};
} // namespace kr
