#include "model/EditPath.h"

#include <algorithm>

#include "model/AmpMode.h"
#include "model/TypedNumber.h"

namespace kr
{
namespace
{
/** The parameter nodes below `node`, in tree order. */
std::vector<CparamNode*> parameterNodes (Cnode& node)
{
    std::vector<CparamNode*> nodes;
    node.forEachParameterNode ([&] (Cnode& n) {
        if (auto* p = dynamic_cast<CparamNode*> (&n))
            nodes.push_back (p);
    });
    return nodes;
}

int positionOf (const CparamNode& node, const Cparam& param)
{
    for (int i = 0; i < node.paramCount(); ++i)
        if (node.param (i) == &param)
            return i;
    return -1;
}
} // namespace

EditPath::EditPath (Croot& t, PacketSink* s) : tree (t), sink (s)
{
    // Both channels are built alike: the nodes pair up in tree order.
    const auto a = parameterNodes (*tree.channel[0]);
    const auto b = parameterNodes (*tree.channel[1]);
    jassert (a.size() == b.size());
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        twins[a[i]] = b[i];
    bNodes = b;
    allNodes = parameterNodes (tree);
    played = tree.ampmode->mode->index;
}

bool EditPath::mirrorsB() const { return linksChannels (ampModeOf (tree)); }

bool EditPath::sendsToAmplifier (const CparamNode& node) const
{
    return ! (mirrorsB() && std::find (bNodes.begin(), bNodes.end(), &node) != bNodes.end());
}

void EditPath::copyChannelAToB (Cause cause)
{
    // An edit of the user's only within a step of theirs (a mode chosen): part of it.
    if (isUsersEdit (cause) && gestureDepth == 0)
        cause = Cause::snapshot;
    for (auto& twin : twins)
    {
        const auto& source = static_cast<const CparamNode&> (*twin.first);
        auto& target = *twin.second;
        const auto before = indexesOf (target);
        if (before == indexesOf (source))
            continue;
        for (int i = 0; i < target.paramCount(); ++i)
            target.param (i)->index = source.param (i)->index;
        announce (target, before, cause);
    }
}

void EditPath::announce (CparamNode& node, const std::vector<int>& before, Cause cause)
{
    const Change change { node, before, cause };
    listeners.call ([&] (Listener& l) { l.nodeChanged (change); });
    if (const auto it = nodeListeners.find (&node); it != nodeListeners.end())
        it->second.call ([&] (Listener& l) { l.nodeChanged (change); });
}

void EditPath::setUnconfirmed (std::vector<const CparamNode*> marked)
{
    if (marked == unconfirmedNodes)
        return;
    auto told = std::exchange (unconfirmedNodes, std::move (marked));
    told.insert (told.end(), unconfirmedNodes.begin(), unconfirmedNodes.end());
    std::sort (told.begin(), told.end());
    told.erase (std::unique (told.begin(), told.end()), told.end());
    listeners.call ([] (Listener& l) { l.unconfirmedChanged(); });
    for (const auto* node : told)
        if (const auto it = nodeListeners.find (node); it != nodeListeners.end())
            it->second.call ([] (Listener& l) { l.unconfirmedChanged(); });
}

bool EditPath::isUnconfirmed (const CparamNode& node) const
{
    return std::find (unconfirmedNodes.begin(), unconfirmedNodes.end(), &node) != unconfirmedNodes.end();
}

void EditPath::removeListener (Listener* l, const CparamNode& node)
{
    if (const auto it = nodeListeners.find (&node); it != nodeListeners.end())
    {
        it->second.remove (l);
        if (it->second.isEmpty())
            nodeListeners.erase (it);
    }
}

void EditPath::receive (CparamNode& node, osc::ReceivedMessageArgumentStream& args)
{
    // Told even when it changed nothing: the amplifier has said what it holds (its mode again
    // applies the mode again, a control in the user's hand shows it when let go).
    const auto before = indexesOf (node);
    node.receive (args);
    if (&node == tree.ampmode)
        played = tree.ampmode->mode->index;
    announce (node, before, Cause::echo);
}

void EditPath::tell (CparamNode& node, const std::vector<int>& before, Cause cause) { announce (node, before, cause); }

void EditPath::tellChangesSince (const Snapshot& before, Cause cause)
{
    jassert (before.size() == allNodes.size());
    for (std::size_t i = 0; i < allNodes.size() && i < before.size(); ++i)
        if (indexesOf (*allNodes[i]) != before[i])
            announce (*allNodes[i], before[i], cause);
}

EditPath::Snapshot EditPath::snapshot() const
{
    Snapshot s;
    s.reserve (allNodes.size());
    for (auto* node : allNodes)
        s.push_back (indexesOf (*node));
    return s;
}

void EditPath::recordChangesSince (const Snapshot& before, const juce::String& name)
{
    jassert (before.size() == allNodes.size());
    beginGesture (name);
    for (std::size_t i = 0; i < allNodes.size() && i < before.size(); ++i)
        if (indexesOf (*allNodes[i]) != before[i])
            listeners.call ([&] (Listener& l) { l.changeRecorded (*allNodes[i], before[i]); });
    endGesture();
}

void EditPath::writeSnapshot (const Snapshot& values)
{
    jassert (values.size() == allNodes.size());
    // Every node written first, then told: what follows a node sees the whole setting.
    const auto before = snapshot();
    for (std::size_t i = 0; i < allNodes.size() && i < values.size(); ++i)
    {
        auto& node = *allNodes[i];
        for (int p = 0; p < node.paramCount() && p < (int) values[i].size(); ++p)
            node.param (p)->setIndex (values[i][(std::size_t) p]);
    }
    tellChangesSince (before, Cause::snapshot);
}

EditPath::~EditPath() = default;

CparamNode* EditPath::twinOf (const Cnode& node) const
{
    const auto it = twins.find (&node);
    return it != twins.end() ? it->second : nullptr;
}

std::vector<int> EditPath::indexesOf (const CparamNode& node)
{
    std::vector<int> indexes ((std::size_t) node.paramCount());
    for (int i = 0; i < node.paramCount(); ++i)
        indexes[(std::size_t) i] = node.param (i)->index;
    return indexes;
}

template <typename Write>
void EditPath::edit (CparamNode& node, Cparam& param, Mirror mirror, Write&& change)
{
    const int position = positionOf (node, param);
    jassert (position >= 0);
    if (position < 0)
        return;

    const auto before = indexesOf (node);
    change (param);
    CparamNode* twin = (mirror == Mirror::follow && mirrorsB()) ? twinOf (node) : nullptr;
    std::vector<int> twinBefore;
    if (twin != nullptr)
    {
        twinBefore = indexesOf (*twin);
        twin->param (position)->index = param.index;
    }
    finishMirrored (node, before, twin, twinBefore);
}

void EditPath::finishMirrored (CparamNode& node, const std::vector<int>& before, CparamNode* twin,
                               const std::vector<int>& twinBefore)
{
    // The edit and its copy into channel B are one step of the user's, gesture or not (a
    // wheel notch on a marker makes none); the step takes the edited node's name.
    const bool ownStep = twin != nullptr && gestureDepth == 0;
    if (ownStep)
        beginGesture ({});
    finish (node, before, editCause);
    if (twin != nullptr)
        finish (*twin, twinBefore, editCause);
    if (ownStep)
        endGesture();
}

void EditPath::finish (CparamNode& node, const std::vector<int>& before, Cause cause)
{
    resend (node);
    // What shows the node follows the user's hand at once.
    announce (node, before, cause);
}

void EditPath::setIndex (CparamNode& node, Cparam& param, long long index, Mirror mirror)
{
    edit (node, param, mirror, [index] (Cparam& p) { p.setIndex (index); });
}

void EditPath::setCoarse (CparamNode& node, Cparam& param, int coarse, Mirror mirror)
{
    edit (node, param, mirror, [coarse] (Cparam& p) { p.setCoarseIndex (coarse); });
}

void EditPath::setValue (CparamNode& node, Cparam& param, float value, Mirror mirror)
{
    edit (node, param, mirror, [value] (Cparam& p) { p.setValue (value); });
}

bool EditPath::setText (CparamNode& node, Cparam& param, const juce::String& text, Mirror mirror)
{
    const auto value = TypedNumber { true, {} }.value (text.toStdString());
    if (! value)
        return false;
    setValue (node, param, (float) *value, mirror);
    return true;
}

void EditPath::setNode (CparamNode& node, const std::vector<int>& indexes, Mirror mirror)
{
    const auto before = indexesOf (node);
    for (int i = 0; i < node.paramCount() && i < (int) indexes.size(); ++i)
        node.param (i)->setIndex (indexes[(std::size_t) i]);
    CparamNode* twin = (mirror == Mirror::follow && mirrorsB()) ? twinOf (node) : nullptr;
    std::vector<int> twinBefore;
    if (twin != nullptr)
    {
        twinBefore = indexesOf (*twin);
        for (int i = 0; i < node.paramCount(); ++i)
            twin->param (i)->index = node.param (i)->index;
    }
    finishMirrored (node, before, twin, twinBefore);
}

void EditPath::resend (CparamNode& node)
{
    if (&node == tree.ampmode)
        sendInSafeOrder ({ &node }); // what the new mode needs before and after it
    else if (sink != nullptr && sendsToAmplifier (node))
        sendNode (node);
}

bool EditPath::sendNode (CparamNode& node)
{
    if (sink == nullptr)
        return false;
    const bool sent = node.send (*sink, node.address);
    if (sent && &node == tree.ampmode)
        played = tree.ampmode->mode->index;
    return sent;
}

bool EditPath::sendAll() { return sendInSafeOrder (allNodes); }

bool EditPath::sendInSafeOrder (const std::vector<CparamNode*>& nodes)
{
    if (sink == nullptr)
        return false;
    const auto isB = [this] (const CparamNode* n) { return std::find (bNodes.begin(), bNodes.end(), n) != bNodes.end(); };
    CparamNode* const mode = tree.ampmode;
    CparamNode* const highPass = tree.channel[1]->xover->hp;
    const AmpMode from = ampModeOf (played), to = ampModeOf (tree);
    const bool withMode = std::find (nodes.begin(), nodes.end(), mode) != nodes.end();

    std::vector<CparamNode*> first, rest, last;
    for (auto* n : nodes)
        if (n != mode)
            rest.push_back (n);
    auto take = [] (std::vector<CparamNode*>& from_, const std::function<bool (CparamNode*)>& which) {
        std::vector<CparamNode*> taken;
        for (auto it = from_.begin(); it != from_.end();)
            if (which (*it))
            {
                taken.push_back (*it);
                it = from_.erase (it);
            }
            else
                ++it;
        return taken;
    };

    bool modeFirst = false, highPassBeforeMode = false;
    if (! withMode || from == to)
    {
        // No change of mode: while linked, channel B is not sent.
        if (linksChannels (to))
            take (rest, isB);
        modeFirst = true;
    }
    else
    {
        if (linksChannels (to))
        {
            first = take (rest, isB);
            // Refused once linked: sent now, unless a lower high-pass would leave the HIGH way
            // without its protection while the bi-amp mode still plays (linked, channel B
            // plays channel A's settings, and it is sent again when the mode is left).
            if (linksChannels (from))
                first.clear();
            else if (isBiAmp (from))
                take (first, [highPass] (CparamNode* n) { return n == highPass; });
        }
        else if (linksChannels (from))
        {
            // Taken only once the linked mode is left: all of channel B, the high-pass first
            // when channel B becomes the HIGH way.
            take (rest, isB);
            if (isBiAmp (to))
                last.push_back (highPass);
            for (auto* n : bNodes)
                if (n != highPass || ! isBiAmp (to))
                    last.push_back (n);
        }
        else if (isBiAmp (to))
        {
            // The HIGH way's high-pass before the mode that makes channel B the HIGH way.
            take (rest, [highPass] (CparamNode* n) { return n == highPass; });
            highPassBeforeMode = true;
        }
        if (isBiAmp (from) && ! isBiAmp (to))
        {
            // Leaving the protection: the mode first, the high-pass last.
            modeFirst = true;
            if (! take (rest, [highPass] (CparamNode* n) { return n == highPass; }).empty())
                rest.push_back (highPass);
        }
    }

    bool all = true;
    auto send = [&] (const std::vector<CparamNode*>& which) {
        for (auto* n : which)
            all = sendNode (*n) && all;
    };
    send (first);
    if (withMode && modeFirst)
        send ({ mode });
    send (rest);
    if (highPassBeforeMode)
        send ({ highPass });
    if (withMode && ! modeFirst)
        send ({ mode });
    send (last);
    return all;
}

void EditPath::recordStateChange (std::function<void (bool)> apply)
{
    listeners.call ([&] (Listener& l) { l.stateChanged (apply); });
}

void EditPath::beginGesture (const juce::String& name)
{
    if (gestureDepth++ == 0)
        listeners.call ([&] (Listener& l) { l.gestureBegan (name); });
}

void EditPath::continueGesture (const juce::String& name)
{
    if (gestureDepth++ == 0)
        listeners.call ([&] (Listener& l) { l.gestureContinued (name); });
}

void EditPath::endGesture()
{
    if (gestureDepth > 0 && --gestureDepth == 0)
        listeners.call ([] (Listener& l) { l.gestureEnded(); });
}
} // namespace kr
