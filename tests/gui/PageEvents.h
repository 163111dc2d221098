#pragma once
// What the page tests read and make: a packet the page sent, as words, and a mouse event
// as the framework would deliver it.
#include <juce_gui_basics/juce_gui_basics.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <string>

#include "model/Packet.h"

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

/** A mouse event at `position` in `component`. */
inline juce::MouseEvent mouseAt (juce::Component& component, juce::Point<int> position)
{
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (source, position.toFloat(), {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now,
                             position.toFloat(), now, 1, true);
}
} // namespace kr::test
