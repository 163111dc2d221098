#pragma once
// The link's own messages: an OSC message built within the 64 bytes of one report, and a text cut
// to fit one.
#include <juce_core/juce_core.h>
#include <oscpack/osc/OscOutboundPacketStream.h>

#include <functional>

#include "model/Packet.h"

namespace kr
{
/** A packet holding one OSC message built by `write` (address and arguments);
    none when it does not fit a report (maxPacketSize bytes). */
PacketPtr buildPacket (const char* address, const std::function<void (osc::OutboundPacketStream&)>& write = {});

/** `text` cut at a character boundary to the longest that still fits a report as the last
    argument of a message to `address` whose other arguments are `intArguments` int32s. */
juce::String fitTextArgument (const char* address, int intArguments, const juce::String& text);
} // namespace kr
