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
        edits.copyChannelAToB();
    tree.ampmode->addChangeListener (this);
}

AmpModeOwner::~AmpModeOwner() { tree.ampmode->removeChangeListener (this); }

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

void AmpModeOwner::applyTreeMode (bool byTheUser)
{
    const AmpMode previous = applied;
    applied = ampModeOf (tree);
    if (linked())
        edits.copyChannelAToB();
    // Channel B was not sent while linked: now it plays what the editor shows for it.
    if (byTheUser && linksChannels (previous) && ! linked())
        for (auto* node : edits.channelBNodes())
            edits.resend (*node);
    listeners.call ([&] (Listener& l) { l.modeApplied (applied, previous); });
}

void AmpModeOwner::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // An edit of the user's (a choice, an undo) tells of itself at once; the amplifier's reply
    // and a preset in a message of their own.
    applyTreeMode (edits.isEditing (*tree.ampmode));
}
} // namespace kr
