#pragma once
// What the page tests read and make: a packet the page sent, as words; the amplifier's
// message to a node, from words; and a mouse event as the framework would deliver it.
#include <juce_gui_basics/juce_gui_basics.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <string>
#include <vector>

#include "model/Nodes.h"
#include "model/Packet.h"
#include "support/RecordingSink.h"

namespace kr::test
{
/** "address arg arg ...", floats with two decimals. */
inline std::string describe (const OscPacket& packet)
{
    osc::ReceivedPacket p (packet.bytes(), (osc::osc_bundle_element_size_t) packet.size);
    osc::ReceivedMessage m (p);
    std::string s = m.AddressPattern();
    for (auto a = m.ArgumentsBegin(); a != m.ArgumentsEnd(); ++a)
    {
        s += " ";
        if (a->IsFloat())
            s += juce::String (a->AsFloat(), 2).toStdString();
        else if (a->IsString())
            s += a->AsString();
        else if (a->IsInt32())
            s += std::to_string (a->AsInt32());
    }
    return s;
}

/** The packets caught since the last call, as `describe` writes them. */
inline std::vector<std::string> takeSent (RecordingSink& sink)
{
    std::vector<std::string> s;
    for (auto& p : sink.packets)
        s.push_back (describe (*p));
    sink.packets.clear();
    return s;
}

/** The amplifier's message "address arg ..." (as `describe` writes it; words are strings,
    numbers floats), received by `node` as it arrives. */
inline void receiveWords (Cnode& node, const std::string& message)
{
    const auto words = juce::StringArray::fromTokens (juce::String (message), " ", "");
    char buffer[64];
    osc::OutboundPacketStream s (buffer, sizeof buffer);
    s << osc::BeginMessage (words[0].toRawUTF8());
    for (int i = 1; i < words.size(); ++i)
        if (words[i].containsOnly ("+-0123456789."))
            s << words[i].getFloatValue();
        else
            s << words[i].toRawUTF8();
    s << osc::EndMessage;
    osc::ReceivedPacket p (s.Data(), (osc::osc_bundle_element_size_t) s.Size());
    osc::ReceivedMessage m (p);
    auto args = m.ArgumentStream();
    node.receive (args);
}

/** A mouse event at `position` in `component`. */
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<int> position)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, position.toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now,
                             position.toFloat(), now, 1, true);
}
} // namespace kr::test
