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
#include <string>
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

/** How a measurement is smoothed for the graph and the fit: not at all, or over a fraction of
    an octave (the mean of its level in dB, interpolated over log frequency and held at the
    ends, at points 1/96 octave apart across the window centred on the frequency). */
enum class Smoothing
{
    none,
    octave24,
    octave12,
    octave6,
    octave3
};

/** Every choice, in the order the user is offered them. */
constexpr Smoothing smoothingChoices[] = { Smoothing::none, Smoothing::octave24, Smoothing::octave12, Smoothing::octave6,
                                           Smoothing::octave3 };

/** "none", "1/24", "1/12", "1/6", "1/3". */
const char* smoothingName (Smoothing s);
/** "No smoothing", "1/24 octave", ...: as a menu and a report name it. */
std::string smoothingText (Smoothing s);
/** The choice named as smoothingName gives it (also "0" for none); nothing for another word. */
std::optional<Smoothing> smoothingOf (const std::string& word);

/** The level at `hz` smoothed as `s` says; the measured level held at the ends outside the
    measured range. The measurement must have at least one point. */
double smoothedLevel (const Measurement& m, double hz, Smoothing s);

/** The power average of measurements (10 log10 of the mean of 10^(dB/10)) at the frequencies
    of all of them within the range every one covers, each interpolated over log frequency.
    Without phase. Empty when they share less than two frequencies. */
Measurement powerAverage (const std::vector<Measurement>& measurements);

/** The frequency at column px of a graph `width` pixels wide: 20 * 1000^(px / width). */
double columnFrequency (int px, int width);

/** The column of a graph `width` pixels wide nearest to `hz`, within 0 .. width. */
int columnOf (double hz, int width);

/** The measurement at the columns 0 .. width (width + 1 values), by the rule above, or smoothed
    as `s` says at each column's frequency; NaN where the measurement does not reach. */
std::vector<float> resampleToColumns (const Measurement& m, int width, Smoothing s = Smoothing::none);

/** The level at `hz`, interpolated over the logarithm of the frequency; nothing outside the
    measured range. */
std::optional<double> levelAt (const Measurement& m, double hz);

/** The measurement as the PEQ graph shows it, normalised so that its reference level lies on
    the graph's 0 dB line: by default its level at 1 kHz (at the measured frequency nearest to
    1 kHz when it does not reach there), or a level the user sets.

    It holds what belongs to the measurement, once, for the graph, the prediction and the fit:
    the files it was read from (several are power-averaged), the smoothing the user chose, and
    whether it was taken with the channel's crossover in place (then the prediction adds only
    the PEQ bands; without it, the crossover too). */
class MeasuredCurve
{
public:
    static constexpr int peqGraphWidth = 660;
    static constexpr double referenceHz = 1000.0;

    MeasuredCurve() = default;
    MeasuredCurve (Measurement measurement, int width = peqGraphWidth, std::string name = {});

    bool empty() const { return measurement_.hz.empty(); }
    /** The measurement drawn and fitted: the one read, or the power average of those added. */
    const Measurement& measurement() const { return measurement_; }
    int width() const { return width_; }

    /** Adds another measurement of the channel to the power average; false (nothing changed)
        when it shares less than two frequencies with those before. The reference level is
        taken again unless the user set one. */
    bool addToAverage (Measurement measurement, std::string name);
    /** How many measurements are averaged (1: one, not averaged). */
    int count() const { return (int) parts.size(); }
    /** The files' names, in the order added. */
    const std::vector<std::string>& names() const { return names_; }
    /** "room.txt", or "average of 3: a.txt, b.txt, c.txt". */
    std::string label() const;

    /** The smoothing drawn (and fitted); resamples the columns. Default none. */
    void setSmoothing (Smoothing s);
    Smoothing smoothing() const { return smoothing_; }

    /** Taken with the channel's crossover in place (the default), or without it. */
    void setIncludesCrossover (bool includes) { includesCrossover_ = includes; }
    bool includesCrossover() const { return includesCrossover_; }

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
    std::vector<Measurement> parts;
    std::vector<std::string> names_;
    Smoothing smoothing_ = Smoothing::none;
    bool includesCrossover_ = true;
    int width_ = peqGraphWidth;
    std::vector<float> measured, predicted; // in the measurement's own level, width + 1 each
    std::vector<float> phase;               // unwrapped degrees, width + 1 (none without a phase column)
    double referenceDb = 0.0;
    bool userReference = false;
};
} // namespace kr
