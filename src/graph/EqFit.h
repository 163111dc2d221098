#pragma once
// Automatic EQ: fits a channel's eight PEQ bands to a target from a measured response.
//
// The fit works on the amplifier's own band types, ranges and steps and its own section
// design at 96 kHz (ResponseMath), so that what it predicts is what the amplifier plays.
//
// The error it minimises, over the match range on a logarithmic grid of ratio 1.02:
//   measurement (smoothed to 1/12 octave) + the channel's bands (+ its crossover when the
//   measurement was taken without it) - target,
// less a constant level: the mean of the error, but never less than the error's level before
// the fit (the lower of its mean and median, with the locked bands only) - a level turned up
// after cutting is a boost, so cutting everything does not count as a fit. The loss is the RMS
// in dB of what remains.
//
// How: bands are seeded one at a time where the largest closed area between the error and
// zero lies (shelves compete with peaks for broad areas), all free bands are then fitted
// together within their ranges (NLopt's BOBYQA, a bounded derivative-free local optimiser),
// from a few deterministic starts; the best is snapped to the steps a preset file keeps
// (frequency 0.1 Hz below 1 kHz and 10 Hz above, gain 0.5 dB, Q 0.01) and searched on those
// steps. Boost limits hold for each band and for the summed EQ (on a 1/48-octave grid over
// 20 Hz - 20 kHz); a boosting PEQ band has a Q of at most maxBoostQ. There is no time-based
// stopping and no random start: the same request gives bit-identical bands.
//
// Runs on any thread: it touches no response table and no parameter tree. A fit reports its
// progress and stops early when asked (the caller's cancel flag).
//
// Core library: no GUI.
#include "graph/MeasuredCurve.h"

#include <array>
#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kr
{
class Cchannel;
}

namespace kr::fit
{
constexpr int bandCount = 8;
constexpr double maxBoostQ = 3.0; ///< a boosting PEQ band is no narrower than this
constexpr double gridRatio = 1.02;

/** One PEQ band as the channel's nodes hold it. The indexes are the parameters' step indexes
    (what applying sets); the values are those steps' values. */
struct Band
{
    int type = 0; ///< PEQ type code 0-5 (OFF, PEQ, LS6, LS12, HS6, HS12)
    float freqHz = 1000.0f, gainDb = 0.0f, q = 1.0f;
    int freqIndex = -1, gainIndex = -1, qualIndex = -1; ///< -1: taken from the values

    bool operator== (const Band& o) const;
};

/** The channel's crossover, for a measurement taken without it. */
struct Crossover
{
    int highPassType = 0;
    float highPassHz = 20.0f;
    int lowPassType = 0;
    float lowPassHz = 20000.0f;
    float gainDb = 0.0f;
};

/** What the result should look like: a house curve (a bass rise below a corner as a
    second-order low shelf of Q 0.71 whose transition is centred at the corner, and a treble
    tilt in dB per octave above 1 kHz), on top of a target file's curve when one is given. */
struct Target
{
    double bassRiseDb = 0.0;
    double bassCornerHz = 100.0;
    double tiltDbPerOctave = 0.0;
    Measurement file;     ///< empty: flat
    std::string fileName; ///< for the report

    /** The target level at `hz` in dB (the file's level interpolated, not smoothed). */
    double levelDb (double hz) const;
};

enum class BandTypes
{
    peqOnly,
    peqAndShelves
};

struct Request
{
    Measurement measurement;
    Target target;
    double lowHz = 40.0, highHz = 8000.0; ///< the match range
    std::array<Band, bandCount> bands {}; ///< the channel's bands as they are
    std::array<bool, bandCount> free {};  ///< the bands the fit may set; the others are kept
    BandTypes types = BandTypes::peqOnly;
    double maxBoostDb = 0.0;                   ///< largest gain of one band
    double maxTotalBoostDb = 0.0;              ///< largest level of the summed EQ
    double flatnessDb = 0.5;                   ///< a fit this flat (RMS) needs no further band
    std::optional<Crossover> addCrossover;     ///< the measurement was taken without the crossover
    Smoothing smoothing = Smoothing::octave12; ///< how the measurement is smoothed for the fit
    std::string measurementName;               ///< for the report ("room.txt", "average of 3: ...")

    /** Bands 1..count free, the others kept. */
    void freeFirst (int count);
};

/** A free band the fit left OFF, and why. */
struct UnusedBand
{
    int band = 0; ///< 0-7
    std::string reason;
};

struct Result
{
    bool ok = false;
    bool cancelled = false;
    std::string error; ///< why there is no fit (ok false, not cancelled)

    std::array<Band, bandCount> bands {};  ///< the proposal: kept bands as given, free ones fitted
    std::array<bool, bandCount> fitted {}; ///< free bands the fit switched on
    std::vector<UnusedBand> unused;        ///< free bands left OFF, in band order

    double lowHz = 0, highHz = 0; ///< the match range used (cut to what was measured)
    double rmsBeforeDb = 0;       ///< the loss with the kept bands only
    double rmsAfterDb = 0;        ///< the loss of the proposal
    double continuousRmsDb = 0;   ///< the best loss before snapping to the steps
    double headroomDb = 0;        ///< the summed EQ's highest level over 20 Hz - 20 kHz (0: cuts only)
    double headroomHz = 0;
    std::vector<std::string> notes; ///< the match range cut, locked bands boosting above the limit ...
    long evaluations = 0;           ///< losses computed (what a fit costs)

    /** For a graph, on the fit's grid (match range, ratio 1.02), in dB at the measurement's own
        level: the smoothed measurement as it is (as the page draws it); the predicted result,
        the measurement with every band of the proposal (and the crossover when added), again as
        the page predicts it; the target at the level the fit matched the prediction to (so that
        predicted - target is the error after); and the errors before and after, less the level
        each loss removes. */
    std::vector<double> gridHz, targetDb, measuredDb, predictedDb, errorBeforeDb, errorAfterDb;
};

/** Progress from 0 to 1; called on the fitting thread. */
using Progress = std::function<void (double fraction)>;

/** Fits the free bands. Stops early, with `cancelled` set and nothing proposed, once `cancel`
    becomes true. */
Result fitBands (const Request& request, const Progress& progress = {}, const std::atomic<bool>* cancel = nullptr);

/** The loss (RMS dB, as above) of any set of bands for the request; NaN when the request
    cannot be fitted (no measurement over the match range). */
double lossOf (const Request& request, const std::array<Band, bandCount>& bands);

/** The loss of a measurement taken with a fit's proposal in place, through the channel as the
    amplifier plays it (its crossover included): the measurement alone against the request's
    target over its match range and at its smoothing, as the fit's losses are taken - what
    Result::rmsAfterDb predicted for it. NaN as lossOf. */
double measuredLoss (const Request& fitted, const Measurement& measured);

/** The band as the amplifier holds it after its values went through a preset file: indexes
    and values of the steps. Types outside 0-5 become OFF. */
Band snappedBand (const Band& band);

/** The report lines (per band, RMS before and after, headroom, unused bands), each ending
    with "\n". */
std::string report (const Request& request, const Result& result);

/** Writes the proposal's free bands into the channel's nodes (shelves keep their Q); each band
    node broadcasts its change, nothing is sent. */
void applyFit (const Request& request, const Result& result, Cchannel& channel);

/** The channel's bands as a request holds them. */
std::array<Band, bandCount> bandsOf (const Cchannel& channel);

/** The channel's crossover as a request adds it to a measurement taken without it. */
Crossover crossoverOf (const Cchannel& channel);

/** The pass band of a way with this crossover: from where its high-pass, and up to where its
    low-pass, comes within 1 dB of its pass level (40 Hz and 8 kHz for a half that is off), at
    least an octave wide. A fit over it never chases the crossover's slopes. */
std::pair<double, double> passBand (const Crossover& crossover);

/** The match range a fit starts from: 40 Hz - 8 kHz, or in the bi-amp modes the way's pass band. */
std::pair<double, double> defaultMatchRange (const Crossover& crossover, bool biAmp);
} // namespace kr::fit
