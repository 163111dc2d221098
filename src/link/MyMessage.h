#pragma once
// The message that carries a received packet, or a link-failure notice, to the
// message hub's listener on the message thread.
#include <juce_events/juce_events.h>

namespace kr
{
struct MyMessage : juce::Message
{
    /** A received packet: `data` holds 4 bytes, then the packet (its whole length, nothing after it). */
    static constexpr int packetKind = 0;
    /** The link failed: `data` is empty. */
    static constexpr int linkFailureKind = -1;
    /** The amplifier is present but the transport may not open it (no permission): `data` is empty.
        Posted once each time this is first seen after the amplifier was openable or absent. */
    static constexpr int accessDeniedKind = -2;
    /** The open device went away (unplugged, its virtual device closed): `data` holds the
        transport's open count (an unsigned int) of that device. Posted once per device. */
    static constexpr int deviceGoneKind = -3;
    /** The amplifier is present but another program of the project holds it (DeviceLock.h):
        `data` says who, in UTF-8. Posted once each time this is first seen, or the holder changes. */
    static constexpr int inUseKind = -4;

    /** Offset of the packet in a received packet's block, and the size of the transport's block. */
    static constexpr int packetOffset = 4;
    static constexpr int blockSize = 68;

    MyMessage (int kind, juce::MemoryBlock d) : messageKind (kind), data (std::move (d)) {}

    int messageKind;
    juce::MemoryBlock data;
};
} // namespace kr
