#pragma once
// A scripted amplifier inside the test process: a HidBus with one device whose
// replies come from a function of each written message. Deterministic and
// without sockets; the device's poll descriptor is an eventfd.
#include "link/HidBus.h"
#include "link/MessageWait.h"

#include <juce_core/juce_core.h>

#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kr::test
{
struct OscBytes
{
    std::vector<char> bytes;
    std::string address() const { return bytes.empty() ? std::string() : std::string (bytes.data()); }
};

/** Builds an OSC message; `write` adds the arguments. */
inline OscBytes oscMessage (const char* address, const std::function<void (osc::OutboundPacketStream&)>& write = {})
{
    char buffer[64];
    osc::OutboundPacketStream s (buffer, sizeof (buffer));
    s << osc::BeginMessage (address);
    if (write)
        write (s);
    s << osc::EndMessage;
    return { std::vector<char> (s.Data(), s.Data() + s.Size()) };
}

class FakeAmplifier
{
public:
    /** Given a message the editor wrote, the messages the amplifier answers with. */
    using Script = std::function<std::vector<OscBytes> (const OscBytes& request)>;

    FakeAmplifier() : fd (eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~FakeAmplifier() { ::close (fd); }

    /** Replies with the same message (an echo): the amplifier's rule for every message. */
    static std::vector<OscBytes> echo (const OscBytes& r) { return { r }; }

    void setScript (Script s)
    {
        std::lock_guard<std::mutex> l (lock);
        script = std::move (s);
    }

    /** Sends a message from the amplifier without being asked. */
    void push (const OscBytes& m)
    {
        std::lock_guard<std::mutex> l (lock);
        pushLocked (m);
    }

    /** Pushes a raw 64-byte report as the device would deliver it. */
    void pushRaw (const std::vector<std::uint8_t>& report)
    {
        std::lock_guard<std::mutex> l (lock);
        pending.push_back (report);
        std::uint64_t one = 1;
        (void) ::write (fd, &one, sizeof (one));
    }

    std::vector<std::string> writtenAddresses()
    {
        std::lock_guard<std::mutex> l (lock);
        std::vector<std::string> a;
        for (auto& w : written)
            a.push_back (w.address());
        return a;
    }
    std::vector<OscBytes> writtenMessages()
    {
        std::lock_guard<std::mutex> l (lock);
        return written;
    }
    void clearWritten()
    {
        std::lock_guard<std::mutex> l (lock);
        written.clear();
        writtenTimes.clear();
    }

    std::atomic<bool> present { true };
    std::atomic<int> opens { 0 };

    /** Pulls the plug: the device node hangs up (its descriptor wakes the reader, which then
        finds it gone), as hidraw does. */
    void unplug()
    {
        present = false;
        std::uint64_t one = 1;
        (void) ::write (fd, &one, sizeof (one));
    }

    // device side, called by the transport thread
    int pollFd() const { return fd; }
    HidReadResult read (std::uint8_t* report)
    {
        std::lock_guard<std::mutex> l (lock);
        if (! present)
            return HidReadResult::gone;
        std::uint64_t n;
        (void) ::read (fd, &n, sizeof (n));
        if (pending.empty())
            return HidReadResult::none;
        std::memcpy (report, pending.front().data(), 64);
        pending.pop_front();
        if (! pending.empty())
        {
            std::uint64_t one = 1;
            (void) ::write (fd, &one, sizeof (one));
        }
        return HidReadResult::report;
    }
    HidWriteResult write (const std::uint8_t* report)
    {
        {
            std::lock_guard<std::mutex> l (lock);
            if (! present)
                return HidWriteResult::gone;
            const int length = report[1];
            OscBytes m { std::vector<char> ((const char*) report + 2, (const char*) report + 2 + length) };
            written.push_back (m);
            writtenTimes.push_back (juce::Time::getMillisecondCounterHiRes());
            if (script)
                for (auto& reply : script (m))
                    pushLocked (reply);
        }
        wakeMessageWaits(); // a test may be waiting for what was written
        return HidWriteResult::written;
    }

private:
    void pushLocked (const OscBytes& m)
    {
        std::vector<std::uint8_t> report (64, 0);
        report[1] = (std::uint8_t) m.bytes.size();
        std::memcpy (report.data() + 2, m.bytes.data(), std::min<std::size_t> (m.bytes.size(), 62));
        pending.push_back (report);
        std::uint64_t one = 1;
        (void) ::write (fd, &one, sizeof (one));
    }

    int fd;
    std::mutex lock;
    Script script = echo;
    std::deque<std::vector<std::uint8_t>> pending;
    std::vector<OscBytes> written;

public:
    std::vector<double> writtenTimesCopy()
    {
        std::lock_guard<std::mutex> l (lock);
        return writtenTimes;
    }

private:
    std::vector<double> writtenTimes;
};

/** The fake amplifier as the transport opens it, with the default IDs and "AP" string. */
struct FakeAmplifierDevice : HidDevice
{
    explicit FakeAmplifierDevice (FakeAmplifier& a) : amp (a) {}
    std::uint16_t vendorId() const override { return 0x1209; }
    std::uint16_t productId() const override { return 0x4B52; }
    std::string string4() override { return "AP-FAKE"; }
    int pollFd() const override { return amp.pollFd(); }
    HidReadResult read (std::uint8_t* report) override { return amp.read (report); }
    HidWriteResult write (const std::uint8_t* report, int) override { return amp.write (report); }
    FakeAmplifier& amp;
};

/** The bus that shows fake amplifiers (each while `present`) at paths of their own. */
class FakeRackBus : public HidBus
{
public:
    struct Slot
    {
        std::string path;
        FakeAmplifier* amp;
    };
    explicit FakeRackBus (std::vector<Slot> s) : slots (std::move (s)) {}

    std::vector<HidDeviceInfo> enumerate() override
    {
        std::vector<HidDeviceInfo> found;
        for (const auto& slot : slots)
            if (slot.amp->present)
            {
                HidDeviceInfo info;
                info.path = slot.path;
                found.push_back (info);
            }
        return found;
    }

    std::unique_ptr<HidDevice> open (const HidDeviceInfo& info, int& error) override
    {
        for (const auto& slot : slots)
            if (slot.path == info.path && slot.amp->present)
            {
                ++slot.amp->opens;
                return std::make_unique<FakeAmplifierDevice> (*slot.amp);
            }
        error = ENOENT;
        return nullptr;
    }

private:
    std::vector<Slot> slots;
};

/** The bus that shows the fake amplifier (while `present`) at "fake:amp". */
class FakeAmplifierBus : public FakeRackBus
{
public:
    explicit FakeAmplifierBus (FakeAmplifier& a) : FakeRackBus ({ { "fake:amp", &a } }) {}
};
} // namespace kr::test

#include "model/Nodes.h"

namespace kr::test
{
/** Answers like an amplifier that holds its settings in `state`: "/info" with its name and
    model, parameter queries with the node's values, parameter sets applied and echoed,
    "/meter" with four levels, "/preset/name" with "EMPTY", "/online" and "/offline" not
    at all, anything else echoed. */
inline FakeAmplifier::Script amplifierScript (Croot& state, std::string name = "KR-TEST", int model = 1)
{
    return [&state, name, model] (const OscBytes& request) -> std::vector<OscBytes> {
        const auto address = request.address();
        if (address == "/info")
            return { oscMessage ("/info", [&] (auto& s) { s << name.c_str() << "1.0" << (osc::int32) model; }) };
        if (address == "/online" || address == "/offline")
            return {};
        if (address == "/meter")
            return { oscMessage ("/meter", [] (auto& s) { s << 0.1f << 0.2f << 0.3f << 0.4f; }) };
        if (address == "/preset/name")
        {
            osc::ReceivedPacket p (request.bytes.data(), (osc::osc_bundle_element_size_t) request.bytes.size());
            osc::ReceivedMessage m (p);
            auto slot = m.ArgumentsBegin()->AsInt32();
            return { oscMessage ("/preset/name", [&] (auto& s) { s << slot << (osc::int32) 0 << "EMPTY"; }) };
        }
        if (auto* node = dynamic_cast<CparamNode*> (state.findNode (address.c_str() + 1)))
        {
            osc::ReceivedPacket p (request.bytes.data(), (osc::osc_bundle_element_size_t) request.bytes.size());
            osc::ReceivedMessage m (p);
            if (m.ArgumentCount() > 0)
            {
                try
                {
                    auto args = m.ArgumentStream();
                    node->receive (args);
                }
                catch (const osc::Exception&)
                {
                    return {};
                }
            }
            auto reply = node->makePacket (node->address);
            return { OscBytes { std::vector<char> (reply->bytes(), reply->bytes() + reply->size) } };
        }
        return { request };
    };
}
} // namespace kr::test
