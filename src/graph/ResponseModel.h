#pragma once
// Which response section each filter node of the tree sets, in one place: the
// model listens to the filter nodes of both channels and, whenever one changes
// (a user edit, an echo from the amplifier, a preset load), recomputes that
// node's section in the response tables and tells its listeners (the graphs'
// pages), which repaint. The command line's `response` uses the same mapping.
//
// Which marker is highlighted and which channel a page shows are the views'
// business: recomputing leaves `selectedHandle` and `deqDisplayChannel` as they
// were.
#include <juce_events/juce_events.h>

#include <map>
#include <optional>

#include "model/Nodes.h"

namespace kr
{
class ResponseModel : private juce::ChangeListener
{
public:
    /** Listens to `tree`'s filter nodes; computes nothing until asked or told of a change. */
    explicit ResponseModel (Croot& tree);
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
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void compute (const Target& target);

    Croot& tree;
    std::map<const Cnode*, Target> targets;
    juce::ListenerList<Listener> listeners;

    JUCE_DECLARE_NON_COPYABLE (ResponseModel)
};
} // namespace kr
