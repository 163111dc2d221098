// Hostile reports on the receive path, delivered as the transport delivers them: each
// report through the transport's input checks into the reused block, then to the hub's
// handleMessage on this thread. The hub runs over a bus without devices.
#include <gtest/gtest.h>

#include "link/MyMessage.h"
#include "link/OscCom.h"
#include "model/Nodes.h"
#include "support/FakeAmplifier.h"
#include "support/ScriptedView.h"

using namespace kr;
using namespace kr::test;

namespace
{
class NoDevices : public HidBus
{
public:
    std::vector<HidDeviceInfo> enumerate() override { return {}; }
    std::unique_ptr<HidDevice> open (const HidDeviceInfo&, int& error) override
    {
        error = ENODEV;
        return nullptr;
    }
};

struct ReceivePath : ::testing::Test
{
    ReceivePath()
    {
        buildAddresses (tree);
        hub = std::make_unique<OscCom> (view, tree, &speaker, std::make_unique<NoDevices>());
        hub->linkActive = true;
        hub->online = 1;
    }
    ~ReceivePath() override { hub.reset(); }

    /** One input report carrying `bytes` as its packet. */
    void deliver (const std::vector<char>& bytes)
    {
        std::uint8_t report[hidReportSize] = {};
        report[1] = (std::uint8_t) bytes.size();
        std::memcpy (report + 2, bytes.data(), std::min<std::size_t> (bytes.size(), hidReportSize - 2));
        if (const auto size = UsbConnection::takeInputPacket (report, block))
            hub->handleMessage (MyMessage (MyMessage::packetKind, juce::MemoryBlock (block, size)));
    }

    Croot tree;
    Ciospeaker speaker;
    ScriptedView view;
    std::unique_ptr<OscCom> hub;
    std::uint8_t block[MyMessage::blockSize] = {};
};
} // namespace

// Names and texts are not necessarily UTF-8: bytes that are not become "?", valid UTF-8
// comes through as it is, and nothing reads or writes beyond the text.
TEST_F (ReceivePath, TextsThatAreNotUtf8ArriveWithQuestionMarks)
{
    const std::string invalid = "AB\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0\xe0";
    const std::string valid = "B\xc3\xbchne"; // "Bühne"

    for (const auto& [text, shown] : { std::pair { invalid, std::string ("AB??????????????") },
                                       std::pair { valid, valid } })
    {
        SCOPED_TRACE (shown);
        view.answerConnect = false;
        deliver (oscMessage ("/info", [&] (auto& s) { s << text.c_str() << "\xff\xfe" << (osc::int32) 1; }).bytes);
        ASSERT_FALSE (view.identities.empty());
        EXPECT_EQ (view.identities.back().name, juce::String::fromUTF8 (shown.c_str()));

        deliver (oscMessage ("/preset/name", [&] (auto& s) { s << (osc::int32) 4 << (osc::int32) 0 << text.c_str(); }).bytes);
        EXPECT_EQ (view.slots[4], juce::String::fromUTF8 (shown.c_str()));

        deliver (oscMessage ("/preset/load", [&] (auto& s) { s << (osc::int32) 4 << (osc::int32) 0 << text.c_str(); }).bytes);
        ASSERT_FALSE (view.loaded.empty());
        EXPECT_EQ (view.loaded.back(), juce::String::fromUTF8 (shown.c_str()));
    }

    // The lock code's four bytes come from the amplifier too.
    deliver (oscMessage ("/lock", [] (auto& s) { s << (osc::int32) 0x31e0e0e0; }).bytes);
    ASSERT_FALSE (view.lockStates.empty());
    EXPECT_EQ (view.lockStates.back(), "???1");
}

// A blob argument whose size runs past the message made the decoder read beyond the packet
// (far beyond with a second blob). No amplifier message has blobs: such packets are dropped.
TEST_F (ReceivePath, PacketsWithBlobArgumentsAreDroppedUnread)
{
    // `head`: the address with its padding; the decoder looks only at the last byte of each
    // 4-byte group for the address's end.
    const auto packet = [] (std::string head, const char* tags, std::vector<std::uint32_t> words) {
        std::vector<char> bytes (head.begin(), head.end());
        const std::string t (tags);
        bytes.insert (bytes.end(), t.begin(), t.end());
        bytes.resize ((bytes.size() / 4 + 1) * 4, 0);
        for (auto w : words)
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes.push_back ((char) (w >> shift));
        return bytes;
    };
    const std::string delay ("/channel/1/delay\0\0\0\0", 20);
    const std::vector<char> packets[] = {
        packet (delay, ",bb", { 0x7ffffff0u, 0x7ffffff0u }),
        packet (delay, ",b", { 0x40u }),
        packet (delay, ",fb", { 0x40a00000u, 0xfffffff0u }),
        packet (std::string ("/info\0\0\xff\xff\xff\xff\0", 12), ",bb", { 0x7ffffff0u, 0x7ffffff0u }),
    };
    for (const auto& bytes : packets)
        deliver (bytes);
    EXPECT_EQ (tree.channel[0]->delay->del->index, 0);

    deliver (oscMessage ("/channel/1/delay", [] (auto& s) { s << 5.0f << (osc::int32) 180; }).bytes);
    EXPECT_GT (tree.channel[0]->delay->del->index, 0);
    EXPECT_EQ (tree.channel[0]->delay->pol->index, 180);
}
