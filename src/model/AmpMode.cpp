#include "model/AmpMode.h"

#include "model/HighWay.h"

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

void AmpModeOwner::choose (AmpMode m, bool protectHighWay)
{
    if (m == ampModeOf (tree))
        return;
    // One step of the user's: the high-pass that protects the HIGH way (undone after the mode),
    // the mode and what applying it changed. The edit path sends "/ampmode" with what it needs
    // before and after it; applying it follows within the edit.
    edits.beginGesture (juce::String ("Amplifier mode ") + ampModeName (m));
    if (protectHighWay && isBiAmp (m))
        edits.setNode (*tree.channel[1]->xover->hp, safeHighPass (tree).indexes, EditPath::Mirror::never);
    edits.setIndex (*tree.ampmode, *tree.ampmode->mode, (int) m, EditPath::Mirror::never);
    edits.endGesture();
}

void AmpModeOwner::applyTreeMode (EditPath::Cause cause)
{
    const AmpMode previous = applied;
    applied = ampModeOf (tree);
    if (linked())
        edits.copyChannelAToB (cause);
    listeners.call ([&] (Listener& l) { l.modeApplied (applied, previous); });
}

void AmpModeOwner::nodeChanged (const EditPath::Change& change)
{
    using Cause = EditPath::Cause;
    switch (change.cause)
    {
        case Cause::edit:
        case Cause::remote:
        case Cause::undo:
        case Cause::echo: applyTreeMode (change.cause); break;
        case Cause::preset:
        case Cause::snapshot: break; // applied by whoever read or wrote it
    }
}
} // namespace kr
