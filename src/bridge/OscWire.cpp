#include "bridge/OscWire.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

namespace kr::bridge
{
namespace
{
void readMessage (const osc::ReceivedMessage& m, Datagram& out)
{
    Message msg;
    msg.address = m.AddressPattern();
    for (auto a = m.ArgumentsBegin(); a != m.ArgumentsEnd(); ++a)
    {
        const char tag = a->TypeTag();
        msg.tags += tag;
        if (a->IsInt32())
            msg.args.emplace_back ((std::int32_t) a->AsInt32Unchecked());
        else if (a->IsFloat())
            msg.args.emplace_back (a->AsFloatUnchecked());
        else if (a->IsString())
            msg.args.emplace_back (std::string (a->AsStringUnchecked()));
        else if (msg.refused.empty())
            msg.refused = std::string ("an argument of type '") + tag + "' is not taken (only i, f and s are)";
    }
    out.messages.push_back (std::move (msg));
}

void readElement (const osc::ReceivedPacket& packet, Datagram& out, int depth)
{
    if (! packet.IsBundle())
    {
        if (out.messages.size() >= maxMessagesPerDatagram)
            throw osc::MalformedPacketException ("too many messages in one datagram");
        readMessage (osc::ReceivedMessage (packet), out);
        return;
    }
    if (depth >= maxBundleDepth)
        throw osc::MalformedBundleException ("bundles nested too deep");
    const osc::ReceivedBundle bundle (packet);
    // Each element is read as a packet of its own, which checks it whole.
    for (auto e = bundle.ElementsBegin(); e != bundle.ElementsEnd(); ++e)
        readElement (osc::ReceivedPacket (e->Contents(), e->Size()), out, depth + 1);
}
} // namespace

Datagram readDatagram (const char* data, std::size_t size)
{
    Datagram d;
    if (size == 0 || size % 4 != 0 || size > 65536)
    {
        d.error = "not an OSC packet (its length is not a multiple of 4)";
        return d;
    }
    try
    {
        readElement (osc::ReceivedPacket (data, (osc::osc_bundle_element_size_t) size), d, 0);
    }
    catch (const osc::Exception& e)
    {
        d.messages.clear();
        d.error = std::string ("not an OSC packet: ") + e.what();
    }
    return d;
}

Out& Out::i (std::int32_t v)
{
    args.emplace_back (v);
    return *this;
}

Out& Out::f (float v)
{
    args.emplace_back (v);
    return *this;
}

Out& Out::s (const std::string& v)
{
    args.emplace_back (v);
    return *this;
}

std::string Out::bytes() const
{
    std::size_t size = address.size() + 8 + args.size() + 4;
    for (const auto& a : args)
        size += std::holds_alternative<std::string> (a) ? std::get<std::string> (a).size() + 4 : 4;
    std::vector<char> buffer (size + 16);
    osc::OutboundPacketStream stream (buffer.data(), buffer.size());
    stream << osc::BeginMessage (address.c_str());
    for (const auto& a : args)
    {
        if (const auto* n = std::get_if<std::int32_t> (&a))
            stream << (osc::int32) *n;
        else if (const auto* x = std::get_if<float> (&a))
            stream << *x;
        else
            stream << std::get<std::string> (a).c_str();
    }
    stream << osc::EndMessage;
    return std::string (stream.Data(), stream.Size());
}
} // namespace kr::bridge
