#pragma once
// Which processing blocks of each channel do something, for the signal-flow
// diagram: one flag per block and channel, read from the tree whenever it is
// wanted.
#include <array>

namespace kr
{
class Croot;
class Cpeqsection;
class Cxoversection;
class Cdeqsection;
class Cdelay;
class Climiter;

struct BlockFlags
{
    std::array<bool, 2> peq {}, xover {}, deq {}, delay {}, limiter {};
};

/** The blocks of both channels of `tree`; a limiter is read against `maxThresholdVolts` (the
    threshold at 0 dBfs of the model). */
BlockFlags blockFlagsOf (const Croot& tree, float maxThresholdVolts);

/** A parametric EQ is active while some band has a type other than "OFF" and a gain other than 0 dB. */
bool peqActive (const Cpeqsection& peq);

/** A crossover is active while its high-pass or its low-pass is not "OFF" or its gain is not 0 dB. */
bool xoverActive (const Cxoversection& xover);

/** A dynamic EQ is active while some band has a filter type other than "OFF" and a gain other than 0 dB. */
bool deqActive (const Cdeqsection& deq);

/** A delay is active while it delays by more than 0 ms. */
bool delayActive (const Cdelay& delay);

/** A limiter is active while its threshold lies below 0 dBfs (more than 0.01 dB below). */
bool limiterActive (const Climiter& limiter, float maxThresholdVolts);

/** The limiter's threshold in dBfs (the volts at most `maxThresholdVolts`, which is 0 dBfs). */
float thresholdDbfs (const Climiter& limiter, float maxThresholdVolts);
} // namespace kr
