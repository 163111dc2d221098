#include "model/BlockActive.h"

#include "model/Nodes.h"

namespace kr
{
BlockFlags blockActive;

bool peqActive (const Cpeqsection& peq)
{
    for (const auto* band : peq.band)
        if (band->type->index >= 1 && band->gain->getValue() != 0.0f)
            return true;
    return false;
}

bool xoverActive (const Cxoversection& xover)
{
    return xover.hp->type->index > 0 || xover.lp->type->index > 0 || xover.gain->gain->getValue() != 0.0f;
}

bool deqActive (const Cdeqsection& deq)
{
    for (const auto* band : deq.band)
        if (band->filt->type->index >= 1 && band->comp->mgain->getValue() != 0.0f)
            return true;
    return false;
}
} // namespace kr
