#pragma once
// The amplifier mode: the five modes, which of them link the channels, and the
// one owner that applies a mode to the editor.
//
// In Stereo and Bridge the amplifier plays channel A on both outputs: the editor
// shows channel A alone, channel B's nodes follow channel A's (the edit path
// copies every edit of channel A into its twin), and only channel A's nodes are
// sent to the amplifier. The owner applies a mode whenever the tree's "/ampmode"
// node tells of one, the same mode again included (an amplifier's reply, a
// preset, a setting switched, an undo): channel B takes channel A's values while
// the mode links them, the pages that follow it (their channel tabs, Bypass) are
// told, and when the user leaves a linked mode channel B is sent after "/ampmode",
// so that it plays what the editor shows for it.
#include <juce_events/juce_events.h>

#include "model/EditPath.h"

namespace kr
{
enum class AmpMode
{
    dual = 0,
    stereo = 1,
    biAmp1 = 2,
    biAmp2 = 3,
    bridge = 4
};

constexpr int ampModeCount = 5;

/** Stereo and Bridge: channel B plays channel A. */
constexpr bool linksChannels (AmpMode m) { return m == AmpMode::stereo || m == AmpMode::bridge; }
/** Bi-Amp 1 and 2: the two channels are the two ways of one speaker. */
constexpr bool isBiAmp (AmpMode m) { return m == AmpMode::biAmp1 || m == AmpMode::biAmp2; }

/** The mode of a "mode" step index (0 Dual ... 4 Bridge); anything else counts as Dual. */
constexpr AmpMode ampModeOf (int index) { return index >= 0 && index < ampModeCount ? (AmpMode) index : AmpMode::dual; }
/** The mode the tree holds. */
AmpMode ampModeOf (const Croot& tree);

/** "Dual", "Stereo", "Bi-Amp 1", "Bi-Amp 2", "Bridge". */
const char* ampModeName (AmpMode m);

class AmpModeOwner : private EditPath::Listener
{
public:
    /** Applies the tree's mode now and whenever "/ampmode" changes by an edit, an undo or the
        amplifier's word; whoever reads a preset or writes a setting back applies its mode
        (applyTreeMode), as it decides. */
    explicit AmpModeOwner (EditPath& edits);
    ~AmpModeOwner() override;

    /** The mode applied last. */
    AmpMode mode() const { return applied; }
    bool linked() const { return linksChannels (applied); }

    /** The user's decided choice, as one step of the user's: "/ampmode" is sent, the mode
        applied (with channel B's copy of channel A part of the step); leaving a linked mode,
        channel B is sent after it. Nothing for the mode in use. */
    void choose (AmpMode m);

    /** Applies the tree's mode again; `byTheUser`: the user's edit made it (a choice, an undo, a
        switch of settings), so that leaving a linked mode sends channel B. `cause`: what channel
        B's copy of channel A is announced as. */
    void applyTreeMode (bool byTheUser, EditPath::Cause cause = EditPath::Cause::snapshot);

    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A mode was applied (the same one again too); `previous` is the mode before. */
        virtual void modeApplied (AmpMode mode, AmpMode previous) = 0;
    };
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    void nodeChanged (const EditPath::Change& change) override;

    EditPath& edits;
    Croot& tree;
    AmpMode applied;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (AmpModeOwner)
};
} // namespace kr
