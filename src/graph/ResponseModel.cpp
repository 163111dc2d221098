#include "graph/ResponseModel.h"

namespace kr
{
ResponseModel::ResponseModel (Croot& t) : tree (t)
{
    for (int c = 0; c < 2; ++c)
    {
        Cchannel& channel = *tree.channel[c];
        for (int b = 0; b < peqBandCount; ++b)
            targets[channel.peq->band[b]] = { Part::peq, c, b };
        targets[channel.xover->hp] = { Part::crossover, c, 0 };
        targets[channel.xover->lp] = { Part::crossover, c, 1 };
        targets[channel.xover->gain] = { Part::crossover, c, 2 };
        targets[channel.delay] = { Part::crossover, c, 3 };
        for (int b = 0; b < deqBandCount; ++b)
        {
            // Attack and release shape no curve.
            targets[channel.deq->band[b]->comp] = { Part::deq, c, b };
            targets[channel.deq->band[b]->filt] = { Part::deq, c, b };
        }
    }
    computeAll();
}

ResponseModel::ResponseModel (EditPath& e) : ResponseModel (e.getTree())
{
    edits = &e;
    edits->addListener (this);
}

ResponseModel::~ResponseModel()
{
    if (edits != nullptr)
        edits->removeListener (this);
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
    const Cchannel& node = *tree.channel[target.channel];
    ChannelResponse& response = channels[(std::size_t) target.channel];
    switch (target.part)
    {
        case Part::peq:
        {
            const Cpeq& band = *node.peq->band[target.index];
            response.setPeqBand (target.index, band.type->index, band.freq->getValue(), band.gain->getValue(),
                                 band.qual->getValue());
            break;
        }
        case Part::crossover:
        {
            const Cxoversection& xover = *node.xover;
            if (target.index == 0 || target.index == 1)
            {
                const Cxover& filter = target.index == 0 ? *xover.hp : *xover.lp;
                response.setCrossoverHalf (target.index == 1, filter.type->index, filter.freq->getValue());
            }
            else if (target.index == 2)
                response.crossoverGainDb = xover.gain->gain->getValue();
            else
            {
                response.delayMs = node.delay->del->getValue();
                response.polarity = node.delay->pol->index;
            }
            break;
        }
        case Part::deq:
        {
            const Cdeq& band = *node.deq->band[target.index];
            response.setDeqBand (target.index, band.filt->type->index, band.filt->freq->getValue(),
                                 band.filt->qual->getValue(), band.comp->mgain->getValue(),
                                 band.comp->thres->getValue(), band.comp->ratio->getValue());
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

void ResponseModel::nodeChanged (const EditPath::Change& change)
{
    // An echo of what the node holds already changes no section.
    if (EditPath::indexesOf (change.node) != change.before)
        nodeChanged (change.node);
}
} // namespace kr
