#include "link/UsbConnection.h"

#include "link/DeviceLock.h"
#include "link/PrivateFolder.h"
#include "model/Packet.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace kr
{
namespace
{
constexpr std::uint16_t defaultVendorId = 0x1209;
constexpr std::uint16_t defaultProductId = 0x4B52;
constexpr int maxPacketLength = (int) maxPacketSize;

// "/info" with no arguments: the address padded to 8 bytes and an empty type-tag string.
constexpr std::uint8_t infoMessage[12] = { '/', 'i', 'n', 'f', 'o', 0, 0, 0, ',', 0, 0, 0 };

// The defaults stay in force when the variable is unset or malformed, because parseUsbId changes
// its outputs only after the whole text has parsed.
std::uint16_t configuredId (bool vendor)
{
    std::uint16_t v = defaultVendorId, p = defaultProductId;
    UsbConnection::parseUsbId (std::getenv ("KRSERIES_USB_ID"), v, p);
    return vendor ? v : p;
}

// Reads one to four hex digits and leaves `s` at the first character not taken. The loop accepts a
// fifth digit so that an overlong number is refused rather than split: "12091" fails, while
// "1209:" gives 0x1209 with `s` at the colon.
bool parseHex16 (const char*& s, std::uint16_t& value)
{
    unsigned result = 0;
    int digits = 0;
    for (; digits < 5; ++digits, ++s)
    {
        const char c = *s;
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        result = result * 16 + static_cast<unsigned> (d);
    }
    if (digits < 1 || digits > 4)
        return false;
    value = static_cast<std::uint16_t> (result);
    return true;
}
} // namespace

std::uint16_t UsbConnection::amplifierVendorId = configuredId (true);
std::uint16_t UsbConnection::amplifierProductId = configuredId (false);

bool UsbConnection::parseUsbId (const char* text, std::uint16_t& vendorId, std::uint16_t& productId)
{
    if (text == nullptr)
        return false;
    std::uint16_t v = 0, p = 0;
    if (! parseHex16 (text, v) || *text++ != ':' || ! parseHex16 (text, p) || *text != 0)
        return false;
    vendorId = v;
    productId = p;
    return true;
}

UsbConnection::UsbConnection (juce::MessageListener& r, std::unique_ptr<HidBus> b, std::function<void()> slotFreed,
                              Target t)
    : juce::Thread ("USB connection"),
      onSlotFreed (std::move (slotFreed)),
      recipient (r),
      bus (b != nullptr ? std::move (b) : makeDefaultHidBus()),
      target (std::move (t)),
      wakeFd (::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC)),
      packetBlock (MyMessage::blockSize, true)
{
    addListener (this);
    // Last, because the thread uses the members set up above as soon as it runs.
    startThread();
}

UsbConnection::~UsbConnection()
{
    deviceState = -1;
    signalThreadShouldExit(); // wakes the thread through exitSignalSent
    stopThread (stopTimeoutMs);
    removeListener (this);
    // Only after the thread has stopped, as it uses the device without a lock; the event
    // descriptor stays open until then for the wake-up.
    device.reset();
    if (wakeFd >= 0)
        ::close (wakeFd);
}

void UsbConnection::wake()
{
    // The event adds up what is written, so several wake-ups before the thread reads it end in a
    // single pass.
    const std::uint64_t one = 1;
    const auto n [[maybe_unused]] = ::write (wakeFd, &one, sizeof one);
}

bool UsbConnection::offer (const void* packet, int length)
{
    if (outPending.load (std::memory_order_acquire) || length < 0)
        return false;
    std::memcpy (outBuffer, packet, (std::size_t) std::min (length, hidReportSize));
    outLength = length;
    outPending.store (true, std::memory_order_release);
    wake();
    return true;
}

void UsbConnection::drop()
{
    deviceState = -1;
    wake();
}

void UsbConnection::searchAgain()
{
    deviceState = -1;
    announce = true;
    wake();
}

// Takes effect at the next search. While deviceState is 1 the thread does not look at the target,
// so an open amplifier is kept.
void UsbConnection::setTarget (const Target& t)
{
    {
        const std::lock_guard<std::mutex> l (targetLock);
        target = t;
    }
    wake();
}

void UsbConnection::searchFor (const Target& t)
{
    {
        const std::lock_guard<std::mutex> l (targetLock);
        target = t;
        deviceState = -1;
        announce = true;
    }
    wake();
}

UsbConnection::Target UsbConnection::getTarget() const
{
    const std::lock_guard<std::mutex> l (targetLock);
    return target;
}

std::string UsbConnection::openPath() const
{
    const std::lock_guard<std::mutex> l (targetLock);
    return devicePath;
}

void UsbConnection::waitForEvents (int timeoutMs, bool withDevice)
{
    pollfd fds[2] = { { wakeFd, POLLIN, 0 }, { -1, POLLIN, 0 } };
    nfds_t count = 1;
    // A device already gone is left out: its descriptor could report a hang-up at once each time
    // and turn the wait into a busy loop.
    if (withDevice && device != nullptr && ! deviceGone)
    {
        fds[1].fd = device->pollFd();
        count = 2;
    }
    deviceEvents = 0;
    if (::poll (fds, count, timeoutMs) > 0)
    {
        if ((fds[0].revents & POLLIN) != 0)
        {
            std::uint64_t value;
            // Reading sets the event back to zero; otherwise the next poll would return at once.
            const auto n [[maybe_unused]] = ::read (wakeFd, &value, sizeof value);
        }
        // Kept for readReport, which needs the error flags when the device yields no data.
        if (count == 2)
            deviceEvents = fds[1].revents;
    }
}

void UsbConnection::setAccessDenied (bool denied)
{
    // The message goes out only on the change from allowed to denied, so repeated searches do not
    // repeat it. A search without a denial arms it again.
    if (! denied)
        accessDenied = false;
    else if (! accessDenied.exchange (true))
        recipient.postMessage (new MyMessage (MyMessage::accessDeniedKind, {}));
}

void UsbConnection::setInUse (const std::string& holder)
{
    if (holder == inUseBy)
        return;
    inUseBy = holder;
    if (! holder.empty())
        recipient.postMessage (new MyMessage (MyMessage::inUseKind, juce::MemoryBlock (holder.data(), holder.size())));
}

std::unique_ptr<HidDevice> UsbConnection::findDevice (bool anyAmplifier)
{
    bool denied = false;
    std::string holder;
    const auto wanted = anyAmplifier ? std::string() : getTarget().path;
    for (const auto& info : bus->enumerate())
    {
        if (threadShouldExit())
            return nullptr;
        if (! wanted.empty() && info.path != wanted)
            continue;
        int error = 0;
        auto candidate = bus->open (info, error);
        if (candidate == nullptr)
        {
            if ((error == EACCES || error == EPERM) && info.vendorId == amplifierVendorId
                && info.productId == amplifierProductId)
                denied = true;
            continue;
        }
        if (isAmplifier (*candidate))
        {
            // To be greeted and held: no other program of the project may talk to it meanwhile.
            // One held by another program is passed over; one that a program only looks at is
            // let go in a moment: the next search comes back to it (not to the one after it).
            if (! anyAmplifier)
            {
                const auto lock = lockDevice (*candidate, true, &holder);
                if (lock == DeviceLockResult::lookedAt)
                    return nullptr;
                if (lock == DeviceLockResult::inUse)
                    continue;
            }
            setAccessDenied (false);
            setInUse ({});
            const std::lock_guard<std::mutex> l (targetLock);
            devicePath = info.path;
            return candidate;
        }
        // Not the amplifier: closed as `candidate` goes out of scope.
    }
    setAccessDenied (denied);
    setInUse (holder);
    return nullptr;
}

bool UsbConnection::isAmplifier (HidDevice& candidate)
{
    if (candidate.vendorId() != amplifierVendorId || candidate.productId() != amplifierProductId)
        return false;
    const std::string s = candidate.string4();
    if (s.size() < 2 || s[0] != 'A' || s[1] != 'P')
        return false;
    // The amplifier's IDs and string, but reports of another size: misread if it were taken.
    if (const auto why = candidate.reportProblem(); ! why.empty())
    {
        local::sayOnce ("not the amplifier (its USB IDs and string 4 are): " + why);
        return false;
    }
    return true;
}

void UsbConnection::closeDevice()
{
    device.reset();
    {
        const std::lock_guard<std::mutex> l (targetLock);
        devicePath.clear();
    }
    deviceGone = false;
    deviceEvents = 0;
}

int UsbConnection::openDevice (bool anyAmplifier)
{
    closeDevice();
    device = findDevice (anyAmplifier);
    if (device == nullptr)
        return -1;
    unplugged = false;
    ++openCount;
    return 1;
}

void UsbConnection::markGone()
{
    if (deviceGone)
        return;
    deviceGone = true;
    unplugged = true;
    const unsigned opening = openCount.load();
    recipient.postMessage (new MyMessage (MyMessage::deviceGoneKind, juce::MemoryBlock (&opening, sizeof opening)));
}

// Only a timeout is tried again, up to writeAttempts times. A lost device or a request to exit
// ends the attempts early.
bool UsbConnection::writeReport()
{
    for (int attempt = 0; attempt < writeAttempts && ! deviceGone; ++attempt)
    {
        switch (device->write (outputReport, writeTimeoutMs))
        {
            case HidWriteResult::written: return true;
            case HidWriteResult::gone: markGone(); return false;
            case HidWriteResult::timedOut: break;
        }
        if (threadShouldExit())
            break;
    }
    return false;
}

void UsbConnection::writePacket (const std::uint8_t* packet, int length)
{
    if (device == nullptr || length < 0 || length > maxPacketLength)
        return;
    // Byte 0 is zero, byte 1 the length, and the packet follows from byte 2. For the 12-byte
    // "/info" message byte 1 is 12, the packet fills bytes 2 to 13, and the rest is zeroed so
    // nothing of a longer earlier packet goes out.
    outputReport[0] = 0;
    outputReport[1] = static_cast<std::uint8_t> (length);
    std::memcpy (outputReport + 2, packet, static_cast<std::size_t> (length));
    std::memset (outputReport + 2 + length, 0, static_cast<std::size_t> (hidReportSize - 2 - length));
    writeReport();
}

bool UsbConnection::readReport()
{
    if (device == nullptr || deviceGone)
        return false;
    switch (device->read (inputReport))
    {
        case HidReadResult::report: break;
        case HidReadResult::gone: markGone(); return false;
        case HidReadResult::none:
            // A device that reports an error or hang-up yet yields nothing would wake the
            // wait forever: it is gone.
            if ((deviceEvents & (POLLERR | POLLHUP | POLLNVAL)) != 0)
                markGone();
            return false;
    }

    // Only the packet is posted: what longer earlier packets left after it in the block is
    // never decoded as part of this one.
    auto* block = static_cast<std::uint8_t*> (packetBlock.getData());
    if (const auto size = takeInputPacket (inputReport, block))
        recipient.postMessage (new MyMessage (MyMessage::packetKind, juce::MemoryBlock (block, size)));
    return true;
}

std::size_t UsbConnection::takeInputPacket (const std::uint8_t* report, std::uint8_t* block)
{
    const int length = report[1];
    if (length > maxPacketLength || report[2] != '/')
        return 0;
    std::memcpy (block + MyMessage::packetOffset, report + 2, static_cast<std::size_t> (length));
    return length > 0 && length % 4 == 0 ? static_cast<std::size_t> (MyMessage::packetOffset + length) : 0;
}

void UsbConnection::run()
{
    packetBlock.fillWith (0);

    while (! threadShouldExit())
    {
        // A packet placed in the slot while the device is held is written before the
        // device is dropped: the hub sends "/offline" and then sets deviceState to -1.
        if (device != nullptr && outPending.load (std::memory_order_acquire))
        {
            writePacket (outBuffer, outLength);
            outPending.store (false, std::memory_order_release);
            if (onSlotFreed)
                onSlotFreed();
        }

        if (deviceState.load() != 1)
        {
            if (getTarget().hold)
            {
                // Told to wait (for the choice of an amplifier): nothing is opened meanwhile, and
                // nothing is looked at until a new target (or the end) wakes the thread.
                closeDevice();
                announce = true;
                waitForEvents (-1, false);
                continue;
            }
            // A search opens the target; held closed, any amplifier present keeps it so. What
            // was opened as held is never greeted: a search asked for meanwhile comes next pass.
            const bool searching = announce.load();
            if (openDevice (! searching) == -1)
            {
                // Searching: greet the amplifier when a later search finds it.
                announce = true;
                waitForEvents (searchIntervalMs, false);
            }
            else if (searching && announce.exchange (false))
            {
                deviceState = 1;
                greeted = true;
                writePacket (infoMessage, sizeof infoMessage);
            }
            else
            {
                // Held closed until a search is requested or the amplifier disappears.
                closeDevice();
                waitForEvents (searchIntervalMs, false);
            }
            continue;
        }

        if (readReport())
            continue; // there may be more; the loop comes back here without waiting

        // Idle: block on the device and the wake-up event. The timeout only bounds how
        // long a change of deviceState made without wake() goes unnoticed.
        waitForEvents (idleWaitMs, true);
    }
    closeDevice();
}
} // namespace kr
