#include "model/AbCompare.h"

namespace kr
{
AbCompare::AbCompare (EditPath& e) : edits (e)
{
    buildAddresses (other);
    other.forEachParameterNode ([this] (Cnode& node) {
        if (auto* n = dynamic_cast<CparamNode*> (&node))
            waitingNodes.push_back (n);
    });
    jassert (waitingNodes.size() == edits.nodes().size());
}

int AbCompare::toggle()
{
    if (! waitingIsSet)
        copyActiveToWaiting();
    int sent = 0;
    const auto& live = edits.nodes();
    const auto before = edits.snapshot();
    // Every node swapped first, so that whoever follows a node sees the whole setting.
    for (std::size_t i = 0; i < live.size(); ++i)
        for (int p = 0; p < live[i]->paramCount(); ++p)
            std::swap (live[i]->param (p)->index, waitingNodes[i]->param (p)->index);
    activeIsA = ! activeIsA;
    // The mode first, so that the amplifier takes the channels' settings in the mode they are for.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < live.size(); ++i)
        if (live[i] == edits.getTree().ampmode)
            order.insert (order.begin(), i);
        else
            order.push_back (i);
    for (const auto i : order)
    {
        CparamNode& a = *live[i];
        if (EditPath::indexesOf (a) == before[i])
            continue;
        // While the mode links the channels, channel B is not sent.
        if (edits.sendsToAmplifier (a))
        {
            edits.resend (a);
            ++sent;
        }
        edits.tell (a, before[i], EditPath::Cause::snapshot);
    }
    return sent;
}

void AbCompare::copyActiveToWaiting()
{
    waitingIsSet = true;
    const auto& live = edits.nodes();
    for (std::size_t i = 0; i < live.size(); ++i)
        for (int p = 0; p < live[i]->paramCount(); ++p)
            waitingNodes[i]->param (p)->index = live[i]->param (p)->index;
}

std::optional<EditPath::Snapshot> AbCompare::waitingSnapshot() const
{
    if (! waitingIsSet)
        return std::nullopt;
    EditPath::Snapshot s;
    s.reserve (waitingNodes.size());
    for (auto* node : waitingNodes)
        s.push_back (EditPath::indexesOf (*node));
    return s;
}

void AbCompare::setWaiting (const std::optional<EditPath::Snapshot>& snapshot)
{
    // A snapshot of another size is treated like none: the tree keeps its old values, but they are
    // ignored and the next toggle() overwrites them.
    waitingIsSet = snapshot.has_value() && snapshot->size() == waitingNodes.size();
    if (! waitingIsSet)
        return;
    // A node with fewer saved values than parameters keeps its current values for the rest.
    for (std::size_t i = 0; i < waitingNodes.size(); ++i)
        for (int p = 0; p < waitingNodes[i]->paramCount() && p < (int) (*snapshot)[i].size(); ++p)
            waitingNodes[i]->param (p)->index = (*snapshot)[i][(std::size_t) p];
}

void AbCompare::copyWaitingToActive()
{
    if (! waitingIsSet)
        return; // nothing to copy yet: the waiting setting is the one in use
    const auto& live = edits.nodes();
    edits.beginGesture (juce::String ("Copy ") + waiting() + " to " + active());
    for (std::size_t i = 0; i < live.size(); ++i)
    {
        const auto values = EditPath::indexesOf (*waitingNodes[i]);
        // Only differing nodes are set, all within one gesture. The waiting tree and the active
        // letter stay as they are.
        if (values != EditPath::indexesOf (*live[i]))
            edits.setNode (*live[i], values, EditPath::Mirror::never);
    }
    edits.endGesture();
}
} // namespace kr
