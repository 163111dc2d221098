#include "graph/CrossoverAlign.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace kr
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr int windowPoints = 97; // 48 per octave, the crossover in the middle

/** The window's frequencies: an octave below to an octave above. */
std::vector<double> windowOf (float crossoverHz)
{
    std::vector<double> hz ((std::size_t) windowPoints);
    for (int i = 0; i < windowPoints; ++i)
        hz[(std::size_t) i] = (double) crossoverHz * std::pow (2.0, 2.0 * i / (windowPoints - 1) - 1.0);
    return hz;
}

double toDb (std::complex<double> v)
{
    const double p = std::norm (v);
    return p > 1e-10 ? 10.0 * std::log10 (p) : -100.0;
}

/** Spread of low + sign * high0 * e^{-j 2 pi f r} over the window (high0 without delay). */
double spreadOf (const std::vector<double>& hz, const std::vector<std::complex<double>>& low,
                 const std::vector<std::complex<double>>& high0, double sign, double relativeMs)
{
    double lo = 1e9, hi = -1e9;
    for (std::size_t i = 0; i < hz.size(); ++i)
    {
        const double turns = hz[i] * relativeMs / 1000.0;
        const double angle = -2.0 * pi * (turns - std::floor (turns));
        const double db = toDb (low[i] + sign * high0[i] * std::polar (1.0, angle));
        lo = std::min (lo, db);
        hi = std::max (hi, db);
    }
    return hi - lo;
}
bool withinRange (double ms, const AlignLimits& limits) { return ms >= -1e-6 && ms <= limits.maxMs + 1e-6; }

/** Whether the high way can lag the low way by `relativeMs`: the high way's delay moved, or
    the low way's when the high way's would leave the delay's range (the high way must lead). */
bool reachable (float lowMs, float highMs, double relativeMs, const AlignLimits& limits)
{
    return withinRange (lowMs + relativeMs, limits) || withinRange (highMs - relativeMs, limits);
}

/** A way as Align weighs it: its gain taken out. */
ChannelResponse withoutGain (ChannelResponse way)
{
    way.crossoverGainDb = 0.0f;
    return way;
}
} // namespace

double alignmentSpreadDb (const ChannelResponse& low, const ChannelResponse& high, float crossoverHz)
{
    const ChannelResponse a = withoutGain (low), b = withoutGain (high);
    double lo = 1e9, hi = -1e9;
    for (double f : windowOf (crossoverHz))
    {
        const double db = toDb (a.crossoverResponse ((float) f) + b.crossoverResponse ((float) f));
        lo = std::min (lo, db);
        hi = std::max (hi, db);
    }
    return hi - lo;
}

AlignSuggestion suggestAlignment (const ChannelResponse& low, const ChannelResponse& high, float crossoverHz,
                                  AlignLimits limits)
{
    AlignSuggestion s;
    s.lowDelayMs = low.delayMs;
    s.highDelayMs = high.delayMs;
    s.spreadBeforeDb = s.spreadAfterDb = alignmentSpreadDb (low, high, crossoverHz);
    if (! (crossoverHz > 0.0f) || ! std::isfinite (crossoverHz) || ! (limits.stepMs > 0.0f))
        return s;

    // Both ways without their gains and delays; the sum's level depends only on the delays'
    // difference.
    const auto hz = windowOf (crossoverHz);
    ChannelResponse low0 = withoutGain (low), high0 = withoutGain (high);
    low0.delayMs = high0.delayMs = 0.0f;
    std::vector<std::complex<double>> a, b;
    for (double f : hz)
    {
        a.push_back (low0.crossoverResponse ((float) f));
        b.push_back (high0.crossoverResponse ((float) f));
    }

    const double step = limits.stepMs;
    const long currentSteps = std::lround ((high.delayMs - low.delayMs) / step);
    const double reachMs = std::min (50.0, 2000.0 / crossoverHz);
    const long reach = (long) std::ceil (reachMs / step);

    // The flattest relative delay in each polarity of the high way (0: as it is, 1: inverted);
    // of equally flat ones, the smallest change.
    struct Best
    {
        double spread = 1e9;
        long steps = 0;
    };
    Best best[2];
    for (int flip = 0; flip < 2; ++flip)
        for (long k = -reach; k <= reach; ++k)
        {
            if (! reachable (low.delayMs, high.delayMs, k * step, limits))
                continue;
            const double spread = spreadOf (hz, a, b, flip ? -1.0 : 1.0, k * step);
            Best& kept = best[flip];
            if (spread < kept.spread - 1e-6
                || (spread < kept.spread + 1e-6 && std::abs (k - currentSteps) < std::abs (kept.steps - currentSteps)))
                kept = { spread, k };
        }

    // Inverting only where no delay does as well; no change at all where none gains audibly.
    const bool invert = best[1].spread < best[0].spread - limits.sameWithinDb;
    const Best chosen = best[invert ? 1 : 0];
    if (! (chosen.spread < s.spreadBeforeDb - limits.sameWithinDb) || (! invert && chosen.steps == currentSteps))
        return s;

    s.spreadAfterDb = chosen.spread;
    s.invertHigh = invert;
    s.changes = true;
    if (chosen.steps != currentSteps)
    {
        const double highMs = low.delayMs + chosen.steps * step;
        if (withinRange (highMs, limits))
            s.highDelayMs = (float) (std::round (std::max (0.0, highMs) / step) * step);
        else
            s.lowDelayMs = (float) (std::round (std::max (0.0, high.delayMs - chosen.steps * step) / step) * step);
    }
    s.polarityIsTheFix = invert && std::abs (chosen.steps - currentSteps) <= 1;
    return s;
}
} // namespace kr
