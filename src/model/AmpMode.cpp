#include "model/AmpMode.h"

namespace kr
{
AmpMode ampModeOf (const Croot& tree) { return ampModeOf (tree.ampmode->mode->index); }

const char* ampModeName (AmpMode m)
{
    static const char* const names[ampModeCount] = { "Dual", "Stereo", "Bi-Amp 1", "Bi-Amp 2", "Bridge" };
    return names[(int) m];
}

AmpModeOwner::AmpModeOwner (EditPath& e) : edits (e), tree (e.getTree()), applied (ampModeOf (e.getTree()))
{
    if (linked())
        edits.copyChannelAToB (EditPath::Cause::snapshot);
    edits.addListener (this, *tree.ampmode);
}

AmpModeOwner::~AmpModeOwner() { edits.removeListener (this, *tree.ampmode); }

void AmpModeOwner::choose (AmpMode m)
{
    if (m == ampModeOf (tree))
        return;
    // One step of the user's: the mode and what applying it changed. The edit path sends
    // "/ampmode"; applying it follows within the edit.
    edits.beginGesture (juce::String ("Amplifier mode ") + ampModeName (m));
    edits.setIndex (*tree.ampmode, *tree.ampmode->mode, (int) m, EditPath::Mirror::never);
    edits.endGesture();
}

void AmpModeOwner::applyTreeMode (bool byTheUser, EditPath::Cause cause)
{
    const AmpMode previous = applied;
    applied = ampModeOf (tree);
    if (linked())
        edits.copyChannelAToB (cause);
    // Channel B was not sent while linked: now it plays what the editor shows for it.
    if (byTheUser && linksChannels (previous) && ! linked())
        for (auto* node : edits.channelBNodes())
            edits.resend (*node);
    listeners.call ([&] (Listener& l) { l.modeApplied (applied, previous); });
}

void AmpModeOwner::nodeChanged (const EditPath::Change& change)
{
    using Cause = EditPath::Cause;
    switch (change.cause)
    {
        case Cause::edit:
        case Cause::remote:
        case Cause::undo: applyTreeMode (true, change.cause); break;
        case Cause::echo: applyTreeMode (false, change.cause); break;
        case Cause::preset:
        case Cause::snapshot: break; // applied by whoever read or wrote it
    }
}
} // namespace kr
