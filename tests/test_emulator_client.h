#pragma once
// Runs the built krv-emulator as a child process on a temporary socket directory
// and talks to it as the editor does: SOCK_SEQPACKET, the 32-byte descriptor,
// then 64-byte reports carrying one OSC packet each.
#include <gtest/gtest.h>
#include <oscpack/osc/OscOutboundPacketStream.h>
#include <oscpack/osc/OscReceivedElements.h>

#include <array>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

#ifndef KRV_EMULATOR_PATH
#error "KRV_EMULATOR_PATH names the krv-emulator binary"
#endif

namespace krv::test
{
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

inline int packCode (const char* c)
{
    auto b = [c] (int k) { return (unsigned) (int) (signed char) c[k]; };
    return (int) (b (0) | (b (1) << 8) | (b (2) << 16) | (b (3) << 24));
}

/** An OSC message to send, built with oscpack. */
struct Osc
{
    explicit Osc (const char* address) { stream << osc::BeginMessage (address); }
    Osc (const Osc&) = delete;
    template <typename T>
    Osc& operator<< (T v)
    {
        stream << v;
        return *this;
    }
    std::string bytes()
    {
        if (! ended)
            stream << osc::EndMessage;
        ended = true;
        return std::string (stream.Data(), stream.Size());
    }
    char buffer[256];
    osc::OutboundPacketStream stream { buffer, sizeof (buffer) };
    bool ended = false;
};

/** A received message, decoded. */
struct Msg
{
    std::string address, tags, raw;
    std::vector<std::variant<int, float, std::string>> args;

    int i (std::size_t k) const { return std::get<int> (args.at (k)); }
    float f (std::size_t k) const { return std::get<float> (args.at (k)); }
    const std::string& s (std::size_t k) const { return std::get<std::string> (args.at (k)); }
};

/** Decodes an OSC packet the way the editor's hub would; nullopt when it cannot. */
inline std::optional<Msg> decode (const char* data, std::size_t size)
{
    try
    {
        osc::ReceivedMessage m (osc::ReceivedPacket (data, size));
        Msg msg;
        msg.address = m.AddressPattern();
        msg.raw.assign (data, size);
        for (auto a = m.ArgumentsBegin(); a != m.ArgumentsEnd(); ++a)
        {
            msg.tags += a->TypeTag();
            if (a->IsInt32())
                msg.args.emplace_back ((int) a->AsInt32());
            else if (a->IsFloat())
                msg.args.emplace_back (a->AsFloat());
            else if (a->IsString())
                msg.args.emplace_back (std::string (a->AsString()));
        }
        return msg;
    }
    catch (const osc::Exception&)
    {
        return std::nullopt;
    }
}

/** The editor's acceptance of an input report: 64 bytes, 0 < L < 63, L a multiple of 4, "/" first. */
inline std::optional<Msg> acceptReport (const std::string& d)
{
    if (d.size() != 64)
        return std::nullopt;
    const auto length = (unsigned char) d[1];
    if (length == 0 || length >= 63 || length % 4 != 0 || d[2] != '/')
        return std::nullopt;
    return decode (d.data() + 2, length);
}

inline std::string report (const std::string& packet)
{
    std::string r (64, '\0');
    r[1] = (char) packet.size();
    std::memcpy (r.data() + 2, packet.data(), std::min<std::size_t> (packet.size(), 62));
    return r;
}

class TempDir
{
public:
    TempDir()
    {
        char name[] = "/tmp/krv-test-XXXXXX";
        path = ::mkdtemp (name);
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all (path, ignored);
    }
    std::string path;
};

inline std::string readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

/** krv-emulator as a child process. Stopped with SIGTERM when destroyed. */
class Emulator
{
public:
    /** Starts the emulator with `args`; unless `args` name a socket (or `env` a bus
        directory), it serves `<dir>/amp0.sock`. `env` entries are "NAME=value". `asNobody`: it
        runs as the user nobody (the test runs as root). */
    Emulator (const std::string& dir, std::vector<std::string> args, std::vector<std::string> env = {},
              bool asNobody = false)
        : socketPath (dir + "/amp0.sock"), stderrPath (dir + "/emulator-" + std::to_string (++count()) + ".log")
    {
        bool socketGiven = false, busGiven = false;
        for (auto& a : args)
            socketGiven = socketGiven || a == "--socket";
        for (auto& e : env)
            if (e.rfind ("KRSERIES_VHID_DIR=", 0) == 0)
            {
                busGiven = true;
                socketPath = e.substr (18) + "/amp0.sock";
            }
        if (! socketGiven && ! busGiven)
            args.insert (args.begin(), { "--socket", socketPath });
        for (std::size_t k = 0; k + 1 < args.size(); ++k)
            if (args[k] == "--socket")
                socketPath = args[k + 1];

        // Another user may not reach the build tree (a clone in a private folder): such a child
        // runs a copy of the program from a folder of its own, removed with it.
        std::string program = KRV_EMULATOR_PATH;
        if (asNobody)
        {
            char folder[] = "/tmp/krv-program-XXXXXX";
            if (::mkdtemp (folder) != nullptr && ::chmod (folder, 0755) == 0)
            {
                programCopy = folder;
                std::error_code ec;
                std::filesystem::copy_file (program, programCopy + "/krv-emulator", ec);
                ::chmod ((programCopy + "/krv-emulator").c_str(), 0755);
                program = programCopy + "/krv-emulator";
            }
        }
        std::vector<std::string> argStore { program };
        argStore.insert (argStore.end(), args.begin(), args.end());
        std::vector<std::string> envStore;
        for (char** e = environ; *e != nullptr; ++e)
        {
            const std::string entry = *e;
            if (entry.rfind ("KRSERIES_", 0) != 0)
                envStore.push_back (entry);
        }
        envStore.insert (envStore.end(), env.begin(), env.end());
        std::vector<char*> argv, envp;
        for (auto& a : argStore)
            argv.push_back (a.data());
        for (auto& e : envStore)
            envp.push_back (e.data());
        argv.push_back (nullptr);
        envp.push_back (nullptr);

        pid = ::fork();
        if (pid == 0)
        {
            const int fd = ::open (stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (fd >= 0)
                ::dup2 (fd, 2);
            if (asNobody && (::setgroups (0, nullptr) != 0 || ::setgid (65534) != 0 || ::setuid (65534) != 0))
                ::_exit (126);
            ::execve (argv[0], argv.data(), envp.data());
            ::_exit (127);
        }
    }

    ~Emulator()
    {
        if (running())
            stop (SIGKILL);
        if (! programCopy.empty())
        {
            std::error_code ignored;
            std::filesystem::remove_all (programCopy, ignored);
        }
    }

    /** Waits until the socket accepts connections; false when the emulator exited first. It
        does not connect to find out: a connection the emulator takes before it is closed would
        be its first one, which starts --unplug-after-ms. */
    bool waitReady (std::chrono::milliseconds limit = 5s)
    {
        const auto end = Clock::now() + limit;
        while (Clock::now() < end)
        {
            if (! running())
                return false;
            if (isListening (socketPath))
                return true;
            std::this_thread::sleep_for (5ms);
        }
        return false;
    }

    bool running()
    {
        if (exited)
            return false;
        int status = 0;
        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            exited = true;
            exitStatus = status;
        }
        return ! exited;
    }

    /** Waits for the process to end by itself; its wait status, or -1 after the limit. */
    int waitExit (std::chrono::milliseconds limit = 5s)
    {
        const auto end = Clock::now() + limit;
        while (running() && Clock::now() < end)
            std::this_thread::sleep_for (5ms);
        return exited ? exitStatus : -1;
    }

    /** Sends a signal and waits for the exit; returns the wait status. */
    int stop (int signal = SIGTERM)
    {
        if (running())
            ::kill (pid, signal);
        return waitExit (10s);
    }

    std::string errors() const { return readFile (stderrPath); }

    /** A socket listens at `path` (the kernel's list of Unix sockets says so). */
    static bool isListening (const std::string& path)
    {
        std::ifstream table ("/proc/net/unix");
        std::string line;
        std::getline (table, line); // the heading
        while (std::getline (table, line))
        {
            std::istringstream fields (line);
            std::string num, refCount, protocol, flags, type, state, inode, socketPath;
            fields >> num >> refCount >> protocol >> flags >> type >> state >> inode >> std::ws;
            std::getline (fields, socketPath);                    // the rest of the line, spaces and all
            constexpr unsigned long acceptsConnections = 0x10000; // __SO_ACCEPTCON
            if (socketPath == path && (std::stoul (flags, nullptr, 16) & acceptsConnections) != 0)
                return true;
        }
        return false;
    }

    static bool canConnect (const std::string& path)
    {
        const int fd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        std::strncpy (a.sun_path, path.c_str(), sizeof (a.sun_path) - 1);
        const bool ok = ::connect (fd, (sockaddr*) &a, sizeof (a)) == 0;
        ::close (fd);
        return ok;
    }

    std::string socketPath, stderrPath;
    std::string programCopy; // the folder of the program's copy, when it runs as another user
    pid_t pid = -1;
    bool exited = false;
    int exitStatus = 0;

private:
    static int& count()
    {
        static int n = 0;
        return n;
    }
};

/** One connection to the emulator, as the editor's transport opens it. */
class Client
{
public:
    explicit Client (const std::string& path)
    {
        fd = ::socket (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un a {};
        a.sun_family = AF_UNIX;
        std::strncpy (a.sun_path, path.c_str(), sizeof (a.sun_path) - 1);
        connected = ::connect (fd, (sockaddr*) &a, sizeof (a)) == 0;
        if (connected)
            if (auto d = datagram (2000ms))
                descriptor = *d;
    }
    ~Client() { close(); }

    void close()
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    void sendRaw (const std::string& bytes) { ::send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void send (Osc&& message) { sendRaw (report (message.bytes())); }
    void send (Osc& message) { sendRaw (report (message.bytes())); }

    /** The next datagram, whatever it holds; nullopt on timeout or end of connection. */
    std::optional<std::string> datagram (std::chrono::milliseconds timeout = 2000ms)
    {
        pollfd p { fd, POLLIN, 0 };
        if (::poll (&p, 1, (int) timeout.count()) <= 0)
            return std::nullopt;
        char buffer[256];
        const ssize_t n = ::recv (fd, buffer, sizeof (buffer), 0);
        if (n <= 0)
        {
            endOfConnection = true;
            return std::nullopt;
        }
        return std::string (buffer, (std::size_t) n);
    }

    /** The next report the editor would accept, skipping "/meter" and "/peaklimit" unless asked for. */
    std::optional<Msg> next (std::chrono::milliseconds timeout = 2000ms, bool withMeters = false)
    {
        const auto end = Clock::now() + timeout;
        while (Clock::now() < end)
        {
            auto d = datagram (std::chrono::duration_cast<std::chrono::milliseconds> (end - Clock::now()));
            if (! d)
                return std::nullopt;
            auto m = acceptReport (*d);
            if (m && (withMeters || (m->address != "/meter" && m->address != "/peaklimit")))
                return m;
        }
        return std::nullopt;
    }

    /** Sends a message and returns the next message (meters skipped). */
    Msg ask (Osc&& message) { return ask (message); }
    Msg ask (Osc& message)
    {
        send (message);
        auto m = next();
        return m ? *m : Msg { "<no answer>", "", "", {} };
    }

    /** True when no datagram other than meter messages arrives for `time`. */
    bool quiet (std::chrono::milliseconds time = 300ms) { return ! next (time).has_value(); }

    int fd = -1;
    bool connected = false;
    bool endOfConnection = false;
    std::string descriptor;
};
} // namespace krv::test
