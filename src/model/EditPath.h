#pragma once
// How the user's edits reach the tree and the amplifier: one route for every
// control, marker and page action. An edit sets a parameter's step index, copies
// it to channel B's twin node when the amplifier mode links the channels, sends
// the node to the amplifier (the packet sink it is given: its session's hub) and
// tells the node's listeners.
//
// While the mode the tree holds links the channels (Stereo, Bridge) the amplifier
// plays channel A on both outputs and is sent channel A's nodes alone: channel B's
// nodes change with channel A's but are not sent, whoever edits them (an undo, a
// switch of settings). The mode's owner (AmpModeOwner) sends them when the mode is
// left.
//
// Every change of a node is announced here, once, at once (on the message thread), with
// its cause: a user's edit, the amplifier's echo (the hub hands its values to receive),
// preset text read onto the tree, a whole setting written back, an undo. Whoever shows or
// follows a node listens to that one announcement: the controls' bindings, the response
// model, the owner of the amplifier mode, the history (which records the user's edits
// alone). Only edits are sent; an echo is never sent back.
//
// A gesture (a knob or marker dragged from press to release, however many
// edits it makes) is bracketed by beginGesture and endGesture, so that those who
// record the user's steps see it as one.
#include <juce_events/juce_events.h>

#include <functional>
#include <map>
#include <vector>

#include "model/Nodes.h"

namespace kr
{
class EditPath : public NodeReceiver
{
public:
    /** `sink`: where the tree's nodes are sent (its session's hub); none: nothing is sent. It
        outlives the path. */
    explicit EditPath (Croot& tree, PacketSink* sink = nullptr);
    ~EditPath() override;

    Croot& getTree() const { return tree; }

    /** Every parameter node's step indexes, in tree order. */
    using Snapshot = std::vector<std::vector<int>>;

    /** Why a node changed. */
    enum class Cause
    {
        edit,     // the user's, through this path (a control, a marker, a page's action): sent
        echo,     // the amplifier's message for the node
        preset,   // preset text read onto the tree
        snapshot, // a whole setting written back (settings A/B, the settings kept while going online)
        undo,     // a step of the user's undone or redone: sent
        remote    // a remote control's edit, through this path: sent
    };
    /** The user's edits and a remote control's: what the history records as steps. */
    static bool isUsersEdit (Cause c) { return c == Cause::edit || c == Cause::remote; }

    struct Change
    {
        CparamNode& node;
        /** Its step indexes before the change. */
        const std::vector<int>& before;
        Cause cause;
    };

    /** Stereo and Bridge (the tree's mode): channel A's edits are copied to channel B, and
        channel B is not sent. */
    bool mirrorsB() const;

    /** Channel B's node at the place of a channel-A node; null for any other node. */
    CparamNode* twinOf (const Cnode& node) const;
    /** Channel B's parameter nodes, in tree order. */
    const std::vector<CparamNode*>& channelBNodes() const { return bNodes; }
    /** Whether the amplifier is sent this node as things stand (not channel B while linked). */
    bool sendsToAmplifier (const CparamNode& node) const;
    /** Channel B's nodes take channel A's values, as the linked channels hold them: announced
        with `cause` (an edit only within a gesture, part of its step), nothing is sent. */
    void copyChannelAToB (Cause cause);

    /** Whether an edit may be copied to channel B (typed values are not, for one). */
    enum class Mirror
    {
        follow,
        never
    };

    /** The parameter at step `index` (clamped to its range). */
    void setIndex (CparamNode& node, Cparam& param, long long index, Mirror mirror = Mirror::follow);
    /** The parameter at coarse step `coarse` (frequency and Q: 1000 steps each). */
    void setCoarse (CparamNode& node, Cparam& param, int coarse, Mirror mirror = Mirror::follow);
    /** The parameter at the step nearest `value` (clamped). */
    void setValue (CparamNode& node, Cparam& param, float value, Mirror mirror = Mirror::follow);
    /** A typed number (the one reader of typed numbers; thousands as "k" as the parameter's
        text writes them). Text that holds no number changes nothing and returns false. */
    bool setText (CparamNode& node, Cparam& param, const juce::String& text, Mirror mirror = Mirror::never);
    /** Every parameter of a node at once (a reset or an import of a band): one message. */
    void setNode (CparamNode& node, const std::vector<int>& indexes, Mirror mirror = Mirror::follow);
    /** Sends the node as it stands without changing it (unless it is channel B's while linked). */
    void resend (CparamNode& node);
    /** Sends every parameter node of the tree as it stands (a preset loaded, the settings sent
        in place of the amplifier's) in the order of sendInSafeOrder; false when one was refused
        or there is no sink. */
    bool sendAll();
    /** Sends `nodes` as they stand in the order that keeps the speaker safe while the amplifier
        goes from the mode it plays to the mode the tree holds (when "/ampmode" is among them):

        - entering a bi-amp mode, channel B's high-pass (the HIGH way's) goes before the mode,
          and the mode last;
        - leaving a bi-amp mode, the mode goes first and channel B's high-pass last;
        - entering a mode that links the channels, channel B goes before the mode (an amplifier
          that plays channel A on both outputs may refuse channel B's messages), but not a
          high-pass that would leave channel B unprotected while it is still the HIGH way;
        - leaving a linked mode, channel B goes after the mode (its high-pass first when it
          becomes the HIGH way);
        - while the mode links the channels, channel B is not sent.

        Without "/ampmode" the nodes go in their order (channel B's not while linked). False when
        one was refused or there is no sink. */
    bool sendInSafeOrder (const std::vector<CparamNode*>& nodes);
    /** The mode the amplifier plays, as far as the path knows: the "/ampmode" its sink took or
        the amplifier sent last (the tree's mode until then). */
    int playedMode() const { return played; }

    /** The amplifier's values for a node (an echo, a reply): read whole or not at all (oscpack
        throws before anything changes), and announced, also when they changed nothing (the
        amplifier has said what it holds). */
    void receive (CparamNode& node, osc::ReceivedMessageArgumentStream& args) override;
    /** A change made to the node outside the path (its values were written directly), announced. */
    void tell (CparamNode& node, const std::vector<int>& before, Cause cause);
    /** Every node that differs from `before`, announced as changed by `cause`. */
    void tellChangesSince (const Snapshot& before, Cause cause);

    /** A change outside the tree that belongs to the user's step in progress (a page's own state,
        such as a link of its channels), made already: those who record steps undo it with
        `apply (false)` and redo it with `apply (true)`. */
    void recordStateChange (std::function<void (bool redo)> apply);

    /** `name`: the step's name; empty: the name of the first node it edits. */
    void beginGesture (const juce::String& name);
    /** A gesture that goes on with the last one of the same name when nothing came between them
        (a remote fader's stream of messages, each a gesture, is one step). */
    void continueGesture (const juce::String& name);
    void endGesture();
    bool inGesture() const { return gestureDepth > 0; }

    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A node changed, whatever changed it: told once, at once. */
        virtual void nodeChanged (const Change&) {}
        /** A change that came another way (a preset file, a recalled slot) made part of the user's
            step in progress; it was announced already. */
        virtual void changeRecorded (CparamNode& /*node*/, const std::vector<int>& /*before*/) {}
        virtual void gestureBegan (const juce::String& /*name*/) {}
        /** continueGesture: by default a gesture of its own. */
        virtual void gestureContinued (const juce::String& name) { gestureBegan (name); }
        virtual void stateChanged (const std::function<void (bool redo)>& /*apply*/) {}
        virtual void gestureEnded() {}
        /** The nodes whose values the amplifier may not hold changed (see setUnconfirmed). */
        virtual void unconfirmedChanged() {}
    };
    /** Told of every node's changes and of the user's gestures. */
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }
    /** Told of `node`'s changes alone (after those told of every node). */
    void addListener (Listener* l, const CparamNode& node) { nodeListeners[&node].add (l); }
    void removeListener (Listener* l, const CparamNode& node);

    /** The step indexes of every parameter of a node, in message order. */
    static std::vector<int> indexesOf (const CparamNode& node);

    /** The nodes whose values were on their way when the link failed: the amplifier may not hold
        what the tree does, until the settings are sent or taken from it. Listeners of every node
        and of the nodes marked or unmarked are told. */
    void setUnconfirmed (std::vector<const CparamNode*> marked);
    bool isUnconfirmed (const CparamNode& node) const;
    const std::vector<const CparamNode*>& unconfirmed() const { return unconfirmedNodes; }

    Snapshot snapshot() const;
    /** A change that came another way (a preset file loaded, a slot recalled on the amplifier),
        announced already, recorded as one step of the user's named `name`: every node that
        differs from `before`. Nothing is sent (whoever changed the tree sends what it must). */
    void recordChangesSince (const Snapshot& before, const juce::String& name);
    /** Writes every node back as `values` held it: announced as a snapshot, nothing is sent,
        nothing is recorded. */
    void writeSnapshot (const Snapshot& values);
    /** The tree's parameter nodes in tree order. */
    const std::vector<CparamNode*>& nodes() const { return allNodes; }

private:
    /** Runs `change` on the node (and, mirrored, on its twin), then sends and announces. */
    template <typename Write>
    void edit (CparamNode& node, Cparam& param, Mirror mirror, Write&& change);
    void finish (CparamNode& node, const std::vector<int>& before, Cause cause);
    /** finish for the node and, mirrored, its twin: one gesture (unnamed: the node's step name). */
    void finishMirrored (CparamNode& node, const std::vector<int>& before, CparamNode* twin,
                         const std::vector<int>& twinBefore);
    void announce (CparamNode& node, const std::vector<int>& before, Cause cause);

    /** Hands the node to the sink; "/ampmode" also becomes the mode the amplifier plays. */
    bool sendNode (CparamNode& node);

    Croot& tree;
    PacketSink* const sink;
    int played = 0;
    int gestureDepth = 0;
    /** What the path's own edits are: the user's, or an undo replaying them. */
    Cause editCause = Cause::edit;
    std::map<const Cnode*, CparamNode*> twins;
    std::vector<CparamNode*> allNodes, bNodes;
    std::vector<const CparamNode*> unconfirmedNodes;
    juce::ListenerList<Listener> listeners;
    std::map<const CparamNode*, juce::ListenerList<Listener>> nodeListeners;

public:
    /** While one lives, the path's edits are announced with `cause` (the history replays its
        steps as undo). */
    class ScopedCause
    {
    public:
        ScopedCause (EditPath& p, Cause c) : path (p), previous (std::exchange (p.editCause, c)) {}
        ~ScopedCause() { path.editCause = previous; }

    private:
        EditPath& path;
        const Cause previous;
    };

    JUCE_DECLARE_NON_COPYABLE (EditPath)
};
} // namespace kr
