#pragma once
#include "model/Packet.h"

#include <vector>

namespace kr::test
{
/** Collects the packets that nodes send; installs itself for its lifetime. */
struct RecordingSink : PacketSink
{
    RecordingSink() { setPacketSink (this); }
    ~RecordingSink() override { setPacketSink (nullptr); }
    bool sendPacket (PacketPtr packet) override
    {
        packets.push_back (std::move (packet));
        return true;
    }
    std::vector<PacketPtr> packets;
};
} // namespace kr::test
