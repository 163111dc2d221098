#pragma once
// The parameter node tree that mirrors the amplifier's signal processing.
//
// Every node has a name, a full OSC address and a kind and identity code. The
// leaves are parameters (`Cparam`) that keep their value as an integer step
// index. The nodes directly above the parameters are the units of OSC messages
// and of preset lines. Who changes a node tells its edit path (EditPath), which
// announces the change to whoever shows or follows it; all tree access happens on
// the message thread.
#include <juce_events/juce_events.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <functional>
#include <string>

#include "model/AddressSpace.h"
#include "model/Packet.h"

namespace kr
{
class Cnode
{
public:
    Cnode (std::string nodeName, int kindCode, int idCode);
    virtual ~Cnode();

    Cnode (const Cnode&) = delete;
    Cnode& operator= (const Cnode&) = delete;

    /** Applies an incoming OSC message's arguments (told to no one: see EditPath::receive). Plain
        nodes ignore them. Throws oscpack's argument exceptions before anything changes. */
    virtual void receive (osc::ReceivedMessageArgumentStream& args);
    /** Builds the node's OSC message for `address` and hands it to `sink`. False when there is
        no message or the sink refused it. */
    virtual bool send (PacketSink& sink, const std::string& address);
    /** Reads blank-separated values; 0 on success, -1 on failure (nothing changed then). */
    virtual int parseValues (const char* text);
    /** Appends the node's values as text; returns the number of characters appended. */
    virtual int formatValues (std::string& out) const;

    void addChild (Cnode* child);

    /** Looks up a descendant by a path relative to this node, without a leading "/";
        a path component matches the first child whose name begins with it. */
    Cnode* findNode (const char* path, std::size_t length) const;
    Cnode* findNode (const char* path) const;
    Cnode* findNode (const std::string& path) const { return findNode (path.data(), path.size()); }

    /** OSC type tags of this node's parameters, without the leading comma ("sfff"). */
    std::string getTypeTags() const;

    /** Calls `fn` once for every node below (or at) this one that holds parameters, in tree order. */
    void forEachParameterNode (const std::function<void (Cnode&)>& fn);
    void forEachParameterNode (const std::function<void (const Cnode&)>& fn) const;

    bool isParameter() const { return (kind & PARAM_FLAG) != 0; }
    bool hasChildren() const { return firstChild != this; }
    /** True for the nodes directly above parameters: the units of messages and preset lines. */
    bool holdsParameters() const { return hasChildren() && firstChild->isParameter(); }

    /** Children in order: for (auto* c = firstChildOrNull(); c; c = nextSiblingOrNull (c)). */
    Cnode* firstChildOrNull() const { return hasChildren() ? firstChild : nullptr; }
    Cnode* nextSiblingOrNull (const Cnode* child) const
    {
        return child->next == this ? nullptr : child->next;
    }

    Cnode* next;       // next sibling; the parent for the last child
    Cnode* firstChild; // first child; the node itself when it has none
    Cnode* parent = nullptr;
    int kind;
    int id;
    std::string name;
    std::string address;
    int addressLength = 0;
};

class Cparam : public Cnode
{
public:
    Cparam (const ParamSpec& spec, int idCode);

    float getValue() const;
    void setValue (float value);
    /** The value of step `i`, the text of step `i` and the step nearest a value (clamped),
        without changing the parameter. */
    float valueAt (int i) const;
    std::string textAt (int i) const;
    int indexOfValue (float value) const;
    int getCoarseIndex() const;
    void setCoarseIndex (int n);
    /** Sets the index clamped to [minIndex, maxIndex]. */
    void setIndex (long long newIndex);

    /** How far `value` lies outside the parameter's range, counted in its steps (of the full
        resolution): 0 within the range, 2.5 for two and a half steps beyond an end, infinity for
        a value that is not a number (or, logarithmic, not above zero). Integer and choice
        parameters count the value as their index. */
    double stepsOutside (double value) const;
    /** Whether a typed `value` is one of the parameter's values: within the range, or less than
        half a step beyond an end (it lands on the end). A field refuses any other value rather
        than clamp it. */
    bool inRange (double value) const { return stepsOutside (value) <= 0.5; }
    /** The range in the parameter's own text, "20.0 to 20k00" (no padding blanks). */
    std::string rangeText() const;

    int parseValues (const char* text) override;
    int formatValues (std::string& out) const override;

    /** Position of the first choice word that `text` begins with, or -1. */
    int findChoice (const char* text) const;
    /** The value as its preset text (a word for choices). */
    std::string text() const;

    int minIndex = 0;
    int maxIndex;
    float lowValue;
    float highOrStep;
    float ceiling;
    int index = 0;
    const char* format;
    const ChoiceWords* choices;
};

/** Base of the nodes that hold parameters: message form, receive and text from the table. */
class CparamNode : public Cnode
{
public:
    CparamNode (const std::string& nodeName, const NodeSpec& spec, int idCode);

    void receive (osc::ReceivedMessageArgumentStream& args) override;
    bool send (PacketSink& sink, const std::string& address) override;
    int parseValues (const char* text) override;
    int formatValues (std::string& out) const override;

    /** Builds the node's message for `address` into a fresh 64-byte packet. */
    PacketPtr makePacket (const std::string& address) const;

    Cparam* param (int i) const { return params[(std::size_t) i]; }
    int paramCount() const { return (int) params.size(); }

    const NodeSpec& spec;

private:
    std::vector<Cparam*> params;
};

class Cioampmode : public CparamNode
{
public:
    Cioampmode();
    Cparam* mode;
};

class Ciospeaker : public CparamNode
{
public:
    Ciospeaker();
    Cparam* value;
};

class Cpeq : public CparamNode
{
public:
    Cpeq (int channel, int band);
    Cparam *type, *freq, *gain, *qual;
};

class Cpeqsection : public Cnode
{
public:
    explicit Cpeqsection (int channel);
    Cpeq* band[8];
};

class Cxover : public CparamNode
{
public:
    Cxover (const char* hpOrLp, int idCode);
    Cparam *type, *freq;
};

class Cxovergain : public CparamNode
{
public:
    explicit Cxovergain (int idCode);
    Cparam* gain;
};

class Cxoversection : public Cnode
{
public:
    explicit Cxoversection (int channel);
    Cxover *hp, *lp;
    Cxovergain* gain;
};

class Cdeqcomp : public CparamNode
{
public:
    explicit Cdeqcomp (int idCode);
    Cparam *mgain, *thres, *ratio;
};

class Cdeqtime : public CparamNode
{
public:
    explicit Cdeqtime (int idCode);
    Cparam *att, *rel;
};

class Cdeqfilt : public CparamNode
{
public:
    explicit Cdeqfilt (int idCode);
    Cparam *type, *freq, *qual;
};

class Cdeq : public Cnode
{
public:
    Cdeq (int channel, int band);
    Cdeqcomp* comp;
    Cdeqtime* time;
    Cdeqfilt* filt;
};

class Cdeqsection : public Cnode
{
public:
    explicit Cdeqsection (int channel);
    Cdeq* band[2];
};

class Cdelay : public CparamNode
{
public:
    explicit Cdelay (int channel);
    Cparam *del, *pol;
};

class Climiter : public CparamNode
{
public:
    explicit Climiter (int channel);
    Cparam *thres, *rel, *hold;
};

class Cchannel : public Cnode
{
public:
    explicit Cchannel (int channel);
    Cpeqsection* peq;
    Cxoversection* xover;
    Cdeqsection* deq;
    Cdelay* delay;
    Climiter* limiter;
};

class Croot : public Cnode
{
public:
    Croot();
    Cioampmode* ampmode;
    Cnode* channelGroup;
    Cchannel* channel[2];
};

/** Takes the values the amplifier sent for a node: the edit path of the node's tree, which tells
    whoever shows or follows the node. */
class NodeReceiver
{
public:
    virtual ~NodeReceiver() = default;
    /** Throws oscpack's argument exceptions before anything changes. */
    virtual void receive (CparamNode& node, osc::ReceivedMessageArgumentStream& args) = 0;
};

/** Gives every descendant of `node` its full address. */
void buildAddresses (Cnode& node);

/** Number of nodes that hold parameters in a tree. */
constexpr int parameterNodeCount = 39;
} // namespace kr
