#pragma once
#include "model/Packet.h"

#include <vector>

namespace kr::test
{
/** Collects the packets that nodes send: the sink of a test's edit path. */
struct RecordingSink : PacketSink
{
    bool sendPacket (PacketPtr packet) override
    {
        packets.push_back (std::move (packet));
        return true;
    }
    std::vector<PacketPtr> packets;
};
} // namespace kr::test
