#pragma once
// Aligning the two ways of a bi-amped speaker: channel A the low way (its low-pass),
// channel B the high way (its high-pass), one crossover point. The suggestion is the
// delay, on the delay parameter's step, that makes the acoustic sum of the two ways
// flattest within one octave on each side of the crossover; when the ways cancel
// there and no delay can fix it, inverting the high way's polarity is what helps.
// The sum is judged with the ways' crossover gains taken out: a pad sets a way's level,
// not how the ways meet, and the sum of a padded pair is not flat however they meet (a
// tweeter 4 dB down makes a 4 dB step), so flatness alone would trade timing for a
// flatter-looking step.
// Nothing here changes a channel: the caller shows the suggestion and applies it.
//
// Core library: no GUI.
#include "graph/ResponseMath.h"

namespace kr
{
struct AlignLimits
{
    float stepMs = 0.01f; ///< the delay parameter's step
    float maxMs = 300.0f; ///< its largest value
    /** Two spreads closer than this are the same to the ear: a change that gains less is no
        change (the ways are already aligned), and the polarity is inverted only when no delay
        comes this close to what the inversion gives. */
    double sameWithinDb = 0.1;
};

struct AlignSuggestion
{
    /** Flatness: the spread (highest minus lowest level, dB) of the sum with the ways' gains
        taken out, from an octave below to an octave above the crossover (alignmentSpreadDb). */
    double spreadBeforeDb = 0.0;
    double spreadAfterDb = 0.0;
    /** The two ways' delays after the suggestion; only one of them differs from before. */
    float lowDelayMs = 0.0f;
    float highDelayMs = 0.0f;
    /** True when the suggestion inverts the high way's polarity. */
    bool invertHigh = false;
    /** True when the ways cancel at the crossover with their delays already aligned (within a
        step): polarity, not delay, is the fix. */
    bool polarityIsTheFix = false;
    /** False when the ways are already aligned: nothing found is flatter by `sameWithinDb`. */
    bool changes = false;
};

/** The spread in dB, over an octave each side of `crossoverHz`, of the two ways' sum with their
    crossover gains taken out (both at 0 dB): the measure Align judges by. */
double alignmentSpreadDb (const ChannelResponse& low, const ChannelResponse& high, float crossoverHz);

/** The flattest alignment of `low` (channel A) and `high` (channel B) at `crossoverHz`. The
    search covers relative delays of up to two periods of the crossover (at most 50 ms) either
    way, in both polarities of the high way; the polarity changes only when no delay in the
    polarity the high way has comes within `sameWithinDb` of it. */
AlignSuggestion suggestAlignment (const ChannelResponse& low, const ChannelResponse& high, float crossoverHz,
                                  AlignLimits limits = {});
} // namespace kr
