#pragma once
// Aligning the two ways of a bi-amped speaker: channel A the low way (its low-pass),
// channel B the high way (its high-pass), one crossover point. The suggestion is the
// delay, on the delay parameter's step, that makes the acoustic sum of the two ways
// flattest within one octave on each side of the crossover; when the ways cancel
// there and a delay cannot fix it, inverting the high way's polarity is what helps.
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
};

struct AlignSuggestion
{
    /** Flatness: the sum's spread (highest minus lowest level, dB) from an octave below to an
        octave above the crossover. */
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
    /** False when nothing flatter was found than what the ways have now. */
    bool changes = false;
};

/** The sum's spread in dB over an octave each side of `crossoverHz`. */
double crossoverSumSpreadDb (const ChannelResponse& low, const ChannelResponse& high, float crossoverHz);

/** The flattest alignment of `low` (channel A) and `high` (channel B) at `crossoverHz`. The
    search covers relative delays of up to two periods of the crossover (at most 50 ms) either
    way, in both polarities of the high way. */
AlignSuggestion suggestAlignment (const ChannelResponse& low, const ChannelResponse& high, float crossoverHz,
                                  AlignLimits limits = {});
} // namespace kr
