#pragma once
// A virtual HID device inside the test process, on the virtual HID bus: a listening
// SOCK_SEQPACKET socket "<dir>/<name>.sock" that sends its 32-byte descriptor on every
// connection, records every 64-byte report written to it, sends reports to all open
// connections, and can be unplugged and plugged in again. One thread per plugged
// device, blocking in poll(2).
#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kr::test
{
/** A fresh directory under /tmp (short, for socket paths), removed with its contents. */
class TempDir
{
public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return dir; }

private:
    std::string dir;
};

class VirtualDevice
{
public:
    using Report = std::array<std::uint8_t, 64>;

    struct Options
    {
        std::uint16_t vendorId = 0x1209;
        std::uint16_t productId = 0x4B52;
        std::string string4 = "AP";
        /** Sent instead of the descriptor when set (for example a wrong magic). */
        std::optional<std::vector<std::uint8_t>> firstDatagram;
        /** False: accept connections but never send a descriptor. */
        bool sendDescriptor = true;
    };

    /** Plugs itself in: the socket listens from the end of the constructor. */
    VirtualDevice (std::string dir, std::string name, Options options);
    VirtualDevice (std::string dir, std::string name) : VirtualDevice (std::move (dir), std::move (name), Options {}) {}
    ~VirtualDevice();

    const std::string& path() const { return socketPath; }

    /** Closes every connection and the listening socket and removes the socket file. */
    void unplug();
    /** Listens again after unplug(). */
    void plug();

    /** Sends one datagram to every open connection: a report, or anything for bad-input tests. */
    void sendRaw (const void* data, std::size_t size);
    void send (const Report& report) { sendRaw (report.data(), report.size()); }
    /** Sends a report holding `packet`: byte 0 the report ID 0, byte 1 `length`, then the packet. */
    void sendPacket (const void* packet, int length);

    /** Every 64-byte report received so far, over all connections, in arrival order. */
    std::vector<Report> reports() const;
    /** How many received reports carry a packet whose address is `address`. */
    int countPackets (std::string_view address) const;
    /** Waits until at least `count` reports were received; false on timeout. */
    bool waitForReports (std::size_t count, int timeoutMs) const;
    /** Connections accepted so far, and connections open now. */
    int connectionCount() const;
    int openConnectionCount() const;

    /** Called on the device's thread for each report received (set before plugging in). */
    std::function<void (const Report&)> onReport;

private:
    void serve();
    void closeAll();

    const std::string socketPath;
    const Options options;
    int listenFd = -1;
    int stopFd = -1;
    std::thread thread;

    mutable std::mutex lock;
    mutable std::condition_variable received;
    std::vector<int> clients;
    std::vector<Report> recorded;
    int accepted = 0;
};
} // namespace kr::test
