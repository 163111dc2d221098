#pragma once
// Which processing blocks of each channel do something, for the signal-flow
// diagram: one flag per block and channel, kept up to date by the pages that edit
// the blocks.
#include <array>

namespace kr
{
class Cpeqsection;
class Cxoversection;
class Cdeqsection;

struct BlockFlags
{
    std::array<bool, 2> peq {}, xover {}, deq {}, delay {}, limiter {};
};

extern BlockFlags blockActive;

/** A parametric EQ is active while some band has a type other than "OFF" and a gain other than 0 dB. */
bool peqActive (const Cpeqsection& peq);

/** A crossover is active while its high-pass or its low-pass is not "OFF" or its gain is not 0 dB. */
bool xoverActive (const Cxoversection& xover);

/** A dynamic EQ is active while some band has a filter type other than "OFF" and a gain other than 0 dB. */
bool deqActive (const Cdeqsection& deq);
} // namespace kr
