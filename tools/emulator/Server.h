#pragma once
// The device side of the virtual HID bus: one listening SOCK_SEQPACKET socket,
// any number of connections, each greeted with the 32-byte descriptor and then
// served 64-byte reports. One thread runs everything from a poll() loop; every
// timer (reply latency, meter streams, faults, state saving) is a poll timeout.
// Several devices (krv-emulator --count) share that loop: runServers.
#include "Amplifier.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include <poll.h>

namespace krv
{
/** Vendor and product ID from $KRSERIES_USB_ID ("vvvv:pppp", hexadecimal), or the defaults
    0x1209:0x4B52. `warning` is set when the variable is present but not of that form. */
void usbIds (std::uint16_t& vendor, std::uint16_t& product, std::string& warning);

struct ServerOptions
{
    std::string socketPath;
    std::uint16_t vendorId = 0x1209;
    std::uint16_t productId = 0x4B52;
    std::string usbString; // string number 4
    int latencyMs = 1;
    bool verbose = false;
    long long dropAfter = -1;     // answer this many messages, then nothing
    long long unplugAfterMs = -1; // after the first connection
    long long garbageEvery = 0;   // a malformed report after every N-th reply
    std::string statePath;        // empty: state kept in memory only
    /** One device for every connection, as a hidraw node is for every process that opens it:
        one session (one meter stream, one "/online"), and every report goes to every connection. */
    bool shared = false;
};

class Server
{
public:
    Server (Amplifier& amp, ServerOptions options);
    ~Server();

    /** Creates the directory if needed and binds the socket, replacing a stale one.
        Returns false with a message when the socket cannot be served (a live device
        already listens there, the path is not a socket, ...). */
    bool open (std::string& error);

    /** Serves until `stopFd` (a signalfd) becomes readable. Returns the exit status. */
    int run (int stopFd);

    //==== one pass of the poll loop that serves one or several devices (runServers)
    /** Runs what is due at `now` (timers, replies); returns when something is due next. */
    Clock::time_point prepare (Clock::time_point now);
    /** Adds the descriptors to wait on: the listening socket, then every connection. */
    void addPollFds (std::vector<pollfd>& fds);
    /** Serves what poll found ready among the descriptors this server added. */
    void handlePollFds (const std::vector<pollfd>& fds, Clock::time_point woke);
    /** At the end: the state saved if it changed. */
    void finish();
    bool verbose() const { return options.verbose; }

private:
    struct Pending
    {
        Clock::time_point due;
        std::array<char, 64> bytes {};
        std::size_t size = 0;
    };
    struct Connection
    {
        int fd = -1;
        int id = 0;
        Session session;
        std::deque<Pending> out;
        bool waitingToWrite = false; // the socket buffer was full: wait for POLLOUT
        bool closed = false;
    };

    void acceptConnections (Clock::time_point now);
    void readFrom (Connection& c, Clock::time_point now);
    void handleReport (Connection& c, const char* data, std::size_t size, Clock::time_point now);
    void queue (Connection& c, const kr::OscPacket& packet, Clock::time_point now);
    /** Queues what the amplifier sends in answer to `from` (every connection when shared). */
    void deliver (Connection& from, const std::vector<kr::OscPacket>& packets, Clock::time_point now);
    Session& sessionOf (Connection& c) { return options.shared ? sharedSession : c.session; }
    std::string lockPath() const { return options.socketPath + ".lock"; }
    void queueGarbage (Connection& c, Clock::time_point now);
    void flush (Connection& c, Clock::time_point now);
    void closeConnection (Connection& c);
    void unplug();
    void saveStateNow();
    void log (const Connection& c, const char* direction, const char* data, std::size_t size) const;
    /** "krv-emulator: SECONDS [ID] ": the start of a verbose line about a connection, with the
        time since the server started to the microsecond. */
    std::string tag (const Connection& c) const;

    Amplifier& amp;
    ServerOptions options;
    int listenFd = -1;
    bool unplugged = false;
    std::deque<Connection> connections;
    Session sharedSession;
    int nextId = 1;
    long long messagesReceived = 0;
    long long repliesSent = 0;
    long long garbageSent = 0;
    std::optional<Clock::time_point> unplugAt;
    std::optional<Clock::time_point> saveAt;
    bool saveWarned = false;
    const Clock::time_point started = Clock::now();
    std::size_t firstFd = 0; // of this server's descriptors in the poll list
};

/** Serves several devices from one poll loop (one thread) until `stopFd` (a signalfd) becomes
    readable. Returns the exit status. */
int runServers (const std::vector<Server*>& servers, int stopFd);
} // namespace krv
