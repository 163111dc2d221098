#pragma once
// Two complete settings, A and B, to hear one after the other. The editor's
// tree holds the setting in use; the other waits in a tree of its own. Switching
// swaps them and sends only the nodes whose values differ, so the amplifier
// changes at once. Switching is no edit of the user's: nothing of it is recorded
// as a step (each setting keeps its own history).
#include <optional>
#include <vector>

#include "model/AmpMode.h"
#include "model/EditPath.h"

namespace kr
{
class AbCompare
{
public:
    /** The waiting setting starts as a copy of the one in use at the first switch (so that the
        first switch changes nothing until one of the two is edited). */
    explicit AbCompare (EditPath& edits);

    /** 'A' or 'B': the setting in use. */
    char active() const { return activeIsA ? 'A' : 'B'; }
    char waiting() const { return activeIsA ? 'B' : 'A'; }

    /** Puts the waiting setting in use, sending what differs (the mode first; channel B not
        while the mode links the channels) and announcing it as a snapshot; returns how many
        nodes were sent. Whoever switches then applies the mode of the setting in use. */
    int toggle();
    /** The setting in use copied into the waiting one ("Copy A to B" while A is in use). */
    void copyActiveToWaiting();
    /** The waiting setting copied into the one in use, as a step of the user's. */
    void copyWaitingToActive();

    /** The setting not in use. */
    const Croot& waitingTree() const { return other; }
    /** The amplifier mode a switch puts in use (the one in use, while the waiting setting is still
        to be copied from it). */
    AmpMode waitingMode() const { return waitingIsSet ? ampModeOf (other) : ampModeOf (edits.getTree()); }

    /** The waiting setting as it stands: none while it has not been set (it starts as a copy of
        the one in use at the first switch). */
    std::optional<EditPath::Snapshot> waitingSnapshot() const;
    /** Puts a waiting setting back as waitingSnapshot gave it. */
    void setWaiting (const std::optional<EditPath::Snapshot>& snapshot);

private:
    EditPath& edits;
    Croot other;
    std::vector<CparamNode*> waitingNodes; // in the order of edits.nodes()
    bool activeIsA = true;
    bool waitingIsSet = false;
};
} // namespace kr
