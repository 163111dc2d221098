// The USB transport's thread: finding and greeting the amplifier, the output slot,
// input report checks, the held-closed state, unplugging, write retries; against
// virtual devices on sockets and small in-process buses.
#include <gtest/gtest.h>

#include "link/MessageWait.h"
#include "link/MyMessage.h"
#include "link/UsbConnection.h"
#include "link/VirtualHidBus.h"
#include "support/VirtualDevice.h"

#include <cerrno>
#include <cstring>

#include <sys/eventfd.h>
#include <unistd.h>

using namespace kr;
using namespace kr::test;

namespace
{
bool pump (const std::function<bool()>& done, int timeoutMs = 3000)
{
    return runMessagesUntil (done, std::chrono::milliseconds (timeoutMs));
}

void pumpFor (int ms) { runMessagesFor (std::chrono::milliseconds (ms)); }

/** The hub's side: collects what the transport posts. */
struct Inbox : juce::MessageListener
{
    void handleMessage (const juce::Message& m) override
    {
        const auto& message = dynamic_cast<const MyMessage&> (m);
        kinds.push_back (message.messageKind);
        blocks.push_back (message.data);
    }
    /** The posted packets, as strings of their L bytes. */
    std::vector<std::string> packets (const std::vector<int>& lengths) const
    {
        std::vector<std::string> p;
        for (std::size_t i = 0; i < blocks.size() && i < lengths.size(); ++i)
            p.emplace_back (static_cast<const char*> (blocks[i].getData()) + 4, (std::size_t) lengths[i]);
        return p;
    }
    std::vector<int> kinds;
    std::vector<juce::MemoryBlock> blocks;
};

/** Counts the calls a transport makes on a bus and its devices; each call wakes the test's
    waits, which watch the transport's state. */
struct Counters
{
    std::atomic<int> enumerations { 0 }, opens { 0 }, reads { 0 }, writes { 0 };
};

class CountingBus : public HidBus
{
public:
    CountingBus (std::unique_ptr<HidBus> b, Counters& c) : inner (std::move (b)), counters (c) {}

    std::vector<HidDeviceInfo> enumerate() override
    {
        ++counters.enumerations;
        auto found = inner->enumerate();
        wakeMessageWaits();
        return found;
    }
    std::unique_ptr<HidDevice> open (const HidDeviceInfo& info, int& error) override
    {
        auto device = inner->open (info, error);
        wakeMessageWaits();
        if (device == nullptr)
            return nullptr;
        ++counters.opens;
        return std::make_unique<Device> (std::move (device), counters);
    }

private:
    struct Device : HidDevice
    {
        Device (std::unique_ptr<HidDevice> d, Counters& c) : inner (std::move (d)), counters (c) {}
        std::uint16_t vendorId() const override { return inner->vendorId(); }
        std::uint16_t productId() const override { return inner->productId(); }
        std::string string4() override { return inner->string4(); }
        int pollFd() const override { return inner->pollFd(); }
        HidReadResult read (std::uint8_t* report) override
        {
            ++counters.reads;
            const auto result = inner->read (report);
            wakeMessageWaits();
            return result;
        }
        HidWriteResult write (const std::uint8_t* report, int timeoutMs) override
        {
            ++counters.writes;
            const auto result = inner->write (report, timeoutMs);
            wakeMessageWaits();
            return result;
        }
        std::unique_ptr<HidDevice> inner;
        Counters& counters;
    };
    std::unique_ptr<HidBus> inner;
    Counters& counters;
};

const char infoPacket[12] = { '/', 'i', 'n', 'f', 'o', 0, 0, 0, ',', 0, 0, 0 };

struct TransportTest : ::testing::Test
{
    void start()
    {
        usb = std::make_unique<UsbConnection> (
            inbox, std::make_unique<CountingBus> (std::make_unique<VirtualHidBus> (dir.path()), counters),
            [this] {
                ++slotsFreed;
                wakeMessageWaits();
            });
    }

    /** Fills the output slot as the hub does. */
    void fillSlot (const void* packet, int length) { ASSERT_TRUE (usb->offer (packet, length)); }

    /** Starts with `amp` present and waits until it has been greeted. */
    void startAndGreet (VirtualDevice& amp)
    {
        start();
        ASSERT_TRUE (amp.waitForReports (1, 3000));
        ASSERT_TRUE (pump ([&] { return usb->isOpen(); }));
    }

    TempDir dir;
    Inbox inbox;
    Counters counters;
    std::atomic<int> slotsFreed { 0 };
    std::unique_ptr<UsbConnection> usb;

    ~TransportTest() override { usb.reset(); }
};
} // namespace

TEST_F (TransportTest, OpensTheFirstDeviceWithTheAmplifiersIdsAndAPString)
{
    // In enumeration order: things that are no amplifier, then two amplifiers.
    auto options = [] (std::uint16_t vendor, std::uint16_t product, const char* s4) {
        VirtualDevice::Options o;
        o.vendorId = vendor;
        o.productId = product;
        o.string4 = s4;
        return o;
    };
    VirtualDevice::Options badMagic;
    badMagic.firstDatagram = std::vector<std::uint8_t> (32, 'Z');
    VirtualDevice::Options silent;
    silent.sendDescriptor = false;
    std::vector<std::unique_ptr<VirtualDevice>> others;
    others.push_back (std::make_unique<VirtualDevice> (dir.path(), "a-bad-magic", badMagic));
    others.push_back (std::make_unique<VirtualDevice> (dir.path(), "b-silent", silent));
    others.push_back (std::make_unique<VirtualDevice> (dir.path(), "c-other-vendor", options (0x1208, 0x4B52, "AP")));
    others.push_back (std::make_unique<VirtualDevice> (dir.path(), "d-other-product", options (0x1209, 0x4B53, "AP")));
    others.push_back (std::make_unique<VirtualDevice> (dir.path(), "e-string-XP", options (0x1209, 0x4B52, "XP-amp")));
    others.push_back (std::make_unique<VirtualDevice> (dir.path(), "f-string-A", options (0x1209, 0x4B52, "A")));
    others.push_back (std::make_unique<VirtualDevice> (dir.path(), "g-string-ap", options (0x1209, 0x4B52, "ap")));
    VirtualDevice first (dir.path(), "h-amp", options (0x1209, 0x4B52, "AP-1"));
    VirtualDevice second (dir.path(), "i-amp", options (0x1209, 0x4B52, "AP-2"));

    startAndGreet (first);
    pumpFor (300);

    ASSERT_EQ (first.reports().size(), 1u);
    const auto report = first.reports()[0];
    EXPECT_EQ (report[0], 0);
    EXPECT_EQ (report[1], 12);
    EXPECT_EQ (std::memcmp (report.data() + 2, infoPacket, 12), 0);
    EXPECT_EQ (first.openConnectionCount(), 1);
    EXPECT_EQ (second.connectionCount(), 0);
    for (auto& o : others)
        EXPECT_TRUE (o->reports().empty()) << o->path();
}

TEST_F (TransportTest, PostsOnlyInputReportsWithAnAcceptablePacket)
{
    VirtualDevice amp (dir.path(), "amp");
    startAndGreet (amp);

    struct Case
    {
        int length;
        char first;
        bool posted;
    };
    const Case cases[] = {
        { 8, '/', true },
        { 6, '/', false },
        { 0, '/', false },
        { 63, '/', false },
        { 255, '/', false },
        { 8, 'x', false },
        { 60, '/', true },
        { 62, '/', false },
        { 4, '/', true },
    };
    std::vector<int> postedLengths;
    std::vector<std::string> expected;
    for (const auto& c : cases)
    {
        VirtualDevice::Report r {};
        r[0] = 0x55; // the report ID byte is not looked at
        r[1] = (std::uint8_t) c.length;
        r[2] = (std::uint8_t) c.first;
        for (int i = 3; i < 64; ++i)
            r[(std::size_t) i] = (std::uint8_t) ('a' + (i + c.length) % 26);
        amp.send (r);
        if (c.posted)
        {
            postedLengths.push_back (c.length);
            expected.emplace_back (reinterpret_cast<const char*> (r.data()) + 2, (std::size_t) c.length);
        }
    }
    // Datagrams that are no report at all, then a last good packet.
    amp.sendRaw ("", 0);
    amp.sendRaw ("\0\x08/abc", 6);
    const char last[8] = { '/', 'l', 'a', 's', 't', 0, 0, 0 };
    amp.sendPacket (last, 8);
    postedLengths.push_back (8);
    expected.emplace_back (last, 8);

    ASSERT_TRUE (pump ([&] { return inbox.blocks.size() >= expected.size(); }));
    pumpFor (50);
    EXPECT_EQ (inbox.packets (postedLengths), expected);
    ASSERT_EQ (inbox.blocks.size(), expected.size());
    for (std::size_t i = 0; i < inbox.blocks.size(); ++i)
    {
        EXPECT_EQ (inbox.kinds[i], MyMessage::packetKind);
        // Four bytes and the packet, nothing after it (no bytes of an earlier, longer one).
        ASSERT_EQ (inbox.blocks[i].getSize(), 4u + (std::size_t) postedLengths[i]);
        EXPECT_EQ (std::memcmp (inbox.blocks[i].getData(), "\0\0\0\0", 4), 0);
    }
    EXPECT_TRUE (usb->isOpen());
}

TEST_F (TransportTest, WritesPacketsUpTo62BytesAndDropsLongerOnes)
{
    VirtualDevice amp (dir.path(), "amp");
    startAndGreet (amp);

    std::uint8_t packet[64];
    for (int i = 0; i < 64; ++i)
        packet[i] = (std::uint8_t) (i == 0 ? '/' : 'A' + i % 26);

    fillSlot (packet, 60);
    ASSERT_TRUE (amp.waitForReports (2, 2000));
    ASSERT_TRUE (pump ([&] { return ! usb->slotBusy(); }));
    auto report = amp.reports()[1];
    EXPECT_EQ (report[0], 0);
    EXPECT_EQ (report[1], 60);
    EXPECT_EQ (std::memcmp (report.data() + 2, packet, 60), 0);

    for (int tooLong : { 63, 64 })
    {
        fillSlot (packet, tooLong);
        ASSERT_TRUE (pump ([&] { return ! usb->slotBusy(); }));
    }
    fillSlot ("/end\0\0\0\0,\0\0\0", 12);
    ASSERT_TRUE (amp.waitForReports (3, 2000));
    ASSERT_TRUE (pump ([&] { return ! usb->slotBusy() && slotsFreed == 4; }));
    pumpFor (50);
    ASSERT_EQ (amp.reports().size(), 3u);
    EXPECT_EQ (amp.reports()[2][1], 12);
    EXPECT_EQ (amp.countPackets ("/end"), 1);
    EXPECT_EQ (slotsFreed, 4);
}

TEST_F (TransportTest, GreetsAnAmplifierPluggedInLaterOnceAndSearchesAtAPace)
{
    start();
    pumpFor (600);
    EXPECT_FALSE (usb->isOpen());
    EXPECT_TRUE (usb->willGreet());
    // A search every 200 ms: a loop without pause would enumerate thousands of times.
    EXPECT_LE (counters.enumerations, 10);

    VirtualDevice amp (dir.path(), "amp");
    ASSERT_TRUE (amp.waitForReports (1, 2000));
    ASSERT_TRUE (pump ([&] { return usb->isOpen(); }));
    const int reads = counters.reads;
    pumpFor (500);
    EXPECT_EQ (amp.countPackets ("/info"), 1);
    EXPECT_EQ (amp.reports().size(), 1u);
    EXPECT_FALSE (usb->willGreet());
    // An idle open device is waited on, not polled.
    EXPECT_LE (counters.reads - reads, 10);
}

TEST_F (TransportTest, StaysClosedWithoutGreetingUntilASearchIsRequested)
{
    VirtualDevice amp (dir.path(), "amp");
    startAndGreet (amp);
    const int opens = counters.opens;

    // The hub going offline: "/offline" into the slot, then the device is dropped at once.
    ASSERT_TRUE (usb->offer ("/offline\0\0\0\0,\0\0\0", 16));
    usb->drop();
    pumpFor (700);
    EXPECT_FALSE (usb->isOpen());
    EXPECT_EQ (amp.countPackets ("/offline"), 1);
    EXPECT_FALSE (usb->slotBusy());
    EXPECT_EQ (amp.countPackets ("/info"), 1);
    // Held closed: the amplifier is opened and closed again about every 200 ms.
    EXPECT_GE (counters.opens - opens, 2);
    EXPECT_LE (counters.opens - opens, 10);
    EXPECT_LE (amp.openConnectionCount(), 1);

    usb->searchAgain();
    ASSERT_TRUE (amp.waitForReports (3, 2000));
    ASSERT_TRUE (pump ([&] { return usb->isOpen(); }));
    pumpFor (300);
    EXPECT_EQ (amp.countPackets ("/info"), 2);
}

TEST_F (TransportTest, SurvivesUnpluggingAndGreetsTheAmplifierAgainAfterTheLinkWasDropped)
{
    VirtualDevice amp (dir.path(), "amp");
    startAndGreet (amp);

    amp.unplug();
    pumpFor (300);
    const int reads = counters.reads;
    pumpFor (500);
    // Nothing more to read: the dead connection is not polled.
    EXPECT_LE (counters.reads - reads, 2);
    // The transport does not notice by itself; packets are dropped and the slot freed.
    EXPECT_TRUE (usb->isOpen());
    fillSlot ("/abc\0\0\0\0,\0\0\0", 12);
    ASSERT_TRUE (pump ([&] { return ! usb->slotBusy(); }));

    // The hub's reply timeout drops the link: the transport searches and, the amplifier
    // being absent, greets it when it comes back.
    usb->drop();
    ASSERT_TRUE (pump ([&] { return usb->willGreet(); }));
    amp.plug();
    ASSERT_TRUE (amp.waitForReports (2, 2000));
    ASSERT_TRUE (pump ([&] { return usb->isOpen(); }));
    pumpFor (300);
    EXPECT_EQ (amp.countPackets ("/info"), 2);
    EXPECT_EQ (amp.countPackets ("/abc"), 0);
}

namespace
{
/** One device that matches the amplifier and answers every write with `writeResult`; each
    write wakes the test's waits. */
class ScriptedBus : public HidBus
{
public:
    std::vector<HidDeviceInfo> enumerate() override { return { { "/dev/hidraw9", 0x1209, 0x4B52 } }; }

    std::unique_ptr<HidDevice> open (const HidDeviceInfo&, int& error) override
    {
        if (openError != 0)
        {
            error = openError;
            return nullptr;
        }
        return std::make_unique<Device> (*this);
    }

    std::atomic<int> openError { 0 };
    std::atomic<HidWriteResult> writeResult { HidWriteResult::timedOut };
    std::atomic<int> writes { 0 };

private:
    struct Device : HidDevice
    {
        explicit Device (ScriptedBus& b) : bus (b) {}
        ~Device() override { ::close (fd); }
        std::uint16_t vendorId() const override { return 0x1209; }
        std::uint16_t productId() const override { return 0x4B52; }
        std::string string4() override { return "AP"; }
        int pollFd() const override { return fd; }
        HidReadResult read (std::uint8_t*) override { return HidReadResult::none; }
        HidWriteResult write (const std::uint8_t*, int) override
        {
            ++bus.writes;
            wakeMessageWaits();
            return bus.writeResult;
        }
        ScriptedBus& bus;
        int fd = ::eventfd (0, EFD_CLOEXEC);
    };
};
} // namespace

TEST (UsbConnectionWrites, AreTriedFiveTimesUnlessTheDeviceIsGone)
{
    Inbox inbox;
    auto* bus = new ScriptedBus;
    UsbConnection usb (inbox, std::unique_ptr<HidBus> (bus), wakeMessageWaits);

    // "/info" times out five times.
    ASSERT_TRUE (pump ([&] { return bus->writes == 5; }));
    ASSERT_TRUE (pump ([&] { return usb.isOpen(); }));
    pumpFor (100);
    EXPECT_EQ (bus->writes, 5);

    ASSERT_TRUE (usb.offer ("/abc\0\0\0\0,\0\0\0", 12));
    ASSERT_TRUE (pump ([&] { return ! usb.slotBusy(); }));
    EXPECT_EQ (bus->writes, 10);

    bus->writeResult = HidWriteResult::gone;
    ASSERT_TRUE (usb.offer ("/abc\0\0\0\0,\0\0\0", 12));
    ASSERT_TRUE (pump ([&] { return ! usb.slotBusy(); }));
    EXPECT_EQ (bus->writes, 11);
}

TEST (UsbConnectionAccess, AnAmplifierThatCannotBeOpenedIsReportedOnce)
{
    Inbox inbox;
    auto* bus = new ScriptedBus;
    bus->openError = EACCES;
    bus->writeResult = HidWriteResult::written;
    UsbConnection usb (inbox, std::unique_ptr<HidBus> (bus));

    ASSERT_TRUE (pump ([&] { return ! inbox.kinds.empty(); }));
    pumpFor (600); // further searches fail the same way
    EXPECT_EQ (inbox.kinds, std::vector<int> { MyMessage::accessDeniedKind });
    EXPECT_TRUE (inbox.blocks[0].isEmpty());
    EXPECT_TRUE (usb.isAccessDenied());
    EXPECT_FALSE (usb.isOpen());

    bus->openError = 0; // permission granted (the udev rule was installed)
    ASSERT_TRUE (pump ([&] { return usb.isOpen(); }));
    EXPECT_FALSE (usb.isAccessDenied());
    EXPECT_EQ (bus->writes, 1);
}
