#pragma once
// The HID layer under the USB transport: enumerate the present HID interfaces in a
// stable order, open one, read its vendor and product IDs and its string number 4,
// read and write 64-byte reports. Reports are always seen as the operating system
// presents them: byte 0 is the report ID (0 for the amplifier), bytes 1..63 the report.
//
// Backends: hidapi/hidraw for USB devices (HidapiBus.h), Unix-domain sockets for
// virtual devices (VirtualHidBus.h), in-process fakes in tests.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kr
{
constexpr int hidReportSize = 64;

/** One entry of an enumeration. */
struct HidDeviceInfo
{
    std::string path;
    /** The IDs when the backend knows them without opening the device, else -1. */
    int vendorId = -1;
    int productId = -1;
    /** Which backend of a HidBusChain listed the entry (set by the chain). */
    std::size_t source = 0;
};

enum class HidReadResult
{
    report, // one report was read
    none,   // nothing to read now
    gone    // the device was unplugged: it will deliver nothing more
};

enum class HidWriteResult
{
    written,
    timedOut, // not written within the time limit; may be tried again
    gone      // the device was unplugged
};

/** An open device; destroying it closes it. Used by one thread at a time. */
class HidDevice
{
public:
    virtual ~HidDevice() = default;

    virtual std::uint16_t vendorId() const = 0;
    virtual std::uint16_t productId() const = 0;
    /** The device's string number 4 in UTF-8, or an empty string when it cannot be read. */
    virtual std::string string4() = 0;
    /** Why the device's reports are not the amplifier's 64-byte reports (with the path when the
        backend knows it); empty when they are, or when the backend's reports always are. */
    virtual std::string reportProblem() { return {}; }
    /** The descriptor on which every process of the project takes its advisory lock (flock) for
        the device (DeviceLock.h): one file for the device, shared by every process that opens
        it; -1 when the device has none. */
    virtual int lockFd() const { return -1; }

    /** A file descriptor that poll(2) reports readable (or hung up) whenever `read`
        has something to deliver: a report, or the news that the device is gone. */
    virtual int pollFd() const = 0;
    /** Reads one report into `report` (64 bytes, byte 0 the report ID) without blocking. */
    virtual HidReadResult read (std::uint8_t* report) = 0;
    /** Writes one report (64 bytes, byte 0 the report ID), waiting at most `timeoutMs`. */
    virtual HidWriteResult write (const std::uint8_t* report, int timeoutMs) = 0;
};

class HidBus
{
public:
    virtual ~HidBus() = default;

    /** The present device interfaces, in an order that stays the same while they do. */
    virtual std::vector<HidDeviceInfo> enumerate() = 0;

    /** Opens an enumerated device for reading and writing. On failure returns null and
        sets `error` to an errno value (EACCES/EPERM: no permission; anything else: not a
        device that can be opened). */
    virtual std::unique_ptr<HidDevice> open (const HidDeviceInfo& info, int& error) = 0;
};

/** Several buses as one: the entries of the first bus, then those of the next, ... */
class HidBusChain : public HidBus
{
public:
    explicit HidBusChain (std::vector<std::unique_ptr<HidBus>> buses);

    std::vector<HidDeviceInfo> enumerate() override;
    std::unique_ptr<HidDevice> open (const HidDeviceInfo& info, int& error) override;

private:
    std::vector<std::unique_ptr<HidBus>> buses;
};

/** The transport's bus: hidapi devices first, then virtual devices, as one list. */
std::unique_ptr<HidBus> makeDefaultHidBus();
} // namespace kr
