#pragma once
// The bridge's OSC on the wire: a datagram read into its messages (one message, or a bundle of
// them, bundles nested a few deep), and messages written for the peers. Outside input: every
// datagram is checked whole before any of it is taken.
#include <cstdint>
#include <utility>
#include <string>
#include <variant>
#include <vector>

namespace kr::bridge
{
/** One argument as received; other OSC types are refused with the message. */
using Arg = std::variant<std::int32_t, float, std::string>;

struct Message
{
    std::string address;
    /** The type tags as received, without the comma ("sfff"). */
    std::string tags;
    std::vector<Arg> args;
    /** Why the message cannot be taken as it stands (a type the bridge does not read); empty when
        it can. The address is kept, so that the peer is told which message it was. */
    std::string refused;
};

struct Datagram
{
    std::vector<Message> messages;
    /** Not OSC at all (or a bundle too deep, too many messages): nothing of it is taken. */
    std::string error;
};

/** The most messages one datagram may carry, and how deep bundles may nest. */
constexpr std::size_t maxMessagesPerDatagram = 64;
constexpr int maxBundleDepth = 4;

/** Reads a datagram. Never throws. */
Datagram readDatagram (const char* data, std::size_t size);

/** An OSC message being written (any length a datagram takes). */
class Out
{
public:
    explicit Out (std::string oscAddress) : address (std::move (oscAddress)) {}
    Out& i (std::int32_t v);
    Out& f (float v);
    Out& s (const std::string& v);
    /** The message's bytes. */
    std::string bytes() const;

    std::string address;
    std::vector<Arg> args;
};
} // namespace kr::bridge
