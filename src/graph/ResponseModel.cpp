#include "graph/ResponseModel.h"

#include "graph/ResponseMath.h"

namespace kr
{
namespace
{
/** Keeps the views' selectors as they were while the section computations run. */
struct KeepSelectors
{
    KeepSelectors() : handle (selectedHandle), deqChannel (deqDisplayChannel) {}
    ~KeepSelectors()
    {
        selectedHandle = handle;
        deqDisplayChannel = deqChannel;
    }
    int handle, deqChannel;
};
} // namespace

ResponseModel::ResponseModel (Croot& t) : tree (t)
{
    for (int c = 0; c < 2; ++c)
    {
        Cchannel& channel = *tree.channel[c];
        for (int b = 0; b < 8; ++b)
            targets[channel.peq->band[b]] = { Part::peq, c, b };
        targets[channel.xover->hp] = { Part::crossover, c, 0 };
        targets[channel.xover->lp] = { Part::crossover, c, 1 };
        targets[channel.xover->gain] = { Part::crossover, c, 2 };
        targets[channel.delay] = { Part::crossover, c, 3 };
        for (int b = 0; b < 2; ++b)
        {
            // Attack and release shape no curve.
            targets[channel.deq->band[b]->comp] = { Part::deq, c, b };
            targets[channel.deq->band[b]->filt] = { Part::deq, c, b };
        }
    }
    for (auto& [node, target] : targets)
        const_cast<Cnode*> (node)->addChangeListener (this);
}

ResponseModel::~ResponseModel()
{
    for (auto& [node, target] : targets)
        const_cast<Cnode*> (node)->removeChangeListener (this);
}

std::optional<ResponseModel::Target> ResponseModel::targetOf (const Cnode& node) const
{
    const auto it = targets.find (&node);
    if (it == targets.end())
        return std::nullopt;
    return it->second;
}

void ResponseModel::compute (const Target& target)
{
    const KeepSelectors keep;
    Cchannel& channel = *tree.channel[target.channel];
    switch (target.part)
    {
        case Part::peq:
        {
            const Cpeq& band = *channel.peq->band[target.index];
            computePeqSection (target.channel, target.index, band.type->index, band.freq->getValue(),
                               band.gain->getValue(), band.qual->getValue());
            break;
        }
        case Part::crossover:
        {
            const Cxoversection& xover = *channel.xover;
            if (target.index == 0 || target.index == 1)
            {
                // The filters are numbered 0 A high-pass, 1 A low-pass, 2 B high-pass, 3 B low-pass.
                const Cxover& filter = target.index == 0 ? *xover.hp : *xover.lp;
                computeCrossoverFilter (target.channel, target.index == 1, filter.type->index, filter.freq->getValue());
                crossoverFilterFreq[target.channel * 2 + target.index] = filter.freq->getValue();
            }
            else if (target.index == 2)
                crossoverGainDb[target.channel] = xover.gain->gain->getValue();
            else
            {
                crossoverDelayMs[target.channel] = channel.delay->del->getValue();
                crossoverPolarity[target.channel] = channel.delay->pol->index;
            }
            break;
        }
        case Part::deq:
        {
            const Cdeq& band = *channel.deq->band[target.index];
            computeDeqBand (target.channel, target.index, band.filt->type->index, band.filt->freq->getValue(),
                            band.filt->qual->getValue(), band.comp->mgain->getValue(), band.comp->thres->getValue(),
                            band.comp->ratio->getValue());
            break;
        }
    }
}

void ResponseModel::computeChannel (int channel)
{
    if (channel != 0 && channel != 1)
        return;
    for (auto& [node, target] : targets)
        if (target.channel == channel)
            compute (target);
    for (auto part : { Part::peq, Part::crossover, Part::deq })
        listeners.call ([&] (Listener& l) { l.responseChanged (channel, part); });
}

void ResponseModel::computeAll()
{
    computeChannel (0);
    computeChannel (1);
}

bool ResponseModel::nodeChanged (const Cnode& node)
{
    const auto target = targetOf (node);
    if (! target)
        return false;
    compute (*target);
    listeners.call ([&] (Listener& l) { l.responseChanged (target->channel, target->part); });
    return true;
}

void ResponseModel::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (auto* node = dynamic_cast<Cnode*> (source))
        nodeChanged (*node);
}
} // namespace kr
