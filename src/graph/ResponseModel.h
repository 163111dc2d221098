#pragma once
// The responses of one tree: which response section each filter node of the tree
// sets, in one place, and the two channels' responses computed from them. Given the
// tree's edit path, the model follows its announcements: whenever a filter node
// changes (a user edit, an echo from the amplifier, a preset load, an undo), it
// recomputes what that node sets, once, at once, and tells its listeners (the graphs'
// pages), which repaint. Given a tree alone it computes once (and again when asked).
//
// The editor's pages, `kredit-cli response` and `eq curves` all read a tree's
// responses here. What a view shows (which channel, which marker is highlighted)
// is the view's own: nothing here knows of it.
#include <juce_events/juce_events.h>

#include <array>
#include <map>
#include <optional>

#include "graph/ResponseMath.h"
#include "model/EditPath.h"

namespace kr
{
class ResponseModel : private EditPath::Listener
{
public:
    /** Computes both channels from `tree` now (a tree of no edit path: computeAll and nodeChanged
        compute it again). */
    explicit ResponseModel (Croot& tree);
    /** The same for the edit path's tree, and follows every change the path announces. */
    explicit ResponseModel (EditPath& edits);
    ~ResponseModel() override;

    enum class Part
    {
        peq,
        crossover,
        deq
    };

    /** What a node sets: the part, the channel (0 A, 1 B) and the band (PEQ 0-7, dynamic EQ
        0-1) or the crossover's piece (0 high-pass, 1 low-pass, 2 gain, 3 the channel's delay
        and polarity, which place it in the acoustic sum of the two ways). */
    struct Target
    {
        Part part;
        int channel;
        int index;
    };
    /** None for nodes that set no section (limiter, a dynamic EQ's times, ...). */
    std::optional<Target> targetOf (const Cnode& node) const;

    /** Channel 0 (A) or 1 (B) as last computed: its sections, curves and complex response. */
    const ChannelResponse& channel (int c) const { return channels[(std::size_t) (c & 1)]; }
    /** Both channels' crossovers added as the two ways of one speaker (display units). */
    float crossoverSumCurve (float freqHz) const { return kr::crossoverSumCurve (channels[0], channels[1], freqHz); }

    /** Recomputes every section of a channel, or of both, from the tree now. */
    void computeChannel (int channel);
    void computeAll();
    /** Recomputes what `node` sets, now, and tells the listeners. False if it sets nothing. */
    bool nodeChanged (const Cnode& node);

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void responseChanged (int channel, Part part) = 0;
    };
    void addListener (Listener* l) { listeners.add (l); }
    void removeListener (Listener* l) { listeners.remove (l); }

private:
    void nodeChanged (const EditPath::Change& change) override;
    void compute (const Target& target);

    Croot& tree;
    EditPath* edits = nullptr;
    std::array<ChannelResponse, 2> channels;
    std::map<const Cnode*, Target> targets;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (ResponseModel)
};
} // namespace kr
