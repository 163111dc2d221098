#pragma once
// What the page tests read and make: a packet the page sent, as words; the amplifier's
// message to a node, from words; and a mouse event as the framework would deliver it.
#include <juce_gui_basics/juce_gui_basics.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <string>
#include <vector>

#include "model/EditPath.h"
#include "model/Nodes.h"
#include "model/Packet.h"
#include "model/PresetText.h"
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
    numbers floats), received by `node` through its edit path, as it arrives. */
inline void receiveWords (EditPath& edits, CparamNode& node, const std::string& message)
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
    edits.receive (node, args);
}

/** `values` written into `node` from outside the path (as preset text or a setting written back
    does), announced as `cause`. */
inline void writeNode (EditPath& edits, CparamNode& node, const std::vector<int>& values,
                       EditPath::Cause cause = EditPath::Cause::snapshot)
{
    const auto before = EditPath::indexesOf (node);
    for (int i = 0; i < node.paramCount() && i < (int) values.size(); ++i)
        node.param (i)->index = values[(std::size_t) i];
    edits.tell (node, before, cause);
}

/** Preset text read onto the path's tree as a session reads it: announced as a preset. Returns
    what readPresetText returns. */
inline int readPreset (EditPath& edits, const std::string& text)
{
    const auto before = edits.snapshot();
    const int result = readPresetText (edits.getTree(), text);
    edits.tellChangesSince (before, EditPath::Cause::preset);
    return result;
}

/** One preset line applied to the path's tree, announced as a preset; what parseLine returns. */
inline int applyLine (EditPath& edits, const std::string& line)
{
    const auto before = edits.snapshot();
    const int result = parseLine (edits.getTree(), line);
    edits.tellChangesSince (before, EditPath::Cause::preset);
    return result;
}

/** A node's values as preset text ("OFF 400.00 0.00 1.00") parsed into it, announced as a
    preset; what parseValues returns. */
inline int parseInto (EditPath& edits, CparamNode& node, const std::string& values)
{
    const auto before = EditPath::indexesOf (node);
    const int result = node.parseValues (values.c_str());
    edits.tell (node, before, EditPath::Cause::preset);
    return result;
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
