#include "graph/EqFit.h"

#include "graph/ResponseMath.h"
#include "model/AddressSpace.h"
#include "model/Nodes.h"

#include <nlopt.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>

namespace kr::fit
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double minFreq = 20.0, maxFreq = 20000.0;
constexpr double minQ = 0.1, maxQ = 10.0;
constexpr double minGain = -15.0, maxGain = 15.0;
constexpr double gainStep = 0.5;
constexpr double noteTolerance = 0.005; // dB below which a level above a limit is not worth a note
constexpr double negligibleDb = 0.01;   // a band that improves the loss by less is not used
constexpr double denseStepOctaves = 1.0 / 48.0;

// Evaluation budgets (no time-based stopping): one band placed, all bands together.
constexpr int singleBandEvaluations = 60;
constexpr int jointEvaluations = 800;
constexpr int restartRounds = 2;
constexpr int doubledStarts = 2;  // bands held at a gain limit, each given a second band
constexpr int shelfSteps = 3;     // shelves compete with peaks for the first bands placed
constexpr int peakCandidates = 3; // areas tried for each band placed

// ---- Steps as a preset file keeps them ------------------------------------------------------

/** The values a parameter takes after its text went through a preset file, rising. */
struct Steps
{
    // Runs parallel to `index`: entry i of both describes the same step. The searches below need
    // it sorted upwards.
    std::vector<float> value;
    std::vector<int> index;

    /** Position of the step nearest `v` (in the ratio for frequencies and Q). */
    size_t nearest (double v) const
    {
        // lower_bound finds the first step not below `v`, so the nearest is that one or the one
        // before. Compared by ratio, 145 between steps of 100 and 200 goes to 200 (1.38 against
        // 1.45), though 100 is closer in Hz. On a tie the lower step wins.
        const auto it = std::lower_bound (value.begin(), value.end(), (float) v);
        if (it == value.begin())
            return 0;
        if (it == value.end())
            return value.size() - 1;
        const size_t i = (size_t) (it - value.begin());
        return std::abs (std::log (v / value[i - 1])) <= std::abs (std::log (value[i] / v)) ? i - 1 : i;
    }
    // For gains, which can be zero or negative, where the ratio used by nearest() has no
    // logarithm.
    size_t nearestLinear (double v) const
    {
        const auto it = std::lower_bound (value.begin(), value.end(), (float) v);
        if (it == value.begin())
            return 0;
        if (it == value.end())
            return value.size() - 1;
        const size_t i = (size_t) (it - value.begin());
        return v - value[i - 1] <= value[i] - v ? i - 1 : i;
    }
};

// In a text of blanks only, the first erase removes everything and the second has nothing left to
// do.
std::string trimmedText (std::string s)
{
    s.erase (0, s.find_first_not_of (' '));
    s.erase (s.find_last_not_of (' ') + 1);
    return s;
}

/** Keeps the texts that read back to a step writing the same text again. */
Steps stepsOf (int param, const std::vector<std::string>& texts)
{
    Cparam p (peqSpec.params[param], peqSpec.kind);
    Steps s;
    for (auto& t : texts)
    {
        p.parseValues (t.c_str());
        // Two filters: a text that comes back different is not a value the parameter can keep, and
        // a text landing on the same step as the one before would give a duplicate. Since the
        // texts are fed in rising order, the values come out rising.
        if (trimmedText (p.text()) != t || (! s.index.empty() && s.index.back() == p.index))
            continue;
        s.value.push_back (p.getValue());
        s.index.push_back (p.index);
    }
    return s;
}

// Built on the first call and kept, since thousands of texts go through the parameter's parser.
// The 1 passed to stepsOf is the position of the frequency in peqSpec.params; gain is 2 and Q is
// 3.
const Steps& frequencySteps()
{
    static const Steps steps = [] {
        std::vector<std::string> texts;
        char b[32];
        for (int tenths = 200; tenths < 10000; ++tenths) // 20.0 - 999.9 Hz
        {
            std::snprintf (b, sizeof (b), "%d.%d", tenths / 10, tenths % 10);
            texts.push_back (b);
        }
        // Counts in units of 10 Hz, with the "k" in place of the decimal point: 1234 becomes
        // "12k34", which is 12340 Hz.
        for (int tens = 100; tens <= 2000; ++tens) // 1k00 - 20k00
        {
            std::snprintf (b, sizeof (b), "%dk%02d", tens / 100, tens % 100);
            texts.push_back (b);
        }
        return stepsOf (1, texts);
    }();
    return steps;
}

const Steps& gainSteps()
{
    static const Steps steps = [] {
        std::vector<std::string> texts;
        char b[32];
        for (int halves = -30; halves <= 30; ++halves)
        {
            // The sign is written for positive values too, so the texts run from "-15.0" to
            // "+15.0".
            std::snprintf (b, sizeof (b), "%+.1f", halves * 0.5);
            texts.push_back (b);
        }
        return stepsOf (2, texts);
    }();
    return steps;
}

const Steps& qSteps()
{
    static const Steps steps = [] {
        std::vector<std::string> texts;
        char b[32];
        for (int hundredths = 10; hundredths <= 1000; ++hundredths)
        {
            std::snprintf (b, sizeof (b), "%d.%02d", hundredths / 100, hundredths % 100);
            texts.push_back (b);
        }
        return stepsOf (3, texts);
    }();
    return steps;
}

// Relies on the enumeration keeping the four shelf types next to each other, from PEQ_LS6 to
// PEQ_HS12; typeNames below depends on the same order.
bool isShelf (int type) { return type >= PEQ_LS6 && type <= PEQ_HS12; }
bool isLowShelf (int type) { return type == PEQ_LS6 || type == PEQ_LS12; }

// ---- Levels ---------------------------------------------------------------------------------

/** The measured level at `hz`, interpolated over log frequency and held at the ends. */
double heldLevel (const Measurement& m, double hz)
{
    // Needs a measurement with at least one point. Clamping first makes a frequency outside the
    // measurement read the level at its nearest end.
    hz = std::clamp (hz, m.hz.front(), m.hz.back());
    return levelAt (m, hz).value_or (m.db.front());
}

/** The analogue second-order low shelf of Q 0.71 with its transition centred at fc, in dB. */
double bassShelfDb (double riseDb, double fc, double hz)
{
    if (riseDb == 0.0 || ! (fc > 0.0))
        return 0.0;
    // With the 40 the full rise is A to the fourth power. For a rise of 6 dB the curve gives 6 dB
    // far below fc, 3 dB at fc, where numerator and denominator are equal and A * A remains, and 0
    // dB far above.
    const double A = std::pow (10.0, riseDb / 40.0);
    const double w = hz / fc, Q = 0.71;
    // H(s) = A (s^2 + sqrt(A)/Q s + A) / (A s^2 + sqrt(A)/Q s + 1) at s = jw
    const double numRe = A - w * w, numIm = std::sqrt (A) / Q * w;
    const double denRe = 1.0 - A * w * w, denIm = numIm;
    return 10.0 * std::log10 (A * A * (numRe * numRe + numIm * numIm) / (denRe * denRe + denIm * denIm));
}

// Takes its argument by value because it sorts it. An even count gives the mean of the middle two;
// the list must not be empty.
double medianOf (std::vector<double> v)
{
    const size_t n = v.size();
    std::sort (v.begin(), v.end());
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double meanOf (const std::vector<double>& v) { return std::accumulate (v.begin(), v.end(), 0.0) / (double) v.size(); }

// ---- The problem ------------------------------------------------------------------------------

/** A band during the fit: type and its values as continuous numbers. */
struct Trial
{
    // peakSeed leaves this at 0, so its callers must set the band before the trial is scored: the
    // power cache is addressed by it.
    int band = 0; ///< 0-7
    int type = PEQ_BELL;
    double freq = 1000, gain = 0, q = 1;
    bool boost = false; ///< PEQ: fitted as a boost (gain >= 0, Q <= maxBoostQ), else as a cut
};

using Trials = std::vector<Trial>;

BiquadSection sectionOf (const Trial& t) { return designPeqSection (t.type, (float) t.freq, (float) t.gain, (float) t.q); }

struct Problem
{
    explicit Problem (const Request& r) : request (r) {}

    const Request& request;
    std::string error;
    double lowHz = 0, highHz = 0;
    std::vector<double> hz, phi, base, target; // base: smoothed + kept bands + crossover - target
    std::vector<double> smoothed;              // the measurement as smoothed
    // Floor for the constant level that the loss ignores, see lossOfError.
    double level0 = 0;
    std::vector<double> densePhi, denseKeptPower;
    double keptMaxDb = -1e9;
    std::vector<int> freeBands;
    bool shelves = false;
    double boostLimit = 0; ///< highest gain of one band (<= 0: cuts only)
    double totalLimit = 0;
    double fLow = minFreq, fHigh = maxFreq;
    const std::atomic<bool>* cancel = nullptr;
    mutable long evaluations = 0;

    // Relaxed order is enough, since the flag carries no other data with it.
    bool cancelled() const { return cancel != nullptr && cancel->load (std::memory_order_relaxed); }

    bool prepare()
    {
        const auto& m = request.measurement;
        if (m.hz.size() < 2 || m.hz.size() != m.db.size())
            return fail ("there is no measurement");
        if (! (request.lowHz > 0.0) || ! (request.highHz > request.lowHz))
            return fail ("the match range needs a low frequency below its high frequency");
        lowHz = std::max ({ request.lowHz, m.hz.front(), minFreq });
        highHz = std::min ({ request.highHz, m.hz.back(), maxFreq });
        if (! (highHz >= lowHz * 2.0))
            return fail ("the measurement covers less than an octave of the match range");
        fLow = lowHz;
        fHigh = highHz;
        shelves = request.types == BandTypes::peqAndShelves;
        boostLimit = std::min (maxGain, std::isfinite (request.maxBoostDb) ? request.maxBoostDb : 0.0);
        totalLimit = std::isfinite (request.maxTotalBoostDb) ? request.maxTotalBoostDb : 0.0;

        for (int i = 0;; ++i)
        {
            const double f = lowHz * std::pow (gridRatio, i);
            if (f > highHz * (1.0 + 1e-9))
                break;
            hz.push_back (f);
        }
        if (hz.size() < 3)
            return fail ("the match range is too narrow");
        for (double f : hz)
        {
            const double h = std::sin (pi * f / 96000.0);
            phi.push_back (h * h);
        }

        std::vector<BiquadSection> fixed;
        for (int b = 0; b < bandCount; ++b)
            if (! request.free[(size_t) b])
                fixed.push_back (bandSection (request.bands[(size_t) b]));
            else
                freeBands.push_back (b);
        std::vector<BiquadSection> keptOnly = fixed;
        if (request.addCrossover)
        {
            for (const auto& half : { designCrossoverHalf (false, request.addCrossover->highPassType, request.addCrossover->highPassHz),
                                      designCrossoverHalf (true, request.addCrossover->lowPassType, request.addCrossover->lowPassHz) })
                fixed.insert (fixed.end(), half.begin(), half.end());
        }
        const double xoverGain = request.addCrossover ? request.addCrossover->gainDb : 0.0;
        for (size_t i = 0; i < hz.size(); ++i)
        {
            const double t = request.target.levelDb (hz[i]);
            const double fixedDb = sectionsResponse (fixed.data(), (int) fixed.size(), (float) hz[i]) / 2.0 + xoverGain;
            target.push_back (t);
            smoothed.push_back (smoothedLevel (m, hz[i], request.smoothing));
            base.push_back (smoothed.back() + fixedDb - t);
            if (! std::isfinite (base.back()))
                return fail ("the crossover leaves no level in the match range");
        }
        level0 = std::min (meanOf (base), medianOf (base));

        for (double f = minFreq; f <= maxFreq * (1.0 + 1e-9); f *= std::pow (2.0, denseStepOctaves))
        {
            const double h = std::sin (pi * f / 96000.0);
            densePhi.push_back (h * h);
            const double db = sectionsResponse (keptOnly.data(), (int) keptOnly.size(), (float) f) / 2.0;
            denseKeptPower.push_back (std::pow (10.0, db / 10.0));
            keptMaxDb = std::max (keptMaxDb, db);
        }
        return true;
    }

    bool fail (std::string why)
    {
        error = std::move (why);
        return false;
    }

    static BiquadSection bandSection (const Band& b) { return designPeqSection (b.type, b.freqHz, b.gainDb, b.q); }

    /** The loss of the error `e` (dB on the grid) with the constant level removed. */
    double lossOfError (const std::vector<double>& e) const
    {
        // The overall level is free, so the mean is taken off, but never less than level0.
        // Otherwise bands that pull the whole range down would cost nothing, and the fit could
        // flatten a curve by sinking it.
        const double c = std::max (meanOf (e), level0);
        double sum = 0;
        for (double x : e)
            sum += (x - c) * (x - c);
        return std::sqrt (sum / (double) e.size());
    }

    /** The error on the grid with these sections added. */
    void errorWith (const BiquadSection* s, size_t count, std::vector<double>& e) const
    {
        e.resize (hz.size());
        for (size_t i = 0; i < hz.size(); ++i)
        {
            // Multiplying the ratios first leaves one logarithm per grid point however many
            // sections there are. With a count of 0 the result is `base` itself.
            double num = 1.0, den = 1.0;
            for (size_t k = 0; k < count; ++k)
            {
                num *= s[k].numeratorPower (phi[i]);
                den *= s[k].denominatorPower (phi[i]);
            }
            e[i] = base[i] + 10.0 * std::log10 (num / den);
        }
    }

    /** A band's power (squared magnitude) on the grid and the dense grid, kept while its values
        stay: most trials move one band at a time. One entry per band, so the trials of one
        evaluation are of distinct bands. */
    struct BandPower
    {
        // No trial has type -1, so the first use of each entry computes it.
        int type = -1;
        double freq = 0, gain = 0, q = 0;
        std::vector<double> grid, dense;
        bool denseDone = false;
    };
    mutable std::array<BandPower, bandCount> powers;

    // The reference stays usable while other bands are looked up, since each band has its own
    // entry. It is overwritten by the next call for the same band with other values.
    const BandPower& powerOf (const Trial& t, bool dense) const
    {
        auto& c = powers[(size_t) t.band];
        if (c.type != t.type || c.freq != t.freq || c.gain != t.gain || c.q != t.q)
        {
            c.type = t.type;
            c.freq = t.freq;
            c.gain = t.gain;
            c.q = t.q;
            // New values make the dense curve stale as well. It is only marked here, because it is
            // needed only when the total limit may be at stake.
            c.denseDone = false;
            const auto s = sectionOf (t);
            c.grid.resize (phi.size());
            for (size_t i = 0; i < phi.size(); ++i)
                c.grid[i] = s.numeratorPower (phi[i]) / s.denominatorPower (phi[i]);
        }
        if (dense && ! c.denseDone)
        {
            const auto s = sectionOf (t);
            c.dense.resize (densePhi.size());
            for (size_t i = 0; i < densePhi.size(); ++i)
                c.dense[i] = s.numeratorPower (densePhi[i]) / s.denominatorPower (densePhi[i]);
            c.denseDone = true;
        }
        return c;
    }

    // RMS error in dB with these bands added to the fixed ones. Two trials with the same band
    // number would share one cache entry, and the later would be counted twice.
    double loss (const Trials& trials) const
    {
        ++evaluations;
        const std::vector<double>* p[bandCount];
        size_t n = 0;
        for (auto& t : trials)
            p[n++] = &powerOf (t, false).grid;
        thread_local std::vector<double> e;
        e.resize (hz.size());
        for (size_t i = 0; i < hz.size(); ++i)
        {
            double product = 1.0;
            for (size_t k = 0; k < n; ++k)
                product *= (*p[k])[i];
            e[i] = base[i] + 10.0 * std::log10 (product);
        }
        const double l = lossOfError (e);
        // A curve that yields infinity or NaN becomes a very bad but finite loss, so comparisons
        // in the optimiser and the searches keep working.
        return std::isfinite (l) ? l : 1e9;
    }

    bool mayBoost (const Trials& trials) const
    {
        return keptMaxDb > totalLimit || std::any_of (trials.begin(), trials.end(), [] (const Trial& t) { return t.gain > 0.0; });
    }

    /** The summed EQ (the kept bands and the trials) at its highest on the dense grid: the
        level in dB and the grid point. The total limit is judged here, and the report's
        headroom is this figure, so the two never disagree. */
    std::pair<double, size_t> summedPeak (const Trials& trials) const
    {
        const std::vector<double>* p[bandCount];
        size_t n = 0;
        for (auto& t : trials)
            p[n++] = &powerOf (t, true).dense;
        double worst = 0.0; // as a power: one logarithm at the end
        size_t at = 0;
        for (size_t i = 0; i < densePhi.size(); ++i)
        {
            double product = denseKeptPower[i];
            for (size_t k = 0; k < n; ++k)
                product *= (*p[k])[i];
            if (product > worst)
            {
                worst = product;
                at = i;
            }
        }
        return { 10.0 * std::log10 (worst), at };
    }

    double denseFrequency (size_t i) const { return minFreq * std::pow (2.0, (double) i * denseStepOctaves); }

    /** How far the summed EQ rises above the total limit at its worst (0 when within). */
    double totalExcess (const Trials& trials) const
    {
        if (! mayBoost (trials))
            return 0.0;
        double sumPositive = std::max (0.0, keptMaxDb);
        for (auto& t : trials)
            sumPositive += std::max (0.0, t.gain);
        if (sumPositive <= totalLimit)
            return 0.0;
        return std::max (0.0, summedPeak (trials).first - totalLimit);
    }

    /** Loss plus a penalty for rising above the total limit: what the continuous fit minimises. */
    double penalised (const Trials& trials) const
    {
        const double excess = totalExcess (trials);
        // The square grows with the excess: 1 dB over costs 10.01, 0.1 dB over costs 0.11. The
        // fixed 0.01 matters close to the limit, where the square is too small to outweigh a gain
        // in the loss.
        return loss (trials) + 10.0 * excess * excess + (excess > 0.0 ? 0.01 : 0.0);
    }

    /** The trials keep the summed EQ within its limit (with the steps' tolerance), or do not
        make the kept bands' excess worse. */
    bool feasible (const Trials& trials) const
    {
        return totalExcess (trials) <= std::max (0.0, keptMaxDb - totalLimit + 1e-9);
    }

    // A PEQ trial stays on one side of 0 dB during the fit, given by `boost`, since the two sides
    // have different Q ranges. A shelf may cross zero, up to the boost limit.
    double gainHigh (const Trial& t) const { return (t.type == PEQ_BELL && ! t.boost) ? 0.0 : std::max (0.0, boostLimit); }
    double gainLow (const Trial& t) const { return (t.type == PEQ_BELL && t.boost) ? 0.0 : minGain; }
    double qHigh (const Trial& t) const { return t.boost ? maxBoostQ : maxQ; }
};

// ---- Continuous fit ---------------------------------------------------------------------------

/** Which values of which trials the optimiser moves. */
struct Variables
{
    bool freq = true, gain = true, q = true;
};

struct Optimisation
{
    const Problem& problem;
    Trials& trials;
    std::vector<size_t> moving; // positions in trials
    Variables vars;
    double best = std::numeric_limits<double>::infinity();
    std::vector<double> bestX;

    int variablesOf (const Trial& t) const
    {
        return (vars.freq ? 1 : 0) + (vars.gain ? 1 : 0) + (vars.q && t.type == PEQ_BELL ? 1 : 0);
    }

    // Reads the variables in the order run() writes them: per moving trial frequency, gain, Q,
    // leaving out what is not varied. The two must change together. Frequency and Q are held as
    // base-2 logarithms, so equal steps are equal ratios.
    void toTrials (const std::vector<double>& x)
    {
        size_t k = 0;
        for (size_t i : moving)
        {
            auto& t = trials[i];
            if (vars.freq)
                t.freq = std::exp2 (x[k++]);
            if (vars.gain)
                t.gain = x[k++];
            if (vars.q && t.type == PEQ_BELL)
                t.q = std::exp2 (x[k++]);
        }
    }

    // Called back by NLopt with the Optimisation as `data`. The gradient argument has no name
    // because BOBYQA works without derivatives.
    static double objective (const std::vector<double>& x, std::vector<double>&, void* data)
    {
        auto& o = *static_cast<Optimisation*> (data);
        // The exception is the way out of optimize(); run() catches it and keeps the best point so
        // far.
        if (o.problem.cancelled())
            throw nlopt::forced_stop();
        o.toTrials (x);
        const double v = o.problem.penalised (o.trials);
        // Recorded here because after an exception NLopt's own result cannot be relied on.
        if (v < o.best)
        {
            o.best = v;
            o.bestX = x;
        }
        return v;
    }

    /** Minimises over the moving trials' values within their ranges; leaves the best found in
        `trials` and returns its penalised loss. */
    double run (int maxEvaluations)
    {
        std::vector<double> x, lo, hi, step;
        for (size_t i : moving)
        {
            auto& t = trials[i];
            const double qTop = problem.qHigh (t);
            // The start point must lie within the bounds, and a seed or a perturbed trial may not.
            t.freq = std::clamp (t.freq, problem.fLow, problem.fHigh);
            t.gain = std::clamp (t.gain, problem.gainLow (t), problem.gainHigh (t));
            t.q = std::clamp (t.q, minQ, qTop);
            if (vars.freq)
            {
                x.push_back (std::log2 (t.freq));
                lo.push_back (std::log2 (problem.fLow));
                hi.push_back (std::log2 (problem.fHigh));
                step.push_back (0.15);
            }
            if (vars.gain)
            {
                x.push_back (t.gain);
                lo.push_back (problem.gainLow (t));
                hi.push_back (problem.gainHigh (t));
                step.push_back (0.5);
            }
            if (vars.q && t.type == PEQ_BELL)
            {
                x.push_back (std::log2 (t.q));
                lo.push_back (std::log2 (minQ));
                hi.push_back (std::log2 (qTop));
                step.push_back (0.2);
            }
        }
        // A variable without room stays as it is.
        for (size_t k = 0; k < x.size(); ++k)
            if (hi[k] - lo[k] < 1e-9)
                hi[k] = lo[k] + 1e-9;
        // Needed before the first evaluation: optimise() passes 0 for `best`, which no loss could
        // beat.
        best = std::numeric_limits<double>::infinity();
        bestX = x;
        // Happens when the greedy placement found no useful band; the score of the trials as they
        // are is the answer.
        if (x.empty())
            return problem.penalised (trials);
        if (x.size() == 1)
        {
            x.push_back (0.0); // BOBYQA needs two variables; a dummy one does no harm
            lo.push_back (-1.0);
            hi.push_back (1.0);
            step.push_back (0.5);
        }
        // BOBYQA needs room for at least twice its first step between the bounds. A range of 0.3
        // octaves, for instance, reduces the frequency step from 0.15 to 0.135.
        for (size_t k = 0; k < step.size(); ++k)
            step[k] = std::min (step[k], 0.45 * (hi[k] - lo[k]));

        nlopt::opt opt (nlopt::LN_BOBYQA, (unsigned) x.size());
        opt.set_lower_bounds (lo);
        opt.set_upper_bounds (hi);
        opt.set_initial_step (step);
        opt.set_min_objective (objective, this);
        opt.set_maxeval (maxEvaluations);
        opt.set_xtol_rel (1e-6);
        opt.set_ftol_abs (1e-7);
        double value = 0;
        try
        {
            opt.optimize (x, value);
        }
        catch (const std::exception&)
        {
            // Stopped (cancelled or rounding): the best point seen so far stands.
        }
        // The trials hold whatever was evaluated last, so the best point is written back. If the
        // fit was cancelled before any evaluation, that is the clamped start, and the returned
        // score is infinity.
        if (bestX.size() > 0)
            toTrials (bestX);
        return best;
    }
};

// `moving` holds positions in `trials`, not band numbers; the other trials take part in the score
// but keep their values.
double optimise (const Problem& p, Trials& trials, std::vector<size_t> moving, int maxEvaluations, Variables vars = {})
{
    Optimisation o { p, trials, std::move (moving), vars, 0.0, {} };
    return o.run (maxEvaluations);
}

double optimiseAll (const Problem& p, Trials& trials, int maxEvaluations, Variables vars = {})
{
    std::vector<size_t> all (trials.size());
    std::iota (all.begin(), all.end(), 0);
    return optimise (p, trials, std::move (all), maxEvaluations, vars);
}

// ---- Seeding ------------------------------------------------------------------------------------

/** The residual (error less its constant level) of the trials. */
std::vector<double> residualOf (const Problem& p, const Trials& trials)
{
    BiquadSection s[bandCount];
    size_t n = 0;
    for (auto& t : trials)
        s[n++] = sectionOf (t);
    std::vector<double> e;
    p.errorWith (s, n, e);
    // Must be the same constant as in lossOfError, so that the seeds are placed where the loss
    // sees an error. Positive values are too loud and call for a cut.
    const double c = std::max (meanOf (e), p.level0);
    for (auto& x : e)
        x -= c;
    return e;
}

/** A PEQ band where the largest closed area between the residual and zero lies (above zero:
    a cut; below: a boost when boosts are allowed); `skip` areas larger than it are passed. */
std::optional<Trial> peakSeed (const Problem& p, const std::vector<double>& r, int skip)
{
    struct Area
    {
        size_t first, last, peak;
        double size;
    };
    std::vector<Area> areas;
    for (size_t i = 0; i < r.size();)
    {
        size_t j = i;
        double size = 0;
        size_t peak = i;
        // Collects a run of neighbouring points on one side of zero; exactly zero counts as below.
        // The grid is even in log frequency, so the plain sum is proportional to an area over
        // octaves.
        while (j < r.size() && (r[j] > 0) == (r[i] > 0))
        {
            size += std::abs (r[j]);
            if (std::abs (r[j]) > std::abs (r[peak]))
                peak = j;
            ++j;
        }
        // Without permission to boost, a dip is no place for a band and its area is left out.
        if (r[i] > 0 || p.boostLimit > 0.0)
            areas.push_back ({ i, j - 1, peak, size });
        i = j;
    }
    // Stable, so equal areas stay in order of frequency and the same input gives the same fit.
    std::stable_sort (areas.begin(), areas.end(), [] (const Area& a, const Area& b) { return a.size > b.size; });
    if ((size_t) skip >= areas.size())
        return std::nullopt;
    const Area& a = areas[(size_t) skip];
    Trial t;
    t.type = PEQ_BELL;
    t.boost = r[a.peak] < 0;
    t.freq = p.hz[a.peak];
    t.gain = -r[a.peak];
    // Width at half the peak, in octaves, as the band's bandwidth.
    size_t lo = a.peak, hi = a.peak;
    // Walks outwards from the peak while the residual stays above half of it, without leaving the
    // area.
    while (lo > a.first && std::abs (r[lo - 1]) > 0.5 * std::abs (r[a.peak]))
        --lo;
    while (hi < a.last && std::abs (r[hi + 1]) > 0.5 * std::abs (r[a.peak]))
        ++hi;
    // One grid step is added because a single point still has a width. The lower limit keeps the
    // divisor in the Q formula away from zero.
    const double bw = std::max (0.05, std::log2 (p.hz[hi] / p.hz[lo]) + std::log2 (gridRatio));
    const double x = std::exp2 (bw);
    // The Q of a band whose bandwidth is `bw` octaves: 1 octave gives 1.41, 2 octaves give 0.67.
    // The narrowest, 0.05 octaves, gives about 29 and is then clamped.
    t.q = std::sqrt (x) / (x - 1.0);
    t.q = std::clamp (t.q, minQ, p.qHigh (t));
    t.gain = std::clamp (t.gain, p.gainLow (t), p.gainHigh (t));
    return t;
}

/** The best shelf of one side and slope at corners a third of an octave apart, gain from the
    mean residual beyond the corner. */
std::optional<Trial> shelfSeed (const Problem& p, const Trials& current, int type, int band)
{
    const bool low = isLowShelf (type);
    std::optional<Trial> best;
    double bestLoss = std::numeric_limits<double>::infinity();
    const auto r = residualOf (p, current);
    // Starts a third of an octave inside the range, so that a shelf has part of the range on its
    // far side.
    for (double f = p.fLow * std::pow (2.0, 1.0 / 3.0); f < p.fHigh; f *= std::pow (2.0, 1.0 / 3.0))
    {
        double sum = 0;
        int n = 0;
        for (size_t i = 0; i < r.size(); ++i)
            if (low ? p.hz[i] < f : p.hz[i] > f)
            {
                sum += r[i];
                ++n;
            }
        if (n == 0)
            continue;
        Trial t;
        t.band = band;
        t.type = type;
        t.freq = f;
        // The opposite of the mean error on the shelf's side: if the range below the corner is 4
        // dB too loud on average, the low shelf starts at -4 dB.
        t.gain = std::clamp (-sum / n, minGain, std::max (0.0, p.boostLimit));
        Trials with = current;
        with.push_back (t);
        // Only scored here, without an optimiser run; greedy() refines the corner that wins.
        const double l = p.penalised (with);
        if (l < bestLoss)
        {
            bestLoss = l;
            best = t;
        }
    }
    return best;
}

struct Seeding
{
    Trials trials;
    std::vector<UnusedBand> unused;
};

/** Bands one at a time, each where it helps most, each fitted on its own after placing. */
Seeding greedy (const Problem& p, bool allowShelves, int skipLargest, bool shelvesFirst,
                const std::function<bool()>& cancelled)
{
    Seeding s;
    double current = p.penalised (s.trials);
    for (size_t k = 0; k < p.freeBands.size(); ++k)
    {
        const int band = p.freeBands[k];
        // Gives this band and all those after it the same reason; each use is followed by leaving
        // the loop.
        auto unusedRest = [&] (const std::string& why) {
            for (size_t j = k; j < p.freeBands.size(); ++j)
                s.unused.push_back ({ p.freeBands[j], why });
        };
        // The bands placed so far are returned without reasons for the rest; fitBands notices the
        // cancellation and discards them.
        if (cancelled())
            return s;
        if (current <= p.request.flatnessDb)
        {
            char b[128];
            std::snprintf (b, sizeof (b), "the fit is within the flatness target (%.2f dB RMS) without it", p.request.flatnessDb);
            unusedRest (b);
            break;
        }
        std::vector<Trial> candidates;
        const auto r = residualOf (p, s.trials);
        const bool peaks = ! (shelvesFirst && k < 2); // else the low and the high shelf first
        if (peaks)                                    // the largest areas: the largest alone may be one that no band can improve
            for (int area = 0; area < peakCandidates; ++area)
                if (auto t = peakSeed (p, r, area + (k == 0 ? skipLargest : 0)))
                    candidates.push_back (*t);
        // Slopes of 12 and 6 dB compete for the same place, but once a low or a high shelf is set,
        // no second one is tried on that side.
        if (allowShelves && k < (size_t) shelfSteps)
            for (int type : { PEQ_LS12, PEQ_LS6, PEQ_HS12, PEQ_HS6 })
            {
                const bool low = isLowShelf (type);
                const bool have = std::any_of (s.trials.begin(), s.trials.end(),
                                               [low] (const Trial& t) { return isShelf (t.type) && isLowShelf (t.type) == low; });
                if (! have)
                    if (auto t = shelfSeed (p, s.trials, type, band))
                        candidates.push_back (*t);
            }

        double bestLoss = current;
        std::optional<Trials> bestTrials;
        for (auto c : candidates)
        {
            c.band = band;
            Trials with = s.trials;
            with.push_back (c);
            // Only the new band moves, so comparing the candidates stays cheap; the bands placed
            // before are refitted later by optimiseAll.
            const double l = optimise (p, with, { with.size() - 1 }, singleBandEvaluations);
            if (l < bestLoss - 1e-12)
            {
                bestLoss = l;
                bestTrials = std::move (with);
            }
        }
        if (! bestTrials || bestLoss > current - negligibleDb)
        {
            // Tells the two reasons for stopping apart: with boosts barred and no point of the
            // residual above 0.01 dB, only dips are left.
            const bool onlyBoostsLeft = p.boostLimit <= 0.0
                && std::none_of (r.begin(), r.end(), [] (double x) { return x > negligibleDb; });
            unusedRest (onlyBoostsLeft ? "what remains would need a boost, and boosts are limited to 0 dB"
                                       : "another band improves the fit by less than 0.01 dB");
            break;
        }
        s.trials = std::move (*bestTrials);
        current = bestLoss;
    }
    return s;
}

// ---- Steps ------------------------------------------------------------------------------------

/** The trials on the steps, within their ranges. */
void snapValues (const Problem& p, Trial& t, bool gainToo)
{
    const auto& fs = frequencySteps();
    size_t fi = fs.nearest (std::clamp (t.freq, p.fLow, p.fHigh));
    // The nearest step can lie just outside the match range, so it is moved inwards from either
    // end.
    while (fi + 1 < fs.value.size() && fs.value[fi] < p.fLow)
        ++fi;
    while (fi > 0 && fs.value[fi] > p.fHigh)
        --fi;
    t.freq = fs.value[fi];
    if (t.type == PEQ_BELL)
        t.q = qSteps().value[qSteps().nearest (std::clamp (t.q, minQ, p.qHigh (t)))];
    if (gainToo)
    {
        const double g = std::clamp (t.gain, p.gainLow (t), p.gainHigh (t));
        // Rounding can pass a limit that is not a multiple of the step: with a limit of 3.3 dB, a
        // gain of 3.3 rounds to 3.5 and is taken back to 3.0.
        double snapped = std::round (g / gainStep) * gainStep;
        if (snapped > p.gainHigh (t))
            snapped -= gainStep;
        if (snapped < p.gainLow (t))
            snapped += gainStep;
        t.gain = snapped;
    }
}

/** A move on the steps of one value of one trial; false when there is no such step. */
bool stepped (const Problem& p, Trial& t, int what, int direction, int size)
{
    // Each case checks the new value before storing it, so after a false the trial is unchanged.
    switch (what)
    {
        case 0: // gain
        {
            const double g = t.gain + direction * gainStep * size;
            if (g > p.gainHigh (t) + 1e-9 || g < p.gainLow (t) - 1e-9)
                return false;
            t.gain = g;
            return true;
        }
        case 1: // frequency: a ratio of 2^(size/192) or, for size 0, one step
        {
            const auto& fs = frequencySteps();
            const size_t at = fs.nearest (t.freq);
            // Size 16 is a twelfth of an octave and 4 a forty-eighth. At the first step, a
            // direction of -1 wraps round to a huge position, which the size check below rejects.
            size_t to = size == 0 ? at + (size_t) direction : fs.nearest (t.freq * std::pow (2.0, direction * size / 192.0));
            // Where the steps are wider than the ratio asked for, the nearest step is the old one;
            // one step is then taken so that the move does something.
            if (to == at)
                to = at + (size_t) direction;
            if (to >= fs.value.size() || fs.value[to] < p.fLow || fs.value[to] > p.fHigh)
                return false;
            t.freq = fs.value[to];
            return true;
        }
        case 2: // Q
        {
            if (t.type != PEQ_BELL)
                return false;
            const auto& qs = qSteps();
            // Signed, so that going below the first step shows as a negative number. The size
            // counts table positions.
            const long to = (long) qs.nearest (t.q) + direction * size;
            if (to < 0 || to >= (long) qs.value.size() || qs.value[(size_t) to] > p.qHigh (t) + 1e-6)
                return false;
            t.q = qs.value[(size_t) to];
            return true;
        }
        default: // shelf slope
        {
            // Each slope has one alternative, so a single direction is enough; trying the other as
            // well would only repeat the same move.
            if (! isShelf (t.type) || direction < 0)
                return false;
            t.type = t.type == PEQ_LS6 ? PEQ_LS12 : t.type == PEQ_LS12 ? PEQ_LS6
                : t.type == PEQ_HS6                                    ? PEQ_HS12
                                                                       : PEQ_HS6;
            return true;
        }
    }
}

/** Moves single values step-wise while the loss falls, keeping the total limit. */
double stepSearch (const Problem& p, Trials& trials, double current)
{
    // Coarse moves come before fine ones, so a band far from its best place gets there in few
    // passes. For frequency, 0 stands for one single step.
    static const int freqSizes[] = { 16, 4, 1, 0 };
    static const int qSizes[] = { 20, 5, 1 };
    // Ends at the first pass without any gain, or after 40 passes.
    for (int pass = 0; pass < 40 && ! p.cancelled(); ++pass)
    {
        bool improved = false;
        for (size_t i = 0; i < trials.size(); ++i)
        {
            auto tryMove = [&] (int what, int size) {
                // Takes the first direction that helps and leaves the other untried until the next
                // pass. The limit is a hard condition here, so the plain loss is compared, without
                // the penalty.
                for (int direction : { -1, 1 })
                {
                    Trials moved = trials;
                    if (! stepped (p, moved[i], what, direction, size) || ! p.feasible (moved))
                        continue;
                    const double l = p.loss (moved);
                    if (l < current - 1e-9)
                    {
                        trials = std::move (moved);
                        current = l;
                        improved = true;
                        return;
                    }
                }
            };
            tryMove (0, 1);
            for (int s : freqSizes)
                tryMove (1, s);
            for (int s : qSizes)
                tryMove (2, s);
            tryMove (3, 1);
        }
        if (! improved)
            break;
    }
    return current;
}

/** The continuous trials on the steps: gains first (with frequency and Q fitted again around
    them), then frequency and Q, then a search on the steps. */
Trials snapToSteps (const Problem& p, Trials trials)
{
    for (auto& t : trials)
        snapValues (p, t, true);
    // A gain rounded from -3.3 to -3.5 dB wants a slightly different frequency and Q, so these two
    // are fitted again while the gains stay fixed.
    optimiseAll (p, trials, 600, { true, false, true });
    // The other neighbour of each gain, with the band's frequency and Q fitted to it.
    for (size_t i = 0; i < trials.size() && ! p.cancelled(); ++i)
    {
        double current = p.penalised (trials);
        // Rounding each gain on its own need not give the best set. The second direction starts
        // from what the first one left, so after an accepted step down it tries the original gain
        // again with a fresh fit.
        for (int direction : { -1, 1 })
        {
            Trials moved = trials;
            if (! stepped (p, moved[i], 0, direction, 1))
                continue;
            const double l = optimise (p, moved, { i }, 60, { true, false, true });
            if (l < current)
            {
                trials = std::move (moved);
                current = l;
            }
        }
    }
    // The fits above made frequency and Q continuous again.
    for (auto& t : trials)
        snapValues (p, t, true);
    // Boosts that break the total limit once on the steps give up a step until they keep it.
    for (int guard = 0; guard < 200 && ! p.feasible (trials); ++guard)
    {
        // Takes 0.5 dB at a time from the largest boost. When no boost is left, the rest of the
        // excess does not come from a positive gain, and the loop stops.
        auto most = std::max_element (trials.begin(), trials.end(), [] (const Trial& a, const Trial& b) { return a.gain < b.gain; });
        if (most == trials.end() || most->gain <= 0.0)
            break;
        most->gain -= gainStep;
    }
    stepSearch (p, trials, p.loss (trials));
    return trials;
}

// ---- Deterministic restarts -----------------------------------------------------------------

/** The trials moved by a fixed pattern: frequencies up or down a third of an octave, Q wider or
    narrower, so that the local fit starts elsewhere. */
Trials perturbed (const Problem& p, Trials trials, int pattern)
{
    for (size_t i = 0; i < trials.size(); ++i)
    {
        auto& t = trials[i];
        // With pattern 0 the trials at even positions go up (1000 Hz to 1260 Hz, Q times 1.5) and
        // those at odd positions go down, with Q divided by 1.5. Pattern 1 swaps them. No random
        // numbers are used, so a fit can be repeated exactly.
        const int sign = ((i + (size_t) pattern) % 2 == 0) ? 1 : -1;
        t.freq = std::clamp (t.freq * std::pow (2.0, sign / 3.0), p.fLow, p.fHigh);
        if (t.type == PEQ_BELL)
            t.q = std::clamp (t.q * (sign > 0 ? 1.5 : 1.0 / 1.5), minQ, p.qHigh (t));
        // Smaller gains leave the optimiser room to rebuild the bands in their new places.
        t.gain *= 0.8;
    }
    return trials;
}

/** The trial whose loss costs least (the penalised loss without it lowest), `except` aside;
    the trials hold at least two. */
size_t weakestTrial (const Problem& p, const Trials& trials, size_t except = std::numeric_limits<size_t>::max())
{
    size_t weakest = except == 0 ? 1 : 0;
    double bestWithout = std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < trials.size(); ++i)
    {
        if (i == except)
            continue;
        Trials without = trials;
        without.erase (without.begin() + (long) i);
        const double l = p.penalised (without);
        if (l < bestWithout)
        {
            bestWithout = l;
            weakest = i;
        }
    }
    return weakest;
}

/** The trials less the one that helps least, with a new band seeded where the residual is
    largest, or (`shelf`) the shelf that helps most of a side the trials have none of. */
Trials reseeded (const Problem& p, Trials trials, bool shelf = false)
{
    if (trials.size() < 2)
        return trials;
    const size_t weakest = weakestTrial (p, trials);
    const int band = trials[weakest].band;
    trials.erase (trials.begin() + (long) weakest);
    if (shelf)
    {
        std::optional<Trial> best;
        double bestLoss = std::numeric_limits<double>::infinity();
        for (int type : { PEQ_LS12, PEQ_LS6, PEQ_HS12, PEQ_HS6 })
        {
            const bool low = isLowShelf (type);
            if (std::any_of (trials.begin(), trials.end(), [low] (const Trial& t) { return isShelf (t.type) && isLowShelf (t.type) == low; }))
                continue;
            if (auto t = shelfSeed (p, trials, type, band))
            {
                Trials with = trials;
                with.push_back (*t);
                if (const double l = p.penalised (with); l < bestLoss)
                {
                    bestLoss = l;
                    best = t;
                }
            }
        }
        if (best)
        {
            trials.push_back (*best);
            optimise (p, trials, { trials.size() - 1 }, singleBandEvaluations);
        }
        return trials;
    }
    if (auto t = peakSeed (p, residualOf (p, trials), 0))
    {
        t->band = band;
        trials.push_back (*t);
        optimise (p, trials, { trials.size() - 1 }, singleBandEvaluations);
    }
    return trials;
}

std::string number (double v, const char* format)
{
    char b[64];
    std::snprintf (b, sizeof (b), format, v);
    return b;
}

const char* const typeNames[] = { "OFF", "PEQ", "LS6", "LS12", "HS6", "HS12" };

std::string describe (const Band& b)
{
    // Also guards the lookup in typeNames, which has no entry beyond PEQ_HS12.
    if (b.type <= PEQ_OFF || b.type > PEQ_HS12)
        return "OFF";
    std::string s = std::string (typeNames[b.type]) + " " + number (b.freqHz, b.freqHz < 1000.0f ? "%.1f" : "%.0f") + " Hz "
        + number (b.gainDb, "%+.1f") + " dB";
    if (b.type == PEQ_BELL)
        s += " Q " + number (b.q, "%.2f");
    return s;
}
} // namespace

// Compares exactly, values and step indexes both, so a band taken from the step tables differs
// from one that has nearly the same values.
bool Band::operator== (const Band& o) const
{
    return type == o.type && freqHz == o.freqHz && gainDb == o.gainDb && q == o.q && freqIndex == o.freqIndex
        && gainIndex == o.gainIndex && qualIndex == o.qualIndex;
}

double Target::levelDb (double hz) const
{
    double db = bassShelfDb (bassRiseDb, bassCornerHz, hz);
    // The tilt turns at 1 kHz and leaves everything below alone: with -1 dB per octave the target
    // is 1 dB lower at 2 kHz and 3.3 dB lower at 10 kHz.
    if (hz > 1000.0)
        db += tiltDbPerOctave * std::log2 (hz / 1000.0);
    if (file.hz.size() >= 2)
        db += heldLevel (file, hz);
    return db;
}

void Request::freeFirst (int count)
{
    // Sets every entry, so earlier choices are lost; a count of 0 or less keeps all bands.
    for (int b = 0; b < bandCount; ++b)
        free[(size_t) b] = b < count;
}

Band snappedBand (const Band& band)
{
    Band b = band;
    if (b.type < PEQ_OFF || b.type > PEQ_HS12)
        b.type = PEQ_OFF;
    const auto& fs = frequencySteps();
    const auto& gs = gainSteps();
    const auto& qs = qSteps();
    // Clamping keeps the value above zero for the ratio search. Value and index are then taken
    // from the same table position, so they cannot disagree.
    const size_t f = fs.nearest (std::clamp ((double) b.freqHz, minFreq, maxFreq));
    const size_t g = gs.nearestLinear (std::clamp ((double) b.gainDb, minGain, maxGain));
    const size_t q = qs.nearest (std::clamp ((double) b.q, minQ, maxQ));
    b.freqHz = fs.value[f];
    b.freqIndex = fs.index[f];
    b.gainDb = gs.value[g];
    b.gainIndex = gs.index[g];
    b.qualIndex = qs.index[q];
    b.q = qs.value[q];
    return b;
}

double lossOf (const Request& request, const std::array<Band, bandCount>& bands)
{
    Problem p (request);
    // NaN tells the caller that there was nothing to judge; it compares false with every limit.
    if (! p.prepare())
        return std::numeric_limits<double>::quiet_NaN();
    Trials trials;
    for (int b : p.freeBands)
    {
        // Only the free bands are read from `bands`; the kept ones come from the request and are
        // already part of the problem.
        const auto& x = bands[(size_t) b];
        trials.push_back ({ b, x.type, x.freqHz, x.gainDb, x.q, false });
    }
    return p.loss (trials);
}

double measuredLoss (const Request& fitted, const Measurement& measured)
{
    // Every band is in the measurement already: none is added, and no crossover.
    Request r = fitted;
    r.measurement = measured;
    r.addCrossover.reset();
    r.bands = {};
    r.free = {};
    return lossOf (r, r.bands);
}

Result fitBands (const Request& request, const Progress& progress, const std::atomic<bool>* cancel)
{
    Result result;
    result.bands = request.bands;
    Problem p (request);
    p.cancel = cancel;
    auto report = [&progress] (double f) {
        if (progress)
            progress (f);
    };
    auto cancelledResult = [&] {
        Result r;
        r.cancelled = true;
        r.bands = request.bands;
        return r;
    };
    if (! p.prepare())
    {
        result.error = p.error;
        return result;
    }
    result.lowHz = p.lowHz;
    result.highHz = p.highHz;
    if (p.lowHz > request.lowHz * 1.0001 || p.highHz < request.highHz * 0.9999)
        result.notes.push_back ("the match range is cut to " + number (p.lowHz, "%.0f") + " - " + number (p.highHz, "%.0f")
                                + " Hz, where there is a measurement");
    if (p.keptMaxDb > p.totalLimit + noteTolerance)
        result.notes.push_back ("the kept bands alone boost by " + number (p.keptMaxDb, "%.1f") + " dB, above the limit of "
                                + number (p.totalLimit, "%.1f") + " dB");

    const double before = p.loss ({});
    report (0.02);

    // Starts: greedy seeding with and without shelves and with the second largest area first,
    // each fitted jointly, then the best of them moved and re-seeded and fitted again.
    struct Candidate
    {
        Trials trials;
        double value;
        std::vector<UnusedBand> unused;
    };
    std::vector<Candidate> candidates;
    auto isCancelled = [&p] { return p.cancelled(); };
    struct Start
    {
        bool shelves;
        int skipLargest;
        bool shelvesFirst;
    };
    std::vector<Start> starts { { p.shelves, 0, false } };
    if (p.shelves)
    {
        starts.push_back ({ true, 0, true });
        starts.push_back ({ false, 0, false });
    }
    starts.push_back ({ p.shelves, 1, false });
    const int rounds = restartRounds + (p.shelves ? 1 : 0); // with shelves: one re-seeded with a shelf
    const double stages = (double) (starts.size() + (size_t) rounds + doubledStarts) + 1.0;
    double stage = 0;
    for (const auto& start : starts)
    {
        auto s = greedy (p, start.shelves, start.skipLargest, start.shelvesFirst, isCancelled);
        const double v = optimiseAll (p, s.trials, jointEvaluations);
        candidates.push_back ({ std::move (s.trials), v, std::move (s.unused) });
        report (0.05 + 0.8 * (++stage) / stages);
        if (p.cancelled())
            return cancelledResult();
    }
    auto bestOf = [&candidates] {
        return std::min_element (candidates.begin(), candidates.end(), [] (auto& a, auto& b) { return a.value < b.value; });
    };
    for (int round = 0; round < rounds; ++round)
    {
        const Candidate best = *bestOf();
        Trials t = round == restartRounds ? reseeded (p, best.trials, true)
            : round % 2 == 0              ? perturbed (p, best.trials, round / 2)
                                          : reseeded (p, best.trials);
        const double v = optimiseAll (p, t, jointEvaluations);
        candidates.push_back ({ std::move (t), v, best.unused });
        report (0.05 + 0.8 * (++stage) / stages);
        if (p.cancelled())
            return cancelledResult();
    }

    // A band held at its gain limit leaves part of its area unmatched, and one band more on it
    // may take the rest (two boosts of the largest gain side by side fill a notch that one
    // cannot): the band that helps least goes there, and all are fitted again.
    {
        const Candidate best = *bestOf();
        int doubled = 0;
        for (size_t i = 0; i < best.trials.size() && doubled < doubledStarts && best.trials.size() > 1; ++i)
        {
            const auto& held = best.trials[i];
            const bool atLimit = held.type == PEQ_BELL
                && ((held.gain >= p.gainHigh (held) - 0.01 && p.gainHigh (held) > 0.0) || held.gain <= p.gainLow (held) + 0.01);
            if (! atLimit)
                continue;
            Trials t = best.trials;
            const size_t weakest = weakestTrial (p, t, i);
            Trial second = held;
            second.band = t[weakest].band;
            second.freq = std::clamp (held.freq * std::pow (2.0, 1.0 / 24.0), p.fLow, p.fHigh);
            second.gain = held.gain / 2.0;
            t[weakest] = second;
            const double v = optimiseAll (p, t, jointEvaluations);
            candidates.push_back ({ std::move (t), v, best.unused });
            ++doubled;
            report (0.05 + 0.8 * (++stage) / stages);
            if (p.cancelled())
                return cancelledResult();
        }
    }

    const Candidate chosen = *bestOf();
    result.continuousRmsDb = p.loss (chosen.trials);
    Trials trials = snapToSteps (p, chosen.trials);
    report (0.9);
    if (p.cancelled())
        return cancelledResult();

    // Bands not worth their place: those whose loss changes the fit by less than 0.01 dB, or
    // that the fit does not need to stay within the flatness target.
    std::vector<UnusedBand> unused = chosen.unused;
    double after = p.loss (trials);
    for (;;)
    {
        size_t weakest = trials.size();
        double bestWithout = std::numeric_limits<double>::infinity();
        for (size_t i = 0; i < trials.size(); ++i)
        {
            Trials without = trials;
            without.erase (without.begin() + (long) i);
            if (! p.feasible (without))
                continue;
            const double l = p.loss (without);
            if (l < bestWithout)
            {
                bestWithout = l;
                weakest = i;
            }
        }
        if (weakest == trials.size())
            break;
        std::string why;
        if (bestWithout <= after + negligibleDb)
            why = "it improves the fit by less than 0.01 dB";
        else if (bestWithout <= request.flatnessDb)
            why = "the fit is within the flatness target (" + number (request.flatnessDb, "%.2f") + " dB RMS) without it";
        else
            break;
        unused.push_back ({ trials[weakest].band, why });
        trials.erase (trials.begin() + (long) weakest);
        after = bestWithout;
    }
    if (after >= before && ! trials.empty())
    {
        for (auto& t : trials)
            unused.push_back ({ t.band, "the fit could not improve on the bands as they are" });
        trials.clear();
        after = before;
    }

    // The proposal: the fitted bands on their steps go to the free bands in the order of their
    // frequencies; the other free bands are OFF (their values kept), each with its reason.
    std::stable_sort (trials.begin(), trials.end(), [] (const Trial& a, const Trial& b) { return a.freq < b.freq; });
    std::stable_sort (unused.begin(), unused.end(), [] (auto& a, auto& b) { return a.band < b.band; });
    size_t nextTrial = 0, nextReason = 0;
    for (int b : p.freeBands)
    {
        result.bands[(size_t) b].type = PEQ_OFF;
        if (nextTrial < trials.size())
        {
            const auto& t = trials[nextTrial++];
            Band band;
            band.type = t.type;
            band.freqHz = (float) t.freq;
            band.gainDb = (float) t.gain;
            band.q = t.type == PEQ_BELL ? (float) t.q : request.bands[(size_t) b].q;
            result.bands[(size_t) b] = snappedBand (band);
            result.fitted[(size_t) b] = true;
        }
        else
            result.unused.push_back ({ b, nextReason < unused.size() ? unused[nextReason++].reason : "another band improves the fit by less than 0.01 dB" });
    }
    // The bands are the snapped steps' values: the loss is judged on exactly those.
    trials.clear();
    for (int b : p.freeBands)
    {
        const auto& x = result.bands[(size_t) b];
        trials.push_back ({ b, x.type, x.freqHz, x.gainDb, x.q, false });
    }
    after = p.loss (trials);

    result.rmsBeforeDb = before;
    result.rmsAfterDb = after;

    // Headroom: the summed EQ's highest level over 20 Hz - 20 kHz, as the total limit judged it.
    const auto [peakDb, peakAt] = p.summedPeak (trials);
    result.headroomDb = std::max (0.0, peakDb);
    result.headroomHz = peakDb > 0.0 ? p.denseFrequency (peakAt) : 0.0;

    // The curves for a graph.
    std::vector<double> e0, e1;
    p.errorWith (nullptr, 0, e0);
    std::vector<BiquadSection> freeSections;
    for (int b : p.freeBands)
        freeSections.push_back (Problem::bandSection (result.bands[(size_t) b]));
    p.errorWith (freeSections.data(), freeSections.size(), e1);
    const double c0 = std::max (meanOf (e0), p.level0), c1 = std::max (meanOf (e1), p.level0);
    result.gridHz = p.hz;
    for (size_t i = 0; i < p.hz.size(); ++i)
    {
        result.errorBeforeDb.push_back (e0[i] - c0);
        result.errorAfterDb.push_back (e1[i] - c1);
        result.measuredDb.push_back (p.smoothed[i]);
        result.predictedDb.push_back (p.target[i] + e1[i]);
        result.targetDb.push_back (p.target[i] + c1);
    }
    result.ok = true;
    result.evaluations = p.evaluations;
    report (1.0);
    return result;
}

std::string report (const Request& request, const Result& result)
{
    if (result.cancelled)
        return "The fit was cancelled; nothing changed.\n";
    if (! result.ok)
        return "No fit: " + result.error + ".\n";
    std::string r;
    for (int b = 0; b < bandCount; ++b)
    {
        r += "Band " + std::to_string (b + 1) + ": ";
        if (! request.free[(size_t) b])
            r += describe (result.bands[(size_t) b]) + " (kept)";
        else if (result.fitted[(size_t) b])
            r += describe (result.bands[(size_t) b]);
        else
        {
            r += "OFF";
            for (auto& u : result.unused)
                if (u.band == b)
                    r += ", unused: " + u.reason;
        }
        r += "\n";
    }
    r += "Residual error RMS over " + number (result.lowHz, "%.0f") + " - " + number (result.highHz, "%.0f")
        + " Hz: before " + number (result.rmsBeforeDb, "%.2f") + " dB, after " + number (result.rmsAfterDb, "%.2f") + " dB.\n";
    if (result.headroomDb > 0.005)
        r += "Headroom: the EQ boosts by up to " + number (result.headroomDb, "%.2f") + " dB (at "
            + number (result.headroomHz, "%.0f") + " Hz).\n";
    else
        r += "Headroom: none needed, the EQ only cuts.\n";
    if (! request.measurementName.empty())
        r += "Measurement: " + request.measurementName + ", " + smoothingText (request.smoothing) + ".\n";
    if (request.addCrossover)
        r += "The channel's crossover is added to the measurement (measured without it).\n";
    else
        r += "The measurement is taken as including the channel's crossover.\n";
    for (auto& n : result.notes)
        r += "Note: " + n + ".\n";
    return r;
}

void applyFit (const Request& request, const Result& result, Cchannel& channel)
{
    if (! result.ok)
        return;
    for (int b = 0; b < bandCount; ++b)
    {
        if (! request.free[(size_t) b])
            continue;
        Cpeq& node = *channel.peq->band[b];
        const Band& band = result.bands[(size_t) b];
        node.type->index = band.type;
        if (result.fitted[(size_t) b])
        {
            node.freq->setIndex (band.freqIndex);
            node.gain->setIndex (band.gainIndex);
            if (band.type == PEQ_BELL)
                node.qual->setIndex (band.qualIndex);
        }
    }
}

// Reads values and step indexes together, so the bands compare equal to others read from the same
// settings.
std::array<Band, bandCount> bandsOf (const Cchannel& channel)
{
    std::array<Band, bandCount> bands;
    for (int b = 0; b < bandCount; ++b)
    {
        const Cpeq& node = *channel.peq->band[b];
        auto& x = bands[(size_t) b];
        x.type = node.type->index;
        x.freqHz = node.freq->getValue();
        x.gainDb = node.gain->getValue();
        x.q = node.qual->getValue();
        x.freqIndex = node.freq->index;
        x.gainIndex = node.gain->index;
        x.qualIndex = node.qual->index;
    }
    return bands;
}

Crossover crossoverOf (const Cchannel& channel)
{
    const auto& x = *channel.xover;
    // Filled by position: high-pass type and frequency, low-pass type and frequency, then the
    // gain. Reordering the members of Crossover would mix them up without an error.
    return { x.hp->type->index, x.hp->freq->getValue(), x.lp->type->index, x.lp->freq->getValue(), x.gain->gain->getValue() };
}
} // namespace kr::fit

namespace kr::fit
{
std::pair<double, double> passBand (const Crossover& x)
{
    // Where a half of the crossover lies within 1 dB of its pass level: halving the interval
    // between the half's frequency and a decade into its pass band (its response is monotonic
    // there).
    auto edge = [] (bool lowPass, int type, float hz) -> std::optional<double> {
        if (type <= 0)
            return std::nullopt;
        const auto sections = designCrossoverHalf (lowPass, type, hz);
        auto db = [&] (double f) { return sectionsResponse (sections.data(), (int) sections.size(), (float) f) / 2.0; };
        double inside = lowPass ? hz / 10.0 : hz * 10.0, at = hz;
        if (db (at) >= -1.0)
            return at;
        for (int i = 0; i < 50; ++i)
        {
            const double mid = std::sqrt (inside * at);
            (db (mid) >= -1.0 ? inside : at) = mid;
        }
        return inside;
    };
    double lo = 40.0, hi = 8000.0;
    if (const auto h = edge (false, x.highPassType, x.highPassHz))
        lo = std::clamp (*h, minFreq, maxFreq);
    if (const auto l = edge (true, x.lowPassType, x.lowPassHz))
        hi = std::clamp (*l, minFreq, maxFreq);
    if (! (hi >= 2.0 * lo)) // a way narrower than an octave: the octave around its middle
    {
        const double middle = std::sqrt (lo * hi);
        lo = std::max (minFreq, middle / std::sqrt (2.0));
        hi = std::min (maxFreq, lo * 2.0);
    }
    return { lo, hi };
}

std::pair<double, double> defaultMatchRange (const Crossover& x, bool biAmp)
{
    return biAmp ? passBand (x) : std::pair<double, double> { 40.0, 8000.0 };
}
} // namespace kr::fit
