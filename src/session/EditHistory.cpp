#include "session/EditHistory.h"

namespace kr
{
/** One node's values before and after; consecutive edits of a node within a step merge. */
class EditHistory::NodeEdit : public juce::UndoableAction
{
public:
    NodeEdit (EditHistory& h, CparamNode& n, std::vector<int> b, std::vector<int> a, bool done)
        : history (h), node (n), before (std::move (b)), after (std::move (a)), alreadyDone (done)
    {
    }

    bool perform() override
    {
        // Recorded after the fact: the edit has been made already.
        if (std::exchange (alreadyDone, false))
            return true;
        return apply (after);
    }
    bool undo() override { return apply (before); }
    int getSizeInUnits() override { return 1; }

    UndoableAction* createCoalescedAction (UndoableAction* next) override
    {
        auto* following = dynamic_cast<NodeEdit*> (next);
        if (following == nullptr || &following->node != &node)
            return nullptr;
        return new NodeEdit (history, node, before, following->after, false);
    }

private:
    bool apply (const std::vector<int>& values)
    {
        const juce::ScopedValueSetter<bool> replay (history.replaying, true);
        const EditPath::ScopedCause asUndo (history.edits, EditPath::Cause::undo);
        history.edits.setNode (node, values, EditPath::Mirror::never);
        return true;
    }

    EditHistory& history;
    CparamNode& node;
    const std::vector<int> before, after;
    bool alreadyDone;
};

namespace
{
/** A change outside the tree, made already when recorded. */
class StateEdit : public juce::UndoableAction
{
public:
    explicit StateEdit (std::function<void (bool)> f) : apply (std::move (f)) {}
    bool perform() override
    {
        if (! std::exchange (alreadyDone, false))
            apply (true);
        return true;
    }
    bool undo() override
    {
        apply (false);
        return true;
    }
    int getSizeInUnits() override { return 1; }

private:
    std::function<void (bool)> apply;
    bool alreadyDone = true;
};
} // namespace

EditHistory::EditHistory (EditPath& e) : edits (e), undoManager (4 * maxSteps, maxSteps)
{
    edits.addListener (this);
}

EditHistory::~EditHistory() { edits.removeListener (this); }

void EditHistory::gestureBegan (const juce::String& name)
{
    if (replaying || ! recording)
        return;
    inGesture = true;
    undoManager.beginNewTransaction (name);
}

void EditHistory::gestureEnded()
{
    if (replaying || ! recording)
        return;
    inGesture = false;
    undoManager.beginNewTransaction(); // what follows is a step of its own
    sendSynchronousChangeMessage();
}

void EditHistory::stateChanged (const std::function<void (bool)>& apply)
{
    if (replaying || ! recording)
        return;
    if (! inGesture)
        undoManager.beginNewTransaction ("Edit");
    undoManager.perform (new StateEdit (apply));
    if (! inGesture)
        sendSynchronousChangeMessage();
}

void EditHistory::nodeChanged (const EditPath::Change& change)
{
    if (EditPath::isUsersEdit (change.cause))
        record (change.node, change.before);
}

void EditHistory::changeRecorded (CparamNode& node, const std::vector<int>& before) { record (node, before); }

void EditHistory::record (CparamNode& node, const std::vector<int>& before)
{
    if (replaying || ! recording)
        return;
    auto after = EditPath::indexesOf (node);
    if (after == before)
        return;
    if (! inGesture)
        undoManager.beginNewTransaction (stepNameOf (node));
    undoManager.perform (new NodeEdit (*this, node, before, std::move (after), true));
    if (! inGesture)
        sendSynchronousChangeMessage();
}

juce::String EditHistory::stepNameOf (const CparamNode& node)
{
    // The names the pages give their controls' steps: "PEQ A band 3", "Channel B delay".
    auto parts = juce::StringArray::fromTokens (juce::String (node.address), "/", {});
    parts.removeEmptyStrings();
    if (parts.size() >= 3 && parts[0] == "channel")
    {
        const juce::String channel = parts[1] == "1" ? "A" : "B";
        if ((parts[2] == "peq" || parts[2] == "deq") && parts.size() >= 4)
            return parts[2].toUpperCase() + " " + channel + " band " + parts[3];
        if (parts[2] == "xover" && parts.size() >= 4)
        {
            if (parts[3] == "gain")
                return "Crossover Channel " + channel + " gain";
            const bool lowPass = parts[3] == "lp";
            return juce::String ("Crossover ") + (lowPass ? "Low Pass [" : "High Pass [")
                + juce::String ((channel == "A" ? 1 : 3) + (lowPass ? 1 : 0)) + "]";
        }
        if (parts[2] == "delay" || parts[2] == "limiter")
            return "Channel " + channel + " " + parts[2];
    }
    if (parts.size() == 1 && parts[0] == "ampmode")
        return "Amplifier mode";
    return "Edit " + juce::String (node.address);
}

juce::String EditHistory::undoText() const
{
    return canUndo() ? "Undo " + undoManager.getUndoDescription() : juce::String();
}

juce::String EditHistory::redoText() const
{
    return canRedo() ? "Redo " + undoManager.getRedoDescription() : juce::String();
}

bool EditHistory::undo()
{
    const bool done = undoManager.undo();
    sendSynchronousChangeMessage();
    return done;
}

void EditHistory::recordStep (juce::UndoableAction* done, const juce::String& name)
{
    std::unique_ptr<juce::UndoableAction> action (done);
    if (! recording || replaying || inGesture)
        return;
    undoManager.beginNewTransaction (name);
    undoManager.perform (action.release());
    undoManager.beginNewTransaction();
    sendSynchronousChangeMessage();
}

bool EditHistory::redo()
{
    const bool done = undoManager.redo();
    sendSynchronousChangeMessage();
    return done;
}

void EditHistory::clear()
{
    undoManager.clearUndoHistory();
    sendSynchronousChangeMessage();
}
} // namespace kr
