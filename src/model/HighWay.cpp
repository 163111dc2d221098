#include "model/HighWay.h"

#include <algorithm>

namespace kr
{
namespace
{
constexpr int offType = 0;
/** The crossover link's default point (the Crossover page's X-Over Link offers it). */
constexpr int defaultPointStep = 300;
} // namespace

std::string highWayFaultIn (AmpMode mode, const Croot& tree)
{
    if (! isBiAmp (mode) || tree.channel[1]->xover->hp->type->index != offType)
        return {};
    return "Channel B (HIGH) has no high-pass: the tweeter gets the full range";
}

std::string highWayFault (const Croot& tree) { return highWayFaultIn (ampModeOf (tree), tree); }

SafeHighPass safeHighPass (const Croot& tree)
{
    const Cxover& lowPass = *tree.channel[0]->xover->lp;
    const Cxover& highPass = *tree.channel[1]->xover->hp;
    const Cparam& freq = *highPass.freq;
    const int type = std::max (0, highPass.type->findChoice ("LR24"));
    const int index = lowPass.type->index != offType
        ? std::clamp (lowPass.freq->index, freq.minIndex, freq.maxIndex)
        : std::clamp (defaultPointStep * (freq.kind == PARAM_LOG ? COARSE_FACTOR : 1), freq.minIndex, freq.maxIndex);
    std::string hz = freq.textAt (index);
    hz.erase (0, hz.find_first_not_of (' '));
    return { { type, index }, "Linkwitz-Riley 24 dB at " + hz + " Hz" };
}

std::string modeChangeQuestion (AmpMode to, const Croot& tree)
{
    const std::string text = "You are about to change the amplifier mode. Do you want to proceed?";
    const auto fault = highWayFaultIn (to, tree);
    if (fault.empty())
        return text;
    const bool linked = tree.channel[0]->xover->lp->type->index != offType;
    return text + "\n\n" + ampModeName (to) + ": " + fault + ".\n\n\"" + protectAnswer
        + "\" gives Channel B's High Pass [3] " + safeHighPass (tree).text
        + (linked ? " (the crossover point of Low Pass [2])" : " (the default crossover point)")
        + " in the same step, before the mode changes.";
}
} // namespace kr
