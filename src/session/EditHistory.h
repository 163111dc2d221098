#pragma once
// Undo and redo of the user's steps. Every change the edit path announces as the
// user's edit is recorded with the node's values before and after; a gesture (a knob
// or marker from press to release, a reset, a mode change, a preset load, a recall)
// is one step, whatever number of edits it made. Undo and redo write the nodes back
// through the edit path (announced as undo), so the amplifier hears of them like of
// any edit. Echoes, presets and settings written back are no steps of their own.
//
// Whoever listens is told of every change at once (a synchronous change message).
//
// The history keeps the last steps within a bound, so a long session's memory
// stays flat.
#include <juce_data_structures/juce_data_structures.h>

#include "model/EditPath.h"

namespace kr
{
class EditHistory : private EditPath::Listener, public juce::ChangeBroadcaster
{
public:
    /** The most steps kept (older ones are forgotten first). */
    static constexpr int maxSteps = 200;

    explicit EditHistory (EditPath& edits);
    ~EditHistory() override;

    bool canUndo() const { return undoManager.canUndo(); }
    bool canRedo() const { return undoManager.canRedo(); }
    /** "Undo PEQ A band 3 gain", or empty when there is nothing to undo. */
    juce::String undoText() const;
    juce::String redoText() const;

    bool undo();
    bool redo();
    /** A step that is no edit of the tree's (the other setting replaced, say), already done: it is
        undone and redone with the others. Takes the action. */
    void recordStep (juce::UndoableAction* done, const juce::String& name);
    void clear();

    /** Off: edits are not recorded here (the history of the setting not in use). */
    void setRecording (bool on) { recording = on; }
    bool isRecording() const { return recording; }

    /** The name of a step that edited `node` alone, as the controls of the node name theirs
        ("PEQ A band 3", "Channel B delay"). */
    static juce::String stepNameOf (const CparamNode& node);

    /** The steps that can be undone now. */
    int stepsHeld() const { return undoManager.getUndoDescriptions().size(); }

private:
    class NodeEdit;
    void nodeChanged (const EditPath::Change& change) override;
    void changeRecorded (CparamNode& node, const std::vector<int>& before) override;
    void record (CparamNode& node, const std::vector<int>& before);
    void gestureBegan (const juce::String& name) override;
    void gestureEnded() override;
    void stateChanged (const std::function<void (bool)>& apply) override;

    EditPath& edits;
    juce::UndoManager undoManager;
    bool replaying = false; // undo and redo edit through the path: not new steps
    bool inGesture = false;
    bool recording = true;
};
} // namespace kr
