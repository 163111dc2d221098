#pragma once
// A UDP peer (IPv4 address and port) and the allow-list of the addresses the bridge hears.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kr::bridge
{
struct Endpoint
{
    std::uint32_t address = 0; // host byte order
    std::uint16_t port = 0;

    /** "127.0.0.1" */
    std::string host() const;
    /** "127.0.0.1:9000" */
    std::string text() const;
    bool operator== (const Endpoint& o) const { return address == o.address && port == o.port; }
    bool operator!= (const Endpoint& o) const { return ! (*this == o); }
    bool operator<(const Endpoint& o) const { return address != o.address ? address < o.address : port < o.port; }
};

/** "HOST:PORT" with HOST an IPv4 address or "localhost", PORT 0..65535 (0: any free one). */
std::optional<Endpoint> parseEndpoint (const std::string& text, std::string& why);
/** An IPv4 address in dotted form, or "localhost". */
std::optional<std::uint32_t> parseAddress (const std::string& text);

/** Networks in CIDR form ("127.0.0.0/8", "192.168.1.20", a plain address being /32). */
class AllowList
{
public:
    /** Adds a network; false (with the reason) when `cidr` is not one. */
    bool add (const std::string& cidr, std::string& why);
    bool allows (std::uint32_t address) const;
    bool empty() const { return networks.empty(); }
    /** "127.0.0.0/8 192.168.1.0/24" */
    std::string text() const;

    /** Loopback only (127.0.0.0/8): the list when none is given. */
    static AllowList loopback();

private:
    struct Network
    {
        std::uint32_t address, mask;
        int bits;
    };
    std::vector<Network> networks;
};
} // namespace kr::bridge
