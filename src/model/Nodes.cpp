#include "model/Nodes.h"

#include "model/ValueText.h"

#include <oscpack/osc/OscOutboundPacketStream.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace kr
{
namespace
{
bool isAsciiAlnum (char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isBlank (char c) { return c == ' ' || c == '\t'; }

// "round": add 0.5 in double precision and truncate toward zero, then clamp. Any
// value that is not a number lands on the lowest index.
int roundToIndex (double scaled, int minIndex, int maxIndex)
{
    double r = scaled + 0.5;
    if (! (r >= (double) minIndex))
        return minIndex;
    if (r >= (double) maxIndex)
        return maxIndex;
    return (int) r;
}
} // namespace

//==============================================================================
Cnode::Cnode (std::string nodeName, int kindCode, int idCode)
    : next (this), firstChild (this), kind (kindCode), id (idCode), name (std::move (nodeName))
{
}

Cnode::~Cnode()
{
    Cnode* child = firstChildOrNull();
    while (child != nullptr)
    {
        Cnode* following = nextSiblingOrNull (child);
        delete child;
        child = following;
    }
}

void Cnode::receive (osc::ReceivedMessageArgumentStream&) {}
bool Cnode::send (PacketSink&, const std::string&) { return false; }
int Cnode::parseValues (const char*) { return -1; }
int Cnode::formatValues (std::string&) const { return 0; }

void Cnode::addChild (Cnode* child)
{
    child->parent = this;
    child->next = this;
    if (! hasChildren())
    {
        firstChild = child;
        return;
    }
    Cnode* last = firstChild;
    while (last->next != this)
        last = last->next;
    last->next = child;
}

Cnode* Cnode::findNode (const char* path) const
{
    return path == nullptr ? nullptr : findNode (path, std::strlen (path));
}

Cnode* Cnode::findNode (const char* path, std::size_t length) const
{
    if (path == nullptr)
        return nullptr;

    const Cnode* node = this;
    std::size_t pos = 0;
    while (pos < length)
    {
        std::size_t run = 0;
        while (pos + run < length && isAsciiAlnum (path[pos + run]))
            ++run;
        if (run == 0)
            return nullptr;

        Cnode* match = nullptr;
        for (Cnode* c = node->firstChildOrNull(); c != nullptr; c = node->nextSiblingOrNull (c))
        {
            if (c->name.size() >= run && std::memcmp (c->name.data(), path + pos, run) == 0)
            {
                match = c;
                break;
            }
        }
        if (match == nullptr)
            return nullptr;
        if (pos + run >= length || path[pos + run] != '/')
            return match;
        pos += run + 1;
        node = match;
    }
    return nullptr; // empty path, or one that ended with "/"
}

std::string Cnode::getTypeTags() const
{
    std::string tags;
    for (Cnode* c = firstChildOrNull(); c != nullptr; c = nextSiblingOrNull (c))
    {
        switch (c->kind)
        {
            case PARAM_INT: tags += 'i'; break;
            case PARAM_CHOICE: tags += 's'; break;
            case PARAM_LINEAR:
            case PARAM_LOG: tags += 'f'; break;
            default: break;
        }
    }
    return tags;
}

void Cnode::forEachParameterNode (const std::function<void (Cnode&)>& fn)
{
    for (Cnode* c = firstChildOrNull(); c != nullptr; c = nextSiblingOrNull (c))
    {
        if (c->isParameter())
        {
            fn (*this);
            return;
        }
        c->forEachParameterNode (fn);
    }
}

void Cnode::forEachParameterNode (const std::function<void (const Cnode&)>& fn) const
{
    const_cast<Cnode*> (this)->forEachParameterNode ([&fn] (Cnode& node) { fn (node); });
}

void buildAddresses (Cnode& node)
{
    for (Cnode* c = node.firstChildOrNull(); c != nullptr; c = node.nextSiblingOrNull (c))
    {
        c->address = node.address + "/" + c->name;
        c->addressLength = (int) c->address.size();
        buildAddresses (*c);
    }
}

//==============================================================================
Cparam::Cparam (const ParamSpec& spec, int idCode)
    : Cnode (spec.name, spec.kind, idCode),
      maxIndex (spec.maxIndex),
      lowValue (spec.low),
      highOrStep (spec.high),
      ceiling (0.0f),
      format (spec.format),
      choices (spec.choices)
{
    if (kind == PARAM_LOG)
    {
        ceiling = spec.high;
        highOrStep = std::log (ceiling / lowValue) / (float) maxIndex;
    }
}

float Cparam::getValue() const { return valueAt (index); }

float Cparam::valueAt (int i) const
{
    switch (kind)
    {
        case PARAM_LINEAR:
            return std::min (lowValue + (highOrStep - lowValue) * (float) i / (float) maxIndex, highOrStep);
        case PARAM_LOG:
            return std::min (lowValue * std::exp ((float) i * highOrStep), ceiling);
        default:
            return (float) i;
    }
}

// Integers: the integer part, clamped; not-a-number gives the lowest index.
void Cparam::setValue (float v) { index = indexOfValue (v); }

int Cparam::getCoarseIndex() const
{
    return kind == PARAM_LOG ? index / COARSE_FACTOR : index;
}

void Cparam::setCoarseIndex (int n)
{
    setIndex (kind == PARAM_LOG ? (long long) n * COARSE_FACTOR : (long long) n);
}

void Cparam::setIndex (long long newIndex)
{
    index = (int) std::clamp (newIndex, (long long) minIndex, (long long) maxIndex);
}

double Cparam::stepsOutside (double v) const
{
    constexpr double far = std::numeric_limits<double>::infinity();
    if (! std::isfinite (v))
        return far;
    switch (kind)
    {
        case PARAM_LINEAR:
        {
            const double step = ((double) highOrStep - (double) lowValue) / (double) maxIndex;
            if (v < (double) lowValue)
                return ((double) lowValue - v) / step;
            return v > (double) highOrStep ? (v - (double) highOrStep) / step : 0.0;
        }
        case PARAM_LOG:
            if (! (v > 0.0))
                return far;
            if (v < (double) lowValue)
                return std::log ((double) lowValue / v) / (double) highOrStep;
            return v > (double) ceiling ? std::log (v / (double) ceiling) / (double) highOrStep : 0.0;
        default:
            if (v < (double) minIndex)
                return (double) minIndex - v;
            return v > (double) maxIndex ? v - (double) maxIndex : 0.0;
    }
}

std::string Cparam::rangeText() const
{
    auto trimmed = [] (std::string t) {
        const auto first = t.find_first_not_of (' ');
        return first == std::string::npos ? std::string() : t.substr (first, t.find_last_not_of (' ') - first + 1);
    };
    return trimmed (textAt (minIndex)) + " to " + trimmed (textAt (maxIndex));
}

int Cparam::findChoice (const char* text) const
{
    if (choices == nullptr || text == nullptr)
        return -1;
    for (int i = 0; i < choices->count; ++i)
    {
        const char* word = (*choices)[i];
        if (std::strncmp (text, word, std::strlen (word)) == 0)
            return i;
    }
    return -1;
}

int Cparam::parseValues (const char* text)
{
    switch (kind)
    {
        case PARAM_INT:
        {
            int v = 0;
            int used = parseIntText (text, v);
            if (used > 0)
                setIndex (v); // kept within the range, like every other way in
            return used;
        }
        case PARAM_CHOICE:
        {
            int i = findChoice (text);
            if (i < 0)
                return 0;
            index = i;
            return (int) std::strlen ((*choices)[i]);
        }
        default:
        {
            float v = 0.0f;
            int used = parseFloatText (text, v);
            setValue (used > 0 ? v : 0.0f);
            // Kilohertz text is cut, not rounded ("10k26" stands for 10260 up to 10269.9):
            // take a step that writes the same text again, so that saving and loading
            // over and over never drifts.
            if (used > 0 && std::memchr (text, 'k', (std::size_t) used) != nullptr)
            {
                const auto wanted = formatString (format, (double) v);
                for (int guard = 0; guard < 1000 && index < maxIndex && this->text() != wanted
                     && this->text() < wanted && this->text().size() == wanted.size();
                     ++guard)
                    ++index;
            }
            return used;
        }
    }
}

std::string Cparam::text() const { return textAt (index); }

std::string Cparam::textAt (int i) const
{
    switch (kind)
    {
        case PARAM_INT: return formatString (format, i);
        case PARAM_CHOICE: return (choices != nullptr && i >= 0 && i < choices->count) ? (*choices)[i] : "";
        default: return formatString (format, (double) valueAt (i));
    }
}

int Cparam::indexOfValue (float v) const
{
    switch (kind)
    {
        case PARAM_LINEAR: return roundToIndex ((v - lowValue) * (float) maxIndex / (highOrStep - lowValue), minIndex, maxIndex);
        case PARAM_LOG: return v > 0.0f ? roundToIndex (std::log (v / lowValue) / highOrStep, minIndex, maxIndex) : 0;
        default:
            if (! (v >= (float) minIndex))
                return minIndex;
            if (v >= (float) maxIndex)
                return maxIndex;
            return (int) v;
    }
}

int Cparam::formatValues (std::string& out) const
{
    std::string t = text();
    out += t;
    return (int) t.size();
}

//==============================================================================
CparamNode::CparamNode (const std::string& nodeName, const NodeSpec& nodeSpec, int idCode)
    : Cnode (nodeName, nodeSpec.kind, idCode), spec (nodeSpec)
{
    for (int i = 0; i < spec.paramCount; ++i)
    {
        auto* p = new Cparam (spec.params[i], spec.kind);
        addChild (p);
        params.push_back (p);
    }
}

PacketPtr CparamNode::makePacket (const std::string& addr) const
{
    auto packet = std::make_unique<OscPacket>();
    osc::OutboundPacketStream stream (packet->data.data(), OscPacket::capacity);
    stream << osc::BeginMessage (addr.c_str());
    for (auto* p : params)
    {
        switch (p->kind)
        {
            case PARAM_CHOICE: stream << (*p->choices)[p->index]; break;
            case PARAM_INT: stream << (osc::int32) p->index; break;
            default: stream << p->getValue(); break;
        }
    }
    stream << osc::EndMessage;
    packet->size = stream.Size();
    // Every node's message fits a report by the address space's design.
    jassert (packet->size <= maxPacketSize);
    if (packet->size > maxPacketSize)
        return nullptr;
    return packet;
}

bool CparamNode::send (PacketSink& sink, const std::string& addr)
{
    auto packet = makePacket (addr);
    return packet != nullptr && sink.sendPacket (std::move (packet));
}

void CparamNode::receive (osc::ReceivedMessageArgumentStream& args)
{
    struct Arg
    {
        const char* s = nullptr;
        float f = 0.0f;
        osc::int32 i = 0;
    };
    Arg values[8];
    const int n = std::min (paramCount(), 8);

    // Read everything first, so a rejected message changes nothing.
    for (int k = 0; k < n; ++k)
    {
        switch (params[(std::size_t) k]->kind)
        {
            case PARAM_CHOICE: args >> values[k].s; break;
            case PARAM_INT: args >> values[k].i; break;
            default: args >> values[k].f; break;
        }
    }
    args >> osc::EndMessage;

    for (int k = 0; k < n; ++k)
    {
        Cparam* p = params[(std::size_t) k];
        switch (p->kind)
        {
            case PARAM_CHOICE:
                if (int i = p->findChoice (values[k].s); i >= 0)
                    p->index = i;
                break;
            case PARAM_INT: p->setIndex (values[k].i); break;
            default: p->setValue (values[k].f); break;
        }
    }
}

int CparamNode::parseValues (const char* text)
{
    if (text == nullptr)
        return -1;

    int saved[8];
    const int n = std::min (paramCount(), 8);
    for (int k = 0; k < n; ++k)
        saved[k] = params[(std::size_t) k]->index;

    const char* p = text;
    for (int k = 0; k < n; ++k)
    {
        while (isBlank (*p))
            ++p;
        const int used = params[(std::size_t) k]->parseValues (p);
        if (used < 1)
        {
            // A value that cannot be read rejects the whole text.
            for (int j = 0; j < n; ++j)
                params[(std::size_t) j]->index = saved[j];
            return -1;
        }
        p += used;
        if (! isBlank (*p))
            break; // the remaining parameters keep their values
        ++p;
    }
    return 0;
}

int CparamNode::formatValues (std::string& out) const
{
    const auto start = out.size();
    for (auto* p : params)
    {
        out += ' ';
        if (p->formatValues (out) == 0)
            break;
    }
    return (int) (out.size() - start);
}

//==============================================================================
Cioampmode::Cioampmode() : CparamNode ("ampmode", ampModeSpec, 0), mode (param (0)) {}

Ciospeaker::Ciospeaker() : CparamNode ("speaker", speakerSpec, 0), value (param (0)) {}

Cpeq::Cpeq (int c, int b)
    : CparamNode (std::to_string (b), peqSpec, c + b * 256),
      type (param (0)), freq (param (1)), gain (param (2)), qual (param (3))
{
}

Cpeqsection::Cpeqsection (int c) : Cnode ("peq", KIND_PEQ, c)
{
    for (int b = 1; b <= 8; ++b)
        addChild (band[b - 1] = new Cpeq (c, b));
}

Cxover::Cxover (const char* hpOrLp, int idCode)
    : CparamNode (hpOrLp, xoverSpec, idCode), type (param (0)), freq (param (1))
{
}

Cxovergain::Cxovergain (int idCode) : CparamNode ("gain", xoverGainSpec, idCode), gain (param (0)) {}

Cxoversection::Cxoversection (int c) : Cnode ("xover", KIND_XOVER, c)
{
    addChild (hp = new Cxover ("hp", c));
    addChild (lp = new Cxover ("lp", c + 256));
    addChild (gain = new Cxovergain (c + 512));
}

Cdeqcomp::Cdeqcomp (int idCode)
    : CparamNode ("comp", deqCompSpec, idCode), mgain (param (0)), thres (param (1)), ratio (param (2))
{
}

Cdeqtime::Cdeqtime (int idCode) : CparamNode ("time", deqTimeSpec, idCode), att (param (0)), rel (param (1)) {}

Cdeqfilt::Cdeqfilt (int idCode)
    : CparamNode ("filt", deqFiltSpec, idCode), type (param (0)), freq (param (1)), qual (param (2))
{
}

Cdeq::Cdeq (int c, int b) : Cnode (std::to_string (b), KIND_DEQ, c + b * 256)
{
    const int base = c + b * 256;
    addChild (comp = new Cdeqcomp (base | 0x10000));
    addChild (time = new Cdeqtime (base | 0x20000));
    addChild (filt = new Cdeqfilt (base | 0x40000));
}

Cdeqsection::Cdeqsection (int c) : Cnode ("deq", KIND_DEQ, c)
{
    for (int b = 1; b <= 2; ++b)
        addChild (band[b - 1] = new Cdeq (c, b));
}

Cdelay::Cdelay (int c) : CparamNode ("delay", delaySpec, c), del (param (0)), pol (param (1)) {}

Climiter::Climiter (int c)
    : CparamNode ("limiter", limiterSpec, c), thres (param (0)), rel (param (1)), hold (param (2))
{
}

Cchannel::Cchannel (int c) : Cnode (std::to_string (c), KIND_CHANNEL, c)
{
    addChild (peq = new Cpeqsection (c));
    addChild (xover = new Cxoversection (c));
    addChild (deq = new Cdeqsection (c));
    addChild (delay = new Cdelay (c));
    addChild (limiter = new Climiter (c));
}

Croot::Croot() : Cnode ("/", KIND_ROOT, 0)
{
    channelGroup = new Cnode ("channel", KIND_CHANNEL, 0);
    for (int c = 1; c <= 2; ++c)
        channelGroup->addChild (channel[c - 1] = new Cchannel (c));
    addChild (ampmode = new Cioampmode());
    addChild (channelGroup);
}
} // namespace kr
