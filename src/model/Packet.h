#pragma once
// One outgoing OSC message in the 64 bytes that a HID report can carry, and the
// sink that parameter nodes hand their messages to (the message hub of their
// session, or a recording sink in tests). Each tree's edit path has its own sink.
#include <array>
#include <cstddef>
#include <cstring>
#include <memory>
#include <string_view>

namespace kr
{
/** The most bytes of OSC packet one 64-byte HID report carries (after the report ID and the
    length byte). Every message is built within it; the transport sends nothing longer. */
constexpr std::size_t maxPacketSize = 62;

struct OscPacket
{
    static constexpr std::size_t capacity = 64;
    std::array<char, capacity> data {};
    std::size_t size = 0;

    /** The message's address pattern (the first OSC string of the packet). */
    std::string_view address() const
    {
        return std::string_view (data.data(), strnlen (data.data(), size));
    }
    const char* bytes() const { return data.data(); }

    /** Whether the message carries arguments (a query is the address alone). */
    bool hasArguments() const
    {
        const std::size_t tags = (address().size() + 4) & ~std::size_t (3);
        return tags + 1 < size && data[tags] == ',' && data[tags + 1] != 0;
    }
};

using PacketPtr = std::unique_ptr<OscPacket>;

class PacketSink
{
public:
    virtual ~PacketSink() = default;
    /** Takes ownership of the packet. Returns false when it was refused (for example a full queue). */
    virtual bool sendPacket (PacketPtr packet) = 0;
};
} // namespace kr
