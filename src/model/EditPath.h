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
// An edit tells the node's change listeners at once (what shows it follows the
// user's hand). Echoes from the amplifier and preset text write the tree through
// the nodes' own receive and parse operations and notify the same listeners (in a
// message of their own); they never come through here, so they are never sent
// back and never recorded as edits.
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
class EditPath
{
public:
    /** `sink`: where the tree's nodes are sent (its session's hub); none: nothing is sent. It
        outlives the path. */
    explicit EditPath (Croot& tree, PacketSink* sink = nullptr);
    ~EditPath();

    Croot& getTree() const { return tree; }

    /** Stereo and Bridge (the tree's mode): channel A's edits are copied to channel B, and
        channel B is not sent. */
    bool mirrorsB() const;

    /** Channel B's node at the place of a channel-A node; null for any other node. */
    CparamNode* twinOf (const Cnode& node) const;
    /** Channel B's parameter nodes, in tree order. */
    const std::vector<CparamNode*>& channelBNodes() const { return bNodes; }
    /** Whether the amplifier is sent this node as things stand (not channel B while linked). */
    bool sendsToAmplifier (const CparamNode& node) const;
    /** Channel B's nodes take channel A's values, as the linked channels hold them: their
        listeners are told, nothing is sent, and within a step of the user's it is part of the
        step. */
    void copyChannelAToB();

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
    /** Sends every parameter node of the tree as it stands, channel B's too (a preset loaded,
        the settings sent in place of the amplifier's); false when one was refused or there is no
        sink. */
    bool sendAll();

    /** True while the node's listeners are told of an edit of it made here (not an echo). */
    bool isEditing (const CparamNode& node) const { return editing == &node; }

    /** A change outside the tree that belongs to the user's step in progress (a page's own state,
        such as a link of its channels), made already: those who record steps undo it with
        `apply (false)` and redo it with `apply (true)`. */
    void recordStateChange (std::function<void (bool redo)> apply);

    void beginGesture (const juce::String& name);
    void endGesture();
    bool inGesture() const { return gestureDepth > 0; }

    class Listener
    {
    public:
        virtual ~Listener() = default;
        /** A node changed by the user; `before` holds its step indexes before the edit. */
        virtual void nodeEdited (CparamNode& node, const std::vector<int>& before) = 0;
        virtual void gestureBegan (const juce::String& /*name*/) {}
        virtual void stateChanged (const std::function<void (bool redo)>& /*apply*/) {}
        virtual void gestureEnded() {}
    };
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

    /** The step indexes of every parameter of a node, in message order. */
    static std::vector<int> indexesOf (const CparamNode& node);

    /** Every parameter node's step indexes, in tree order. */
    using Snapshot = std::vector<std::vector<int>>;
    Snapshot snapshot() const;
    /** A change that came another way (a preset file loaded, a slot recalled on the amplifier)
        told to the listeners as one step named `name`: every node that differs from `before`.
        Nothing is sent (whoever changed the tree sends what it must). */
    void recordChangesSince (const Snapshot& before, const juce::String& name);
    /** Writes every node back as `values` held it, as preset text does: their listeners are told
        (in a message of their own), nothing is sent, nothing is recorded. */
    void writeSnapshot (const Snapshot& values);
    /** The tree's parameter nodes in tree order. */
    const std::vector<CparamNode*>& nodes() const { return allNodes; }

private:
    /** Runs `change` on the node (and, mirrored, on its twin), then sends and notifies. */
    template <typename Change>
    void edit (CparamNode& node, Cparam& param, Mirror mirror, Change&& change);
    void finish (CparamNode& node, const std::vector<int>& before);

    Croot& tree;
    PacketSink* const sink;
    int gestureDepth = 0;
    const CparamNode* editing = nullptr;
    std::map<const Cnode*, CparamNode*> twins;
    std::vector<CparamNode*> allNodes, bNodes;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (EditPath)
};
} // namespace kr
