#include "model/BlockActive.h"

#include <algorithm>
#include <cmath>

#include "model/Nodes.h"

namespace kr
{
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

bool delayActive (const Cdelay& delay) { return delay.del->getValue() > 0.0f; }

float thresholdDbfs (const Climiter& limiter, float maxThresholdVolts)
{
    const float v = std::min (limiter.thres->getValue(), maxThresholdVolts);
    return 20.0f * std::log10 (v / maxThresholdVolts);
}

bool limiterActive (const Climiter& limiter, float maxThresholdVolts)
{
    return thresholdDbfs (limiter, maxThresholdVolts) < -0.01f;
}

BlockFlags blockFlagsOf (const Croot& tree, float maxThresholdVolts)
{
    BlockFlags flags;
    for (std::size_t c = 0; c < 2; ++c)
    {
        const Cchannel& channel = *tree.channel[c];
        flags.peq[c] = peqActive (*channel.peq);
        flags.xover[c] = xoverActive (*channel.xover);
        flags.deq[c] = deqActive (*channel.deq);
        flags.delay[c] = delayActive (*channel.delay);
        flags.limiter[c] = limiterActive (*channel.limiter, maxThresholdVolts);
    }
    return flags;
}
} // namespace kr
