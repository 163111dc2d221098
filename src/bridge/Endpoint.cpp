#include "bridge/Endpoint.h"

#include <arpa/inet.h>

namespace kr::bridge
{
std::string Endpoint::host() const
{
    return std::to_string (address >> 24) + "." + std::to_string ((address >> 16) & 255) + "."
        + std::to_string ((address >> 8) & 255) + "." + std::to_string (address & 255);
}

std::string Endpoint::text() const { return host() + ":" + std::to_string (port); }

std::optional<std::uint32_t> parseAddress (const std::string& text)
{
    if (text == "localhost")
        return 0x7f000001u;
    in_addr a {};
    // inet_pton takes the dotted quad only (no octal, no short forms).
    if (::inet_pton (AF_INET, text.c_str(), &a) != 1)
        return std::nullopt;
    return ntohl (a.s_addr);
}

std::optional<Endpoint> parseEndpoint (const std::string& text, std::string& why)
{
    const auto colon = text.rfind (':');
    if (colon == std::string::npos)
    {
        why = "\"" + text + "\" is not HOST:PORT";
        return std::nullopt;
    }
    const auto host = parseAddress (text.substr (0, colon));
    const auto portText = text.substr (colon + 1);
    if (! host)
    {
        why = "\"" + text.substr (0, colon) + "\" is not an IPv4 address";
        return std::nullopt;
    }
    if (portText.empty() || portText.size() > 5 || portText.find_first_not_of ("0123456789") != std::string::npos
        || std::stoi (portText) > 65535)
    {
        why = "\"" + portText + "\" is not a port (0 .. 65535)";
        return std::nullopt;
    }
    return Endpoint { *host, (std::uint16_t) std::stoi (portText) };
}

bool AllowList::add (const std::string& cidr, std::string& why)
{
    const auto slash = cidr.find ('/');
    const auto address = parseAddress (cidr.substr (0, slash));
    int bits = 32;
    if (slash != std::string::npos)
    {
        const auto b = cidr.substr (slash + 1);
        if (b.empty() || b.size() > 2 || b.find_first_not_of ("0123456789") != std::string::npos || std::stoi (b) > 32)
        {
            why = "\"" + cidr + "\" is not a network (ADDRESS/BITS, BITS 0 .. 32)";
            return false;
        }
        bits = std::stoi (b);
    }
    if (! address)
    {
        why = "\"" + cidr + "\" is not a network (an IPv4 address, optionally /BITS)";
        return false;
    }
    const std::uint32_t mask = bits == 0 ? 0u : ~0u << (32 - bits);
    networks.push_back ({ *address & mask, mask, bits });
    return true;
}

bool AllowList::allows (std::uint32_t address) const
{
    for (const auto& n : networks)
        if ((address & n.mask) == n.address)
            return true;
    return false;
}

std::string AllowList::text() const
{
    std::string t;
    for (const auto& n : networks)
        t += (t.empty() ? "" : " ") + Endpoint { n.address, 0 }.host() + "/" + std::to_string (n.bits);
    return t;
}

AllowList AllowList::loopback()
{
    AllowList l;
    std::string ignored;
    l.add ("127.0.0.0/8", ignored);
    return l;
}
} // namespace kr::bridge
