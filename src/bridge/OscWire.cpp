#include "bridge/OscWire.h"

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <juce_core/juce_core.h>

#include <cstring>

namespace kr::bridge
{
namespace
{
std::uint32_t bigEndian (const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*> (p);
    return (std::uint32_t) b[0] << 24 | (std::uint32_t) b[1] << 16 | (std::uint32_t) b[2] << 8 | b[3];
}

/** The end of the padded OSC string at `at`, or 0 when it does not end within `size`. */
std::size_t stringEnd (const char* data, std::size_t at, std::size_t size)
{
    for (std::size_t k = at; k < size; ++k)
        if (data[k] == 0)
            return (k + 4) & ~std::size_t (3);
    return 0;
}

/** Why a datagram is not the OSC 1.0 form, checked whole before any library reads it (oscpack
    trusts sizes and type tags it is given: a negative element size loops, a blob past the end is
    read); empty when it is. */
std::string malformation (const char* data, std::size_t size, int depth)
{
    if (size < 4 || size % 4 != 0)
        return "an element whose length is not a multiple of 4";
    if (size >= 8 && std::memcmp (data, "#bundle", 8) == 0)
    {
        if (depth >= maxBundleDepth)
            return "bundles nested too deep";
        if (size < 16)
            return "a bundle without its time tag";
        for (std::size_t at = 16; at < size;)
        {
            if (size - at < 4)
                return "a bundle element without its size";
            const std::size_t length = bigEndian (data + at);
            at += 4;
            if (length == 0 || length % 4 != 0 || length > size - at)
                return "a bundle element of a wrong size";
            if (auto why = malformation (data + at, length, depth + 1); ! why.empty())
                return why;
            at += length;
        }
        return {};
    }
    if (data[0] != '/')
        return "neither a message (an address begins with /) nor a bundle";
    const std::size_t tags = stringEnd (data, 0, size);
    if (tags == 0 || tags > size)
        return "an address that does not end";
    for (std::size_t k = 0; data[k] != 0; ++k)
        if ((unsigned char) data[k] <= ' ' || data[k] == 0x7f)
            return "an address with a blank or a control character";
    if (! juce::CharPointer_UTF8::isValidString (data, (int) std::strlen (data)))
        return "an address that is not UTF-8 text";
    if (tags == size)
        return {}; // no type tags: no arguments
    if (data[tags] != ',')
        return "type tags that do not begin with a comma";
    std::size_t at = stringEnd (data, tags, size);
    if (at == 0 || at > size)
        return "type tags that do not end";
    for (std::size_t t = tags + 1; data[t] != 0; ++t)
    {
        std::size_t length = 0;
        switch (data[t])
        {
            case 'i':
            case 'f':
            case 'c':
            case 'r':
            case 'm': length = 4; break;
            case 'h':
            case 't':
            case 'd': length = 8; break;
            case 'T':
            case 'F':
            case 'N':
            case 'I':
            case '[':
            case ']': break;
            case 's':
            case 'S':
            {
                const auto end = at < size ? stringEnd (data, at, size) : 0;
                if (end == 0 || end > size)
                    return "a string argument that does not end";
                length = end - at;
                break;
            }
            case 'b':
            {
                if (size - at < 4)
                    return "a blob without its size";
                const std::size_t bytes = bigEndian (data + at);
                if (bytes > size - at - 4)
                    return "a blob longer than the message";
                length = 4 + ((bytes + 3) & ~std::size_t (3));
                break;
            }
            default: return std::string ("an unknown type tag '") + data[t] + "'";
        }
        if (length > size - at)
            return "arguments missing from the message";
        at += length;
    }
    if (at != size)
        return "bytes after the message's arguments";
    return {};
}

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
        {
            const char* text = a->AsStringUnchecked();
            if (! juce::CharPointer_UTF8::isValidString (text, (int) std::strlen (text)) && msg.refused.empty())
                msg.refused = "a string argument that is not UTF-8 text";
            msg.args.emplace_back (std::string (text));
        }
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
    if (const auto why = malformation (data, size, 0); ! why.empty())
    {
        d.error = "not an OSC packet: " + why;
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
